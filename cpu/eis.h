// Extended arithmetic: MUL, DIV, ASH, ASHC and XOR (opcodes 07RRSS).
//
// The register is a template parameter: every instruction is made once for
// each register and each mode of its operand. A pair R:R+1 (even R) holds
// the high half in R, the low half in R+1. The register is always read after
// the operand, so an autoincrement of R itself shows in the value used.
#pragma once
#include "cpu/ops.h"

namespace eis {

template <int R> inline uint32_t pair() { return uint32_t(gpr<R>()) << 16 | gpr<R + 1>(); }
template <int R> inline void set_pair(uint32_t v) {
    gpr<R + 1>() = uint16_t(v);
    gpr<R>() = uint16_t(v >> 16);
}

// MUL src,R: signed 16 x 16 -> 32. Even R keeps the whole product in R:R+1,
// odd R only its low half; the codes describe the full product either way.
struct Mul : KeyRegDst {
    template <unsigned K> static void run(auto op, auto& k) {
        constexpr int R = reg<K>;
        int32_t s = int16_t(get<uint16_t, dm<K>>(dr<K>(op), k));
        int32_t p = s * int16_t(gpr<R>());
        if constexpr (R % 2 == 0)
            set_pair<R>(uint32_t(p));
        else
            gpr<R>() = uint16_t(p);
        k.nz = nz_of(uint32_t(p));
        k.c = c_if(p < -32768 || p > 32767);
        k.v = 0;
    }
};

// DIV src,R (even R: K = 16 * R / 2 + field variant). The codes are cleared
// before the source is read, which a guest sees when the source is the status
// word itself. Quotients must lie in -32767..32767 (-32768 counts as
// overflow); on overflow or a zero divisor the registers stay as they were.
struct Div {
    static constexpr unsigned count = 4 * FIELD_VARIANTS;
    static constexpr unsigned key(unsigned op) { return ((op >> 7) & 3) * FIELD_VARIANTS + field_variant(op); }
    template <unsigned K> static constexpr int dm = mode_of<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr unsigned dr(auto op) { return reg_of<K % FIELD_VARIANTS>(op); }
    template <unsigned K> static constexpr unsigned words = field_words<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool may_move_pc = field_may_move_pc<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool sees_pc = field_sees_pc<K % FIELD_VARIANTS>;
    template <unsigned K> static constexpr bool bus = dm<K> != 0;
    static constexpr bool relative = false;
    template <unsigned K> static void run(auto op, auto& k) {
        constexpr int R = 2 * (K / FIELD_VARIANTS);
        k = {1, 0, 0}; // all four clear
        int32_t d = int16_t(get<uint16_t, dm<K>>(dr<K>(op), k));
        if (d == 0) {
            k = {0, CC_C, CC_V}; // Z V C
            return;
        }
        int32_t n = int32_t(pair<R>());
        // -2^31 / -1 would overflow the host division itself
        if (n == INT32_MIN && d == -1) {
            k = {1, 0, CC_V};
            return;
        }
        int32_t q = n / d, r = n % d;
        if (q < -32767 || q > 32767) {
            k = {q < 0 ? 1ull << 63 | 1 : 1, 0, CC_V};
            return;
        }
        gpr<R>() = uint16_t(q);
        gpr<R + 1>() = uint16_t(r);
        k = {nz_of(uint32_t(q)), 0, 0};
    }
};

// ASH src,R: count = low six bits of the source, 0-31 left, 32-63 right by
// 64 - count. R0's count is a word operand, the other registers' a byte (so
// (Rn)+ steps by 2 for ASH R0, by 1 for ASH R1-R5).
struct Ash : KeyRegDst {
    template <unsigned K> static void run(auto op, auto& cc) {
        constexpr int R = reg<K>;
        unsigned k;
        if constexpr (R == 0)
            k = get<uint16_t, dm<K>>(dr<K>(op), cc) & 077;
        else
            k = get<uint8_t, dm<K>>(dr<K>(op), cc) & 077;
        uint16_t v = gpr<R>();
        uint16_t res;
        if (k < 32) {
            // C is bit 16: the last bit out of bit 15 (0 for k = 0 and k >= 17).
            // V compares only the sign before and after the whole shift.
            uint32_t w = uint32_t(v) << k;
            res = uint16_t(w);
            cc.c = w;
            cc.v = res ^ v;
        } else {
            // Shift by m - 1 (0..31), take C from bit 0, then the last place.
            int32_t t = int32_t(int16_t(v)) >> (63 - k);
            res = uint16_t(t >> 1);
            cc.c = c_if(t & 1);
            cc.v = 0;
        }
        gpr<R>() = res;
        cc.nz = nz_of(res);
    }
};

// ASHC src,R: as ASH on the 32-bit R:R+1 (odd R: R:R, and only the high half
// is kept back in R). A count of 0 writes nothing and keeps C.
struct Ashc : KeyRegDst {
    template <unsigned K> static void run(auto op, auto& cc) {
        constexpr int R = reg<K>;
        unsigned k = get<uint8_t, dm<K>>(dr<K>(op), cc) & 077;
        uint32_t v;
        if constexpr (R % 2 == 0)
            v = pair<R>();
        else
            v = uint32_t(gpr<R>()) << 16 | gpr<R>();
        cc.nz = nz_of(v);
        cc.v = 0;
        if (k == 0) return;
        uint32_t r;
        if (k < 32) {
            r = v << k;
            cc.c = c_if((v >> (32 - k)) & 1);
            cc.v = v_if((r ^ v) & 0x80000000u);
        } else {
            int64_t t = int64_t(int32_t(v)) >> (63 - k);
            r = uint32_t(t >> 1);
            cc.c = c_if(t & 1);
        }
        if constexpr (R % 2 == 0)
            set_pair<R>(r);
        else
            gpr<R>() = uint16_t(r >> 16);
        cc.nz = nz_of(r);
    }
};

// XOR R,dst: the destination is read (with its side effects) before R.
struct Xor : KeyRegDst {
    template <unsigned K> static void run(auto op, auto& k) {
        modify<uint16_t, dm<K>>(dr<K>(op), k, [&k](uint16_t x) {
            uint16_t r = x ^ gpr<reg<K>>();
            k.nz = nz_of(r);
            k.v = 0;
            return r;
        });
    }
};

} // namespace eis
