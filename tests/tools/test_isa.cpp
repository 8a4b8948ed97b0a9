// The instruction set's one description against its three users: for every
// one of the 65536 first words, the disassembler names the row's mnemonic,
// the assembler takes that text back to the same words, and the processor's
// decode table holds the handler of the row's family (the reserved trap for
// a word only other models execute). Then the rows of other models, worked
// out by hand from DEC's opcode map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "support/disasm.h"
#include "support/isa.h"
#include "tests/tools/asm_checks.h"
#include "tools/as/asm.h"

namespace {

using Words = std::vector<uint16_t>;

using asm_checks::BadSource;
using asm_checks::errors_of;
using asm_checks::expect_one_error_each;

tavro_asm::Result assemble_all(const std::string& source, uint16_t origin = 01000) {
    tavro_asm::Options o;
    o.origin = origin;
    return tavro_asm::assemble("ac0=%0\nac1=%1\nac2=%2\nac3=%3\nac4=%4\nac5=%5\n" + source, o);
}

// The mnemonic of a disassembled text: its first word, or for ".word ... ;
// text" the first word of the comment; empty for a bare ".word".
std::string mnemonic_of(const std::string& text) {
    std::string t = text;
    if (t.rfind(".word ", 0) == 0) {
        size_t semi = t.find("; ");
        if (semi == std::string::npos) return "";
        t = t.substr(semi + 2);
    }
    return t.substr(0, t.find_first_of(" !"));
}

TEST(InstructionSet, EveryWordAgreesWithItsRowInAllThreeUsers) {
    // Operand words a byte instruction takes as immediates (see test_dis).
    constexpr uint16_t operand1 = 0124, operand2 = 0177602, origin = 01000;
    constexpr uint32_t per_program = 010000;
    int named = 0, other_models = 0;
    for (uint32_t first = 0; first < 0200000; first += per_program) {
        Words words;
        std::string source = ". = 1000\n";
        for (uint32_t op = first; op < first + per_program; op++) {
            const isa::Row* row = isa::find(op);
            bool here = row && row->set == isa::Set::machine;
            // The processor: the row's family, or the reserved trap.
            ASSERT_EQ(insn_table[op], decode_handler(here ? row->family : isa::Family::none, op))
                << std::oct << op << " " << (row ? row->name : "(no row)");
            // The disassembler: the row's mnemonic, a bare .word without a row.
            const uint16_t w[3] = {uint16_t(op), operand1, operand2};
            char text[DISASM_TEXT_MAX];
            uint16_t addr = uint16_t(origin + 2 * words.size());
            int used = disasm(addr, w, 3, text, sizeof text, true);
            std::string name = mnemonic_of(text);
            if (!row) {
                ASSERT_EQ(name, "") << std::oct << op << ": '" << text << "'";
            } else if (row->form == isa::Form::codes) {
                ASSERT_TRUE(name.size() == 3 || name == "sets") << std::oct << op << ": '" << text << "'";
            } else {
                ASSERT_EQ(name, row->name) << std::oct << op << ": '" << text << "'";
                named += text[0] != '.';
                other_models += !here;
            }
            // Without all models, a word only other models execute is data.
            char own[DISASM_TEXT_MAX];
            disasm(addr, w, 3, own, sizeof own);
            if (row && !here) ASSERT_EQ(std::string(own), ".word " + tavro_asm::octal(op)) << text;
            else ASSERT_STREQ(own, text);
            source += std::string(" ") + text + "\n";
            for (int k = used; k < 3; k++) source += " .word " + std::to_string(w[k]) + ".\n";
            words.insert(words.end(), w, w + 3);
        }
        // The assembler: the texts back to the same words.
        tavro_asm::Result r = assemble_all(source, origin);
        ASSERT_TRUE(r.ok()) << errors_of(r) << "in the program of first words from " << std::oct << first;
        Words back = r.words();
        ASSERT_EQ(back.size(), words.size()) << std::oct << first;
        for (size_t i = 0; i < words.size(); i++)
            ASSERT_EQ(back[i], words[i]) << "at " << std::oct << origin + 2 * i << ", first word " << words[i - i % 3];
    }
    // The executed words written as instructions (the round trip's count:
    // not JMP R, JSR R,R or the unnamed condition codes), and the
    // other models' words: 000007; MFPI MTPI CSM TSTSET WRTLCK MFPD MTPD
    // (64 each); FADD-FDIV (8 each); CIS (66); MED; XFC (64); the FP11's
    // none (5), general (3 x 64), fdst (4 x 62) and accumulator (14 x 4 x
    // 64, less 2 x 4 for each of the 10 with a floating operand) words.
    EXPECT_EQ(named - other_models, 0200000 - 7177 - 8 - 64 - 21);
    EXPECT_EQ(other_models, 1 + 7 * 64 + 4 * 8 + 66 + 1 + 64 + 5 + 3 * 64 + 4 * 62 + 14 * 4 * 64 - 10 * 8);
}

// A second name (BHIS, LDD, STCDL ...) assembles to the words of the row
// it names again, and is never what the disassembler writes.
TEST(InstructionSet, AliasesAssembleAsTheRowBefore) {
    const isa::Row* before = nullptr;
    int aliases = 0;
    for (const isa::Row& r : isa::rows) {
        if (!(r.flags & isa::ALIAS)) {
            before = &r;
            continue;
        }
        ASSERT_TRUE(before != nullptr);
        ASSERT_EQ(r.code, before->code) << r.name;
        // A source with the row's own name, then with the alias.
        const uint16_t w[3] = {uint16_t(r.code | 061), 4, 0};   // operand 4(r1); a branch forward
        char text[DISASM_TEXT_MAX];
        disasm(01000, w, 3, text, sizeof text, true);
        std::string t = text;
        ASSERT_EQ(mnemonic_of(t), before->name);
        tavro_asm::Result a = assemble_all(t), b = assemble_all(r.name + t.substr(std::strlen(before->name)));
        ASSERT_TRUE(a.ok() && b.ok()) << r.name << ": " << errors_of(a) << errors_of(b);
        EXPECT_EQ(a.words(), b.words()) << r.name;
        aliases++;
    }
    EXPECT_EQ(aliases, 2 + 12 + 3 + 1 + 3 + 1);   // BHIS BLO; 12 F/D pairs; STCxx; STCDF; LDCxx; LDCFD
}

struct OtherCase {
    const char* source;
    Words words;
    const char* text;   // the disassembler's, all models
};

// FP11: fsrc,AC and AC,fdst in DEC's order, AC in bits 7-6, fsrc/fdst
// mode 0 an accumulator; CIS and the later models' words.
TEST(InstructionSet, OtherModelsAssembleAndDisassembleToDecsWords) {
    const OtherCase cases[] = {
        {"ldf (r1)+,ac0", {0172421}, "ldf   (r1)+,ac0"},
        {"ldd ac4,ac2", {0172604}, "ldf   ac4,ac2"},
        {"stf ac1,-(sp)", {0174146}, "stf   ac1,-(sp)"},
        {"std %3,ac5", {0174305}, "stf   ac3,ac5"},
        // A number alone after # is a one-word float: 1.0 is 0.1 (binary)
        // times 2^1, exponent 129 in bits 14-7, 040200; any other
        // expression is the word.
        {"addf #1,ac3", {0172327, 040200}, "addf  #^o40200,ac3"},
        {"addf #^o1,ac3", {0172327, 1}, "addf  #^o1,ac3"},
        {"subd @#2000,r1", {0173137, 02000}, "subf  @#2000,ac1"},
        {"mulf 4(r2),ac2", {0171262, 4}, "mulf  4(r2),ac2"},
        {"divf (r0),ac3", {0174710}, "divf  (r0),ac3"},
        {"modd ac1,ac0", {0171401}, "modf  ac1,ac0"},
        {"cmpf ac2,ac1", {0173502}, "cmpf  ac2,ac1"},
        {"clrd ac5", {0170405}, "clrf  ac5"},
        {"tstf (r0)", {0170510}, "tstf  (r0)"},
        {"absf -(r4)", {0170644}, "absf  -(r4)"},
        {"negd ac0", {0170700}, "negf  ac0"},
        {"cfcc", {0170000}, "cfcc"}, {"setf", {0170001}, "setf"}, {"seti", {0170002}, "seti"},
        {"setd", {0170011}, "setd"}, {"setl", {0170012}, "setl"},
        {"ldfps r1", {0170101}, "ldfps r1"},
        {"stfps @(r2)+", {0170232}, "stfps @(r2)+"},
        {"stst -(sp)", {0170346}, "stst  -(sp)"},
        {"stexp ac2,r3", {0175203}, "stexp ac2,r3"},
        {"stcdl ac1,(r5)", {0175515}, "stcfi ac1,(r5)"},
        {"stcfd ac0,(r2)", {0176012}, "stcfd ac0,(r2)"},
        {"ldexp r4,ac2", {0176604}, "ldexp r4,ac2"},
        {"ldcif @#1000,ac1", {0177137, 01000}, "ldcif @#1000,ac1"},
        {"ldcld r6,ac3", {0177306}, "ldcif sp,ac3"},
        {"ldcdf %5,%3", {0177705}, "ldcdf ac5,ac3"},
        {"movc", {0076030}, "movc"}, {"movrc", {0076031}, "movrc"}, {"movtc", {0076032}, "movtc"},
        {"locc", {0076040}, "locc"}, {"matc", {0076045}, "matc"}, {"addn", {0076050}, "addn"},
        {"cvtln", {0076057}, "cvtln"}, {"addp", {0076070}, "addp"}, {"cvtlp", {0076077}, "cvtlp"},
        {"l2d0", {0076020}, "l2d0"}, {"l3d7", {0076067}, "l3d7"},
        {"movci", {0076130}, "movci"}, {"cvtlpi", {0076177}, "cvtlpi"}, {"ashpi", {0076176}, "ashpi"},
        {"mfpt", {0000007}, "mfpt"}, {"mfpi (r1)", {0006511}, "mfpi  (r1)"},
        {"mtpd (r3)+", {0106623}, "mtpd  (r3)+"}, {"csm #5", {0007027, 5}, "csm   #5"},
        {"fdiv r4", {0075034}, "fdiv  r4"}, {"med", {0076600}, "med"}, {"xfc 12", {0076712}, "xfc   12"},
    };
    for (const OtherCase& c : cases) {
        tavro_asm::Result r = assemble_all(c.source);
        ASSERT_TRUE(r.ok()) << c.source << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), c.words) << c.source;
        uint16_t w[3] = {c.words[0], c.words.size() > 1 ? c.words[1] : uint16_t(0), 0};
        char text[DISASM_TEXT_MAX];
        EXPECT_EQ(disasm(01000, w, 3, text, sizeof text, true), int(c.words.size())) << c.source;
        EXPECT_STREQ(text, c.text) << c.source;
        // The processor traps them all as reserved.
        EXPECT_EQ(insn_table[c.words[0]], decode_handler(isa::Family::none, c.words[0])) << c.source;
    }
    // A floating operand of mode 0 with register 6 or 7 names no
    // accumulator: no instruction.
    for (uint16_t op : {0172406, 0172407, 0170406, 0174007, 0177706}) {
        char text[DISASM_TEXT_MAX];
        disasm(01000, &op, 1, text, sizeof text, true);
        EXPECT_EQ(std::string(text), ".word " + tavro_asm::octal(op));
    }
}

TEST(InstructionSet, BadOperandsOfOtherModelsAreOneErrorEach) {
    const BadSource cases[] = {
        {"ldf (r1),ac4", "<input>:7: error: bad accumulator 'ac4' for LDF: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"stf r4,(r0)", "<input>:7: error: bad accumulator 'r4' for STF: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"stexp #1,r0", "<input>:7: error: bad accumulator '#1' for STEXP: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"ldf %6,ac0", "<input>:7: error: bad accumulator '%6' for LDF: AC0 to AC5"},
        {"clrf pc", "<input>:7: error: bad accumulator 'pc' for CLRF: AC0 to AC5"},
        {"ldf (r1)", "<input>:7: error: wrong number of operands for LDF"},
        {"movci 1000,2000,40",
         "<input>:7: error: commercial instruction 'MOVCI' takes no operands: its operands are in R0-R5, or (the ...I "
         "forms) in the words after it, written with .WORD"},
    };
    expect_one_error_each(cases, [](const char* s) { return assemble_all(s); });
}

}  // namespace
