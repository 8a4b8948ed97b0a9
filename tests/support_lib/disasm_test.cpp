// The disassembler: texts worked out by hand from the opcode map and the
// addressing modes, and reserved words checked against the processor itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/disasm.h"
#include "tests/support/machine.h"

namespace {

// One instruction with its operand words. Their number is also the length disasm must return for
// the row.
struct DisCase {
    std::vector<uint16_t> words;   // at 001000
    const char* text;
};

void check(const std::vector<DisCase>& cases, uint16_t addr = 01000) {
    for (const DisCase& c : cases) {
        char out[DISASM_TEXT_MAX];
        int n = disasm(addr, c.words.data(), c.words.size(), out, sizeof out);
        EXPECT_STREQ(out, c.text) << std::oct << "word " << c.words[0];
        EXPECT_EQ(n, int(c.words.size())) << c.text;
    }
}

// Operand words follow the instruction, so each has its own base for a relative target. In 016767,
// 0774, 01772 at 1000 the first base is 1004, giving 1004 + 774 = 2000, and the second is 1006,
// giving 1006 + 1772 = 3000 (all octal).
TEST(Disasm, AddressingModes) {
    check({
        {{010102}, "mov   r1,r2"},
        {{0112142}, "movb  (r1)+,-(r2)"},
        {{023354}, "cmp   @(r3)+,@-(r4)"},
        {{036571, 2, 4}, "bit   2(r5),@4(r1)"},
        {{016001, 0177776}, "mov   177776(r0),r1"},
        {{012700, 0177406}, "mov   #177406,r0"},
        {{013737, 01000, 02000}, "mov   @#1000,@#2000"},
        // Relative: the target is the word plus the address after the word.
        {{016700, 0230}, "mov   1234,r0"},
        {{017700, 0230}, "mov   @1234,r0"},
        {{016767, 0774, 01772}, "mov   2000,3000"},
        {{010067, 0}, "mov   r0,1004"},
        {{005017}, "clr   (pc)"},
        {{005047}, "clr   -(pc)"},
        {{005057}, "clr   @-(pc)"},
        {{0105737, 0177564}, "tstb  @#177564"},
        {{0112700, 0177600}, "movb  #177600,r0"},
        {{0122727, 0101, 0177777}, "cmpb  #101,#177777"},
    });
    // A relative target past 177777 wraps.
    check({{{005067, 0}, "clr   0"}}, 0177774);
}

// Branch offsets are signed bytes counted in words from 1002. In 0100200 the offset 200 is -128
// words, or -400 octal bytes, which gives 402; in 0103577 the offset 177 gives 1002 + 376 = 1400.
// SOB only goes back: 077102 is two words before 1002, so 776.
TEST(Disasm, ControlAndExtendedInstructions) {
    check({
        {{000000}, "halt"}, {{000001}, "wait"}, {{000002}, "rti"}, {{000003}, "bpt"},
        {{000004}, "iot"}, {{000005}, "reset"}, {{000006}, "rtt"},
        {{000240}, "nop"}, {{000241}, "clc"}, {{000257}, "ccc"}, {{000261}, "sec"}, {{000277}, "scc"},
        {{000777}, "br    1000"},
        {{000400}, "br    1002"},
        {{001377}, "bne   1000"},
        {{0100200}, "bpl   402"},
        {{0103577}, "bcs   1400"},
        {{077102}, "sob   r1,776"},
        {{077500}, "sob   r5,1002"},
        {{000137, 01000}, "jmp   @#1000"},
        {{000167, 0}, "jmp   1004"},
        {{004767, 0100}, "jsr   pc,1104"},
        {{004537, 02000}, "jsr   r5,@#2000"},
        {{000207}, "rts   pc"}, {{000205}, "rts   r5"},
        {{006403}, "mark  3"},
        {{0104377}, "emt   377"}, {{0104400}, "trap  0"},
        {{000237}, "spl   7"},
        {{000301}, "swab  r1"}, {{006703}, "sxt   r3"},
        {{0106427, 0340}, "mtps  #340"}, {{0106700}, "mfps  r0"},
        {{070127, 012}, "mul   #12,r1"},
        {{071037, 02000}, "div   @#2000,r0"},
        {{071437, 02000}, "div   @#2000,r4"},
        {{072427, 0177777}, "ash   #177777,r4"},
        {{072727, 2}, "ash   #2,pc"},
        {{073002}, "ashc  r2,r0"},
        {{074235}, "xor   r2,@(r5)+"},
        {{074767, 2}, "xor   pc,1006"},
    });
}

// The words stay data, with the decoded meaning after the semicolon. A byte instruction's
// immediate such as 1000 ends up here, while 177600, a sign-extended byte, reads as an ordinary
// instruction in AddressingModes.
TEST(Disasm, WordsTheAssemblerCannotWriteAsInstructions) {
    check({
        {{000103}, ".word 000103 ; jmp   r3"},
        {{004700}, ".word 004700 ; jsr   pc,r0"},
        {{000243}, ".word 000243 ; clc!clv"},
        {{000276}, ".word 000276 ; sev!sez!sen"},
        {{000260}, ".word 000260 ; sets no code"},
        {{0112700, 01000}, ".word 112700,001000 ; movb  #1000,r0"},
        {{0122727, 01000, 0400}, ".word 122727,001000,000400 ; cmpb  #1000,#400"},
    });
}

// The register can decide: DIV into r0 or r4 is an instruction above, but 071100 (r1) and 071600
// (sp) are reserved.
TEST(Disasm, ReservedWordsAndMissingOperands) {
    check({
        {{0170000}, ".word 170000"}, {{0177777}, ".word 177777"}, {{000007}, ".word 000007"},
        {{000210}, ".word 000210"}, {{006500}, ".word 006500"}, {{007000}, ".word 007000"},
        {{070600}, ".word 070600"}, {{071100}, ".word 071100"}, {{071600}, ".word 071600"},
        {{073600}, ".word 073600"}, {{075000}, ".word 075000"}, {{077600}, ".word 077600"},
        {{0106500}, ".word 106500"}, {{0107000}, ".word 107000"},
    });
    // Operand words beyond the end of what is there: the first word alone.
    const uint16_t w[] = {016767, 1, 2};
    char out[DISASM_TEXT_MAX];
    // The instruction needs three words and only two are offered, so it counts as a single data
    // word.
    EXPECT_EQ(disasm(01000, w, 2, out, sizeof out), 1);
    EXPECT_STREQ(out, ".word 016767");
    // With no words at all the text is empty, yet the length is still 1.
    EXPECT_EQ(disasm(01000, w, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "");
}

TEST(Disasm, ShortBufferIsTruncatedAndTerminated) {
    const uint16_t w[] = {016767, 0774, 01772};
    char out[8];
    std::memset(out, 'x', sizeof out);
    // Size 5 leaves room for four characters and the terminator. The length stays 3 however much
    // text is cut, and the untouched 'x' shows that nothing went past the given size.
    EXPECT_EQ(disasm(01000, w, 3, out, 5), 3);
    EXPECT_STREQ(out, "mov ");
    EXPECT_EQ(out[5], 'x');
    // Size 0 must write nothing, not even a terminator, so the 'm' of the previous call is still
    // there.
    EXPECT_EQ(disasm(01000, w, 3, out, 0), 3);
    EXPECT_EQ(out[0], 'm');
}

uint16_t callback_memory[3] = {012737, 5, 0177566};
// Covers only the three words at 02000, 02002 and 02004; another address would index outside the
// array.
uint16_t read_callback(uint16_t a) { return callback_memory[(a - 02000) / 2]; }

TEST(Disasm, ThroughACallbackAndForTheTrace) {
    char out[DISASM_TEXT_MAX];
    EXPECT_EQ(disasm(02000, read_callback, out, sizeof out), 3);
    EXPECT_STREQ(out, "mov   #5,@#177566");
    EXPECT_EQ(disasm_at(02000, callback_memory, out), 3);
    EXPECT_STREQ(out, "mov   #5,@#177566");
}

// Every first word, with the largest operand words, against the processor:
// a word is written as a bare ".word" exactly when executing it takes the
// reserved-instruction trap. The only other ".word" lines are the register
// forms of JMP and JSR and the unnamed condition-code combinations, which the
// processor executes but the assembler has no instruction for.
TEST(Disasm, ReservedExactlyWhereTheProcessorTraps) {
    constexpr uint16_t origin = 04000, reserved_handler = 03000, reserved_psw = 0123;
    int reserved_count = 0;
    for (uint32_t op = 0; op <= 0177777; ++op) {
        const uint16_t w[3] = {uint16_t(op), 0177777, 0177777};
        char out[DISASM_TEXT_MAX];
        // The high address keeps relative and branch targets at six digits, so the length check
        // below meets the widest texts.
        int n = disasm(0157770, w, 3, out, sizeof out);
        // At least one character must stay spare, since a text that just fills the buffer could
        // not be told from a truncated one.
        ASSERT_LT(std::strlen(out), DISASM_TEXT_MAX - 1) << out;
        ASSERT_TRUE(n >= 1 && n <= 3) << out;
        std::string text = out;
        bool dot_word = text.rfind(".word ", 0) == 0;
        bool bare = dot_word && text.find(';') == std::string::npos;
        bool trapped = false;
        if (op != 0) { // HALT would end the test program
            machine_reset();
            poke(010, {reserved_handler, reserved_psw});
            poke(origin, uint16_t(op));
            for (int r = 0; r < 6; ++r) reg(r) = uint16_t(02000 + 0100 * r);
            sp = 01000;
            pc = origin;
            step();
            // Requires the whole trap sequence, not just the handler's address: the new psw from
            // the vector, two words pushed (01000 - 4 = 0774) and the return address on top.
            trapped = pc == reserved_handler && psw == reserved_psw && sp == 0774 && peek(0774) == origin + 2;
        }
        reserved_count += trapped;
        bool register_jump = (op & 0177700) == 0000100 ? (op & 070) == 0 : (op & 0177000) == 0004000 && (op & 070) == 0;
        static const uint32_t named_cc[] = {0240, 0241, 0242, 0244, 0250, 0257, 0261, 0262, 0264, 0270, 0277};
        bool unnamed_cc = op >= 0240 && op <= 0277 && std::find(std::begin(named_cc), std::end(named_cc), op) == std::end(named_cc);
        // HALT was not run, so trapped is false and it must read as an instruction in the last
        // branch.
        if (trapped) {
            ASSERT_TRUE(bare) << std::oct << op << " traps but reads '" << out << "'";
        } else if (register_jump || unnamed_cc) {
            ASSERT_TRUE(dot_word && !bare) << std::oct << op << ": '" << out << "'";
        } else {
            ASSERT_FALSE(dot_word) << std::oct << op << " executes but reads '" << out << "'";
        }
    }
    // The sizes of the reserved ranges of the opcode map, in its order.
    EXPECT_EQ(reserved_count, 071 + 020 + 0200 + 01000 + 0200 + 0500 + 0200 + 02000 + 0200 + 0200 + 01000 + 010000);
}

}  // namespace
