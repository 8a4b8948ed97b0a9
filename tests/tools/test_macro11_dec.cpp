// The rules of DEC's MACRO-11 that its own diagnostic sources lean on, one
// table of cases per rule. The words are worked out by hand from the
// manual's rules; the cases marked "before:" are ones this assembler once
// refused or assembled to other words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/as/asm.h"
#include "tools/as/lda.h"
#include "tests/tools/asm_checks.h"

namespace {

using Words = std::vector<uint16_t>;

using asm_checks::BadSource;
using asm_checks::errors_of;
using asm_checks::expect_one_error_each;

tavro_asm::Result assemble_mac(const std::string& src) {
    tavro_asm::Options opt;
    opt.filename = "diag.mac";
    opt.origin = 01000;
    return tavro_asm::assemble(src, opt);
}

struct Case {
    const char* name;
    const char* source;   // assembled at 001000
    Words words;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        tavro_asm::Result r = assemble_mac(c.source);
        ASSERT_TRUE(r.ok()) << c.name << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), c.words) << c.name;
        EXPECT_TRUE(r.warnings.empty()) << c.name << ": " << r.warnings[0].text();
    }
}

// 1. Every instruction's name is a permanent symbol whose value is its
// opcode; the opcode field looks at macros, directives and instructions
// first, an operand at the user's symbols first.
TEST(Macro11Rules, PermanentSymbols) {
    check({
        // before: "undefined symbol 'iot'"
        {"an opcode assigned to symbols, one with a point", "scope = iot\nhlt = halt\n.type = iot\n.word scope, hlt, .type",
         {4, 0, 4}},
        {"opcodes as immediates", "mov #rti,@#4\nmov #trap+376,r1\ncmp r0,#nop",
         {012737, 2, 4, 012701, 0104776, 020027, 0240}},
        {"opcodes in .WORD", ".word halt, nop, mov, br, emt+10, bhis, sob", {0, 0240, 010000, 0400, 0104010, 0103000, 077000}},
        // An operand finds the user's nop (1); the opcode field the instruction.
        {"a user symbol named like an instruction", "nop = 1\n nop\n .word nop", {0240, 1}},
        // BR at 001002 back to 001000: offset -2 words.
        {"a label named like an instruction", "wait: wait\n br wait", {1, 0776}},
        {"mfpt = 7, then MFPT in the opcode field", "mfpt = 7\n mfpt\n .word mfpt+1", {7, 010}},
        // A macro and a user symbol of one name: a call in the opcode
        // field, the symbol's value as an operand.
        {"macro and symbol of one name", ".macro scope\n iot\n .endm\nscope = 3\n scope\n .word scope", {4, 3}},
    });
}

// 2. A statement that is only an expression or a list is an implicit .WORD.
TEST(Macro11Rules, ImplicitWords) {
    check({
        // before: "undefined symbol 'sec'"
        {"an operator first", "+sec!sev", {0263}},
        {"after a label", "sopx: -1\n.word sopx", {0177777, 01000}},
        {"a symbol and an operator", "tbl1: .word 0\n tbl1-10", {0, 0770}},
        {"a label and a number", "$tks: 177560", {0177560}},
        // before: refused at "scope = iot"
        {"a symbol alone that holds an opcode", "scope = iot\n scope\nhlt = halt\n hlt", {4, 0}},
        // 72$ is at 001004, after the two words.
        {"a list of two", "type = 104400\n type , 72$\n72$: halt", {0104400, 01004, 0}},
        {"a symbol with a point", ".type = emt+1\n .type , 2", {0104001, 2}},
        {"the location counter", " .+4", {01004}},
    });
}

// 3. A register plus a constant is a register expression: it names the
// register, in every mode that takes one.
TEST(Macro11Rules, RegisterExpressions) {
    check({
        // before: "bad addressing mode 'r0+1'"
        {"R0+1 is R1", "mov r0+1,r2", {010102}},
        {"R0!1 in (Rn)", "mov r0!1,(r2)", {010112}},
        {"%3+1 in @Rn", "mov %3+1,@r0", {010410}},
        {"a register symbol plus 2", "R0 = %0\n mov R0+2,-(sp)", {010246}},
        {"-(Rn), (Rn)+, @Rn, X(Rn)", "clr -(r0+1)\nclr (%2+1)+\nclr @r1+1\nclr 4(r0+5)", {005041, 005023, 005012, 005065, 4}},
        {"a symbol assigned a register expression", "acc = r0+3\n inc acc", {005203}},
        {"register fields", "rts %7\nxor r1+1,r3\nsob r0+1,.", {0207, 074203, 077101}},
    });
}

// 4. Only the first six characters of a name count.
TEST(Macro11Rules, SixSignificantCharacters) {
    check({
        // before: two symbols, and the word was 000001
        {"$msgtype is $msgty", "$msgtype = 1\n$msgty = 2\n.word $msgtype", {2}},
        // before: "undefined symbol 'loop10a'"
        {"loop10a is loop10", "loop10: nop\n br loop10a", {0240, 0776}},
        {"a macro's name too", ".macro typemsg\n .word 1\n .endm\n typemsgs\n typems", {1, 1}},
        // ADDRESS and ADDRES1 are the formal ADDRES, COUNTER COUNTE9 and
        // COUNTERX the formal COUNTE.
        {"and its formal arguments", ".macro put address, counter\n .word addres1, counte9\n .endm\n put 5, 6\n"
         " put counterx=7",
         {5, 6, 0, 7}},
        {"a long directive name", ".enable ama\na: clr a", {005037, 01000}},
    });
    tavro_asm::Result r = assemble_mac("abcdefgh = 5\nabcdefxy = 6\n");
    EXPECT_EQ(tavro_asm::format_symbol_table(r), "\nSymbol table\n\nABCDEF     000006\n");
}

// 5. Binary operators have no precedence: strictly left to right.
TEST(Macro11Rules, LeftToRight) {
    // With precedence $etend-$mail/2 would be 20-2 = 16, not (20-4)/2 = 6;
    // 2+3*4 would be 14. (16 octal), not 20. (24 octal).
    check({{"no precedence", "$etend = 20\n$mail = 4\n.word $etend-$mail/2, 2+3*4, <2+3>*4, 2+<3*4>, 10-4-2, -1&7",
            {06, 024, 024, 016, 2, 7}}});
}

// 6 and 7. .EOT is accepted and ignored; .RADIX takes a decimal argument.
TEST(Macro11Rules, EotAndRadix) {
    check({
        {".EOT", ".word 1\n.eot\n.word 2", {1, 2}},
        {"radix 10, 8, 2 and 16; a point is decimal",
         ".radix 10\n.word 10, 10.\n.radix 8\n.word 10\n.radix 2\n.word 1111111111111111, 1000000000000001, 12.\n"
         ".radix 16\n.word 0FF\n.radix 10.\n.word 16",
         {012, 012, 010, 0177777, 0100001, 014, 0377, 020}},
    });
}

// 8. AMA makes the relative mode (67) absolute (37); LSB blocks.
TEST(Macro11Rules, AmaAndLsb) {
    check({
        // CLR @#A, JMP @#A; @A (77), an index and the immediate stay.
        // MOV @A,R0 at 001010: 001000 - 001014; CLR A at 001022 relative
        // again: 001000 - 001026.
        {"AMA", ".enabl ama\na: clr a\n jmp a\n mov @a,r0\n mov 2(r0),a\n .dsabl ama\n clr a",
         {005037, 01000, 0137, 01000, 017700, 0177764, 016037, 2, 01000, 005067, 0177752}},
        // Inside LSB the label B does not end 1$'s block; after it, C does.
        {"LSB", " .enabl lsb\na: br 1$\nb: nop\n1$: nop\n .dsabl lsb\nc: br 1$\n1$: halt", {0401, 0240, 0240, 0400, 0}},
    });
}

// 9. Macros written as the diagnostics write them.
TEST(Macro11Rules, MacroForms) {
    check({
        {"a comma after the name, .IF NB with a comma, a missing argument",
         ".macro err, n, adr\n .if nb, <adr>\n mov #adr,r5\n .endc\n emt n\n .endm\n err 1\n err 2, 1234",
         {0104001, 012705, 01234, 0104002}},
        {"blank arguments", ".macro m a,b,c\n .word a+0, b+0, c+0\n .endm\n m 1,,3\n m ,2", {1, 0, 3, 0, 2, 0}},
        {". = inside a body", ".macro org a\n . = a\n .endm\n org 1010\n .word 5", {0, 0, 0, 0, 5}},
        // BR at 001000 to 6$ at 001002, defined by the expansion.
        {"a local label passed in and defined inside", ".macro lbl l\nl: .word 7\n .endm\nx: br 6$\n lbl 6$", {0400, 7}},
        {".NTYPE of a quoted argument, then .IF EQ sym-7",
         ".macro ispc a\n .ntype $$t, <a>\n .if eq $$t-7\n .word 1\n .iff\n .word 0\n .endc\n .endm\n ispc pc\n ispc r0\n"
         " ispc (r1)+",
         {1, 0, 0}},
    });
}

// 10. Operand forms.
TEST(Macro11Rules, OperandForms) {
    check({
        {"@Rn is (Rn)", "mov @r1,r0", {011100}},
        {"@-2(R0)", "mov @-2(r0),r1", {017001, 0177776}},
        {".+10", "br .+10", {0403}},
        {"a blank character constant before a comma", "movb #' ,(sp)\n.word ' ", {0112716, 040, 040}},
        {"a backslash character constant", "cmpb r0,#'\\", {0120027, 0134}},
        {"^C", ".word ^c177, ^c<177>, ^c<1+1>", {0177600, 0177600, 0177775}},
        // 015 012 'O 'K 0, then '^ 'C 015 012 0 from 001006 on.
        {".ASCIZ with <n> around the text", ".asciz <15><12>/OK/\n.even\n.asciz /^C/<15><12>",
         {005015, 045517, 0, 041536, 005015, 0}},
    });
}

// 11. Encodings DEC's assembler flags but writes.
TEST(Macro11Rules, FlaggedEncodingsAreWritten) {
    check({{"TRAP and EMT without an operand", "trap\nemt", {0104400, 0104000}}});
    struct Flagged {
        const char* source;
        Words words;
    } cases[] = {
        {"jmp r0", {0100}},
        {"jsr r0,r0", {04000}},
        {"jsr pc,r3", {04703}},
    };
    for (const auto& c : cases) {
        tavro_asm::Result r = assemble_mac(c.source);
        ASSERT_TRUE(r.ok()) << c.source << "\n" << errors_of(r);
        EXPECT_EQ(r.words(), c.words) << c.source;
        ASSERT_EQ(r.warnings.size(), 1u) << c.source;
        EXPECT_NE(r.warnings[0].text().find("diag.mac:1: warning: bad addressing mode"), std::string::npos)
            << r.warnings[0].text();
        ASSERT_EQ(r.listing.size(), 1u);
        EXPECT_NE(tavro_asm::format_listing(r).find("; ** warning: bad addressing mode"), std::string::npos)
            << tavro_asm::format_listing(r);
    }
}

// 12. Lexical details.
TEST(Macro11Rules, Lexical) {
    check({
        {"blanks before a label's colon", "r2save :  .word 5\n .word r2save", {5, 01000}},
        {"comments with bytes above 127",
         "nop ; \xd0\xba\xd0\xbe\xd0\xbc\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82\n; \xeb\xcf\xcd\xcd\xc5\xce\xd4 (KOI8)\n"
         ".macro w a ; \xd1\x8f\n .word a ; \xff\xfe\n .endm\n w 3 ; \xd0\xb4\xd0\xb0",
         {0240, 3}},
        {"conditionals in column 1", ".if eq 0\n.word 1\n.iff\n.word 2\n.endc\n.macro m\n.if ne 1\n.word 3\n.endc\n.endm\nm",
         {1, 3}},
        {"tabs and form feeds", "\tmov\tr0,\tr1\f\n\f\n\t.word\t1,\f2\f\nx:\f.word\fx", {010001, 1, 2, 01006}},
    });
}

// Bad input stays bad: one error, named with its file and line.
TEST(Macro11Rules, StillErrors) {
    const BadSource cases[] = {
        {".word nosuch", "diag.mac:1: error: undefined symbol 'nosuch'"},
        {"nop\n.word r0+1", "diag.mac:2: error: register in expression 'r0+1'"},
        {"mov #r1,r0", "diag.mac:1: error: register in expression 'r1'"},
        {"mov r0+10,r1", "diag.mac:1: error: register expression 'r0+10' is 000010, not a register 0 to 7"},
        {"xor #1,r0", "diag.mac:1: error: bad addressing mode '#1': register expected"},
        {".radix 2\n.word 102", "diag.mac:2: error: bad binary number '102' (digit 2)"},
        {".word 8", "diag.mac:1: error: bad octal number '8' (digit 8)"},
        {"tstend1: nop\ntstend2: nop", "diag.mac:2: error: symbol 'tstend2' is already defined on line 1"},
        {"mov acc,r0\nacc = %1", "diag.mac:1: error: register symbol 'acc' is used before its definition"},
        {"nop\n.macro m\n.word 1\n", "diag.mac:2: error: unterminated .MACRO M (no .ENDM)"},
        {".type , 1", "diag.mac:1: error: unknown directive '.type'"},
    };
    expect_one_error_each(cases, assemble_mac);
}

// The leniencies of the later issue: every case marked "before:" was
// refused or assembled to other words by the assembler before them.

// 13. A byte instruction's immediate is the whole word; the processor uses
// its low byte. MOVB 11SSDD, BISB 15SSDD, CMPB 12SSDD, TSTB 1057DD;
// immediate 27, absolute 37, -(R0) 40.
TEST(Macro11Leniencies, ByteInstructionsTakeAWordImmediate) {
    check({
        // before: "immediate value 000525 does not fit in a byte"
        {"movb #525,@#1", "movb #525,@#1", {0112737, 0525, 1}},
        {"movb #125125,-(r0)", "movb #125125,-(r0)", {0112740, 0125125}},
        {"bisb #177400,r1", "bisb #177400,r1", {0152701, 0177400}},
        {"cmpb (r0),#1000", "cmpb (r0),#1000", {0121027, 01000}},
        {"tstb #400", "tstb #400", {0105727, 0400}},
        {"a byte value as before", "movb #-1,r0", {0112700, 0177777}},
    });
}

// 14. The location counter may move back: later bytes win, as the loader
// leaves memory reading the tape's blocks in order.
TEST(Macro11Leniencies, TheLocationCounterMovesBack) {
    check({
        // before: "address 001002 is assembled twice"
        {"a word over another", ".word 1,2,3\n. = 1002\n.word 7", {1, 7, 3}},
        {"a byte over a word", ".word 177777\n. = 1001\n.byte 0", {0377}},
        {"code over data", ".word 5,5\n. = 1000\n nop\n halt", {0240, 0}},
    });
    // Vectors filled twice, then code: the tape holds the blocks in source
    // order, and loading them in that order gives the later words.
    tavro_asm::Options opt;
    opt.filename = "diag.mac";
    tavro_asm::Result r = tavro_asm::assemble(". = 4\n.word 1,1\n. = 1000\n nop\n. = 4\n.word 1000,340\n", opt);
    ASSERT_TRUE(r.ok()) << errors_of(r);
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[0].address, 4);
    EXPECT_EQ(r.segments[0].bytes, (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(r.segments[1].address, 01000);
    EXPECT_EQ(r.segments[2].address, 4);
    EXPECT_EQ(r.segments[2].bytes, (std::vector<uint8_t>{0, 2, 0340, 0}));
    std::vector<uint8_t> tape = tavro_lda::write_tape(r.segments, r.start);
    tavro_lda::Tape back;
    std::string err;
    ASSERT_TRUE(tavro_lda::read_tape(tape, back, err)) << err;
    std::vector<uint8_t> mem(02000, 0);
    for (const auto& s : back.segments)
        for (size_t k = 0; k < s.bytes.size(); k++) mem[s.address + k] = s.bytes[k];
    EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 4, mem.begin() + 010), (std::vector<uint8_t>{0, 2, 0340, 0}));
    EXPECT_EQ(mem[01000], 0240);
    // A relocatable section's bytes would lie elsewhere once linked: meeting
    // another section's is still an error.
    r = assemble_mac(".word 1\n.psect code\n. = 1000\n.word 2");
    ASSERT_EQ(r.errors.size(), 1u) << errors_of(r);
    EXPECT_EQ(r.errors[0].text(), "diag.mac:4: error: address 001000 is assembled twice (by section 'CODE', and before by '')");
}

// 15. An absolute expression 0-7 where only a register may stand names it.
// MOVB (SP)+,here at 001000: 112667 and the offset 001000 - 001004.
TEST(Macro11Leniencies, AnAbsoluteExpressionNamesARegister) {
    check({
        // before: "bad addressing mode '(6)+'"
        {"(6)+", "here: movb (6)+,here", {0112667, 0177774}},
        {"-(6)", "mov -(6),r0", {014600}},
        {"@(3)+", "clr @(3)+", {005033}},
        {"(5)", "inc (5)", {005215}},
        {"@-(2)", "tst @-(2)", {005752}},
        {"index 2(4)", "mov 2(4),r1", {016401, 2}},
        {"a symbol", "s = 6\n tst (s)+\n tst (s-5)", {005726, 005711}},
        {"R fields", "rts 7\n jsr 5,@(4)+\n xor 2,r3\n x: sob 1,x", {0207, 04534, 074203, 077101}},
        {"an accumulator", "ldf (r1),1", {0172511}},
    });
}

// 16. The whole permanent symbol table. FP11: LDF 1724AC, STF 1740AC,
// ADDF 1720AC, MULF 1710AC, CMPF 1734AC, LDCIF 1770AC, LDEXP 1764AC with
// the accumulator in bits 7-6; a number alone after # in a floating
// instruction is a one-word float (1.5 = 0.11 binary x 2^1: 040300,
// -1.0: 140200, 0: 0); an integer source (LDCIF, LDEXP) takes the word.
TEST(Macro11Leniencies, TheWholePermanentSymbolTable) {
    check({
        // before: "floating-point instruction 'LDF' is not supported" (each FP11 and CIS case)
        {"ldf #1.5,ac1", "ac1 = %1\n ldf #1.5,ac1", {0172527, 040300}},
        {"stf ac0,@#2000", "stf %0,@#2000", {0174037, 02000}},
        {"ldd (r1)+,ac2", "ldd (r1)+,%2", {0172621}},
        {"addf ac4,ac3: mode 0 names AC4", "addf %4,%3", {0172304}},
        {"mulf #-1,ac0", "mulf #-1,%0", {0171027, 0140200}},
        {"cmpf #0,ac1", "cmpf #0,%1", {0173527, 0}},
        {"an expression after # is the word", "ldf #^o40300,%0", {0172427, 040300}},
        {"ldcif: an integer source", "ldcif #1,%0", {0177027, 1}},
        {"ldexp", "ldexp #5,%2", {0176627, 5}},
        {"setd setf ldfps stfps", "setd\n setf\n ldfps #200\n stfps r0", {0170011, 0170001, 0170127, 0200, 0170200}},
        {"CIS", "movc\n cmpci\n l3d5\n ashp\n movci\n .word 10,20,40", {076030, 076144, 076065, 076076, 076130, 010, 020, 040}},
        {"memory management and the rest", "mfpt\n spl 3\n mtpi -(sp)\n mfpd @#177776\n tstset (r1)\n wrtlck @r2\n med\n xfc 5",
         {07, 0233, 06646, 0106537, 0177776, 07211, 07312, 076600, 076705}},
        // CALL dst is JSR PC,dst (0047DD), RETURN is RTS PC; before: "unknown mnemonic 'call'"
        {"CALL and RETURN", "call sub\nsub: return\n call @(r5)+\n .word call, return", {04767, 0, 0207, 04735, 04700, 0207}},
        // before: "undefined symbol 'ldf'"
        {"names as values", ".word ldf, movc, setd, ldcfd", {0172400, 076030, 0170011, 0177400}},
        {".FLT2, .FLT4, ^F", ".flt2 1.5, -1\n .flt4 0.1\n .word ^F10", {040300, 0, 0140200, 0, 037314, 0146314, 0146314, 0146315, 041040}},
    });
    const BadSource bad[] = {
        {"ldf (r1),%4", "diag.mac:1: error: bad accumulator '%4' for LDF: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"stf 5,(r0)", "diag.mac:1: error: bad accumulator '5' for STF: AC0 to AC3 (%0 to %3 or a register symbol)"},
        {"ldf %6,%0", "diag.mac:1: error: bad accumulator '%6' for LDF: AC0 to AC5"},
        {"ldf #1E39,%0", "diag.mac:1: error: floating-point number '1E39' is too large"},
        {".flt2 1.5x", "diag.mac:1: error: bad floating-point number '1.5x' for .FLT2"},
    };
    expect_one_error_each(bad, assemble_mac);
}

// 17. Text keeps its case; .DSABL LC folds it to upper case until .ENABL LC.
TEST(Macro11Leniencies, TextKeepsItsCase) {
    check({
        // before: 015 110 040 120 111 124 000, and 'a 101
        {"the diagnostic's text", ".ascii <15>\\H piT\\<0>", {044015, 070040, 052151, 0}},
        {"a character constant", ".word 'a, \"bc", {0141, 061542}},
        {".DSABL LC, .ENABL LC", ".dsabl lc\n.ascii /ab/\n.word 'z\n.enabl lc\n.ascii /ab/", {041101, 0132, 061141}},
    });
}

// 18. Sections, .MCALL and the other directives of RT-11's and RSX's sources.
TEST(Macro11Leniencies, TheOtherDirectives) {
    check({
        // An ABS section starts at 0, as .ASECT does (before: where the location counter stood).
        {"an ABS section assembles in place", ".psect vec,abs\n. = . + 1000\n.word 1\n.asect\n. = 1002\n.word 2", {1, 2}},
        {".SAVE and .RESTORE", ".word 1\n.save\n.asect\n. = 2000\n.restore\n.word 2", {1, 2}},
        {".MCALL of a macro defined later, before its call", ".mcall m\n.macro m\n.word 5\n.endm\nm", {5}},
        {".LIBRARY: read nothing, say nothing", ".library /sy:sysmac.sml/\n.word 1", {1}},
        {".IRP, .IRPC, .NARG, .NCHR, .MEXIT",
         ".irp x,<1,2>\n.word x\n.endr\n.irpc c,<34>\n.word c\n.endr\n"
         ".macro m a,b\n.narg n\n.nchr k,<a>\n.word n,k\n.mexit\n.word 7\n.endm\nm abc,d",
         {1, 2, 3, 4, 2, 3}},
        {".ENABL and .DSABL arguments", ".enabl gbl,reg,crf,dbg,abs,mcl\n.dsabl gbl,reg\n.word 1", {1}},
        {".ENABL FPT truncates", ".enabl fpt\n.word ^F0.1\n.dsabl fpt\n.word ^F0.1", {037314, 037315}},
        {".ENABL CDR: columns 73 on are a card's number",
         ".enabl cdr\n.word 1                                                                  00010\n", {1}},
        {".DSABL PNC: nothing stored", ".word 1\n.dsabl pnc\n.word 2\n.enabl pnc\n.word 3", {1, 0, 3}},
        {".PACKED: two digits a byte, the sign last", ".packed -123,n\n.packed 1234\n.even\n.word n",
         {036422, 021401, 0114, 3}},
        {".LIMIT, .PRINT, .IDENT, .SBTTL, .PAGE, .LIST, .NLIST",
         ".limit\n.print ; here\n.ident /V05/\n.sbttl x\n.page\n.list me,meb\n.nlist bex\n.nlist\n.list", {01000, 01004}},
    });
    // A relocatable section: assembled where the location counter stands,
    // with a warning that the output is absolute.
    tavro_asm::Result r = assemble_mac(".word 1\n.psect code\n.word 2\n.csect data\n.word 3");
    ASSERT_TRUE(r.ok()) << errors_of(r);
    EXPECT_EQ(r.words(), (Words{1, 2, 3}));
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].text(),
              "diag.mac:2: warning: section 'CODE' is relocatable: assembled at 001002, the output is absolute (there is no linker)");
    EXPECT_EQ(r.warnings[1].text(),
              "diag.mac:4: warning: section 'DATA' is relocatable: assembled at 001004, the output is absolute (there is no linker)");
    const BadSource bad[] = {
        // before: the error was on the .MCALL line, 1
        {".mcall m\nnop\nm", "diag.mac:3: error: macro 'M' is called but not defined: .MCALL names it, and there is no macro library"},
        {"nop\n.irp x,<1,2>\n.word x\n", "diag.mac:2: error: unterminated .IRP (no .ENDR)"},
        {".packed 12a", "diag.mac:1: error: bad .PACKED number '12a': up to 31 decimal digits, with a sign or none"},
    };
    expect_one_error_each(bad, assemble_mac);
}

}  // namespace
