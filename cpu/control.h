// Program control: branches, SOB, JMP, JSR, RTS, MARK, the software traps,
// RTI and RTT, SPL and the condition-code group. None changes the codes
// except through psw itself.
#pragma once

#include "cpu/ops.h"

namespace control {

// Branch conditions on the kept codes.
inline bool c_always(const Codes&) { return true; }
inline bool c_ne(const Codes& k) { return !z_set(k); }
inline bool c_eq(const Codes& k) { return z_set(k); }
inline bool c_ge(const Codes& k) { return n_set(k) == v_set(k); }
inline bool c_lt(const Codes& k) { return n_set(k) != v_set(k); }
inline bool c_gt(const Codes& k) { return !z_set(k) && n_set(k) == v_set(k); }
inline bool c_le(const Codes& k) { return z_set(k) || n_set(k) != v_set(k); }
inline bool c_pl(const Codes& k) { return !n_set(k); }
inline bool c_mi(const Codes& k) { return n_set(k); }
inline bool c_hi(const Codes& k) { return !c_set(k) && !z_set(k); }
inline bool c_los(const Codes& k) { return c_set(k) || z_set(k); }
inline bool c_vc(const Codes& k) { return !v_set(k); }
inline bool c_vs(const Codes& k) { return v_set(k); }
inline bool c_cc(const Codes& k) { return !c_set(k); }
inline bool c_cs(const Codes& k) { return c_set(k); }

// Bxx: pc plus twice the signed offset in the low byte.
template <bool (*COND)(const Codes&)> struct Branch : KeyRelative {
    template <unsigned> static bool taken(const Codes& k) { return COND(k); }
    static int displacement(unsigned op) { return 2 * int8_t(op); }
};

// SOB R,label: the six-bit offset counts words backwards.
struct Sob : KeyRelative {
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return (op >> 6) & 7; }
    template <unsigned R> static bool taken(const Codes&) {
        uint16_t& r = gpr<R>();
        r = uint16_t(r - 1);
        return r != 0;
    }
    static int displacement(unsigned op) { return -int((op & 077) << 1); }
};

// JMP dst. On the hardware machine a register operand is an illegal
// instruction: the trap to 4, pc pushed past the JMP.
struct Jmp : KeyDst {
    template <unsigned> static constexpr bool sees_pc = true;
    template <unsigned> static constexpr bool may_move_pc = true;
    template <unsigned K> static void run(auto op, auto& k) {
        if constexpr (dec_rules<decltype(k)> && dm<K> == 0) trap_entry_kept(04, k);
        else pc = jump_address<dm<K>>(dr<K>(op), k);
    }
};

// JSR R,dst: the address first (its side effects included), then push R
// (sp's value before the push for JSR SP), then R = return address. For
// JSR PC the last step is a no-op, so the return address is what is pushed.
// A register operand traps to 4 on the hardware machine, as JMP's does.
struct Jsr : KeyRegDst {
    template <unsigned> static constexpr bool sees_pc = true;
    template <unsigned> static constexpr bool may_move_pc = true;
    template <unsigned K> static void run(auto op, auto& k) {
        constexpr int R = reg<K>;
        if constexpr (dec_rules<decltype(k)> && dm<K> == 0) {
            trap_entry_kept(04, k);
            return;
        }
        uint16_t a = jump_address<dm<K>>(dr<K>(op), k);
        push(gpr<R>(), k);
        if constexpr (R != 7) gpr<R>() = pc;
        pc = a;
    }
};

// RTS R: pc = R, then pop into R. For RTS SP the popped word overwrites
// the pop's own increment.
struct Rts : KeyLowReg {
    template <unsigned R> static void run(unsigned, auto& k) {
        if constexpr (R != 7) pc = gpr<R>();
        gpr<R>() = pop(k);
    }
};

// MARK nn: pc = R5, sp = past the nn parameter words, R5 popped from there.
// The hardware machine counts the words from pc, as the handbook has it (MARK
// is executed on the stack, where pc points past it): sp = pc + 2 * nn.
struct Mark : KeyNone {
    template <unsigned> static void run(unsigned op, auto& k) {
        if constexpr (dec_rules<decltype(k)>) {
            sp = uint16_t(pc + ((op & 077) << 1));
            pc = register5;
            register5 = pop(k);
            return;
        }
        pc = register5;
        sp = uint16_t(sp + ((op & 077) << 1));
        register5 = pop(k);
    }
};

// EMT, TRAP, BPT, IOT, and the reserved-instruction trap through 000010;
// the pushed pc is past the instruction word.
template <uint16_t V> struct Trap : KeyNone {
    template <unsigned> static void run(unsigned, auto& k) { trap_entry_kept(V, k); }
};
using Reserved = Trap<010>;

// RTI and RTT: pop pc, then all 16 bits of psw (a high byte popped here
// blocks every interrupt). No trace trap exists, so the two are one.
struct Rti : KeyNone {
    template <unsigned> static void run(unsigned, auto& k) {
        pc = pop(k);
        psw = pop(k);
        k = codes_of(psw);
    }
};

// SPL n: only the priority changes.
struct Spl : KeyFixed {
    template <unsigned> static void run(unsigned op, auto&) { psw = uint16_t((psw & 0177437) | ((op & 7) << 5)); }
};

// Clear or set the condition codes named by bits 3-0 (000240 is NOP).
struct Ccc : KeyFixed {
    template <unsigned> static void run(unsigned op, auto& k) { k = codes_of(nzvc_of(k) & ~op & PSW_NZVC); }
};
struct Scc : KeyFixed {
    template <unsigned> static void run(unsigned op, auto& k) { k = codes_of(nzvc_of(k) | (op & PSW_NZVC)); }
};

// A plain function as a family of one: HALT, WAIT and RESET, defined beside
// the cycle, which see psw whole.
template <void (*H)(unsigned)> struct Plain : KeyNone {
    // HALT may hand the machine to the console: the chain looks at once
    template <unsigned> static constexpr bool bus = H == insn_halt;
    template <unsigned> static void run(unsigned op, auto& k) {
        psw_with(k);
        H(op);
        k = codes_of(psw);
    }
};

} // namespace control
