// Data-handling instructions: the double-operand group (MOV CMP BIT BIC BIS
// ADD SUB and the byte forms), the single-operand group in word and byte form,
// SWAB, SXT, MFPS and MTPS.
//
// Every family is one template over the operand width; the named handlers the
// decode tables hold are its instances. Operands are reached only through the
// operand tables: source field bits 11-6, destination field bits 5-0.
#include <type_traits>

#include "cpu/ops.h"

namespace {

// Operand access by width. W<T>::sign is the sign bit of a T.
template <class T> struct W;
template <> struct W<uint16_t> {
    static constexpr unsigned sign = 0100000;
    static uint16_t get(unsigned f) { return getw_op[f](); }
    static void bput(unsigned f, uint16_t v) { bputw_op[f](v); }
    static void put(unsigned f, uint16_t v) { putw_op[f](v); }
    static void mov(unsigned f, uint16_t v) { putw_op[f](v); }
};
template <> struct W<uint8_t> {
    static constexpr unsigned sign = 0200;
    static uint8_t get(unsigned f) { return getb_op[f](); }
    static void bput(unsigned f, uint8_t v) { bputb_op[f](v); }
    static void put(unsigned f, uint8_t v) { putb_op[f](v); }
    // MOVB sign-extends into a whole register
    static void mov(unsigned f, uint8_t v) { putbm_op[f](v); }
};

inline unsigned src_field() { return (this_cmd >> 6) & 077; }
inline unsigned dst_field() { return this_cmd & 077; }

// V and C straight from the host's own flags: the builtins on the unsigned
// width give the carry (for a subtraction the borrow), on the signed width
// the overflow.
template <class T> using S = std::make_signed_t<T>;

// a - b with the codes of SUB (a = dst, b = src) and of CMP (a = src, b = dst).
template <class T> inline T sub_cc(T a, T b) {
    T r;
    S<T> ignored;
    uint16_t c = __builtin_sub_overflow(a, b, &r);
    uint16_t v = __builtin_sub_overflow(S<T>(a), S<T>(b), &ignored);
    set_nzvc(uint16_t(nz(r) | v << 1 | c));
    return r;
}

// ---- double-operand operations: (src, dst) -> result, codes set ----------

template <class T> T op_cmp(T s, T d) { return sub_cc(s, d); }
template <class T> T op_sub(T s, T d) { return sub_cc(d, s); }
template <class T> T op_add(T s, T d) {
    T r;
    S<T> ignored;
    uint16_t c = __builtin_add_overflow(d, s, &r);
    uint16_t v = __builtin_add_overflow(S<T>(d), S<T>(s), &ignored);
    set_nzvc(uint16_t(nz(r) | v << 1 | c));
    return r;
}
template <class T> T op_bit(T s, T d) { T r = s & d; set_nzv(nz(r)); return r; }
template <class T> T op_bic(T s, T d) { T r = d & T(~s); set_nzv(nz(r)); return r; }
template <class T> T op_bis(T s, T d) { T r = d | s; set_nzv(nz(r)); return r; }

// The source is read completely (side effects, extension words) before the
// destination field is evaluated.
template <class T, T (*OP)(T, T)> void dop_test() {
    T s = W<T>::get(src_field());
    OP(s, W<T>::get(dst_field()));
}
template <class T, T (*OP)(T, T)> void dop_rmw() {
    T s = W<T>::get(src_field());
    unsigned f = dst_field();
    W<T>::bput(f, OP(s, W<T>::get(f)));
}
template <class T> void dop_mov() {
    T s = W<T>::get(src_field());
    set_nzv(nz(s));
    W<T>::mov(dst_field(), s);
}

// ---- single-operand operations: (dst, cin) -> result, codes set ----------
// cin is the C bit from before the destination was read.

template <class T> T op_com(T d, unsigned) { T r = T(~d); set_nzvc(nz(r) | PSW_C); return r; }
template <class T> T op_inc(T d, unsigned) {
    T r = T(d + 1);
    set_nzv(nz(r) | (r == W<T>::sign ? PSW_V : 0));
    return r;
}
template <class T> T op_dec(T d, unsigned) {
    T r = T(d - 1);
    set_nzv(nz(r) | (r == W<T>::sign - 1 ? PSW_V : 0));
    return r;
}
template <class T> T op_neg(T d, unsigned) {
    T r = T(-d);
    set_nzvc(nz(r) | (r == W<T>::sign ? PSW_V : 0) | (r != 0 ? PSW_C : 0));
    return r;
}
template <class T> T op_adc(T d, unsigned cin) {
    T r = T(d + cin);
    set_nzvc(nz(r) | (cin && r == W<T>::sign ? PSW_V : 0) | (cin && r == 0 ? PSW_C : 0));
    return r;
}
// V follows the operand alone, whatever cin is: SBC of 100000 with C clear
// leaves 100000 and still sets V.
template <class T> T op_sbc(T d, unsigned cin) {
    T r = T(d - cin);
    set_nzvc(nz(r) | (d == W<T>::sign ? PSW_V : 0) | (cin && d == 0 ? PSW_C : 0));
    return r;
}

// Shifts and rotates: V = new N xor new C.
template <class T> inline T shift_cc(T r, unsigned c) {
    uint16_t cc = nz(r);
    set_nzvc(cc | c | ((cc >> 3) ^ c ? PSW_V : 0));
    return r;
}
template <class T> T op_ror(T d, unsigned cin) { return shift_cc(T((d >> 1) | (cin ? W<T>::sign : 0)), d & 1u); }
template <class T> T op_rol(T d, unsigned cin) { return shift_cc(T((d << 1) | cin), d & W<T>::sign ? 1u : 0u); }
template <class T> T op_asr(T d, unsigned) { return shift_cc(T((d >> 1) | (d & W<T>::sign)), d & 1u); }
template <class T> T op_asl(T d, unsigned) { return shift_cc(T(d << 1), d & W<T>::sign ? 1u : 0u); }

// N and Z look at the byte that lands in the low half.
uint16_t op_swab(uint16_t d, unsigned) {
    uint16_t r = uint16_t((d << 8) | (d >> 8));
    set_nzvc(nz(uint8_t(r)));
    return r;
}

template <class T, T (*OP)(T, unsigned)> void sop_rmw() {
    unsigned cin = psw & PSW_C;
    unsigned f = dst_field();
    W<T>::bput(f, OP(W<T>::get(f), cin));
}
template <class T> void sop_tst() { set_nzvc(nz(W<T>::get(dst_field()))); }
// CLR writes before it sets the codes, so CLR of 177776 leaves just Z.
template <class T> void sop_clr() {
    W<T>::put(dst_field(), 0);
    set_nzvc(PSW_Z);
}

} // namespace

// ---- double-operand group ------------------------------------------------
void stage1_01() { dop_mov<uint16_t>(); }                        // MOV src,dst
void stage1_02() { dop_test<uint16_t, op_cmp<uint16_t>>(); }     // CMP src,dst
void stage1_03() { dop_test<uint16_t, op_bit<uint16_t>>(); }     // BIT src,dst
void stage1_04() { dop_rmw<uint16_t, op_bic<uint16_t>>(); }      // BIC src,dst
void stage1_05() { dop_rmw<uint16_t, op_bis<uint16_t>>(); }      // BIS src,dst
void stage1_06() { dop_rmw<uint16_t, op_add<uint16_t>>(); }      // ADD src,dst
void stage1_11() { dop_mov<uint8_t>(); }                         // MOVB src,dst
void stage1_12() { dop_test<uint8_t, op_cmp<uint8_t>>(); }       // CMPB src,dst
void stage1_13() { dop_test<uint8_t, op_bit<uint8_t>>(); }       // BITB src,dst
void stage1_14() { dop_rmw<uint8_t, op_bic<uint8_t>>(); }        // BICB src,dst
void stage1_15() { dop_rmw<uint8_t, op_bis<uint8_t>>(); }        // BISB src,dst
void stage1_16() { dop_rmw<uint16_t, op_sub<uint16_t>>(); }      // SUB src,dst

// ---- single-operand group, word ------------------------------------------
void stage2_0003() { sop_rmw<uint16_t, op_swab>(); }             // SWAB dst
void stage2_0050() { sop_clr<uint16_t>(); }                      // CLR dst
void stage2_0051() { sop_rmw<uint16_t, op_com<uint16_t>>(); }    // COM dst
void stage2_0052() { sop_rmw<uint16_t, op_inc<uint16_t>>(); }    // INC dst
void stage2_0053() { sop_rmw<uint16_t, op_dec<uint16_t>>(); }    // DEC dst
void stage2_0054() { sop_rmw<uint16_t, op_neg<uint16_t>>(); }    // NEG dst
void stage2_0055() { sop_rmw<uint16_t, op_adc<uint16_t>>(); }    // ADC dst
void stage2_0056() { sop_rmw<uint16_t, op_sbc<uint16_t>>(); }    // SBC dst
void stage2_0057() { sop_tst<uint16_t>(); }                      // TST dst
void stage2_0060() { sop_rmw<uint16_t, op_ror<uint16_t>>(); }    // ROR dst
void stage2_0061() { sop_rmw<uint16_t, op_rol<uint16_t>>(); }    // ROL dst
void stage2_0062() { sop_rmw<uint16_t, op_asr<uint16_t>>(); }    // ASR dst
void stage2_0063() { sop_rmw<uint16_t, op_asl<uint16_t>>(); }    // ASL dst

// SXT dst: writes first, then Z = not N; N, V and C stay.
void stage2_0067() {
    uint16_t n = psw & PSW_N;
    putw_op[dst_field()](n ? 0177777 : 0);
    psw = (psw & ~PSW_Z) | (n ? 0 : PSW_Z);
}

// ---- single-operand group, byte ------------------------------------------
void stage2_1050() { sop_clr<uint8_t>(); }                       // CLRB dst
void stage2_1051() { sop_rmw<uint8_t, op_com<uint8_t>>(); }      // COMB dst
void stage2_1052() { sop_rmw<uint8_t, op_inc<uint8_t>>(); }      // INCB dst
void stage2_1053() { sop_rmw<uint8_t, op_dec<uint8_t>>(); }      // DECB dst
void stage2_1054() { sop_rmw<uint8_t, op_neg<uint8_t>>(); }      // NEGB dst
void stage2_1055() { sop_rmw<uint8_t, op_adc<uint8_t>>(); }      // ADCB dst
void stage2_1056() { sop_rmw<uint8_t, op_sbc<uint8_t>>(); }      // SBCB dst
void stage2_1057() { sop_tst<uint8_t>(); }                       // TSTB dst
void stage2_1060() { sop_rmw<uint8_t, op_ror<uint8_t>>(); }      // RORB dst
void stage2_1061() { sop_rmw<uint8_t, op_rol<uint8_t>>(); }      // ROLB dst
void stage2_1062() { sop_rmw<uint8_t, op_asr<uint8_t>>(); }      // ASRB dst
void stage2_1063() { sop_rmw<uint8_t, op_asl<uint8_t>>(); }      // ASLB dst

// MTPS src and MFPS dst move the whole status word, high byte and T bit
// included; MFPS to a register is not sign-extended and changes no code.
void stage2_1064() { psw = getw_op[dst_field()](); }             // MTPS src
void stage2_1067() { putw_op[dst_field()](psw); }                // MFPS dst
