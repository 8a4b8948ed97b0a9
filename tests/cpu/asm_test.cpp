// The test-program encoder: words checked against hand-assembled octal.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/asm.h"

using namespace tasm;

namespace {

// One instruction checked against the table: text only labels a failure, insn comes from the
// builder functions, and words is what the builder must have produced.
struct Encoding {
    const char* text;
    Insn insn;
    // The opcode word comes first, then the source's extension word, then the destination's: MOV
    // 4(R5),@#1000 gives 016537, 4, 01000.
    std::vector<uint16_t> words;
};

// Branch arguments count words from the following instruction, not bytes from the branch. br(-3)
// puts 0375 in the low byte, giving 000775, and lands at . + 2 - 6 = .-4.
const Encoding encodings[] = {
    {"MOV #5,R0", mov(imm(5), R0), {012700, 5}},
    {"ADD R1,(R2)", add(R1, at(R2)), {060112}},
    {"MOVB (R3)+,-(SP)", movb(ainc(R3), adec(SP)), {0112346}},
    {"MOV 4(R5),@#1000", mov(idx(4, R5), addr(01000)), {016537, 4, 01000}},
    {"CMP @(R1)+,@-(R2)", cmp(ainc_d(R1), adec_d(R2)), {023152}},
    {"SUB @6(R4),10(PC)", sub(idx_d(6, R4), rel(010)), {0167467, 6, 010}},
    {"BIT @20(PC),R0", bit(rel_d(020), R0), {037700, 020}},
    {"JSR PC,@#1000", jsr(PC, addr(01000)), {004737, 01000}},
    {"JSR R5,(R1)", jsr(R5, at(R1)), {004511}},
    {"RTS R5", rts(R5), {000205}},
    {"BR .-4", br(-3), {000775}},
    {"BNE .+2", bne(0), {001000}},
    {"BCS .+256", bcs(0177), {0103577}},
    {"SOB R2,.-6", sob(R2, 3), {077203}},
    {"MUL #3,R1", mul(imm(3), R1), {070127, 3}},
    {"DIV R2,R0", div(R2, R0), {071002}},
    {"ASH #-2,R3", ash(imm(0177776), R3), {072327, 0177776}},
    {"ASHC R4,R2", ashc(R4, R2), {073204}},
    {"XOR R1,(R0)+", xor_(R1, ainc(R0)), {074120}},
    {"INCB @#177777", incb(addr(0177777)), {0105237, 0177777}},
    {"MTPS #340", mtps(imm(0340)), {0106427, 0340}},
    {"MFPS R0", mfps(R0), {0106700}},
    {"SXT -(R4)", sxt(adec(R4)), {006744}},
    {"SWAB R3", swab(R3), {000303}},
    {"JMP R3", jmp(R3), {000103}},
    {"MARK 2", mark(2), {006402}},
    {"EMT 377", emt(0377), {0104377}},
    {"TRAP 1", trap(1), {0104401}},
    {"SPL 7", spl(7), {000237}},
    {"CCC", ccc(), {000257}},
    {"SEN", sen(), {000270}},
    {"WAIT", wait(), {000001}},
    {"RTT", rtt(), {000006}},
};

TEST(Assembler, EncodesHandAssembledWords) {
    for (const Encoding& e : encodings) {
        // Only the first n words of the instruction are copied. Comparing vectors checks the
        // length too, so a lost or surplus extension word fails like a wrong one.
        std::vector<uint16_t> got(e.insn.w, e.insn.w + e.insn.n);
        EXPECT_EQ(got, e.words) << e.text;
    }
}

TEST(Assembler, LengthCountsExtensionWords) {
    constexpr Insn prog[] = {mov(imm(1), addr(2)), clr(R0), tst(idx(4, R1))};
    // MOV #1,@#2 takes three words, CLR R0 one and TST 4(R1) two: six words, 12 bytes. The
    // static_assert also requires length to work at compile time.
    static_assert(length(prog) == 2 * (3 + 1 + 2));
    EXPECT_EQ(length(prog), 12);
}

} // namespace
