// Program control: branches, SOB, JMP, JSR, RTS, MARK, the software traps,
// RTI and RTT, SPL and the condition-code group. None changes the codes
// except through psw itself.
#include "cpu/ops.h"

namespace {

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

// The decode tables split each branch by bit 7 of the offset: a forward
// handler adds 0-254, a backward one -256 to -2 (the offset or'ed with the
// high byte is its sign extension, since bit 7 is set there).
template <bool (*COND)(uint16_t), bool BACK>
inline void branch() {
    if (!COND(psw)) return;
    if constexpr (BACK)
        pc = uint16_t(pc + (uint16_t(this_cmd | 0177400) << 1));
    else
        pc = uint16_t(pc + ((this_cmd & 0177) << 1));
}

template <int R>
inline void sob() {
    uint16_t& r = gpr<R>();
    r = uint16_t(r - 1);
    if (r != 0) pc = uint16_t(pc - ((this_cmd & 077) << 1));
}

// JSR R,dst: the address first (its side effects included), then push R
// (sp's value before the push for JSR SP), then R = return address. For
// JSR PC the last step is a no-op, so the return address is what is pushed.
template <int R>
inline void jsr() {
    uint16_t a = getja_op[this_cmd & 077]();
    push(gpr<R>());
    if constexpr (R != 7) gpr<R>() = pc;
    pc = a;
}

// RTS R: pc = R, then pop into R. For RTS SP the popped word overwrites
// the pop's own increment.
template <int R>
inline void rts() {
    if constexpr (R != 7) pc = gpr<R>();
    gpr<R>() = pop();
}

// RTI and RTT: pop pc, then all 16 bits of psw (a high byte popped here
// blocks every interrupt). No trace trap exists, so the two are one.
inline void return_from_interrupt() {
    pc = pop();
    psw = pop();
}

} // namespace

#define TAVRO_DEF_BRANCH(FWD, BACK, COND) \
    void stage2_##FWD() { branch<COND, false>(); } \
    void stage2_##BACK() { branch<COND, true>(); }
TAVRO_DEF_BRANCH(0004, 0006, c_always) // BR
TAVRO_DEF_BRANCH(0010, 0012, c_ne)     // BNE
TAVRO_DEF_BRANCH(0014, 0016, c_eq)     // BEQ
TAVRO_DEF_BRANCH(0020, 0022, c_ge)     // BGE
TAVRO_DEF_BRANCH(0024, 0026, c_lt)     // BLT
TAVRO_DEF_BRANCH(0030, 0032, c_gt)     // BGT
TAVRO_DEF_BRANCH(0034, 0036, c_le)     // BLE
TAVRO_DEF_BRANCH(1000, 1002, c_pl)     // BPL
TAVRO_DEF_BRANCH(1004, 1006, c_mi)     // BMI
TAVRO_DEF_BRANCH(1010, 1012, c_hi)     // BHI
TAVRO_DEF_BRANCH(1014, 1016, c_los)    // BLOS
TAVRO_DEF_BRANCH(1020, 1022, c_vc)     // BVC
TAVRO_DEF_BRANCH(1024, 1026, c_vs)     // BVS
TAVRO_DEF_BRANCH(1030, 1032, c_cc)     // BCC
TAVRO_DEF_BRANCH(1034, 1036, c_cs)     // BCS

// SOB R,label with R0-R5
#define TAVRO_DEF_SOB(M, R) void stage2_077##R() { sob<R>(); }
TAVRO_DEF_SOB(7, 0) TAVRO_DEF_SOB(7, 1) TAVRO_DEF_SOB(7, 2)
TAVRO_DEF_SOB(7, 3) TAVRO_DEF_SOB(7, 4) TAVRO_DEF_SOB(7, 5)

// JMP dst
void stage2_0001() { pc = getja_op[this_cmd & 077](); }

// JSR R,dst and RTS R, one handler per register
#define TAVRO_DEF_JSR_RTS(M, R) \
    void stage2_004##R() { jsr<R>(); } \
    void stage3_rts0##R() { rts<R>(); }
TAVRO_REGS(TAVRO_DEF_JSR_RTS, 0)

// MARK nn: pc = R5, sp = past the nn parameter words, R5 popped from there.
void stage2_0064() {
    pc = register5;
    sp = uint16_t(sp + ((this_cmd & 077) << 1));
    register5 = pop();
}

void stage2_1040() { trap_entry_inline(030); }  // EMT
void stage2_1044() { trap_entry_inline(034); }  // TRAP
void stage3_ctrl03() { trap_entry_inline(014); } // BPT
void stage3_ctrl04() { trap_entry_inline(020); } // IOT

void stage3_ctrl02() { return_from_interrupt(); }
void stage3_ctrl06() { return_from_interrupt(); }

// 000200-000277: RTS, reserved, SPL, clear and set condition codes, by
// bits 5-3.
void stage2_0002() {
    uint16_t op = this_cmd;
    switch ((op >> 3) & 7) {
    case 0: // RTS R
        decode_stage3_rts[op & 7]();
        return;
    case 1:
    case 2: // 000210-000227
        stage2_undf();
        return;
    case 3: // SPL n: only the priority changes
        psw = uint16_t((psw & 0177437) | ((op & 7) << 5));
        return;
    case 4:
    case 5: // clear the codes named by bits 3-0 (000240 is NOP)
        psw = uint16_t(psw & ~(op & PSW_NZVC));
        return;
    default: // set them
        psw = uint16_t(psw | (op & PSW_NZVC));
        return;
    }
}
