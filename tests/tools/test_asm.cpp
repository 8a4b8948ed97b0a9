// The assembler against encodings worked out by hand from the opcode map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/as/asm.h"
#include "tests/tools/asm_checks.h"

namespace {

using Words = std::vector<uint16_t>;

// The expected words are C++ octal literals, so each leading 0 matters: 010 is eight, the same
// value as 10 in the assembler source.
struct EncodingCase {
    const char* source;   // assembled at 001000
    Words words;
};

using asm_checks::BadSource;
using asm_checks::errors_of;
using asm_checks::expect_one_error_each;

// Assembles each source on its own at 001000. A source that does not assemble ends the table with
// its errors shown, while a wrong origin or word is reported and the next case still runs.
void check_encodings(const std::vector<EncodingCase>& cases) {
    for (const auto& c : cases) {
        tavro_asm::Result r = tavro_asm::assemble(c.source, 01000);
        ASSERT_TRUE(r.ok()) << c.source << "\n" << errors_of(r);
        EXPECT_EQ(r.origin, 01000) << c.source;
        EXPECT_EQ(r.words(), c.words) << c.source;
    }
}

// Each operand is two octal digits, mode then register: "mov r1,r2" is 01, 01, 02. Byte forms set
// the top bit. An immediate is mode 2 on the pc (27) and an absolute address mode 3 (37), both
// followed by a word. In "mov a,b" the two words end at 001004 and 001006, so they hold 2000 -
// 1004 = 0774 and 3000 - 1006 = 1772. @(r2) has no mode of its own and becomes an indexed one with
// a zero word.
TEST(AsmEncoding, DoubleOperandAndAddressingModes) {
    check_encodings({
        {"mov r1,r2", {010102}},
        {"MOV #177406,R0", {012700, 0177406}},
        {"movb (r1)+,-(r2)", {0112142}},
        {"cmp @(r3)+,@-(r4)", {023354}},
        {"cmpb #'A,r0", {0122700, 0101}},
        {"bit 2(r5),@4(r1)", {036571, 2, 4}},
        {"bitb @#177560,r1", {0133701, 0177560}},
        {"bic r0,@r1", {040011}},
        {"bicb #200,(r2)", {0142712, 0200}},
        {"bis r2,sp", {050206}},
        {"bisb r3,(sp)+", {0150326}},
        {"add r4,r5", {060405}},
        {"sub 10(r0),r1", {0166001, 010}},
        {"mov @#1000,@#2000", {013737, 01000, 02000}},
        {"mov %3,%4", {010304}},
        {"mov @(r2),r0", {017200, 0}},
        {"mov -2(r0),r1", {016001, 0177776}},
        {"mov (pc)+,r0", {012700}},
        // Relative: the word is the target minus the address after the word.
        {"lbl = 1234\n mov lbl,r0", {016700, 0230}},
        {"lbl = 1234\n mov @lbl,r0", {017700, 0230}},
        {"a = 2000\nb = 3000\n mov a,b", {016767, 0774, 01772}},
        {"mov r0,lbl\nlbl: .word 0", {010067, 0, 0}},
    });
}

// The operand fills the low two digits. "jmp ." is relative like any plain address: its word ends
// at 001004, so it holds 1000 - 1004 = -4, or 177774. A byte instruction such as "mtps #340" still
// takes a full word for its immediate.
TEST(AsmEncoding, SingleOperand) {
    check_encodings({
        {"clr r0", {005000}},           {"CLR PC", {005007}},
        {"clrb (r0)", {0105010}},       {"com r1", {005101}},
        {"comb r1", {0105101}},         {"inc (r2)+", {005222}},
        {"incb -(r3)", {0105243}},      {"dec @(r4)+", {005334}},
        {"decb r5", {0105305}},         {"neg 6(sp)", {005466, 6}},
        {"negb @#177560", {0105437, 0177560}},
        {"adc r0", {005500}},           {"adcb r0", {0105500}},
        {"sbc r0", {005600}},           {"sbcb r0", {0105600}},
        {"tst @r1", {005711}},          {"TSTB (R0)", {0105710}},
        {"ror r2", {006002}},           {"rorb r2", {0106002}},
        {"rol r3", {006103}},           {"rolb r3", {0106103}},
        {"asr r4", {006204}},           {"asrb r4", {0106204}},
        {"asl r5", {006305}},           {"aslb r5", {0106305}},
        {"swab r1", {000301}},          {"sxt r2", {006702}},
        {"mfps r0", {0106700}},         {"mtps #340", {0106427, 0340}},
        {"jmp (r1)", {000111}},         {"jmp @#1000", {000137, 01000}},
        {"jmp 2(r3)", {000163, 2}},     {"jmp .", {000167, 0177774}},
        {"jmp @(sp)+", {000136}},
    });
}

// In the extended instructions the register is the third digit from the right, though it is
// written second for MUL, DIV, ASH and ASHC and first for XOR. SOB stores the words to go back
// from the next instruction: "sob r0,.-124." goes back 126 bytes, or 63 words, the most its six
// bits hold (77). "sub = 1100" shows that a mnemonic can also name a symbol. CCC and SCC are the
// four single-flag codes combined.
TEST(AsmEncoding, ExtendedAndProgramControl) {
    check_encodings({
        {"mul r2,r0", {070002}},          {"mul #3,r1", {070127, 3}},
        {"div (r3),r4", {071413}},        {"ash #2,r3", {072327, 2}},
        {"ashc #-1,r0", {073027, 0177777}}, {"xor r1,(r2)", {074112}},
        {"1$: sob r3,1$", {077301}},
        {"top: nop\n nop\n sob r1,top", {000240, 000240, 077103}},
        {"sob r0,.-124.", {077077}},
        {"jsr pc,@#2000", {004737, 02000}}, {"jsr r5,(r1)", {004511}},
        {"sub = 1100\n jsr pc,sub", {004767, 074}},
        {"rts pc", {000207}},   {"rts r5", {000205}},   {"mark 3", {006403}},
        {"emt", {0104000}},     {"emt 377", {0104377}}, {"trap 1", {0104401}},
        {"bpt", {3}}, {"iot", {4}}, {"rti", {2}}, {"rtt", {6}},
        {"halt", {0}}, {"wait", {1}}, {"reset", {5}},
        {"spl 7", {000237}}, {"spl 0", {000230}},
        {"nop", {0240}}, {"clc", {0241}}, {"clv", {0242}}, {"clz", {0244}}, {"cln", {0250}},
        {"ccc", {0257}}, {"sec", {0261}}, {"sev", {0262}}, {"sez", {0264}}, {"sen", {0270}},
        {"scc", {0277}},
    });
}

// The low byte is a signed count of words from the address after the branch. "br ." is -1 (377),
// and the two ends of the range are .+256. with +127 (177) and .-254. with -128 (200). BHIS and
// BLO are second names for BCC and BCS, so they give the same words.
TEST(AsmEncoding, Branches) {
    check_encodings({
        {"br .", {000777}},          {"br .+2", {000400}},
        {"BPL .-2", {0100376}},      {"br .+256.", {000577}},
        {"br .-254.", {000600}},
        {"br .+4", {000401}},   {"bne .+4", {001001}}, {"beq .+4", {001401}},
        {"bge .+4", {002001}},  {"blt .+4", {002401}}, {"bgt .+4", {003001}},
        {"ble .+4", {003401}},  {"bpl .+4", {0100001}}, {"bmi .+4", {0100401}},
        {"bhi .+4", {0101001}}, {"blos .+4", {0101401}}, {"bvc .+4", {0102001}},
        {"bvs .+4", {0102401}}, {"bcc .+4", {0103001}}, {"bcs .+4", {0103401}},
        {"bhis .+4", {0103001}}, {"blo .+4", {0103401}},
    });
}

// The machine's bootstrap loader at 001000, written out in source form.
TEST(AsmEncoding, BootstrapLoaderFromSource) {
    // The first line of the raw string is empty and assembles to nothing, so the first MOV stands
    // at 001000. 1$ is then at 001014 and the BPL at 001016, which makes its offset (1014 - 1020)
    // / 2 = -2, the 376 in the word.
    const char* src = R"(
        mov     #177406, r0     ; RKWC
        mov     #177400, (r0)   ; -256 words
        mov     #5, -(r0)       ; RKCS: read, GO
1$:     tstb    (r0)
        bpl     1$
        clr     pc
)";
    tavro_asm::Result r = tavro_asm::assemble(src, 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (Words{012700, 0177406, 012710, 0177400, 012740, 000005, 0105710, 0100376, 005007}));
}

// Operators have no precedence and apply from left to right: 1+2*3 is 9 (011), and angle brackets
// group, so 1+<2*3> is 7. Numbers are octal unless they end in a dot. Results wrap to 16 bits, so
// 2-3 is 177777. "AB puts A in the low byte and B in the high one.
TEST(AsmExpressions, Values) {
    struct Case {
        const char* expr;
        uint16_t value;
    } cases[] = {
        {"10", 010},          {"10.", 10},           {"65535.", 0177777},
        {"177777", 0177777},  {"-1", 0177777},       {"2-3", 0177777},
        {"1+2*3", 011},       {"1+<2*3>", 7},        {"-<1+1>", 0177776},
        {"7&3!10", 013},      {"100/3", 025},        {"-6/2", 0177775},
        {"'A", 0101},         {"\"AB", 041101},      {"';", 073},
        {".", 01000},         {".+4", 01004},        {" 1 + 2 ", 3},
        {"x*2", 0144},        {"x-y", 014},          {"<x+y>/2", 054},
    };
    for (const auto& c : cases) {
        // y is defined after the line that uses it, so the cases with y also cover a forward
        // reference. Here x is 50 and y is 38 in decimal, which makes x-y 12 (014). The assignment
        // takes no space, so '.' in the expression is still 001000.
        std::string src = std::string("x = 62\n.word ") + c.expr + "\ny = x - 12.\n";
        tavro_asm::Result r = tavro_asm::assemble(src, 01000);
        ASSERT_TRUE(r.ok()) << c.expr << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), Words{c.value}) << c.expr;
    }
}

// The character after a quote belongs to the constant even when it would otherwise split operands
// or start a comment. In ',,1 the first comma is the value 054 and the second separates it from 1.
TEST(AsmExpressions, CommaAndSemicolonInsideCharacterConstants) {
    tavro_asm::Result r = tavro_asm::assemble(".word ',,1 ; comment\ncmpb #';,r0", 0);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (Words{054, 1, 0122700, 073}));
}

// An ordinary label starts a new scope, so 1$ can be defined once after a and again after b. Both
// outer branches go to the next word (offset 0), while the one at the first 1$ loops on itself
// (377). Local names are left out of the symbol table.
TEST(AsmLabels, LocalLabelsAreScopedBetweenOrdinaryLabels) {
    const char* src = R"(
a:      br 1$
1$:     br 1$
b:      br 1$
1$:     nop
)";
    tavro_asm::Result r = tavro_asm::assemble(src, 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (Words{000400, 000777, 000400, 000240}));
    EXPECT_EQ(r.symbols.count("1$"), 0u);
    EXPECT_EQ(r.symbols.at("b"), 01004);
}

// len is used before its definition, which itself depends on the location counter. It is taken
// before .even, so it counts the five letters and not the pad byte. The branch skips from 001006
// to 001014, three words.
TEST(AsmLabels, ForwardReferencesAndAssignments) {
    const char* src = R"(
        mov     #len, r1
        br      done
msg:    .ascii  /hello/
len = . - msg
        .even
done:   halt
        .end    done
)";
    tavro_asm::Result r = tavro_asm::assemble(src, 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    // 001000 mov, 001004 br, 001006 "hello", pad at 001013, done at 001014.
    EXPECT_EQ(r.words(), (Words{012701, 5, 000403, 0062550, 0066154, 0157, 0}));
    ASSERT_TRUE(r.start.has_value());
    EXPECT_EQ(*r.start, 01014);
    EXPECT_EQ(r.symbols.at("len"), 5);
}

// Text may be delimited by any character, as /A;B/ shows, and a semicolon inside it starts no
// comment. The raw string passes backslashes through, so the assembler itself decodes \r, \n, \0
// and \\. The result is 23 bytes, an odd number, so it is compared byte by byte. Words are stored
// low byte first.
TEST(AsmData, TextBytesBlocksAndEven) {
    const char* src = R"(
        .ascii  /A;B/
        .asciz  "C\r\n"
        .even
        .blkw   2
        .byte   1, -1
        .blkb   1
        .even
        .word   1234
        .ascii  <15><12>/x/ "\0\\"
)";
    tavro_asm::Result r = tavro_asm::assemble(src, 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    std::vector<uint8_t> want = {0101, 073, 0102, 0103, 015, 012, 0, 0,  // text, then the .even pad
                                 0, 0, 0, 0,                            // .blkw 2
                                 1, 0377, 0, 0,                         // .byte, .blkb, .even
                                 0234, 002,                             // 001234
                                 015, 012, 0170, 0, 0134};
    EXPECT_EQ(r.bytes, want);
}

// Gaps left by moving the location counter are filled with zeros. Without a given origin the
// output starts at the first address used, so only 002002 is filled. With 001000 given and code at
// 001010, four zero words come first.
TEST(AsmLayout, OriginIsTheLowestAddressUnlessGiven) {
    tavro_asm::Result r = tavro_asm::assemble(". = 2000\n.word 1\n. = 2004\n.word 2\n");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.origin, 02000);
    EXPECT_EQ(r.words(), (Words{1, 0, 2}));

    tavro_asm::Options opt;
    opt.origin = 01000;
    r = tavro_asm::assemble(". = 1010\n.word 7\n", opt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.origin, 01000);
    EXPECT_EQ(r.words(), (Words{0, 0, 0, 0, 7}));
}

// Many cases sit just past a limit: "br .+258." needs +128 words where +127 is the most, and "sob
// r0,.-126." needs 64 where 63 is. Symbols ignore case, so X repeats x. A count for .blkw must be
// known when the line is reached, since the addresses after it depend on it, while .word may name
// a later symbol.
TEST(AsmErrors, EachKindWithItsMessage) {
    // assembled at 001000 as "prog.s"
    const BadSource cases[] = {
        {"nop\nMOVV R0,R1", "prog.s:2: error: unknown mnemonic 'MOVV'"},
        {".foo 1", "prog.s:1: error: unknown directive '.foo'"},
        {"mov (r0,r1", "prog.s:1: error: bad addressing mode '(r0'"},
        {"mov (5),r0", "prog.s:1: error: bad addressing mode '(5)'"},
        {"mov 2(r0)+,r1", "prog.s:1: error: bad addressing mode '2(r0)+'"},
        {"mov r0,r1 junk", "prog.s:1: error: bad addressing mode 'r1 junk'"},
        {"jmp r3", "prog.s:1: error: bad addressing mode 'r3' for JMP: a register has no address"},
        {"xor #1,r0", "prog.s:1: error: bad addressing mode '#1': register expected"},
        {"mov r0", "prog.s:1: error: wrong number of operands for MOV"},
        {"br nowhere", "prog.s:1: error: undefined symbol 'nowhere'"},
        {"a: nop\na: nop", "prog.s:2: error: symbol 'a' is already defined on line 1"},
        {"x = 1\nX = 2", "prog.s:2: error: symbol 'X' is already defined on line 1"},
        {"1$: nop\n1$: nop", "prog.s:2: error: symbol '1$' is already defined on line 1"},
        {"a: 1$: nop\nb: br 1$", "prog.s:2: error: undefined symbol '1$'"},
        {"br .+258.", "prog.s:1: error: branch out of range (target 001402)"},
        {"br .-256.", "prog.s:1: error: branch out of range (target 000400)"},
        {"br .+3", "prog.s:1: error: branch to odd address 001003"},
        {"sob r0,.-126.", "prog.s:1: error: SOB target out of range (target 000602, 0 to 126 bytes back)"},
        {"sob r0,.+4", "prog.s:1: error: SOB target out of range (target 001004, 0 to 126 bytes back)"},
        {".byte 1\n.word 2", "prog.s:2: error: word at odd address 001001"},
        {".byte 1\nnop", "prog.s:2: error: instruction at odd address 001001"},
        {"mul r0,sp", "prog.s:1: error: register 'sp' cannot be used with MUL"},
        {"div r0,r1", "prog.s:1: error: register 'r1' cannot be used with DIV"},
        {"sob pc,.", "prog.s:1: error: register 'pc' cannot be used with SOB"},
        {".byte 400", "prog.s:1: error: value 000400 does not fit in a byte"},
        {"movb #400,r0", "prog.s:1: error: immediate value 000400 does not fit in a byte"},
        {"emt 400", "prog.s:1: error: value 000400 out of range for EMT (0 to 000377)"},
        {"mov #19,r0", "prog.s:1: error: bad octal number '19' (digit 9)"},
        {".word 65536.", "prog.s:1: error: number '65536.' does not fit in 16 bits"},
        {".word 1/0", "prog.s:1: error: division by zero"},
        {".word 1+", "prog.s:1: error: bad expression '1+'"},
        {".blkw n\nn = 2", "prog.s:1: error: symbol 'n' must be defined before it is used here"},
        {".ascii /abc", "prog.s:1: error: unterminated string"},
        {". = 177776\n.word 1, 2", "prog.s:2: error: location counter runs past 177777"},
        {". = 1000\n.word 1\n. = 1000\n.word 2", "prog.s:4: error: address 001000 is assembled twice"},
        {". = 776\nnop", "prog.s:2: error: address 000776 is below the origin 001000"},
    };
    // The options are built anew for each source, so no case depends on another. The file name set
    // here is the prefix of each expected message.
    expect_one_error_each(cases, [](const char* s) {
        tavro_asm::Options opt;
        opt.filename = "prog.s";
        opt.origin = 01000;
        return tavro_asm::assemble(s, opt);
    });
}

TEST(AsmErrors, AllErrorsOfAFileAreReported) {
    tavro_asm::Result r = tavro_asm::assemble("movv r0\nnop\nbr far\nclr r9");
    EXPECT_EQ(errors_of(r),
              "<input>:1: error: unknown mnemonic 'movv'\n"
              "<input>:3: error: undefined symbol 'far'\n"
              "<input>:4: error: undefined symbol 'r9'\n");
}

// Instructions are listed as six-digit words and text as three-digit bytes, at most six to a line.
// The seventh byte of the text goes on a second line with the same line number and its own
// address, 1004 + 6 = 1012. An assignment shows its value where the address would stand.
TEST(AsmListing, AddressesAndWordsInOctal) {
    tavro_asm::Result r = tavro_asm::assemble("start: mov #177406,r0\n len = 12\n.ascii /abcdefg/\n", 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(tavro_asm::format_listing(r),
              "    1 001000 012700 177406             start: mov #177406,r0\n"
              "    2 000012                            len = 12\n"
              "    3 001004 141 142 143 144 145 146   .ascii /abcdefg/\n"
              "    3 001012 147\n");
}

TEST(AsmSymbols, FileRoundTrip) {
    tavro_asm::Result r = tavro_asm::assemble(". = 2000\nhere: nop\n.end here");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    std::string text = tavro_asm::format_symbols(r);
    EXPECT_EQ(text, "origin 002000\nstart 002000\nsize 000002\nsymbol here 002000\n");
    uint16_t origin = 0;
    std::optional<uint16_t> start;
    // size and symbol lines may be absent, as they are here. An origin is required, so the text
    // with only a start is refused below, and so is one whose number holds a 9.
    ASSERT_TRUE(tavro_asm::parse_symbols("origin 001000\nstart 001234\n", origin, start));
    EXPECT_EQ(origin, 01000);
    // Compared as an optional, so a start that was not set fails here instead of being read while
    // empty.
    EXPECT_EQ(start, std::optional<uint16_t>(01234));
    EXPECT_FALSE(tavro_asm::parse_symbols("start 001000\n", origin, start));
    EXPECT_FALSE(tavro_asm::parse_symbols("origin 0019\n", origin, start));
}

}  // namespace
