// Program control: branches, SOB, JMP, JSR, RTS, MARK, the software traps,
// RTI and RTT, SPL and the condition-code group. None changes the codes
// except through psw itself.
#pragma once
#include "cpu/ops.h"

namespace control {

// Branch conditions on psw.
constexpr bool n_flag(uint16_t p) { return p & PSW_N; }
constexpr bool z_flag(uint16_t p) { return p & PSW_Z; }
constexpr bool v_flag(uint16_t p) { return p & PSW_V; }
constexpr bool c_flag(uint16_t p) { return p & PSW_C; }

constexpr bool c_always(uint16_t) { return true; }
constexpr bool c_ne(uint16_t p) { return !z_flag(p); }
constexpr bool c_eq(uint16_t p) { return z_flag(p); }
constexpr bool c_ge(uint16_t p) { return n_flag(p) == v_flag(p); }
constexpr bool c_lt(uint16_t p) { return n_flag(p) != v_flag(p); }
constexpr bool c_gt(uint16_t p) { return !z_flag(p) && n_flag(p) == v_flag(p); }
constexpr bool c_le(uint16_t p) { return z_flag(p) || n_flag(p) != v_flag(p); }
constexpr bool c_pl(uint16_t p) { return !n_flag(p); }
constexpr bool c_mi(uint16_t p) { return n_flag(p); }
constexpr bool c_hi(uint16_t p) { return !c_flag(p) && !z_flag(p); }
constexpr bool c_los(uint16_t p) { return c_flag(p) || z_flag(p); }
constexpr bool c_vc(uint16_t p) { return !v_flag(p); }
constexpr bool c_vs(uint16_t p) { return v_flag(p); }
constexpr bool c_cc(uint16_t p) { return !c_flag(p); }
constexpr bool c_cs(uint16_t p) { return c_flag(p); }

// Bxx: pc plus twice the signed offset in the low byte.
template <bool (*COND)(uint16_t)> struct Branch : KeyNone {
    template <unsigned> static constexpr bool bus = false;
    template <unsigned> static void run(unsigned op) {
        if (COND(psw)) pc = uint16_t(pc + 2 * int8_t(op));
    }
};

// SOB R,label: the six-bit offset counts words backwards.
struct Sob : KeyReg {
    template <unsigned> static constexpr bool bus = false;
    template <unsigned R> static void run(unsigned op) {
        uint16_t& r = gpr<R>();
        r = uint16_t(r - 1);
        if (r != 0) pc = uint16_t(pc - ((op & 077) << 1));
    }
};

// JMP dst
struct Jmp : KeyDst {
    template <unsigned> static bool moves_pc(unsigned) { return true; }
    template <unsigned K> static void run(unsigned op) { pc = jump_address<dm<K>>(dr<K>(op)); }
};

// JSR R,dst: the address first (its side effects included), then push R
// (sp's value before the push for JSR SP), then R = return address. For
// JSR PC the last step is a no-op, so the return address is what is pushed.
struct Jsr : KeyRegDst {
    template <unsigned> static bool moves_pc(unsigned) { return true; }
    template <unsigned K> static void run(unsigned op) {
        constexpr int R = reg<K>;
        uint16_t a = jump_address<dm<K>>(dr<K>(op));
        push(gpr<R>());
        if constexpr (R != 7) gpr<R>() = pc;
        pc = a;
    }
};

// RTS R: pc = R, then pop into R. For RTS SP the popped word overwrites
// the pop's own increment.
struct Rts : KeyLowReg {
    template <unsigned R> static void run(unsigned) {
        if constexpr (R != 7) pc = gpr<R>();
        gpr<R>() = pop();
    }
};

// MARK nn: pc = R5, sp = past the nn parameter words, R5 popped from there.
struct Mark : KeyNone {
    template <unsigned> static void run(unsigned op) {
        pc = register5;
        sp = uint16_t(sp + ((op & 077) << 1));
        register5 = pop();
    }
};

// EMT, TRAP, BPT, IOT, and the reserved-instruction trap through 000010;
// the pushed pc is past the instruction word.
template <uint16_t V> struct Trap : KeyNone {
    template <unsigned> static void run(unsigned) { trap_entry_inline(V); }
};
using Reserved = Trap<010>;

// RTI and RTT: pop pc, then all 16 bits of psw (a high byte popped here
// blocks every interrupt). No trace trap exists, so the two are one.
struct Rti : KeyNone {
    template <unsigned> static void run(unsigned) {
        pc = pop();
        psw = pop();
    }
};

// SPL n: only the priority changes.
struct Spl : KeyFixed {
    template <unsigned> static void run(unsigned op) { psw = uint16_t((psw & 0177437) | ((op & 7) << 5)); }
};

// Clear or set the condition codes named by bits 3-0 (000240 is NOP).
struct Ccc : KeyFixed {
    template <unsigned> static void run(unsigned op) { psw = uint16_t(psw & ~(op & PSW_NZVC)); }
};
struct Scc : KeyFixed {
    template <unsigned> static void run(unsigned op) { psw = uint16_t(psw | (op & PSW_NZVC)); }
};

// A plain function as a family of one: HALT, WAIT and RESET, defined beside
// the cycle.
template <void (*H)(unsigned)> struct Plain : KeyNone {
    template <unsigned> static constexpr bool bus = false;
    template <unsigned> static void run(unsigned op) { H(op); }
};

} // namespace control
