// Operand access: eight tables of 64 routines, indexed by a 6-bit mode and
// register field. Each routine is a named instance of one template per
// access kind, so no routine tests the mode or the register at run time.
#include "cpu/ops.h"

namespace {

// Step of (R)+ and -(R): bytes move R0-R5 by 1 but sp and pc by 2, so the
// stack and the instruction stream stay word aligned.
template <int R, bool BYTE>
constexpr uint16_t step_of = (BYTE && R < 6) ? 1 : 2;

// Effective address of modes 1-7 with all register side effects. READ marks
// the two read tables, where @#a (mode 3 with pc) takes its pointer through
// the instruction stream: a pc in the I/O page yields pointer 0 there, while
// the jump and write tables read the pointer through the bus.
template <int M, int R, uint16_t N, bool READ>
inline uint16_t ea() {
    uint16_t& r = gpr<R>();
    if constexpr (M == 1) {
        return r;
    } else if constexpr (M == 2) {
        uint16_t a = r;
        r = uint16_t(a + N);
        return a;
    } else if constexpr (M == 3 && R == 7 && READ) {
        return bus_fetch_word();
    } else if constexpr (M == 3) {
        uint16_t a = bus_read_word(r);
        r = uint16_t(r + 2);
        return a;
    } else if constexpr (M == 4) {
        r = uint16_t(r - N);
        return r;
    } else if constexpr (M == 5) {
        r = uint16_t(r - 2);
        return bus_read_word(r);
    } else if constexpr (M == 6) {
        uint16_t x = bus_fetch_word(); // pc advances before R is read
        return uint16_t(x + r);
    } else {
        static_assert(M == 7);
        uint16_t x = bus_fetch_word();
        return bus_read_word(uint16_t(x + r));
    }
}

template <int M, int R>
inline uint16_t getw() {
    if constexpr (M == 0) {
        return gpr<R>();
    } else {
        uint16_t a = ea<M, R, 2, true>();
        last_addr = a;
        return bus_read_word(a);
    }
}

template <int M, int R>
inline uint8_t getb() {
    if constexpr (M == 0) {
        return uint8_t(gpr<R>());
    } else {
        uint16_t a = ea<M, R, step_of<R, true>, true>();
        last_addr = a;
        return bus_read_byte(a);
    }
}

template <int M, int R>
inline uint16_t getja() {
    return ea<M, R, 2, false>();
}

template <int M, int R>
inline void putw(uint16_t v) {
    if constexpr (M == 0)
        gpr<R>() = v;
    else
        bus_write_word(ea<M, R, 2, false>(), v);
}

inline void set_low_byte(uint16_t& r, uint8_t v) { r = uint16_t((r & 0177400) | v); }

template <int M, int R>
inline void putb(uint8_t v) {
    if constexpr (M == 0)
        set_low_byte(gpr<R>(), v);
    else
        bus_write_byte(ea<M, R, step_of<R, true>, false>(), v);
}

} // namespace

// getw_MR, getb_MR, getja_MR, putw_MR, putb_MR: thin named instances.
#define TAVRO_DEF_GETW(M, R) uint16_t getw_##M##R() { return getw<M, R>(); }
#define TAVRO_DEF_GETB(M, R) uint8_t getb_##M##R() { return getb<M, R>(); }
#define TAVRO_DEF_GETJA(M, R) uint16_t getja_##M##R() { return getja<M, R>(); }
#define TAVRO_DEF_PUTW(M, R) void putw_##M##R(uint16_t v) { putw<M, R>(v); }
#define TAVRO_DEF_PUTB(M, R) void putb_##M##R(uint8_t v) { putb<M, R>(v); }
TAVRO_FIELDS(TAVRO_DEF_GETW)
TAVRO_FIELDS(TAVRO_DEF_GETB)
TAVRO_MODES_1_7(TAVRO_DEF_GETJA)
TAVRO_FIELDS(TAVRO_DEF_PUTW)
TAVRO_FIELDS(TAVRO_DEF_PUTB)

// JMP and JSR with a register operand: there is no address to jump to, and
// the machine goes to 170024 in the I/O page, where the next fetch reads 0
// (HALT). No trap is taken.
uint16_t getja_il() { return 0170024; }

// MOVB to a register fills all of it with the sign-extended byte.
#define TAVRO_DEF_PUTBM(M, R) void putbm_##M##R(uint8_t v) { gpr<R>() = uint16_t(int16_t(int8_t(v))); }
TAVRO_REGS(TAVRO_DEF_PUTBM, 0)

// Write-back after a read of the same field: registers by number, memory at
// the address the read left in last_addr (one routine per width).
#define TAVRO_DEF_BPUTW(M, R) void bputw_##M##R(uint16_t v) { gpr<R>() = v; }
#define TAVRO_DEF_BPUTB(M, R) void bputb_##M##R(uint8_t v) { set_low_byte(gpr<R>(), v); }
TAVRO_REGS(TAVRO_DEF_BPUTW, 0)
TAVRO_REGS(TAVRO_DEF_BPUTB, 0)
void bputw(uint16_t v) { bus_write_word(last_addr, v); }
void bputb(uint8_t v) { bus_write_byte(last_addr, v); }

#define TAVRO_REF_GETW(M, R) getw_##M##R,
#define TAVRO_REF_GETB(M, R) getb_##M##R,
#define TAVRO_REF_GETJA(M, R) getja_##M##R,
#define TAVRO_REF_PUTW(M, R) putw_##M##R,
#define TAVRO_REF_PUTB(M, R) putb_##M##R,
#define TAVRO_REF_PUTBM(M, R) putbm_##M##R,
#define TAVRO_REF_BPUTW0(M, R) bputw_##M##R,
#define TAVRO_REF_BPUTB0(M, R) bputb_##M##R,
#define TAVRO_REF_GETJA_IL(M, R) getja_il,
#define TAVRO_REF_BPUTW(M, R) bputw,
#define TAVRO_REF_BPUTB(M, R) bputb,

uint16_t (*const getw_op[64])() = {TAVRO_FIELDS(TAVRO_REF_GETW)};
uint8_t (*const getb_op[64])() = {TAVRO_FIELDS(TAVRO_REF_GETB)};
uint16_t (*const getja_op[64])() = {TAVRO_REGS(TAVRO_REF_GETJA_IL, 0) TAVRO_MODES_1_7(TAVRO_REF_GETJA)};
void (*const putw_op[64])(uint16_t) = {TAVRO_FIELDS(TAVRO_REF_PUTW)};
void (*const putb_op[64])(uint8_t) = {TAVRO_FIELDS(TAVRO_REF_PUTB)};
void (*const putbm_op[64])(uint8_t) = {TAVRO_REGS(TAVRO_REF_PUTBM, 0) TAVRO_MODES_1_7(TAVRO_REF_PUTB)};
void (*const bputw_op[64])(uint16_t) = {TAVRO_REGS(TAVRO_REF_BPUTW0, 0) TAVRO_MODES_1_7(TAVRO_REF_BPUTW)};
void (*const bputb_op[64])(uint8_t) = {TAVRO_REGS(TAVRO_REF_BPUTB0, 0) TAVRO_MODES_1_7(TAVRO_REF_BPUTB)};
