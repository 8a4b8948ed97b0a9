// Data-handling instructions run one at a time through the cycle.
// Expected values are worked out by hand from the instruction definitions.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// An even address: a byte instruction here reaches bits 0-7 of the status word, and 0177777
// reaches bits 8-15.
constexpr uint16_t PSW = 0177776; // the status register in the I/O page

// CMP computes source minus destination but SUB computes destination minus source, so their rows
// read in opposite directions. CMP #1,#2 gives 1 - 2 = 177777, which is N with a borrow in C. CMP
// #100000,#1 gives 077777, a signed overflow without a borrow, so V alone. ADD sets C on a carry
// out of bit 15 and V when two operands of one sign give the other: 077777 + 1 sets V but not C,
// 177777 + 1 sets C but not V, and 100000 + 100000 sets both.
TEST(DataWord, DoubleOperand) {
    // MOV, BIT, BIC and BIS clear V and leave C as it was, so several rows start with those flags
    // set to show it. Rows that start with 0340 also check that the priority bits survive the
    // update: an equal CMP goes from 0340 with N and C to 0344.
    run_cases({
        {.name = "MOV #0,R0 sets Z, clears N and V, keeps C", .prog = {mov(imm(0), R0)}, .regs = {{0, 5}},
         .psw = N | V | C, .want = {{0, 0}}, .want_psw = Z | C},
        {.name = "MOV R1,R0 negative", .prog = {mov(R1, R0)}, .regs = {{1, 0100000}}, .psw = 0340,
         .want = {{0, 0100000}}, .want_psw = 0340 | N},
        {.name = "MOV (R1)+,-(R2)", .prog = {mov(ainc(R1), adec(R2))}, .regs = {{1, 02000}, {2, 03002}},
         .mem = {{02000, 0123}}, .want = {{1, 02002}, {2, 03000}}, .want_psw = 0, .want_mem = {{03000, 0123}}},
        // the source's autoincrement is done before the destination is evaluated
        {.name = "MOV (R0)+,(R0)", .prog = {mov(ainc(R0), at(R0))}, .regs = {{0, 02000}},
         .mem = {{02000, 7}, {02002, 0}}, .want = {{0, 02002}}, .want_psw = 0, .want_mem = {{02000, 7}, {02002, 7}}},
        {.name = "CMP #1,#2", .prog = {cmp(imm(1), imm(2))}, .want_psw = N | C},
        {.name = "CMP #100000,#1", .prog = {cmp(imm(0100000), imm(1))}, .want_psw = V},
        {.name = "CMP #1,#100000", .prog = {cmp(imm(1), imm(0100000))}, .want_psw = N | V | C},
        {.name = "CMP equal", .prog = {cmp(R0, R1)}, .regs = {{0, 012345}, {1, 012345}}, .psw = 0340 | N | C,
         .want_psw = 0344},
        {.name = "BIT #1,R0 keeps C", .prog = {bit(imm(1), R0)}, .regs = {{0, 2}}, .psw = N | V | C, .want_psw = Z | C},
        {.name = "BIT #100000,R0", .prog = {bit(imm(0100000), R0)}, .regs = {{0, 0177777}}, .want_psw = N},
        {.name = "BIC R1,R0", .prog = {bic(R1, R0)}, .regs = {{0, 0177777}, {1, 0377}}, .psw = V,
         .want = {{0, 0177400}}, .want_psw = N},
        {.name = "BIS R1,(R2)", .prog = {bis(R1, at(R2))}, .regs = {{1, 0107}, {2, 02000}}, .psw = C,
         .mem = {{02000, 070000}}, .want_psw = C, .want_mem = {{02000, 070107}}},
        {.name = "ADD to 100000: overflow", .prog = {add(R1, R0)}, .regs = {{0, 077777}, {1, 1}},
         .want = {{0, 0100000}}, .want_psw = N | V},
        {.name = "ADD carry to 0", .prog = {add(R1, R0)}, .regs = {{0, 0177777}, {1, 1}}, .want = {{0, 0}},
         .want_psw = Z | C},
        {.name = "ADD 100000+100000", .prog = {add(R1, R0)}, .regs = {{0, 0100000}, {1, 0100000}}, .want = {{0, 0}},
         .want_psw = Z | V | C},
        {.name = "ADD -1 + -1", .prog = {add(R1, R0)}, .regs = {{0, 0177777}, {1, 0177777}}, .want = {{0, 0177776}},
         .want_psw = N | C},
        // extension words: the source's first, then the destination's
        {.name = "ADD #5,2(R1)", .prog = {add(imm(5), idx(2, R1))}, .regs = {{1, 02000}}, .mem = {{02002, 3}},
         .want_psw = 0, .want_mem = {{02002, 010}}},
        {.name = "SUB 2 from 1", .prog = {sub(R1, R0)}, .regs = {{0, 1}, {1, 2}}, .want = {{0, 0177777}},
         .want_psw = N | C},
        {.name = "SUB 1 from 100000", .prog = {sub(R1, R0)}, .regs = {{0, 0100000}, {1, 1}}, .want = {{0, 077777}},
         .want_psw = V},
        {.name = "SUB 100000 from 1", .prog = {sub(R1, R0)}, .regs = {{0, 1}, {1, 0100000}}, .want = {{0, 0100001}},
         .want_psw = N | V | C},
        {.name = "SUB equal", .prog = {sub(R1, R0)}, .regs = {{0, 0765}, {1, 0765}}, .psw = N | C, .want = {{0, 0}},
         .want_psw = Z},
    }, Others::kept);
}

// An odd address selects the high half of its word: storing 200 at 002001 turns 012345 into
// 100345. In a register the byte is the low half, and only MOVB changes the rest, by sign
// extension: 200 becomes 177600. BICB and BISB must keep bits 8-15.
TEST(DataByte, DoubleOperand) {
    // N, V and C are judged at bit 7. CMPB 220,020 gives 200, and -112 - 16 = -128 still fits a
    // signed byte, so only N is set. The reverse, 16 + 112 = 128, does not fit and also borrows,
    // giving N, V and C. In the autoincrement row the byte at 002001 is the zero high half of
    // 000177, hence R0 = 0 and Z.
    run_cases({
        {.name = "MOVB #200,R0 sign-extends", .prog = {movb(imm(0200), R0)}, .regs = {{0, 012345}},
         .want = {{0, 0177600}}, .want_psw = N},
        {.name = "MOVB #200 to an odd memory byte", .prog = {movb(imm(0200), at(R1))}, .regs = {{1, 02001}},
         .mem = {{02000, 012345}}, .want_psw = N, .want_mem = {{02000, 0100345}}},
        {.name = "MOVB R1,R0 of 0", .prog = {movb(R1, R0)}, .regs = {{0, 0177777}, {1, 0}}, .psw = N | C,
         .want = {{0, 0}}, .want_psw = Z | C},
        {.name = "MOVB R1,R0 takes the low byte only", .prog = {movb(R1, R0)}, .regs = {{0, 0177777}, {1, 0177401}},
         .want = {{0, 1}}, .want_psw = 0},
        {.name = "MOVB (R1)+,R0 steps by 1", .prog = {movb(ainc(R1), R0)}, .regs = {{1, 02001}},
         .mem = {{02000, 0177}}, .want = {{0, 0}, {1, 02002}}, .want_psw = Z},
        {.name = "CMPB 220,020", .prog = {cmpb(imm(0220), imm(020))}, .want_psw = N},
        {.name = "CMPB 020,220", .prog = {cmpb(imm(020), imm(0220))}, .want_psw = N | V | C},
        {.name = "CMPB ignores high bytes", .prog = {cmpb(R1, R0)}, .regs = {{0, 000001}, {1, 0177001}}, .want_psw = Z},
        {.name = "BITB ignores the high byte", .prog = {bitb(imm(0200), R0)}, .regs = {{0, 0100000}}, .psw = C,
         .want_psw = Z | C},
        {.name = "BICB R1,R0 keeps the high byte", .prog = {bicb(R1, R0)}, .regs = {{0, 0177777}, {1, 017}},
         .want = {{0, 0177760}}, .want_psw = N},
        {.name = "BISB R1,R0 keeps the high byte", .prog = {bisb(R1, R0)}, .regs = {{0, 0125000}, {1, 0201}},
         .want = {{0, 0125201}}, .want_psw = N},
        {.name = "BISB to an odd memory byte", .prog = {bisb(imm(1), at(R1))}, .regs = {{1, 02001}}, .psw = Z,
         .mem = {{02000, 0}}, .want_psw = 0, .want_mem = {{02000, 0400}}},
    }, Others::kept);
}

// INC and DEC never touch C, so 177777 + 1 gives 0 with only Z. ADC and SBC do update it: ADC sets
// C only when a carry goes into 177777, and V only when one goes into 077777. NEG sets C unless
// the result is 0, and V only for 100000, which is its own negative.
TEST(DataWord, SingleOperand) {
    // The shifts and rotates set V to N exclusive-or C, taken after the shift. ROR of 1 with carry
    // in gives 100000, N and C both set, so V is clear; without carry in the result is 0 with C
    // alone, so V is set. SWAB takes its codes from the low byte of the result: 000377 becomes
    // 177400, whose low byte is 0, so Z is set although the word is not zero. SXT reads N as input
    // and leaves it unchanged.
    run_cases({
        {.name = "CLR R0", .prog = {clr(R0)}, .regs = {{0, 012345}}, .psw = 0340 | N | V | C, .want = {{0, 0}},
         .want_psw = 0344},
        {.name = "COM 0", .prog = {com(R0)}, .regs = {{0, 0}}, .want = {{0, 0177777}}, .want_psw = N | C},
        {.name = "COM 177777", .prog = {com(R0)}, .regs = {{0, 0177777}}, .want = {{0, 0}}, .want_psw = Z | C},
        {.name = "INC 077777 keeps C", .prog = {inc(R0)}, .regs = {{0, 077777}}, .psw = C, .want = {{0, 0100000}},
         .want_psw = N | V | C},
        {.name = "INC 177777", .prog = {inc(R0)}, .regs = {{0, 0177777}}, .want = {{0, 0}}, .want_psw = Z},
        {.name = "DEC 100000 keeps C", .prog = {dec(R0)}, .regs = {{0, 0100000}}, .psw = C, .want = {{0, 077777}},
         .want_psw = V | C},
        {.name = "DEC 1", .prog = {dec(R0)}, .regs = {{0, 1}}, .want = {{0, 0}}, .want_psw = Z},
        {.name = "DEC 0", .prog = {dec(R0)}, .regs = {{0, 0}}, .want = {{0, 0177777}}, .want_psw = N},
        {.name = "NEG 100000", .prog = {neg(R0)}, .regs = {{0, 0100000}}, .want = {{0, 0100000}},
         .want_psw = N | V | C},
        {.name = "NEG 0", .prog = {neg(R0)}, .regs = {{0, 0}}, .psw = C, .want = {{0, 0}}, .want_psw = Z},
        {.name = "NEG 1", .prog = {neg(R0)}, .regs = {{0, 1}}, .want = {{0, 0177777}}, .want_psw = N | C},
        {.name = "ADC cin 1 of 177777", .prog = {adc(R0)}, .regs = {{0, 0177777}}, .psw = C, .want = {{0, 0}},
         .want_psw = Z | C},
        {.name = "ADC cin 1 of 077777", .prog = {adc(R0)}, .regs = {{0, 077777}}, .psw = C, .want = {{0, 0100000}},
         .want_psw = N | V},
        {.name = "ADC cin 0 of 177777", .prog = {adc(R0)}, .regs = {{0, 0177777}}, .psw = N | Z | V, .want_psw = N},
        {.name = "ADC cin 0 of 100000: no V", .prog = {adc(R0)}, .regs = {{0, 0100000}}, .psw = V, .want_psw = N},
        {.name = "SBC cin 0 of 100000", .prog = {sbc(R0)}, .regs = {{0, 0100000}}, .want_psw = N | V},
        {.name = "SBC cin 1 of 0", .prog = {sbc(R0)}, .regs = {{0, 0}}, .psw = C, .want = {{0, 0177777}},
         .want_psw = N | C},
        {.name = "SBC cin 1 of 100000", .prog = {sbc(R0)}, .regs = {{0, 0100000}}, .psw = C, .want = {{0, 077777}},
         .want_psw = V},
        {.name = "SBC cin 1 of 1", .prog = {sbc(R0)}, .regs = {{0, 1}}, .psw = C, .want = {{0, 0}}, .want_psw = Z},
        {.name = "TST 0 clears N V C", .prog = {tst(R0)}, .regs = {{0, 0}}, .psw = N | V | C, .want_psw = Z},
        {.name = "TST 100000", .prog = {tst(R0)}, .regs = {{0, 0100000}}, .psw = Z, .want_psw = N},
        {.name = "ROR cin 1 of 1", .prog = {ror(R0)}, .regs = {{0, 1}}, .psw = C, .want = {{0, 0100000}},
         .want_psw = N | C},
        {.name = "ROR cin 0 of 1", .prog = {ror(R0)}, .regs = {{0, 1}}, .want = {{0, 0}}, .want_psw = Z | V | C},
        {.name = "ROL cin 1 of 100000", .prog = {rol(R0)}, .regs = {{0, 0100000}}, .psw = C, .want = {{0, 1}},
         .want_psw = V | C},
        {.name = "ROL cin 0 of 040000", .prog = {rol(R0)}, .regs = {{0, 040000}}, .want = {{0, 0100000}},
         .want_psw = N | V},
        {.name = "ASR 100001", .prog = {asr(R0)}, .regs = {{0, 0100001}}, .want = {{0, 0140000}}, .want_psw = N | C},
        {.name = "ASR 1", .prog = {asr(R0)}, .regs = {{0, 1}}, .psw = N, .want = {{0, 0}}, .want_psw = Z | V | C},
        {.name = "ASL 040000", .prog = {asl(R0)}, .regs = {{0, 040000}}, .psw = C, .want = {{0, 0100000}},
         .want_psw = N | V},
        {.name = "ASL 100000", .prog = {asl(R0)}, .regs = {{0, 0100000}}, .want = {{0, 0}}, .want_psw = Z | V | C},
        {.name = "ASL 140000", .prog = {asl(R0)}, .regs = {{0, 0140000}}, .want = {{0, 0100000}}, .want_psw = N | C},
        {.name = "SWAB 000377", .prog = {swab(R0)}, .regs = {{0, 0377}}, .want = {{0, 0177400}}, .want_psw = Z},
        {.name = "SWAB 100000", .prog = {swab(R0)}, .regs = {{0, 0100000}}, .want = {{0, 0200}}, .want_psw = N},
        {.name = "SWAB clears V and C", .prog = {swab(R0)}, .regs = {{0, 0402}}, .psw = V | C, .want = {{0, 01001}},
         .want_psw = 0},
        {.name = "SXT with N set", .prog = {sxt(R0)}, .regs = {{0, 5}}, .psw = N | Z | V, .want = {{0, 0177777}},
         .want_psw = N | V},
        {.name = "SXT with N clear", .prog = {sxt(R0)}, .regs = {{0, 5}}, .psw = C, .want = {{0, 0}},
         .want_psw = Z | C},
        {.name = "SXT to memory", .prog = {sxt(at(R1))}, .regs = {{1, 02000}}, .psw = N, .mem = {{02000, 0}},
         .want_psw = N, .want_mem = {{02000, 0177777}}},
    }, Others::kept);
}

// Arithmetic stops at bit 7 and the high byte of a register stays. INCB of 001377 gives 001000
// with Z set, because only the low byte counts for the codes. SBCB with carry in on 000400 borrows
// within the low byte only, giving 000777 and C.
TEST(DataByte, SingleOperand) {
    // The shift rows treat bit 7 as the sign: ASRB of 201 copies it down to give 300, and the 1
    // shifted out goes to C. ROLB of 177600 moves bit 7 into C, not into bit 8, so the result is
    // 177400 with Z, V and C.
    run_cases({
        {.name = "CLRB R0 keeps the high byte", .prog = {clrb(R0)}, .regs = {{0, 012345}}, .psw = N | C,
         .want = {{0, 012000}}, .want_psw = Z},
        {.name = "CLRB odd memory byte", .prog = {clrb(at(R1))}, .regs = {{1, 02001}}, .mem = {{02000, 0177777}},
         .want_psw = Z, .want_mem = {{02000, 0377}}},
        {.name = "COMB", .prog = {comb(R0)}, .regs = {{0, 0125000}}, .want = {{0, 0125377}}, .want_psw = N | C},
        {.name = "INCB 177", .prog = {incb(R0)}, .regs = {{0, 0177}}, .want = {{0, 0200}}, .want_psw = N | V},
        {.name = "INCB 001377: no carry into the high byte", .prog = {incb(R0)}, .regs = {{0, 01377}},
         .want = {{0, 01000}}, .want_psw = Z},
        {.name = "DECB 200", .prog = {decb(R0)}, .regs = {{0, 0200}}, .want = {{0, 0177}}, .want_psw = V},
        {.name = "NEGB 200", .prog = {negb(R0)}, .regs = {{0, 0200}}, .want_psw = N | V | C},
        {.name = "NEGB 0", .prog = {negb(R0)}, .regs = {{0, 0177400}}, .psw = C, .want_psw = Z},
        {.name = "ADCB cin 1 of 377", .prog = {adcb(R0)}, .regs = {{0, 0177777}}, .psw = C, .want = {{0, 0177400}},
         .want_psw = Z | C},
        {.name = "ADCB cin 1 of 177", .prog = {adcb(R0)}, .regs = {{0, 0177}}, .psw = C, .want = {{0, 0200}},
         .want_psw = N | V},
        {.name = "SBCB cin 0 of 200", .prog = {sbcb(R0)}, .regs = {{0, 0200}}, .want_psw = N | V},
        {.name = "SBCB cin 1 of 0", .prog = {sbcb(R0)}, .regs = {{0, 0400}}, .psw = C, .want = {{0, 0777}},
         .want_psw = N | C},
        {.name = "TSTB 200", .prog = {tstb(R0)}, .regs = {{0, 0200}}, .psw = C, .want_psw = N},
        {.name = "TSTB of a zero low byte", .prog = {tstb(R0)}, .regs = {{0, 0177400}}, .want_psw = Z},
        {.name = "RORB cin 1 of 1", .prog = {rorb(R0)}, .regs = {{0, 1}}, .psw = C, .want = {{0, 0200}},
         .want_psw = N | C},
        {.name = "ROLB cin 0 of 200", .prog = {rolb(R0)}, .regs = {{0, 0177600}}, .want = {{0, 0177400}},
         .want_psw = Z | V | C},
        {.name = "ROLB cin 1 of 100", .prog = {rolb(R0)}, .regs = {{0, 0100}}, .psw = C, .want = {{0, 0201}},
         .want_psw = N | V},
        {.name = "ASRB 201", .prog = {asrb(R0)}, .regs = {{0, 0201}}, .want = {{0, 0300}}, .want_psw = N | C},
        {.name = "ASLB 100", .prog = {aslb(R0)}, .regs = {{0, 0100}}, .want = {{0, 0200}}, .want_psw = N | V},
        {.name = "ASLB 200 keeps the high byte", .prog = {aslb(R0)}, .regs = {{0, 0400 | 0200}}, .want = {{0, 0400}},
         .want_psw = Z | V | C},
    }, Others::kept);
}

// A read-modify-write operand has its address worked out once. If INC (R0)+ evaluated it again for
// the write, the 6 would land at 002002 and R0 would end at 002004, which is why the neighbouring
// word is checked too. Byte operands step a register by 1, except sp, which steps by 2 so that the
// stack stays on word boundaries.
TEST(DataWord, OperandSteps) {
    // The ROL row starts with C set: 100000 shifts out its top bit and takes in the old carry,
    // giving 1. Shifting in the new C would give the same word here, so the row checks the result
    // and the final flags together.
    run_cases({
        {.name = "INC (R0)+ reads and writes one word, R0 advances once", .prog = {inc(ainc(R0))},
         .regs = {{0, 02000}}, .mem = {{02000, 5}, {02002, 0}}, .want = {{0, 02002}}, .want_psw = 0,
         .want_mem = {{02000, 6}, {02002, 0}}},
        {.name = "INC -(R0)", .prog = {inc(adec(R0))}, .regs = {{0, 02002}}, .mem = {{02000, 0177777}},
         .want = {{0, 02000}}, .want_psw = Z, .want_mem = {{02000, 0}}},
        {.name = "INCB (R0)+ steps by 1", .prog = {incb(ainc(R0))}, .regs = {{0, 02001}}, .mem = {{02000, 0177777}},
         .want = {{0, 02002}}, .want_psw = Z, .want_mem = {{02000, 0377}}},
        {.name = "INCB (SP)+ steps by 2", .prog = {incb(ainc(SP))}, .regs = {{6, 02000}}, .mem = {{02000, 0}},
         .want = {{6, 02002}}, .want_psw = 0, .want_mem = {{02000, 1}}},
        {.name = "ROL @#2000 takes cin before the read", .prog = {rol(addr(02000))}, .psw = C,
         .mem = {{02000, 0100000}}, .want_psw = V | C, .want_mem = {{02000, 1}}},
    }, Others::kept);
}

// The status register as an operand: the order of the condition-code update
// and the write decides the final psw.
TEST(DataWord, StatusWordDestination) {
    // In the CLR row the 0 is written first and Z is then set on top, leaving 4. MOV sets Z first
    // and then overwrites the whole word with 0. COM stores the complement of 0340, 177437, last;
    // updating the codes afterwards would have left 177431. ADD likewise keeps the low bit of
    // 0341, which a later update would clear as C. INCB at the odd address raises the high byte
    // from 0 to 1, and its nonzero result clears Z, so 0344 becomes 0740.
    run_cases({
        {.name = "CLR @#177776 writes first", .prog = {clr(addr(PSW))}, .psw = 0340, .want_psw = 0000004},
        {.name = "MOV #0,@#177776 writes last", .prog = {mov(imm(0), addr(PSW))}, .psw = 0340, .want_psw = 0},
        {.name = "COM @#177776 sets codes, then writes", .prog = {com(addr(PSW))}, .psw = 0340, .want_psw = 0177437},
        {.name = "ADD #1,@#177776 sets codes, then writes", .prog = {add(imm(1), addr(PSW))}, .psw = 0340,
         .want_psw = 0341},
        {.name = "SXT @#177776 with N writes, then clears Z", .prog = {sxt(addr(PSW))}, .psw = N, .want_psw = 0177773},
        {.name = "INCB @#177777 adds to the high byte", .prog = {incb(addr(0177777))}, .psw = 0344, .want_psw = 0740},
        {.name = "CLRB @#177776 clears the low byte only", .prog = {clrb(addr(PSW))}, .psw = 0100357,
         .want_psw = 0100004},
    }, Others::kept);
}

// Both transfers are expected to move the full 16-bit status word. MFPS leaves psw unchanged, and
// writing 017 over 177777 in memory must clear the high byte too. MTPS replaces psw outright, so
// its final codes are the operand's own bits and not a test of the value.
TEST(DataWord, StatusTransfers) {
    run_cases({
        {.name = "MFPS R0", .prog = {mfps(R0)}, .regs = {{0, 0177777}}, .psw = 0344, .want = {{0, 0344}},
         .want_psw = 0344},
        {.name = "MFPS R0 of 340: no sign extension", .prog = {mfps(R0)}, .psw = 0340, .want = {{0, 0340}},
         .want_psw = 0340},
        {.name = "MFPS R0 moves the high byte too", .prog = {mfps(R0)}, .psw = 0100031, .want = {{0, 0100031}},
         .want_psw = 0100031},
        {.name = "MFPS (R1) writes a word", .prog = {mfps(at(R1))}, .regs = {{1, 02000}}, .psw = 0017,
         .mem = {{02000, 0177777}}, .want_psw = 0017, .want_mem = {{02000, 017}}},
        {.name = "MTPS R0", .prog = {mtps(R0)}, .regs = {{0, 017}}, .psw = 0344, .want_psw = 017},
        {.name = "MTPS (R1)+ reads a whole word, steps by 2", .prog = {mtps(ainc(R1))}, .regs = {{1, 02000}},
         .mem = {{02000, 0100020}}, .want = {{1, 02002}}, .want_psw = 0100020},
        {.name = "MTPS @#2001 reads the word at 2000", .prog = {mtps(addr(02001))}, .psw = 0344,
         .mem = {{02000, 0351}}, .want_psw = 0351},
    }, Others::kept);
}

// A device register whose read has a side effect: counts the reads and writes
// that reach it.
int dev_reads, dev_writes;
// The register's single word of storage. It sits at file scope with the counters because the
// handlers take no context argument, so the test can reach them only through shared variables.
uint16_t dev_value;
uint16_t dev_read() {
    ++dev_reads;
    return dev_value;
}
void dev_write(uint16_t v) {
    ++dev_writes;
    dev_value = v;
}
// Counts into dev_reads like the word handler, so a byte access and a word access weigh the same
// in a row's expected reads.
uint8_t dev_read_byte() {
    ++dev_reads;
    return uint8_t(dev_value);
}

TEST(DataDevice, OperandTouchesTheRegisterOnce) {
    // An even address at the start of the I/O page, served by slot 0 of the handler tables set
    // below.
    constexpr uint16_t DEV = 0160000;
    struct Case {
        const char* text;
        Insn insn;
        uint16_t value_in;
        // Exact counts, so an extra access fails as surely as a missing one.
        int reads, writes;
        uint16_t value_out, psw_out;
    };
    // TST and CMP only look at the operand, so they must not write it back. INC and BIS need one
    // read and one write. MOV has no use for the old contents, so it must write without reading
    // first. The codes follow from the value read, for example 077777 + 1 = 100000 sets N and V.
    const Case cases[] = {
        {"TST", tst(addr(DEV)), 0100000, 1, 0, 0100000, N},
        {"TSTB", tstb(addr(DEV)), 0, 1, 0, 0, Z},
        {"INC", inc(addr(DEV)), 077777, 1, 1, 0100000, N | V},
        {"BIS", bis(imm(1), addr(DEV)), 2, 1, 1, 3, 0},
        {"CMP", cmp(imm(5), addr(DEV)), 5, 1, 0, 5, Z},
        {"MOV to the register", mov(imm(7), addr(DEV)), 0, 0, 1, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The reset comes before the handlers are installed, so nothing it does to the machine can
        // undo them.
        machine_reset();
        read_iow[0] = dev_read;
        write_iow[0] = dev_write;
        read_iob[0] = dev_read_byte;
        // The counters outlive a case, so without this each row would include the accesses of the
        // rows before it.
        dev_reads = dev_writes = 0;
        dev_value = c.value_in;
        load(01000, {c.insn});
        pc = 01000;
        // With no flags set beforehand, the codes checked below can only come from the
        // instruction; INC, for one, would carry an old C through.
        psw = 0;
        step();
        EXPECT_EQ(dev_reads, c.reads);
        EXPECT_EQ(dev_writes, c.writes);
        EXPECT_EQ(oct(dev_value), oct(c.value_out));
        EXPECT_EQ(oct(psw), oct(c.psw_out));
    }
}

} // namespace
