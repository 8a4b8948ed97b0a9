// Data-handling instructions: the double-operand group (MOV CMP BIT BIC BIS
// ADD SUB and the byte forms), the single-operand group in word and byte form,
// SWAB, SXT, MFPS and MTPS.
//
// Each family is one template over the operand width and the operation; the
// decode table holds its instances for every addressing mode. Source field
// bits 11-6, destination field bits 5-0. Each operation says which rule its
// codes follow in the kept form of cpu/ops.h.
#pragma once

#include <type_traits>

#include "cpu/ops.h"

namespace data {

template <class T> using S = std::make_signed_t<T>;
template <class T> constexpr T sign_bit = T(1) << (8 * sizeof(T) - 1);
// A value for V from its sign bits: a byte sign-extended, so that its sign
// is at bit 15 too; a word as it is.
template <class T> TAVRO_INLINE uint32_t sx(T x) {
    if constexpr (sizeof(T) == 1) return uint32_t(int32_t(S<T>(x)));
    else return x;
}
// The same for a result r, given also as the 32-bit value it was cut from:
// for a word that value itself, whose bit 15 is r's.
template <class T> TAVRO_INLINE uint32_t sx(T r, uint32_t wide) {
    if constexpr (sizeof(T) == 1) return sx(r);
    else return wide;
}

// ---- double-operand operations: (src, dst, codes) -> result -----------------
// a - b for SUB (a = dst, b = src) and CMP (a = src, b = dst): C is the
// borrow, V set when a and b differ in sign and the result has b's sign.
template <class T> TAVRO_INLINE T subtract(T a, T b, Codes& k) {
    uint32_t w = uint32_t(a) - uint32_t(b);
    T r = T(w);
    k.nz = nz_of(r);
    k.c = w;
    k.v = (sx(a) ^ sx(b)) & (sx(a) ^ sx(r, w));
    return r;
}
template <class T> TAVRO_INLINE T op_cmp(T s, T d, Codes& k) { return subtract(s, d, k); }
template <class T> TAVRO_INLINE T op_sub(T s, T d, Codes& k) { return subtract(d, s, k); }
// V set when both operands have one sign and the sum the other.
template <class T> TAVRO_INLINE T op_add(T s, T d, Codes& k) {
    uint32_t w = uint32_t(d) + uint32_t(s);
    T r = T(w);
    k.nz = nz_of(r);
    k.c = w;
    k.v = (sx(s) ^ sx(r, w)) & (sx(d) ^ sx(r, w));
    return r;
}
// Logic: N and Z, V cleared, C kept.
template <class T> TAVRO_INLINE T logic(T r, Codes& k) {
    k.nz = nz_of(r);
    k.v = 0;
    return r;
}
template <class T> TAVRO_INLINE T op_bit(T s, T d, Codes& k) { return logic(T(s & d), k); }
template <class T> TAVRO_INLINE T op_bic(T s, T d, Codes& k) { return logic(T(d & T(~s)), k); }
template <class T> TAVRO_INLINE T op_bis(T s, T d, Codes& k) { return logic(T(d | s), k); }

// The source is read completely (side effects, extension words) before the
// destination field is evaluated. CMP and BIT only read the destination.
template <class T, T (*OP)(T, T, Codes&)> struct DopTest : KeySrcDst {
    template <unsigned K> static void run(auto op, auto& k) {
        T s = get<T, sm<K>>(sr<K>(op), k);
        OP(s, get<T, dm<K>>(dr<K>(op), k), k);
    }
};

template <class T, T (*OP)(T, T, Codes&)> struct DopModify : KeySrcDst {
    template <unsigned K> static void run(auto op, auto& k) {
        T s = get<T, sm<K>>(sr<K>(op), k);
        modify<T, dm<K>>(dr<K>(op), k, [s, &k](T d) { return OP(s, d, k); });
    }
};

// MOV sets the codes before the destination is evaluated; MOVB to a register
// fills all of it with the sign-extended byte.
template <class T> struct DopMove : KeySrcDst {
    template <unsigned K> static void run(auto op, auto& k) {
        T s = logic(get<T, sm<K>>(sr<K>(op), k), k);
        if constexpr (sizeof(T) == 1 && dm<K> == 0)
            gpr_file[dr<K>(op)] = uint16_t(int16_t(int8_t(s)));
        else
            put<T, dm<K>>(dr<K>(op), s, k);
    }
};

// ---- single-operand operations: (dst, cin, codes) -> result -----------------
// cin is the C bit from before the destination was read.
template <class T> TAVRO_INLINE T op_com(T d, unsigned, Codes& k) {
    T r = T(~d);
    k.nz = nz_of(r);
    k.c = CC_C;
    k.v = 0;
    return r;
}
// INC: V when the result is the sign bit alone (its lowest set bit is the
// sign and d lacks it); C kept.
template <class T> TAVRO_INLINE T op_inc(T d, unsigned, Codes& k) {
    uint32_t w = uint32_t(d) + 1;
    T r = T(w);
    k.nz = nz_of(r);
    k.v = sx(r, w) & ~sx(d);
    return r;
}
// DEC: V when d was the sign bit alone; C kept.
template <class T> TAVRO_INLINE T op_dec(T d, unsigned, Codes& k) {
    uint32_t w = uint32_t(d) - 1;
    T r = T(w);
    k.nz = nz_of(r);
    k.v = sx(d) & ~sx(r, w);
    return r;
}
// NEG: V when the result is the sign bit (d and r both negative), C unless 0.
template <class T> TAVRO_INLINE T op_neg(T d, unsigned, Codes& k) {
    T r = T(-d);
    k.nz = nz_of(r);
    k.c = 0u - uint32_t(d);
    k.v = sx(d) & sx(r);
    return r;
}
template <class T> TAVRO_INLINE T op_adc(T d, unsigned cin, Codes& k) {
    uint32_t w = uint32_t(d) + cin;
    T r = T(w);
    k.nz = nz_of(r);
    k.c = w << (16 - 8 * sizeof(T)); // the carry out of the operand's top bit
    k.v = sx(r) & ~sx(d);
    return r;
}
// V follows the operand alone, whatever cin is: SBC of 100000 with C clear
// leaves 100000 and still sets V.
template <class T> TAVRO_INLINE T op_sbc(T d, unsigned cin, Codes& k) {
    T r = T(d - cin);
    k.nz = nz_of(r);
    k.c = uint32_t(d) - cin;
    k.v = v_if(d == sign_bit<T>);
    return r;
}
// Shifts and rotates: C the bit shifted out, V = new N xor new C.
template <class T> TAVRO_INLINE T shift_cc(T r, unsigned c, Codes& k) {
    k.nz = nz_of(r);
    k.c = c << 16;
    k.v = sx(r) ^ (c << 15);
    return r;
}
template <class T> TAVRO_INLINE T op_ror(T d, unsigned cin, Codes& k) {
    return shift_cc(T((d >> 1) | (cin ? sign_bit<T> : 0)), d & 1u, k);
}
template <class T> TAVRO_INLINE T op_rol(T d, unsigned cin, Codes& k) {
    return shift_cc(T((d << 1) | cin), d & sign_bit<T> ? 1u : 0u, k);
}
template <class T> TAVRO_INLINE T op_asr(T d, unsigned, Codes& k) {
    return shift_cc(T((d >> 1) | (d & sign_bit<T>)), d & 1u, k);
}
template <class T> TAVRO_INLINE T op_asl(T d, unsigned, Codes& k) {
    return shift_cc(T(d << 1), d & sign_bit<T> ? 1u : 0u, k);
}
// N and Z look at the byte that lands in the low half.
TAVRO_INLINE uint16_t op_swab(uint16_t d, unsigned, Codes& k) {
    uint16_t r = uint16_t((d << 8) | (d >> 8));
    k.nz = nz_of(uint8_t(r));
    k.c = k.v = 0;
    return r;
}

// SBC on the hardware machine: V is the overflow of dst - C, set only when
// 100000 (200) becomes 077777 (177) with C set.
template <class T> TAVRO_INLINE T op_sbc_dec(T d, unsigned cin, Codes& k) {
    T r = op_sbc(d, cin, k);
    k.v = v_if(d == sign_bit<T> && cin);
    return r;
}
// The operation under the machine's rules: the hardware machine's SBC.
template <class T, T (*OP)(T, unsigned, Codes&), bool DEC> constexpr auto sop_rule() {
    if constexpr (DEC && OP == op_sbc<T>) return op_sbc_dec<T>;
    else return OP;
}

template <class T, T (*OP)(T, unsigned, Codes&)> struct SopModify : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        constexpr auto f = sop_rule<T, OP, dec_rules<decltype(k)>>();
        unsigned cin = c_in(k);
        modify<T, dm<K>>(dr<K>(op), k, [cin, &k](T d) { return f(d, cin, k); });
    }
};

template <class T> struct SopTest : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        T d = get<T, dm<K>>(dr<K>(op), k);
        k.nz = nz_of(d);
        k.c = k.v = 0;
    }
};

// CLR writes before it sets the codes, so CLR of 177776 leaves just Z. On
// the hardware machine the written status word stays, as every other write
// of it does: the codes come first.
template <class T> struct SopClear : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        if constexpr (dec_rules<decltype(k)>) {
            k.nz = 0;
            k.c = k.v = 0;
            put<T, dm<K>>(dr<K>(op), T(0), k);
            return;
        }
        put<T, dm<K>>(dr<K>(op), T(0), k);
        k.nz = 0;
        k.c = k.v = 0;
    }
};

// SXT dst: writes first, then Z = not N as N was before; N, V and C stay
// (as the write left them, when it went to the status word).
// The hardware machine clears V, and sets the codes before the write.
struct Sxt : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        bool n = n_set(k);
        if constexpr (dec_rules<decltype(k)>) {
            k.nz = (k.nz & 1ull << 63) | (n ? 1 : 0);
            k.v = 0;
            put<uint16_t, dm<K>>(dr<K>(op), n ? 0177777 : 0, k);
            return;
        }
        put<uint16_t, dm<K>>(dr<K>(op), n ? 0177777 : 0, k);
        k.nz = (k.nz & 1ull << 63) | (n ? 1 : 0);
    }
};

// MTPS src and MFPS dst move the whole status word, high byte and T bit
// included; MFPS to a register is not sign-extended and changes no code.
// On the hardware machine both are byte instructions, as in the handbook:
// MTPS loads the low byte from a byte operand and keeps T (bit 4) and the
// high byte; MFPS writes the low byte (into a register sign-extended, the
// whole register), N from bit 7, Z when the byte is 0, V cleared, C kept.
struct Mtps : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        if constexpr (dec_rules<decltype(k)>) {
            uint8_t b = get<uint8_t, dm<K>>(dr<K>(op), k);
            psw_with(k);
            psw = uint16_t((psw & 0177420) | (b & 0357));
        } else {
            psw = get<uint16_t, dm<K>>(dr<K>(op), k);
        }
        k = codes_of(psw);
    }
};

struct Mfps : KeyDst {
    template <unsigned K> static void run(auto op, auto& k) {
        psw_with(k);
        if constexpr (dec_rules<decltype(k)>) {
            uint8_t b = uint8_t(psw);
            k.nz = nz_of(b);
            k.v = 0;
            if constexpr (dm<K> == 0) gpr_file[dr<K>(op)] = uint16_t(int16_t(int8_t(b)));
            else put<uint8_t, dm<K>>(dr<K>(op), b, k);
        } else {
            put<uint16_t, dm<K>>(dr<K>(op), psw, k);
        }
    }
};

using W = uint16_t;
using B = uint8_t;

} // namespace data
