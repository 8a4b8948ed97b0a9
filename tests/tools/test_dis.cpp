// Disassembly back through the assembler: every first word, each followed
// by two operand words, gives a text that assembles to the same words: the
// words this machine runs, and with all models (as tavro-dis writes them)
// the FP11, CIS and memory-management words too, in both of the
// assembler's dialects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disasm.h"
#include "tools/as/asm.h"

namespace {

TEST(DisasmRoundTrip, EveryFirstWordAssemblesBack) {
    // Operand words that suit every instruction: a byte and a negative
    // byte, so immediates of byte instructions are written as instructions.
    constexpr uint16_t operand1 = 0124, operand2 = 0177602, origin = 01000;
    constexpr uint32_t per_program = 010000;   // 6 bytes each: 001000-071000
    for (bool all_models : {false, true}) {
        for (const char* file : {"<input>", "dis.mac"}) {
            int as_instructions = 0;
            for (uint32_t first = 0; first < 0200000; first += per_program) {
                std::vector<uint16_t> words;
                // The accumulators as DEC's sources (and tavro-dis -s) define them.
                std::string source = "ac0=%0\nac1=%1\nac2=%2\nac3=%3\nac4=%4\nac5=%5\n. = 1000\n";
                char text[DISASM_TEXT_MAX];
                for (uint32_t op = first; op < first + per_program; op++) {
                    const uint16_t w[3] = {uint16_t(op), operand1, operand2};
                    uint16_t addr = uint16_t(origin + 2 * words.size());
                    int used = disasm(addr, w, 3, text, sizeof text, all_models);
                    source += std::string(" ") + text + "\n";
                    as_instructions += text[0] != '.';
                    // Operand words the instruction leaves are data.
                    for (int k = used; k < 3; k++) source += " .word " + std::to_string(w[k]) + ".\n";
                    words.insert(words.end(), w, w + 3);
                }
                tavro_asm::Options opt;
                opt.filename = file;
                opt.origin = origin;
                tavro_asm::Result r = tavro_asm::assemble(source, opt);
                ASSERT_TRUE(r.ok()) << r.errors[0].text() << "\nin the program of first words from " << std::oct << first
                                    << (all_models ? ", all models" : "");
                std::vector<uint16_t> back = r.words();
                ASSERT_EQ(back.size(), words.size()) << std::oct << first;
                for (size_t i = 0; i < words.size(); i++)
                    ASSERT_EQ(back[i], words[i]) << file << " at " << std::oct << origin + 2 * i << ", first word "
                                                 << words[i - i % 3] << (all_models ? ", all models" : "");
            }
            // Everything but the 7177 reserved words, JMP R (8), JSR R,R (64) and
            // the condition-code combinations without a name (32 - 11); with all
            // models the other models' words too (counted in test_isa).
            int others = 1 + 7 * 64 + 4 * 8 + 66 + 1 + 64 + 5 + 3 * 64 + 4 * 62 + 14 * 4 * 64 - 10 * 8;
            EXPECT_EQ(as_instructions, 0200000 - 7177 - 8 - 64 - 21 + (all_models ? others : 0)) << file;
        }
    }
}

}  // namespace
