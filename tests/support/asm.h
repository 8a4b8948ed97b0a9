// A tiny encoder for guest test programs, in the usual assembler order
// (source first, destination second):
//
//     mov(imm(5), R0)            MOV #5,R0
//     add(R1, at(R2))            ADD R1,(R2)
//     movb(ainc(R3), adec(SP))   MOVB (R3)+,-(SP)
//     mov(idx(4, R5), addr(01000))  MOV 4(R5),@#1000
//     br(-3)                     BR .-4 (offset in words, from the next word)
//     jsr(PC, addr(01000))       JSR PC,@#1000
//
// Every encoder is constexpr and yields an Insn: the instruction word and its
// zero, one or two extension words, source's before destination's. A list of
// Insn is placed in RAM by load() of tests/support/machine.h.
#pragma once
#include <cstdint>

namespace tasm {

struct Reg {
    uint8_t n;
};
inline constexpr Reg R0{0}, R1{1}, R2{2}, R3{3}, R4{4}, R5{5}, R6{6}, R7{7};
inline constexpr Reg SP{6}, PC{7};

// An operand: the 6-bit mode-and-register field and, for modes 6 and 7 and
// the PC forms #n and @#a, the word that follows the instruction.
struct Op {
    uint8_t field;
    bool has_word = false;
    uint16_t word = 0;
    constexpr Op(Reg r) : field(r.n) {}
    constexpr Op(uint8_t f, bool w, uint16_t x) : field(f), has_word(w), word(x) {}
};

constexpr Op mode(int m, Reg r) { return Op(uint8_t(m << 3 | r.n), false, 0); }
constexpr Op mode(int m, Reg r, uint16_t x) { return Op(uint8_t(m << 3 | r.n), true, x); }

constexpr Op at(Reg r) { return mode(1, r); }                      // (R)
constexpr Op ainc(Reg r) { return mode(2, r); }                    // (R)+
constexpr Op ainc_d(Reg r) { return mode(3, r); }                  // @(R)+
constexpr Op adec(Reg r) { return mode(4, r); }                    // -(R)
constexpr Op adec_d(Reg r) { return mode(5, r); }                  // @-(R)
constexpr Op idx(uint16_t x, Reg r) { return mode(6, r, x); }      // X(R)
constexpr Op idx_d(uint16_t x, Reg r) { return mode(7, r, x); }    // @X(R)
constexpr Op imm(uint16_t v) { return mode(2, PC, v); }            // #v
constexpr Op addr(uint16_t a) { return mode(3, PC, a); }           // @#a
constexpr Op rel(uint16_t x) { return mode(6, PC, x); }            // X(PC): x is the raw index word
constexpr Op rel_d(uint16_t x) { return mode(7, PC, x); }          // @X(PC)

struct Insn {
    uint16_t w[3] = {0, 0, 0};
    uint8_t n = 1; // number of words
};

constexpr Insn word(uint16_t v) { return Insn{{v, 0, 0}, 1}; }

constexpr Insn with_ops(uint16_t op, Op a, Op b) {
    Insn i{{op, 0, 0}, 1};
    if (a.has_word) i.w[i.n++] = a.word;
    if (b.has_word) i.w[i.n++] = b.word;
    return i;
}
constexpr Insn with_op(uint16_t op, Op d) {
    Insn i{{op, 0, 0}, 1};
    if (d.has_word) i.w[i.n++] = d.word;
    return i;
}

// ---- double operand: OOSSDD ------------------------------------------------
constexpr Insn dop(uint16_t base, Op s, Op d) { return with_ops(uint16_t(base | s.field << 6 | d.field), s, d); }
constexpr Insn mov(Op s, Op d) { return dop(0010000, s, d); }
constexpr Insn cmp(Op s, Op d) { return dop(0020000, s, d); }
constexpr Insn bit(Op s, Op d) { return dop(0030000, s, d); }
constexpr Insn bic(Op s, Op d) { return dop(0040000, s, d); }
constexpr Insn bis(Op s, Op d) { return dop(0050000, s, d); }
constexpr Insn add(Op s, Op d) { return dop(0060000, s, d); }
constexpr Insn movb(Op s, Op d) { return dop(0110000, s, d); }
constexpr Insn cmpb(Op s, Op d) { return dop(0120000, s, d); }
constexpr Insn bitb(Op s, Op d) { return dop(0130000, s, d); }
constexpr Insn bicb(Op s, Op d) { return dop(0140000, s, d); }
constexpr Insn bisb(Op s, Op d) { return dop(0150000, s, d); }
constexpr Insn sub(Op s, Op d) { return dop(0160000, s, d); }

// ---- single operand: OOOODD ------------------------------------------------
constexpr Insn sop(uint16_t base, Op d) { return with_op(uint16_t(base | d.field), d); }
constexpr Insn jmp(Op d) { return sop(0000100, d); }
constexpr Insn swab(Op d) { return sop(0000300, d); }
constexpr Insn clr(Op d) { return sop(0005000, d); }
constexpr Insn com(Op d) { return sop(0005100, d); }
constexpr Insn inc(Op d) { return sop(0005200, d); }
constexpr Insn dec(Op d) { return sop(0005300, d); }
constexpr Insn neg(Op d) { return sop(0005400, d); }
constexpr Insn adc(Op d) { return sop(0005500, d); }
constexpr Insn sbc(Op d) { return sop(0005600, d); }
constexpr Insn tst(Op d) { return sop(0005700, d); }
constexpr Insn ror(Op d) { return sop(0006000, d); }
constexpr Insn rol(Op d) { return sop(0006100, d); }
constexpr Insn asr(Op d) { return sop(0006200, d); }
constexpr Insn asl(Op d) { return sop(0006300, d); }
constexpr Insn sxt(Op d) { return sop(0006700, d); }
constexpr Insn clrb(Op d) { return sop(0105000, d); }
constexpr Insn comb(Op d) { return sop(0105100, d); }
constexpr Insn incb(Op d) { return sop(0105200, d); }
constexpr Insn decb(Op d) { return sop(0105300, d); }
constexpr Insn negb(Op d) { return sop(0105400, d); }
constexpr Insn adcb(Op d) { return sop(0105500, d); }
constexpr Insn sbcb(Op d) { return sop(0105600, d); }
constexpr Insn tstb(Op d) { return sop(0105700, d); }
constexpr Insn rorb(Op d) { return sop(0106000, d); }
constexpr Insn rolb(Op d) { return sop(0106100, d); }
constexpr Insn asrb(Op d) { return sop(0106200, d); }
constexpr Insn aslb(Op d) { return sop(0106300, d); }
constexpr Insn mtps(Op s) { return sop(0106400, s); }
constexpr Insn mfps(Op d) { return sop(0106700, d); }

// ---- register and operand: OOORDD ------------------------------------------
constexpr Insn rop(uint16_t base, Reg r, Op d) { return with_op(uint16_t(base | r.n << 6 | d.field), d); }
constexpr Insn jsr(Reg r, Op d) { return rop(0004000, r, d); }
constexpr Insn mul(Op s, Reg r) { return rop(0070000, r, s); }
constexpr Insn div(Op s, Reg r) { return rop(0071000, r, s); }
constexpr Insn ash(Op s, Reg r) { return rop(0072000, r, s); }
constexpr Insn ashc(Op s, Reg r) { return rop(0073000, r, s); }
constexpr Insn xor_(Reg r, Op d) { return rop(0074000, r, d); } // XOR R,dst

// ---- branches: offset in words relative to the word after the branch ------
constexpr Insn branch(uint16_t base, int off) { return word(uint16_t(base | (off & 0377))); }
constexpr Insn br(int off) { return branch(0000400, off); }
constexpr Insn bne(int off) { return branch(0001000, off); }
constexpr Insn beq(int off) { return branch(0001400, off); }
constexpr Insn bge(int off) { return branch(0002000, off); }
constexpr Insn blt(int off) { return branch(0002400, off); }
constexpr Insn bgt(int off) { return branch(0003000, off); }
constexpr Insn ble(int off) { return branch(0003400, off); }
constexpr Insn bpl(int off) { return branch(0100000, off); }
constexpr Insn bmi(int off) { return branch(0100400, off); }
constexpr Insn bhi(int off) { return branch(0101000, off); }
constexpr Insn blos(int off) { return branch(0101400, off); }
constexpr Insn bvc(int off) { return branch(0102000, off); }
constexpr Insn bvs(int off) { return branch(0102400, off); }
constexpr Insn bcc(int off) { return branch(0103000, off); }
constexpr Insn bcs(int off) { return branch(0103400, off); }
constexpr Insn bhis(int off) { return bcc(off); }
constexpr Insn blo(int off) { return bcs(off); }
// SOB R,label: n words back from the word after the SOB (0-077).
constexpr Insn sob(Reg r, int back) { return word(uint16_t(0077000 | r.n << 6 | (back & 077))); }

// ---- control, traps, status --------------------------------------------------
constexpr Insn halt() { return word(0000000); }
constexpr Insn wait() { return word(0000001); }
constexpr Insn rti() { return word(0000002); }
constexpr Insn bpt() { return word(0000003); }
constexpr Insn iot() { return word(0000004); }
constexpr Insn reset() { return word(0000005); }
constexpr Insn rtt() { return word(0000006); }
constexpr Insn rts(Reg r) { return word(uint16_t(0000200 | r.n)); }
constexpr Insn spl(int n) { return word(uint16_t(0000230 | (n & 7))); }
constexpr Insn mark(int n) { return word(uint16_t(0006400 | (n & 077))); }
constexpr Insn emt(int n) { return word(uint16_t(0104000 | (n & 0377))); }
constexpr Insn trap(int n) { return word(uint16_t(0104400 | (n & 0377))); }
// Condition codes: bits 3-0 = N Z V C.
constexpr Insn cl(int nzvc) { return word(uint16_t(0000240 | (nzvc & 017))); }
constexpr Insn se(int nzvc) { return word(uint16_t(0000260 | (nzvc & 017))); }
constexpr Insn nop() { return cl(0); }
constexpr Insn clc() { return cl(1); }
constexpr Insn clv() { return cl(2); }
constexpr Insn clz() { return cl(4); }
constexpr Insn cln() { return cl(8); }
constexpr Insn ccc() { return cl(017); }
constexpr Insn sec() { return se(1); }
constexpr Insn sev() { return se(2); }
constexpr Insn sez() { return se(4); }
constexpr Insn sen() { return se(8); }
constexpr Insn scc() { return se(017); }

// Total length in bytes of a list of instructions.
template <class L>
constexpr uint16_t length(const L& insns) {
    uint16_t b = 0;
    for (const Insn& i : insns) b = uint16_t(b + 2 * i.n);
    return b;
}

} // namespace tasm
