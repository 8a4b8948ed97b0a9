// Processor internals shared by the cycle, the operand routines and the
// instruction handlers: registers by template parameter, the stack, and the
// macro lists that stamp named routines out of one template.
#pragma once
#include "cpu/cpu.h"

// R0-R7 by number, resolved at compile time.
template <int R>
inline uint16_t& gpr() {
    static_assert(R >= 0 && R < 8);
    if constexpr (R == 0) return register0;
    else if constexpr (R == 1) return register1;
    else if constexpr (R == 2) return register2;
    else if constexpr (R == 3) return register3;
    else if constexpr (R == 4) return register4;
    else if constexpr (R == 5) return register5;
    else if constexpr (R == 6) return sp;
    else return pc;
}

// A vector word: vectors live at the bottom of RAM and are read from it
// directly, never through the I/O page.
inline uint16_t ram_word(uint16_t a) {
    uint16_t v;
    __builtin_memcpy(&v, user_memory_data + a, 2);
    return v;
}

inline void push(uint16_t v) {
    sp = uint16_t(sp - 2);
    bus_write_word(sp, v);
}

inline uint16_t pop() {
    uint16_t a = sp;
    sp = uint16_t(a + 2);
    return bus_read_word(a);
}

// Push psw, push pc, load pc and psw from the vector at v. The address test
// is made on each decremented sp, so a stack at 000002 sends the second push
// to 177776, the status register itself.
inline void trap_entry_inline(uint16_t v) {
    uint16_t old = psw;
    push(old);
    push(pc);
    pc = ram_word(v);
    psw = ram_word(uint16_t(v + 2));
}

// Condition codes. nz: N and Z of a result of any unsigned width, N being
// its top bit. set_nzvc replaces all four codes, set_nzv N, Z and V keeping C.
template <class T>
inline uint16_t nz(T r) {
    return (r & (T(1) << (8 * sizeof(T) - 1)) ? PSW_N : 0) | (r == 0 ? PSW_Z : 0);
}
inline void set_nzvc(uint16_t cc) { psw = uint16_t((psw & ~PSW_NZVC) | cc); }
inline void set_nzv(uint16_t cc) { psw = uint16_t((psw & ~(PSW_N | PSW_Z | PSW_V)) | cc); }

// Lists for stamping: X(M, R) for every register of one mode, and for the
// 56 memory modes 1-7, and for all 64 fields. M and R are single octal digits
// so that X can paste them into a name (getw_##M##R).
#define TAVRO_REGS(X, M) X(M, 0) X(M, 1) X(M, 2) X(M, 3) X(M, 4) X(M, 5) X(M, 6) X(M, 7)
#define TAVRO_MODES_1_7(X) \
    TAVRO_REGS(X, 1) TAVRO_REGS(X, 2) TAVRO_REGS(X, 3) TAVRO_REGS(X, 4) TAVRO_REGS(X, 5) TAVRO_REGS(X, 6) TAVRO_REGS(X, 7)
#define TAVRO_FIELDS(X) TAVRO_REGS(X, 0) TAVRO_MODES_1_7(X)
