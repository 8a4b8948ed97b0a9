// The assembler on MACRO-11 sources, against words worked out by hand from
// DEC's rules for the language.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/as/asm.h"
#include "tools/as/lda.h"
#include "tests/tools/asm_checks.h"

namespace {

using Words = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

using asm_checks::BadSource;
using asm_checks::errors_of;
using asm_checks::expect_one_error_each;

// Assembles src as MACRO-11 text. The .mac ending of the file name selects that dialect, and the
// name also heads the error texts, so they begin with "prog.mac:" and a line number. Pass
// std::nullopt as origin when the source places itself with ".=" and no outside origin should take
// part.
tavro_asm::Result assemble_mac(const std::string& src, std::optional<uint16_t> origin = 01000) {
    tavro_asm::Options opt;
    opt.filename = "prog.mac";
    opt.origin = origin;
    return tavro_asm::assemble(src, opt);
}

// One source and the image it must give. The words are those of Result::words(), where a gap
// inside the program counts as zeros: .WORD 1, .=.+4, .WORD 2 gives {1, 0, 0, 2}. Bytes pair up
// low byte first, so 'A (0101) followed by 'B (0102) is 041101.
struct SourceCase {
    const char* name;
    const char* source;   // DEC's rules, origin 001000 unless the source sets its own
    Words words;
};

// A source that fails to assemble ends the whole table, because ASSERT returns from this helper
// (the calling test goes on after it). Wrong words are only noted, and the next case still runs.
// The name in the message tells the cases apart.
void check_sources(const std::vector<SourceCase>& cases) {
    for (const auto& c : cases) {
        tavro_asm::Result r = assemble_mac(c.source);
        ASSERT_TRUE(r.ok()) << c.name << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), c.words) << c.name;
    }
}

// Sources in the manner of DEC's diagnostics: an error macro with an
// optional argument, listing controls, the absolute section, AMA.
TEST(Macro11Sources, DiagnosticStyle) {
    // Some of the numbers, traced. SOB R1,L at 001004 jumps to itself: the PC is 001006 by then,
    // one word back, hence 077101. .NTYPE yields the six bits of mode and register, so @(R2)+ is
    // 032 and #1 is 027. TBL C=7 makes .NARG 0, since a keyword argument is not counted, yet .IRP
    // still meets the 7. After .RADIX 10 the counter runs 0, 10, 20 decimal (0, 012, 024), and a
    // bare .RADIX returns to octal, where 10 is 010 and only "10." is 012.
    check_sources({
        {"error macro with .IF NB",
         R"(        .TITLE  CPU TEST
        .NLIST  CND,MC,MD
        .ENABL  AMA
        .ASECT
        . = 1000
        .MACRO  ERR     N
        .IF NB  N
        MOV     #N,R5
        .ENDC
        HALT
        .ENDM
START:  MOV     #1,R0
        CMP     R0,#1
        BEQ     1$
        ERR     12
1$:     ERR
        .END    START
)",
         // MOV #1,R0; CMP R0,#1; BEQ at 001010 to 001020: 6 bytes past 001012,
         // offset 3; ERR 12 = MOV #12,R5 and HALT; ERR alone = HALT.
         {012700, 1, 020027, 1, 001403, 012705, 012, 0, 0}},
        {"AMA: relative addresses as @#",
         "        .ENABL AMA\nA:      .WORD 0\n        MOV A,B\n        INC @A\nB:      .WORD 0\n        .DSABL AMA\n"
         "        CLR A\n",
         // MOV @#A,@#B at 1002; INC @A at 1010 stays relative (077: 1000 - 1014);
         // B at 1014; CLR A at 1016 relative again (1000 - 1022).
         {0, 013737, 01000, 01014, 005277, 0177764, 0, 005067, 0177756}},
        {"register symbols and an index",
         "R0=%0\nSP=%6\nACC=%3\nTBL=100\n        MOV ACC,(SP)+\n        MOV TBL(ACC),-(SP)\n        CLR %2\n",
         {010326, 016346, 0100, 005002}},
        {". = addr sections and .BLKW",
         "        .ASECT\n        .=1000\n        .WORD 1\n        .=.+4\n        .WORD 2\n        .BLKW 1\n        .WORD 3\n",
         {1, 0, 0, 2, 0, 3}},
        {".RADIX and a counter in a repeat block",
         "        .RADIX  10\nN = 0\n        .REPT   3\n        .WORD   N\nN = N + 10\n        .ENDR\n"
         "        .RADIX\n        .WORD   10, 10.\n",
         {0, 012, 024, 010, 012}},
        {"created local symbols, defaults and keyword arguments",
         R"(        .MACRO  WAITR   REG=R1,N=3,?L
        MOV     #N,REG
L:      SOB     REG,L
        .ENDM
        WAITR
        WAITR   N=5,REG=R2
        WAITR   R4
)",
         {012701, 3, 077101, 012702, 5, 077201, 012704, 3, 077401}},
        {".NARG, .IRP over the arguments, .IRPC and '",
         R"(        .MACRO  TBL     A,B,C
        .NARG   K
        .WORD   K
        .IRP    X,<A,B,C>
        .IIF NB X, .WORD X
        .ENDR
        .ENDM
        TBL     1,2
        TBL     C=7
        .IRPC   CH,<AB>
        .BYTE   ''CH
        .ENDR
)",
         {2, 1, 2, 0, 7, 041101}},
        {"\\ value argument and concatenation",
         "V = 5\n        .MACRO  LBL     N\nL'N:    .WORD   N\n        .ENDM\n        LBL     \\V\n        .WORD   L5\n",
         {5, 01000}},
        {"<> and ^/ / quoting of arguments with commas and blanks",
         "        .MACRO  TWO     I1,I2\n        I1\n        I2\n        .ENDM\n"
         "        TWO     <MOV R0,R1>,^/CLR (R2)+/\n",
         {010001, 005022}},
        {".NTYPE and .NCHR",
         R"(        .MACRO  TYP     A
        .NTYPE  T,A
        .WORD   T
        .ENDM
        TYP     R3
        TYP     @(R2)+
        TYP     #1
        TYP     4(R5)
        .NCHR   L,<HELLO>
        .WORD   L
)",
         {3, 032, 027, 065, 5}},
        {".MEXIT from a conditional inside a macro",
         "        .MACRO  M       A\n        .WORD   1\n        .IF B   A\n        .MEXIT\n        .ENDC\n"
         "        .WORD   A\n        .ENDM\n        M\n        M       3\n",
         {1, 1, 3}},
        {"temporary labels in a .ENABL LSB block",
         "        .ENABL  LSB\nA:      BR      1$\nB:      NOP\n1$:     NOP\n        .DSABL  LSB\n", {000401, 000240, 000240}},
        {"direct assignment redefined, == and ::",
         "X = 1\nX = X + 1\nY == 10\nZ::     .WORD   X, Y, Z\n", {2, 010, 01000}},
        {"implicit .WORD",
         "X = 5\n        X, 6\n        12\n", {5, 6, 012}},
    });
}

// Each condition is tried as the head of an .IF block and again in a one-line .IIF, so both forms
// must judge it alike. The last part checks how blocks nest.
TEST(Macro11Sources, Conditions) {
    // The test text is pasted in twice, after .IF and before the comma of .IIF, so it has to be
    // valid in both places.
    struct Case {
        const char* test;   // .IF line's condition and arguments
        bool holds;
    } cases[] = {
        {"EQ 0", true},  {"EQ 1", false}, {"NE 0", false}, {"Z 0", true},     {"NZ 5", true},
        {"GT 1", true},  {"GT -1", false}, {"G 0", false}, {"LE 0", true},    {"LE 1", false},
        {"LT -1", true}, {"L 0", false},  {"GE -1", false}, {"GE 0", true},
        {"DF X", true},  {"NDF X", false}, {"DF NONE", false}, {"DF X&NONE", false}, {"DF X!NONE", true},
        {"B <>", true},  {"NB <>", false}, {"B <A>", false}, {"B ,", true},
        {"IDN <A B>,<a b>", true}, {"DIF <A>,<B>", true}, {"IDN A,B", false},
    };
    for (const auto& c : cases) {
        // X is defined here and NONE must stay undefined, because the DF and NDF cases depend on
        // both. Each branch emits its own number, so the resulting words show which branches were
        // assembled.
        std::string src = std::string("X = 1\n        .IF ") + c.test + "\n        .WORD 1\n        .IFF\n        .WORD 2\n"
                          "        .IFTF\n        .WORD 3\n        .ENDC\n        .IIF " + c.test + ", .WORD 4\n";
        tavro_asm::Result r = assemble_mac(src);
        ASSERT_TRUE(r.ok()) << c.test << "\n" << errors_of(r);
        // The 3 stands under .IFTF and appears either way. A true condition such as GT 1 adds the
        // 1 of the .IF part and the 4 of .IIF; a false one such as EQ 1 adds only the 2 under
        // .IFF.
        EXPECT_EQ(r.words(), c.holds ? (Words{1, 3, 4}) : (Words{2, 3})) << c.test;
    }
    // The old forms (.IFDF) and nesting: a block inside a false one is
    // skipped whole, its .IFF included.
    tavro_asm::Result r = assemble_mac(
        "        .IFNDF NONE\n        .WORD 5\n        .ENDC\n"
        "        .IF EQ 1\n        .IF EQ 0\n        .WORD 6\n        .IFF\n        .WORD 7\n        .ENDC\n"
        "        .IFF\n        .WORD 10\n        .ENDC\n");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    // A 6 would mean that the inner true condition had switched assembly on inside the false outer
    // block, a 7 that the inner .IFF had been taken for the outer one. Only the outer .IFF may
    // act, which gives 10 octal.
    EXPECT_EQ(r.words(), (Words{5, 010}));
}

TEST(Macro11Sources, ExpressionsAndData) {
    // Some of the numbers, traced. RAD50 packs three characters as (a * 40 + b) * 40 + c, so ABC
    // is 1 * 1600 + 2 * 40 + 3 = 1683 = 03223. In /X/<35> the octal 35 takes the second place and
    // a blank (0) the third: 24 * 1600 + 29 * 40 = 39560 = 0115210. -^C0 is minus 0177777, which
    // is 1 in 16 bits. The first .ODD moves from 001000 to 001001, so the byte 1 becomes the high
    // half of its word, 0400.
    check_sources({
        {"unary operators", ".WORD ^C177400, ^B1010, ^D100, ^D<10+10>, -^C0, ^RABC, ^RAB", {0377, 012, 0144, 024, 1, 03223, 03220}},
        {"^O in radix 10, hex in radix 16", ".RADIX 10\n.WORD ^O77, 10\n.RADIX 16\n.WORD 0FF, 10, 10.\n.RADIX 2\n.WORD 101",
         {077, 012, 0377, 020, 012, 5}},
        // before: 'a was 101 unless .ENABL LC
        {"character constants keep their case; .DSABL LC folds it", ".WORD 'a, \"ab\n.DSABL LC\n.WORD 'a\n.ENABL LC\n.WORD 'a",
         {0141, 061141, 0101, 0141}},
        {".ASCII with any delimiter, no escapes, <n> values",
         ".ASCII \"A\\B\"\n.ASCIZ |x|<15>", {0056101, 0074102, 015}},   // before: X, 0054102
        {".RAD50 with <n>, padded with blanks", ".RAD50 /ABCDEF/\n.RAD50 /X/<35>", {03223, 014716, 0115210}},
        {".LIMIT: lowest address and the one after the highest", ".=1000\n.LIMIT\n.WORD 5", {01000, 01006, 5}},
        {".ODD and .EVEN", ".ODD\n.BYTE 1\n.ODD\n.BYTE 2\n.EVEN\n.WORD 3", {0400, 01000, 3}},
        {"listing and title directives change no words",
         ".TITLE T\n.SBTTL PART\n.IDENT /V01/\n.PAGE\n.GLOBL A,B\n.LIST ME\n.NLIST BEX\n.CSECT\n.WORD 1\n"
         ".REM %\nthis is not assembled\n%\n.PRINT ; reached\n.END",
         {1}},
    });
}

TEST(Macro11Sources, SectionsContinueWhereTheyStopped) {
    // No origin is given, so the addresses come from the two ".=" lines. Returning to .ASECT must
    // go on at 001002 and returning to A at 002002, not at their starts.
    tavro_asm::Result r = assemble_mac(
        ".ASECT\n.=1000\n.WORD 1\n.PSECT A\n.=2000\n.WORD 2\n.ASECT\n.WORD 3\n.PSECT A\n.WORD 4\n.PSECT B\n.WORD 5\n",
        std::nullopt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    // Three sections make two segments: B begins at 002004, right behind A's last word, so their
    // bytes run together. The bytes are in address order, which is why the 3 sits beside the 1
    // although it was written after the 2.
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[0].address, 01000);
    EXPECT_EQ(r.segments[0].bytes, (Bytes{1, 0, 3, 0}));
    EXPECT_EQ(r.segments[1].address, 02000);   // B starts where A was when B began
    EXPECT_EQ(r.segments[1].bytes, (Bytes{2, 0, 4, 0, 5, 0}));
}

TEST(Macro11Sources, IncludeReadsBesideTheSource) {
    std::string dir = testing::TempDir();
    {
        // The inner block closes the stream, so the text is on disk before the assembler opens the
        // file.
        std::ofstream inc(dir + "/defs.mac");
        inc << "        .MACRO  TWICE  X\n        .WORD   X,X\n        .ENDM\nK = 7\n";
    }
    tavro_asm::Options opt;
    // This test never writes main.mac, since the source is passed as a string. The name serves to
    // give the directory in which .INCLUDE looks and, by its ending, the dialect.
    opt.filename = dir + "/main.mac";
    opt.origin = 01000;
    tavro_asm::Result r = tavro_asm::assemble("        .INCLUDE /defs.mac/\n        TWICE  K\n", opt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (Words{7, 7}));
    std::remove((dir + "/defs.mac").c_str());
}

// These instructions must assemble without an error even though this machine does not execute
// them; the reserved flag in the listing is what tells the user.
TEST(Macro11Instructions, LaterModelsAssembleAndAreMarkedReserved) {
    struct Case {
        const char* source;
        Words words;
    } cases[] = {
        {"mfpt", {000007}},          {"mfpi (r1)", {006511}},      {"mtpi r2", {006602}},
        {"mfpd @#1000", {0106537, 01000}}, {"mtpd (r3)+", {0106623}}, {"csm #5", {007027, 5}},
        {"tstset (r0)", {007210}},   {"wrtlck r4", {007304}},      {"fadd r1", {075001}},
        {"fsub r2", {075012}},       {"fmul r3", {075023}},        {"fdiv r4", {075034}},
        {"med", {076600}},
    };
    for (const auto& c : cases) {
        tavro_asm::Result r = assemble_mac(c.source);
        ASSERT_TRUE(r.ok()) << c.source << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), c.words) << c.source;
        // One source line gives one listing entry even when it assembles to two words, as csm #5
        // does. The check also guards the index on the next line.
        ASSERT_EQ(r.listing.size(), 1u);
        EXPECT_TRUE(r.listing[0].reserved) << c.source;
    }
    tavro_asm::Result r = assemble_mac("mov r0,r1\nfadd r0");
    // Only the fadd line carries the mark. The mov before it shows that an ordinary instruction is
    // listed without one.
    EXPECT_EQ(tavro_asm::format_listing(r),
              "    1 001000 010001                    mov r0,r1\n"
              "    2 001002 075000                    fadd r0    ; ** reserved instruction on this machine\n");
}

TEST(Macro11Listing, MacroExpansionsAsListMeAsks) {
    const char* src = "        .MACRO  M  A\n        .WORD   A\n        .ENDM\n        M       1\n"
                      "        .LIST   ME\n        M       2\n";
    tavro_asm::Result r = assemble_mac(src);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    // Listing does not affect the code: the first call's .WORD 1 goes unlisted but still takes
    // 001000, so the second expansion is at 001002. Expansion lines carry no line number, and
    // .LIST ME itself is left out, hence the step from 4 to 6.
    EXPECT_EQ(tavro_asm::format_listing(r),
              "    1                                          .MACRO  M  A\n"
              "    2                                          .WORD   A\n"
              "    3                                          .ENDM\n"
              "    4                                          M       1\n"
              "    6                                          M       2\n"
              "      001002 000002                            .WORD   2\n");
    // MD hides the macro's definition and MC its calls. The expansion that .LIST ME turned on is
    // governed separately and stays.
    r = assemble_mac(std::string(".NLIST MD,MC\n") + src);
    EXPECT_EQ(tavro_asm::format_listing(r), "      001002 000002                            .WORD   2\n");
    // A macro name is not a symbol, so defining M leaves the table empty.
    EXPECT_EQ(tavro_asm::format_symbol_table(r), "\nSymbol table\n\n");
    r = assemble_mac("B = 2\nA: .WORD 1\n");
    // The table is in name order: B is defined first but printed after A.
    EXPECT_EQ(tavro_asm::format_symbol_table(r), "\nSymbol table\n\nA          001000   B          000002\n");
}

TEST(Macro11Errors, NamedAndReportedWithFileAndLine) {
    const BadSource cases[] = {
        {".MACRO FOO A\n.WORD A", "prog.mac:1: error: unterminated .MACRO FOO (no .ENDM)"},
        {"nop\n.IF EQ 0\n.WORD 1", "prog.mac:2: error: unterminated conditional (no .ENDC)"},
        {".REPT 2\nNOP", "prog.mac:1: error: unterminated .REPT (no .ENDR)"},
        {".MACRO M\n.IF NE 0\n.ENDM\nM", "prog.mac:4: error: unterminated conditional (no .ENDC) (in macro M)"},
        // These five were "not supported" errors; what is still an error of them:
        {".RESTORE", "prog.mac:1: error: .RESTORE without .SAVE"},
        {".FLT2 1.5E39", "prog.mac:1: error: floating-point number '1.5E39' is too large"},
        {"ADDF (R0),%4", "prog.mac:1: error: bad accumulator '%4' for ADDF: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"MOVC R0", "prog.mac:1: error: commercial instruction 'MOVC' takes no operands: its operands are in R0-R5, or "
                    "(the ...I forms) in the words after it, written with .WORD"},
        {".WORD ^FX", "prog.mac:1: error: ^F needs a decimal floating-point number"},
        {".ENDC", "prog.mac:1: error: .ENDC outside a conditional"},
        {".IFF", "prog.mac:1: error: .IFF outside a conditional"},
        {".ENDM", "prog.mac:1: error: .ENDM without .MACRO or repeat block"},
        {".MEXIT", "prog.mac:1: error: .MEXIT outside a macro or repeat block"},
        {".NARG N", "prog.mac:1: error: .NARG outside a macro"},
        {".IF XX 1\n.ENDC", "prog.mac:1: error: unknown condition 'XX'"},
        {".IF EQ N\n.ENDC\nN=0", "prog.mac:1: error: symbol 'N' must be defined before it is used here"},
        {".ENABL FOO", "prog.mac:1: error: unknown .ENABL argument 'FOO'"},
        {".NLIST XYZ", "prog.mac:1: error: unknown .NLIST argument 'XYZ'"},
        {".RADIX 7", "prog.mac:1: error: .RADIX must be 2, 4, 8, 10 or 16 (decimal), not '7'"},
        {".RADIX 10\n.WORD 19\n.RADIX 2\n.WORD 2", "prog.mac:4: error: bad binary number '2' (digit 2)"},
        {"nop\n.ERROR ; bad configuration", "prog.mac:2: error: .ERROR ; bad configuration"},
        // before: the error was at the .MCALL
        {".MCALL .EXIT\nnop\n.EXIT",
         "prog.mac:3: error: macro '.EXIT' is called but not defined: .MCALL names it, and there is no macro library"},
        {".MACRO M A\n.ENDM\nM B=1", "prog.mac:3: error: macro M has no argument 'B'"},
        {"X: .WORD 1\nX = 2", "prog.mac:2: error: symbol 'X' is already defined on line 1"},
        {".MACRO M\nMOVV R0\n.ENDM\nnop\nM", "prog.mac:5: error: unknown mnemonic 'MOVV' (in macro M)"},
        {".MACRO M\nM\n.ENDM\nM",
         "prog.mac:4: error: macro calls, repeat blocks and includes nested more than 100 deep (in macro M)"},
        {".REM /\nnothing ends this", "prog.mac:2: error: .REM block not closed by '/'"},
        {".INCLUDE /no-such-file.mac/", "prog.mac:1: error: include file 'no-such-file.mac' cannot be read"},
        {".WORD R0", "prog.mac:1: error: register in expression 'R0'"},
        {"R1 = %2", "prog.mac:1: error: 'R1' cannot be assigned"},
    };
    // A default argument is not part of a function's type, so the lambda supplies the origin and
    // leaves a callable that takes just the source.
    expect_one_error_each(cases, [](const char* s) { return assemble_mac(s); });
}

TEST(Macro11Errors, RunawayRepeatEnds) {
    // The counts are octal, so this asks for 4096 * 4096 = 16777216 passes of the inner body.
    // Neither loop is too long alone and the nesting is only two deep, so it takes the limit on
    // total lines to stop it.
    tavro_asm::Result r = assemble_mac(".REPT 10000\n.REPT 10000\nX=1\n.ENDR\n.ENDR\n");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(errors_of(r).find("macro expansion runs past 2000000 lines"), std::string::npos) << errors_of(r);
}

TEST(Macro11Dialect, TavroSourcesKeepTheirRules) {
    // Outside .mac files: "..." takes escapes, case is kept, and a symbol
    // is assigned once.
    tavro_asm::Result r = tavro_asm::assemble(".ascii \"a\\n\"\n.word 'a", 01000);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    // The escape becomes one byte, 012, in the high half above 'a' (0141), which makes 005141.
    EXPECT_EQ(r.words(), (Words{005141, 0141}));
    tavro_asm::Options opt;
    // The option turns the dialect on without a .mac file name. Now x may be assigned again, and
    // .word sees the latest value, 2.
    opt.macro11 = true;
    r = tavro_asm::assemble("x = 1\nx = 2\n.word x", opt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), Words{2});
}

// The reader and writer have their own tests; here the assembler feeds them.
TEST(Macro11Tape, AssembledProgramLeavesGapsOut) {
    // .BLKW 2 reserves 001002 to 001005 without storing anything, so the second word lands at
    // 001006 and begins a segment of its own.
    tavro_asm::Result r = assemble_mac(".=1000\n.WORD 1\n.BLKW 2\n.WORD 2\n.END 1000", std::nullopt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[1].address, 01006);
    tavro_lda::Tape t;
    std::string err;
    // The program goes through the tape format and back in memory. Two segments must return, as
    // one would mean that the reserved words had been written out as data.
    ASSERT_TRUE(tavro_lda::read_tape(tavro_lda::write_tape(r.segments, r.start), t, err)) << err;
    ASSERT_EQ(t.segments.size(), 2u);
    EXPECT_EQ(t.segments[0].bytes, (Bytes{1, 0}));
    EXPECT_EQ(t.segments[1].bytes, (Bytes{2, 0}));
    // The start address comes from the operand of .END and has to survive the trip along with the
    // bytes.
    EXPECT_EQ(t.start, 01000);
}

}  // namespace
