// Data-handling instructions: the double-operand group (MOV CMP BIT BIC BIS
// ADD SUB and the byte forms), the single-operand group in word and byte form,
// SWAB, SXT, MFPS and MTPS.
//
// Each family is one template over the operand width and the operation; the
// decode table holds its instances for every addressing mode. Source field
// bits 11-6, destination field bits 5-0.
#pragma once
#include <type_traits>

#include "cpu/ops.h"

namespace data {

// V and C straight from the host's own flags: the builtins on the unsigned
// width give the carry (for a subtraction the borrow), on the signed width
// the overflow.
template <class T> using S = std::make_signed_t<T>;
template <class T> constexpr T sign_bit = T(1) << (8 * sizeof(T) - 1);

// a + b, or a - b for SUB (a = dst, b = src) and CMP (a = src, b = dst),
// with all four codes.
template <class T, bool SUB> inline T arith_cc(T a, T b) {
    T r;
    S<T> ignored;
    uint16_t c, v;
    if constexpr (SUB) {
        c = __builtin_sub_overflow(a, b, &r);
        v = __builtin_sub_overflow(S<T>(a), S<T>(b), &ignored);
    } else {
        c = __builtin_add_overflow(a, b, &r);
        v = __builtin_add_overflow(S<T>(a), S<T>(b), &ignored);
    }
    set_nzvc(uint16_t(nz(r) | v << 1 | c));
    return r;
}

// ---- double-operand operations: (src, dst) -> result, codes set ----------

template <class T> inline T op_cmp(T s, T d) { return arith_cc<T, true>(s, d); }
template <class T> inline T op_sub(T s, T d) { return arith_cc<T, true>(d, s); }
template <class T> inline T op_add(T s, T d) { return arith_cc<T, false>(d, s); }
template <class T> inline T op_bit(T s, T d) { T r = s & d; set_nzv(nz(r)); return r; }
template <class T> inline T op_bic(T s, T d) { T r = d & T(~s); set_nzv(nz(r)); return r; }
template <class T> inline T op_bis(T s, T d) { T r = d | s; set_nzv(nz(r)); return r; }

// The source is read completely (side effects, extension words) before the
// destination field is evaluated. CMP and BIT only read the destination.
template <class T, T (*OP)(T, T)> struct DopTest : KeySrcDst {
    template <unsigned K> static void run(unsigned op) {
        T s = get<T, sm<K>>(sr<K>(op));
        OP(s, get<T, dm<K>>(dr<K>(op)));
    }
};
template <class T, T (*OP)(T, T)> struct DopModify : KeySrcDst {
    template <unsigned K> static void run(unsigned op) {
        T s = get<T, sm<K>>(sr<K>(op));
        modify<T, dm<K>>(dr<K>(op), [s](T d) { return OP(s, d); });
    }
};
// MOV sets the codes before the destination is evaluated; MOVB to a register
// fills all of it with the sign-extended byte.
template <class T> struct DopMove : KeySrcDst {
    template <unsigned K> static void run(unsigned op) {
        T s = get<T, sm<K>>(sr<K>(op));
        set_nzv(nz(s));
        if constexpr (sizeof(T) == 1 && dm<K> == 0)
            gpr_file[dr<K>(op)] = uint16_t(int16_t(int8_t(s)));
        else
            put<T, dm<K>>(dr<K>(op), s);
    }
};

// ---- single-operand operations: (dst, cin) -> result, codes set ----------
// cin is the C bit from before the destination was read.

template <class T> inline T op_com(T d, unsigned) { T r = T(~d); set_nzvc(nz(r) | PSW_C); return r; }
template <class T> inline T op_inc(T d, unsigned) {
    T r = T(d + 1);
    set_nzv(nz(r) | (r == sign_bit<T> ? PSW_V : 0));
    return r;
}
template <class T> inline T op_dec(T d, unsigned) {
    T r = T(d - 1);
    set_nzv(nz(r) | (r == sign_bit<T> - 1 ? PSW_V : 0));
    return r;
}
template <class T> inline T op_neg(T d, unsigned) {
    T r = T(-d);
    set_nzvc(nz(r) | (r == sign_bit<T> ? PSW_V : 0) | (r != 0 ? PSW_C : 0));
    return r;
}
template <class T> inline T op_adc(T d, unsigned cin) {
    T r = T(d + cin);
    set_nzvc(nz(r) | (cin && r == sign_bit<T> ? PSW_V : 0) | (cin && r == 0 ? PSW_C : 0));
    return r;
}
// V follows the operand alone, whatever cin is: SBC of 100000 with C clear
// leaves 100000 and still sets V.
template <class T> inline T op_sbc(T d, unsigned cin) {
    T r = T(d - cin);
    set_nzvc(nz(r) | (d == sign_bit<T> ? PSW_V : 0) | (cin && d == 0 ? PSW_C : 0));
    return r;
}

// Shifts and rotates: V = new N xor new C.
template <class T> inline T shift_cc(T r, unsigned c) {
    uint16_t cc = nz(r);
    set_nzvc(cc | c | ((cc >> 3) ^ c ? PSW_V : 0));
    return r;
}
template <class T> inline T op_ror(T d, unsigned cin) { return shift_cc(T((d >> 1) | (cin ? sign_bit<T> : 0)), d & 1u); }
template <class T> inline T op_rol(T d, unsigned cin) { return shift_cc(T((d << 1) | cin), d & sign_bit<T> ? 1u : 0u); }
template <class T> inline T op_asr(T d, unsigned) { return shift_cc(T((d >> 1) | (d & sign_bit<T>)), d & 1u); }
template <class T> inline T op_asl(T d, unsigned) { return shift_cc(T(d << 1), d & sign_bit<T> ? 1u : 0u); }

// N and Z look at the byte that lands in the low half.
inline uint16_t op_swab(uint16_t d, unsigned) {
    uint16_t r = uint16_t((d << 8) | (d >> 8));
    set_nzvc(nz(uint8_t(r)));
    return r;
}

template <class T, T (*OP)(T, unsigned)> struct SopModify : KeyDst {
    template <unsigned K> static void run(unsigned op) {
        unsigned cin = psw & PSW_C;
        modify<T, dm<K>>(dr<K>(op), [cin](T d) { return OP(d, cin); });
    }
};
template <class T> struct SopTest : KeyDst {
    template <unsigned K> static void run(unsigned op) { set_nzvc(nz(get<T, dm<K>>(dr<K>(op)))); }
};
// CLR writes before it sets the codes, so CLR of 177776 leaves just Z.
template <class T> struct SopClear : KeyDst {
    template <unsigned K> static void run(unsigned op) {
        put<T, dm<K>>(dr<K>(op), T(0));
        set_nzvc(PSW_Z);
    }
};

// SXT dst: writes first, then Z = not N; N, V and C stay.
struct Sxt : KeyDst {
    template <unsigned K> static void run(unsigned op) {
        uint16_t n = psw & PSW_N;
        put<uint16_t, dm<K>>(dr<K>(op), n ? 0177777 : 0);
        psw = (psw & ~PSW_Z) | (n ? 0 : PSW_Z);
    }
};

// MTPS src and MFPS dst move the whole status word, high byte and T bit
// included; MFPS to a register is not sign-extended and changes no code.
struct Mtps : KeyDst {
    template <unsigned K> static void run(unsigned op) { psw = get<uint16_t, dm<K>>(dr<K>(op)); }
};
struct Mfps : KeyDst {
    template <unsigned K> static void run(unsigned op) { put<uint16_t, dm<K>>(dr<K>(op), psw); }
};

using W = uint16_t;
using B = uint8_t;

} // namespace data
