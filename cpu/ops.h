// Processor internals shared by the cycle and the instruction families:
// registers, the stack, the trap entry, condition codes and operand access.
#pragma once
#include "cpu/cpu.h"

// R0-R7 by number, resolved at compile time.
template <int R>
inline uint16_t& gpr() {
    static_assert(R >= 0 && R < 8);
    return gpr_file[R];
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

// ---- operand access ---------------------------------------------------------
// A field is a mode (bits 5-3, a template parameter: every handler is made
// for its modes) and a register r (bits 2-0, cut from the instruction word).
// T is uint16_t for word operands, uint8_t for byte operands.

template <class T> inline T bus_read(uint16_t a) {
    if constexpr (sizeof(T) == 2) return bus_read_word(a);
    else return bus_read_byte(a);
}
template <class T> inline void bus_write(uint16_t a, T v) {
    if constexpr (sizeof(T) == 2) bus_write_word(a, v);
    else bus_write_byte(a, v);
}

// Effective address of modes 1-7 with all register side effects. Bytes step
// R0-R5 by 1 in (R)+ and -(R) but sp and pc by 2, so the stack and the
// instruction stream stay word aligned. READ marks an operand that is read:
// there @#a (mode 3 with pc) takes its pointer through the instruction
// stream, so a pc in the I/O page yields pointer 0, while jumps and plain
// writes read the pointer through the bus.
template <int M, class T, bool READ>
inline uint16_t ea(unsigned r) {
    uint16_t& R = gpr_file[r];
    if constexpr (M == 1) {
        return R;
    } else if constexpr (M == 2) {
        uint16_t a = R;
        R = uint16_t(a + (sizeof(T) == 1 && r < 6 ? 1 : 2));
        return a;
    } else if constexpr (M == 3) {
        if (READ && r == 7) return bus_fetch_word();
        uint16_t a = bus_read_word(R);
        R = uint16_t(R + 2);
        return a;
    } else if constexpr (M == 4) {
        R = uint16_t(R - (sizeof(T) == 1 && r < 6 ? 1 : 2));
        return R;
    } else if constexpr (M == 5) {
        R = uint16_t(R - 2);
        return bus_read_word(R);
    } else if constexpr (M == 6) {
        uint16_t x = bus_fetch_word(); // pc advances before R is read
        return uint16_t(x + R);
    } else {
        static_assert(M == 7);
        uint16_t x = bus_fetch_word();
        return bus_read_word(uint16_t(x + R));
    }
}

inline void set_low_byte(uint16_t& r, uint8_t v) { r = uint16_t((r & 0177400) | v); }

// Read an operand; a memory operand leaves its address in last_addr.
template <class T, int M>
inline T get(unsigned r) {
    if constexpr (M == 0) {
        return T(gpr_file[r]);
    } else {
        uint16_t a = ea<M, T, true>(r);
        last_addr = a;
        return bus_read<T>(a);
    }
}

// Write an operand without reading it first. A byte into a register changes
// its low half only.
template <class T, int M>
inline void put(unsigned r, T v) {
    if constexpr (M == 0) {
        if constexpr (sizeof(T) == 2) gpr_file[r] = v;
        else set_low_byte(gpr_file[r], v);
    } else {
        bus_write<T>(ea<M, T, false>(r), v);
    }
}

// Read an operand, then write f's result back to the same place: a register,
// or the address the read left in last_addr.
template <class T, int M, class F>
inline void modify(unsigned r, F f) {
    if constexpr (M == 0) {
        uint16_t& R = gpr_file[r];
        T v = f(T(R));
        if constexpr (sizeof(T) == 2) R = v;
        else set_low_byte(R, v);
    } else {
        uint16_t a = ea<M, T, true>(r);
        last_addr = a;
        bus_write<T>(a, f(bus_read<T>(a)));
    }
}

// The address JMP and JSR go to. A register operand has none, and the machine
// goes to 170024 in the I/O page, where the next fetch reads 0 (HALT); no
// trap is taken.
template <int M>
inline uint16_t jump_address(unsigned r) {
    if constexpr (M == 0) return 0170024;
    else return ea<M, uint16_t, false>(r);
}

// ---- families of handlers ---------------------------------------------------
// A family is a class with `template <unsigned K> static void run(unsigned op)`,
// made once for every K below `count`; `key(op)` picks the one an opcode
// needs. moves_pc<K>(op) says whether handler K may have changed pc for op,
// beyond fetching its instruction word: through register 7 or an index word
// (modes 6 and 7), or as a jump. The bases below name the usual keys.

// Whether a field of mode M and register r may change pc.
template <unsigned M> constexpr bool field_moves_pc(unsigned r) { return M >= 6 || r == 7; }

struct KeyNone { // one handler for the whole range; taken as a jump
    static constexpr unsigned count = 1;
    static constexpr unsigned key(unsigned) { return 0; }
    template <unsigned> static bool moves_pc(unsigned) { return true; }
};
struct KeyFixed : KeyNone { // one handler that leaves pc alone
    template <unsigned> static bool moves_pc(unsigned) { return false; }
};
struct KeyMode { // by the mode of bits 5-3
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return (op >> 3) & 7; }
    template <unsigned M> static bool moves_pc(unsigned op) { return field_moves_pc<M>(op & 7); }
};
struct KeyModes { // by the source mode (bits 11-9) and destination mode (bits 5-3): K = 8 * S + D
    static constexpr unsigned count = 64;
    static constexpr unsigned key(unsigned op) { return ((op >> 6) & 070) | ((op >> 3) & 7); }
    template <unsigned K> static bool moves_pc(unsigned op) {
        return field_moves_pc<K / 8>((op >> 6) & 7) || field_moves_pc<K % 8>(op & 7);
    }
};
struct KeyRegMode { // by the register of bits 8-6 and the mode of bits 5-3: K = 8 * R + M
    static constexpr unsigned count = 64;
    static constexpr unsigned key(unsigned op) { return (op >> 3) & 077; }
    template <unsigned K> static bool moves_pc(unsigned op) { return K / 8 == 7 || field_moves_pc<K % 8>(op & 7); }
};
struct KeyReg : KeyNone { // by the register of bits 8-6; taken as a jump
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return (op >> 6) & 7; }
};
struct KeyLowReg : KeyNone { // by the register of bits 2-0; taken as a jump
    static constexpr unsigned count = 8;
    static constexpr unsigned key(unsigned op) { return op & 7; }
};
