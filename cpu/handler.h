// The body every handler of the decode table shares, and Stamp, which makes
// a family's handlers in the file that names it: the decode table refers to
// them by address only, so the families compile in several files at once.
#pragma once

#include "cpu/ops.h"

// The instruction, then, while the count lasts and nothing is pending, the
// next fetch and its handler, as a jump. Only a handler that may reach the
// bus looks at run_flags: nothing else raises a request or stops the
// machine in the middle of a run but a signal, which the run loop sees
// within the count. pc is kept in a host register from one instruction to
// the next, and read back from memory only after a handler that may have
// moved it other than by the words it fetched.
template <class F, unsigned K>
[[gnu::flatten]] int handler(unsigned op, int n, unsigned next_pc) {
    // Every caller passes pc itself; for a handler that fetches operand
    // words, storing it again lets the compiler take those reads of pc
    // from the register instead of waiting for memory.
    if constexpr (F::template words<K> > 0) pc = uint16_t(next_pc);
    F::template run<K>(op);
    if (--n == 0) return 0;
    if (F::template bus<K> && !quiet()) return n;
    uint16_t a = uint16_t(next_pc + 2 * F::template words<K>);
    if (F::template moves_pc<K>(op)) {
        a = pc;
        // a branch, not a conditional move: a move would wait for the load
        // of pc every time, which is the chain this register avoids
        asm("" : "+r"(a));
    }
    next_pc = uint16_t(a + 2);
    pc = uint16_t(next_pc);
    op = stream_word(a);
    this_cmd = uint16_t(op);
    return insn_table[op](op, n, next_pc);
}

// `template struct Stamp<F>;` makes every handler of family F.
template <class F> struct Stamp {
    static const std::array<insn_fn, F::count> handlers;
};
template <class F>
const std::array<insn_fn, F::count> Stamp<F>::handlers = family_handlers<F>;
