// The body every handler of the decode table shares, and Stamp, which makes
// a family's handlers in the file that names it: the decode table refers to
// them by address only, so the families compile in several files at once.
#pragma once

#include "cpu/blocks.h"
#include "cpu/ops.h"

// The instruction word at a, a even: the I/O page reads 0 without any
// device access and without a test.
TAVRO_INLINE unsigned chain_fetch(unsigned a) {
    uint16_t v;
    __builtin_memcpy(&v, cpu_memory + a, 2);
    return v;
}

// The end of a chain: pc and psw whole again. It takes what a handler takes
// (a the next pc), so that leaving moves nothing between registers.
[[gnu::noinline, gnu::cold]] TAVRO_CHAIN_CC inline int chain_leave(unsigned, int n, unsigned a, uint64_t nz,
                                                                   uint64_t c, uint64_t v) {
    pc = uint16_t(a);
    psw_with(Codes{nz, c, v});
    return n;
}

// The instruction, then, while the count lasts and nothing is pending, the
// next fetch and its handler, as a jump. Only a handler that may reach the
// bus looks at run_flags: nothing else raises a request or stops the
// machine in the middle of a run but a signal, which the run loop sees
// within the count. pc and the condition codes are kept in host registers
// from one instruction to the next: pc is stored only for a handler that
// may see it in memory, and read back from memory only after one that may
// move it other than by the words it fetched or a branch. An odd pc ends
// the chain; the run loop's single cycles fetch from there. On the hardware
// machine a pc in the I/O page ends it too (its fetch reaches the device),
// and a handler that may reach the bus (or sees pc) leaves the count and its
// codes where a bus error finds them (chain_count, fault_codes): every
// handler that may reach the bus sees pc, so pc in memory is exact when the
// error comes.
template <class R, class F, unsigned K>
[[gnu::flatten]] TAVRO_CHAIN_CC int handler(unsigned op, int n, unsigned next_pc, uint64_t nz, uint64_t c,
                                            uint64_t v) {
    Kept<R> k{nz, c, v};
    if constexpr (F::template sees_pc<K>) pc = uint16_t(next_pc);
    // (JMP and JSR to a register reach the bus through their trap's pushes.)
    if constexpr (R::dec && (F::template bus<K> || F::template sees_pc<K>)) {
        static_assert(F::template sees_pc<K>);
        chain_count = n;
        fault_codes = k;
    }
    unsigned a = next_pc + 2 * F::template words<K>;
    if constexpr (F::relative)
        a = uint16_t(a + (F::template taken<K>(k) ? F::displacement(op) : 0));
    else
        F::template run<K>(op, k);
    constexpr bool may_move = F::template may_move_pc<K>;
    static_assert(!may_move || F::template sees_pc<K>);
    // A handler that may have moved pc stored it before its instruction, so
    // pc is right whether it moved or not.
    if constexpr (may_move) a = pc;
    if (--n == 0 || (F::template bus<K> && !quiet()) || (may_move && (a & 1)) || (R::dec && a >= RAM_TOP))
        [[unlikely]]
        TAVRO_TAIL return chain_leave(op, n, a, k.nz, k.c, k.v);
    op = chain_fetch(a);
    TAVRO_TAIL return insn_table_of<R>()[op](op, n, a + 2, k.nz, k.c, k.v);
}

// ---- the same handlers in a block -------------------------------------------
// Where the chain fetches, a block's handler takes the next entry: the
// instruction word and its address were settled when the block was
// decoded. Its n is what the run has left after the block's last
// instruction, which the run loop or the jump into the block made sure is
// not negative, so that only a block's entry counts; an exit from the
// middle adds the entries not run (rest). What the instruction does is the
// family's body, as in the chain; a pending request or stop ends the block
// after the instruction as it ends the chain, and so does a store into
// decoded code (code_stored raises a request bit for it).

// The way out of a block: psw whole, pc stored by the caller.
[[gnu::noinline, gnu::cold]] TAVRO_CHAIN_CC inline int block_leave(const BlockEntry*, int n, uint64_t nz, uint64_t c,
                                                                   uint64_t v) {
    psw_with(Codes{nz, c, v});
    return n;
}

// Block t, at pc, does not fit in the instructions left (m, what would be
// left after it, is negative): the chain runs them from there, as the run
// loop would send it (and a store into decoded code still ends it); no
// instruction left, or no block decoded there (an odd pc finds none), sends
// the run back to the run loop.
[[gnu::noinline, gnu::cold]] TAVRO_CHAIN_CC inline int block_short(const BlockEntry* t, int m, uint64_t nz, uint64_t c,
                                                                   uint64_t v) {
    int n = m + t->rest + 1;
    if (n == 0 || t == &block_miss) return block_leave(t, n, nz, c, v);
    unsigned a = pc;
    unsigned op = chain_fetch(a);
    return insn_table[op](op, n, a + 2, nz, c, v);
}

// The first entry of e's block.
TAVRO_INLINE const BlockEntry* first_of(const BlockEntry* e) { return e - e->index; }

// Into the block at a, with left instructions still to run.
#define TAVRO_BLOCK_ENTER(a, left, k)                                                                   \
    do {                                                                                              \
        const BlockEntry* t_ = block_at[a];                                                           \
        int m_ = (left) - t_->rest - 1;                                                               \
        if (m_ < 0) [[unlikely]] {                                                                    \
            pc = uint16_t(a);                                                                         \
            TAVRO_TAIL return block_short(t_, m_, k.nz, k.c, k.v);                                    \
        }                                                                                             \
        TAVRO_TAIL return t_->fn(t_, m_, k.nz, k.c, k.v);                                             \
    } while (0)

template <class F, unsigned K, bool LOOP>
[[gnu::flatten]] TAVRO_CHAIN_CC int block_handler(const BlockEntry* e, int n, uint64_t nz, uint64_t c, uint64_t v) {
    Kept<InBlock> k{nz, c, v};
    const BlockEntry* next = e + 1;
    if constexpr (F::relative) {
        // Neither pc nor the bus: the entry's fields are read where they are
        // needed, after the instruction's own work (SOB's store into its
        // register). A branch not taken, or taken to the next word, stays in
        // the block.
        if (F::template taken<K>(k)) {
            if constexpr (LOOP) {
                // back to the block's own start, which is index + 1
                // instructions before the next: no look-up
                int m = n - (e->index + 1);
                if (m < 0) [[unlikely]] {
                    pc = uint16_t(e->next_pc + F::displacement(e->op));
                    const BlockEntry* first = first_of(e);
                    TAVRO_TAIL return block_short(first, n + e->rest - first->rest - 1, k.nz, k.c, k.v);
                }
                const BlockEntry* first = first_of(e);
                TAVRO_TAIL return first->fn(first, m, k.nz, k.c, k.v);
            } else if (int offset = F::displacement(e->op); offset != 0) {
                TAVRO_BLOCK_ENTER(uint16_t(e->next_pc + offset), n + e->rest, k);
            }
        }
        TAVRO_TAIL return next->fn(next, n, k.nz, k.c, k.v);
    } else {
        // the registers from the entry where the body takes them so
        BlockWord w{e->regs[0], e->regs[1]};
        unsigned op = e->op;
        if constexpr (F::template sees_pc<K>) pc = e->next_pc;
        if constexpr (requires { F::template run<K>(w, k); })
            F::template run<K>(w, k);
        else
            F::template run<K>(op, k);
        constexpr bool may_move = F::template may_move_pc<K>;
        // where the run goes on: pc as the instruction left it, or else the
        // next entry's address, read only when it is needed
        unsigned a = may_move ? pc : 0;
        // what the run has left when it leaves here: a transfer is the last
        // entry of its block
        int left = transfer_family<F> ? n : n + e->rest;
        if constexpr (F::template bus<K>)
            if (!quiet()) [[unlikely]] {
                pc = uint16_t(may_move ? a : next->next_pc - 2);
                TAVRO_TAIL return block_leave(e, left, k.nz, k.c, k.v);
            }
        if constexpr (may_move) {
            // a transfer ends its block; otherwise pc went elsewhere than the
            // next entry: a jump (an odd pc finds no block)
            if (transfer_family<F> || a != unsigned(next->next_pc - 2)) [[unlikely]]
                TAVRO_BLOCK_ENTER(uint16_t(a), left, k);
        }
        TAVRO_TAIL return next->fn(next, n, k.nz, k.c, k.v);
    }
}

// `template struct Stamp<F>;` makes every handler of family F: the chain's
// for both machines, the blocks' for the specified one.
template <class F> struct Stamp {
    static const std::array<insn_fn, F::count> handlers;
    static const std::array<insn_fn, F::count> handlers_dec;
    static const std::array<block_fn, F::count> block_handlers;
    static const std::array<insn_fn, F::count> pc_free_handlers;
    static const std::array<block_fn, F::count> pc_free_block_handlers;
    static const std::array<block_fn, F::count> loop_block_handlers;
};
template <class F>
const std::array<insn_fn, F::count> Stamp<F>::handlers = family_handlers<Specified, F>;
template <class F>
const std::array<insn_fn, F::count> Stamp<F>::handlers_dec = family_handlers<Dec, F>;
template <class F>
const std::array<block_fn, F::count> Stamp<F>::block_handlers = block_family_handlers<F>;
template <class F>
const std::array<insn_fn, F::count> Stamp<F>::pc_free_handlers =
    data_family<F> ? pc_free_family_handlers<Specified, F> : family_handlers<Specified, F>;
template <class F>
const std::array<block_fn, F::count> Stamp<F>::pc_free_block_handlers =
    data_family<F> ? pc_free_block_family_handlers<F> : block_family_handlers<F>;
template <class F>
const std::array<block_fn, F::count> Stamp<F>::loop_block_handlers =
    F::relative ? loop_block_family_handlers<F> : block_family_handlers<F>;
