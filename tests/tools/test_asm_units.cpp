// The assembler's tokenizer, expression evaluator and directive table on
// their own, against values worked out by hand (numbers octal unless
// written with a point).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/as/assembler.h"
#include "tools/as/eval.h"
#include "tools/as/lexer.h"

namespace {

using namespace tavro_asm;

// ---- the tokenizer ---------------------------------------------------------

TEST(AsmLexer, NameKeyIsLowerCaseAndSixCharactersInDecSources) {
    struct Case {
        const char* name;
        bool macro11;
        const char* key;
    } cases[] = {
        {"Mov", false, "mov"},          {"ABCDEFGH", true, "abcdef"}, {"ABCDEFGH", false, "abcdefgh"},
        {"ABCDEF", true, "abcdef"},     {".ENABLE", true, ".enabl"},  {"$A.B_9x", true, "$a.b_9"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_key(c.name, c.macro11), c.key) << c.name << " " << c.macro11;
}

TEST(AsmLexer, TokensKeepTheirSpelling) {
    struct Case {
        const char* text;
        bool hex;
        std::vector<std::pair<Token::Kind, std::string>> tokens;   // up to END
    } cases[] = {
        {"Abc.1 17 1$ 'x \"xY", false,
         {{Token::NAME, "Abc.1"}, {Token::NUMBER, "17"}, {Token::LOCAL, "1$"}, {Token::CHAR, "x"}, {Token::CHAR, "xY"}}},
        {"<1+2>*3", false,
         {{Token::OP, "<"}, {Token::NUMBER, "1"}, {Token::OP, "+"}, {Token::NUMBER, "2"}, {Token::OP, ">"},
          {Token::OP, "*"}, {Token::NUMBER, "3"}}},
        // A blank is a character constant's character; a quote at the end is none.
        {"' ,'", false, {{Token::CHAR, " "}, {Token::OP, ","}, {Token::OP, "'"}}},
        {"\"a", false, {{Token::OP, "\""}, {Token::NAME, "a"}}},
        // In radix 16 a digit starts a number that takes letters; a letter starts a name.
        {"1Af A1", true, {{Token::NUMBER, "1Af"}, {Token::NAME, "A1"}}},
        {"1Af", false, {{Token::NUMBER, "1"}, {Token::NAME, "Af"}}},
        {"12$ ; x", false, {{Token::LOCAL, "12$"}, {Token::OP, ";"}, {Token::NAME, "x"}}},
    };
    for (const Case& c : cases) {
        Scanner sc(c.text);
        std::vector<std::pair<Token::Kind, std::string>> got;
        for (Token t = sc.next(c.hex); t.kind != Token::END; t = sc.next(c.hex)) got.push_back({t.kind, std::string(t.text)});
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    // Delimited text: any character opens it and its next appearance closes it.
    struct Text {
        const char* text;
        bool ok;
        const char* inside;
        size_t after;
    } texts[] = {
        {"/Ab c/ rest", true, "Ab c", 6}, {"  xABx", true, "AB", 6}, {"//", true, "", 2}, {"/abc", false, "", 0},
    };
    for (const Text& c : texts) {
        Scanner sc(c.text);
        std::string_view inside;
        EXPECT_EQ(sc.delimited(inside), c.ok) << c.text;
        EXPECT_EQ(inside, c.inside) << c.text;
        if (c.ok) {
            EXPECT_EQ(sc.pos(), c.after) << c.text;
        }
    }
    Scanner sc("10. 7");
    Token t = sc.next();
    EXPECT_EQ(t.kind, Token::NUMBER);
    EXPECT_EQ(t.text, "10");
    EXPECT_TRUE(t.decimal);
    EXPECT_FALSE(sc.next().decimal);
}

TEST(AsmLexer, StatementLabelsFieldsAndRest) {
    struct Case {
        const char* line;
        std::vector<std::string> labels;   // n$ ones marked with a leading +
        Statement::Kind kind;
        const char* name;
        const char* rest;                  // the text from the statement's rest on
    } cases[] = {
        {"A: B:: MOV R0,R1 ; c", {"A", "B"}, Statement::OPCODE, "MOV", "R0,R1 ; c"},
        {"1$: 10$:inc r0", {"+1$", "+10$"}, Statement::OPCODE, "inc", "r0"},
        {"lab :x", {"lab"}, Statement::OPCODE, "x", ""},
        {"x = 5", {}, Statement::ASSIGNMENT, "x", " 5"},
        {"L: x==5", {"L"}, Statement::ASSIGNMENT, "x", "5"},
        {". = 1000", {}, Statement::ASSIGNMENT, ".", " 1000"},
        {"  ; only a comment", {}, Statement::EMPTY, "", ""},
        {"done:", {"done"}, Statement::EMPTY, "", ""},
        {"", {}, Statement::EMPTY, "", ""},
        // A number is no label unless n$ with a colon: the text is data.
        {"1$ 2", {}, Statement::OTHER, "", "1$ 2"},
        {"L: 12,3", {"L"}, Statement::OTHER, "", "12,3"},
        {"\t<1>+2", {}, Statement::OTHER, "", "<1>+2"},
        {"\t.WORD\t1", {}, Statement::OPCODE, ".WORD", "1"},
    };
    for (const Case& c : cases) {
        Statement s = scan_statement(c.line);
        std::vector<std::string> labels;
        for (const Statement::Label& l : s.labels) labels.push_back((l.local ? "+" : "") + std::string(l.name));
        EXPECT_EQ(labels, c.labels) << c.line;
        EXPECT_EQ(s.kind, c.kind) << c.line;
        EXPECT_EQ(s.name, c.name) << c.line;
        if (s.kind != Statement::EMPTY) {
            EXPECT_EQ(std::string(c.line).substr(s.rest), c.rest) << c.line;
        }
    }
}

// ---- the evaluator -----------------------------------------------------------

// Symbols from a table; every name not in it is unknown.
class TableEnv : public ExprEnv {
public:
    std::map<std::string, Value> syms;
    std::vector<std::string> errors;
    Value symbol(std::string_view name) override {
        auto it = syms.find(std::string(name));
        return it == syms.end() ? Value{0, false} : it->second;
    }
    uint8_t text_char(char c) const override { return uint8_t(c); }
    void error(const std::string& msg) override { errors.push_back(msg); }
};

TEST(AsmEval, Values) {
    struct Case {
        const char* text;
        int radix;
        uint16_t v;
        bool known = true, reg = false;
    } cases[] = {
        {"1+2*3", 8, 011},           // strictly left to right: (1+2)*3
        {"1+<2*3>", 8, 7},
        {"<<1+2>*<3+1>>-1", 8, 013},
        {"10.", 8, 012},
        {"10", 10, 012},
        {"19", 10, 023},
        {"1A", 16, 032},
        {"-1", 8, 0177777},
        {"- - 5", 8, 5},
        {"177777+2", 8, 1},          // 16 bits, wrapping
        {"^C0", 8, 0177777},
        {"^C<1>+1", 8, 0177777},     // unary binds to the next term only
        {"^B101", 8, 5},
        {"^B101+11", 8, 016},        // ^B ends with its term: 5 + 9.
        {"^D10*^O10", 16, 0120},
        {"^X1F", 8, 037},
        {"^RABC", 8, 03223},         // (1*50+2)*50+3
        {"^RA", 8, 03100},
        {"'A", 8, 0101},
        {"\"AB", 8, 041101},         // first character in the low byte
        {"7/2", 8, 3},
        {"-7/2", 8, 0177775},        // signed division: -3
        {"5&3", 8, 1},
        {"5!3", 8, 7},
        {"A+B", 8, 013},
        {"A - 1 ", 8, 7},
        {"X+1", 8, 1, false},        // an unknown symbol counts as 0
        {"Mixed+1", 8, 6},           // names reach the table as written (its keys are the caller's)
        {"MIXED", 8, 0, false},
        {"%3", 8, 3, true, true},
        {"%3+1", 8, 4, true, true},
        {"R+1", 8, 2, true, true},   // a register symbol in an expression
        {"1/X", 8, 1, false},        // an unknown divisor (pass 1): no division
    };
    for (const Case& c : cases) {
        TableEnv env;
        env.syms = {{"A", {010}}, {"B", {3}}, {"R", {1, true, true}}, {"Mixed", {5}}};
        Evaluator ev(env);
        Value v;
        ASSERT_TRUE(ev.prefix(c.text, c.radix, v)) << c.text;
        EXPECT_TRUE(ev.at_end()) << c.text;
        EXPECT_TRUE(env.errors.empty()) << c.text << ": " << env.errors.front();
        EXPECT_EQ(v.v, c.v) << c.text;
        EXPECT_EQ(v.known, c.known) << c.text;
        EXPECT_EQ(v.reg, c.reg) << c.text;
    }
}

TEST(AsmEval, StopsAfterTheLongestExpression) {
    struct Case {
        const char* text;
        uint16_t v;
        size_t end;
    } cases[] = {
        {"1+2(R0)", 3, 3},
        {"4 (SP)", 4, 2},   // the blanks after it skipped
        {"<1>,2", 1, 3},
    };
    for (const Case& c : cases) {
        TableEnv env;
        Evaluator ev(env);
        Value v;
        ASSERT_TRUE(ev.prefix(c.text, 8, v)) << c.text;
        EXPECT_EQ(v.v, c.v) << c.text;
        EXPECT_EQ(ev.end(), c.end) << c.text;
    }
}

TEST(AsmEval, Refused) {
    struct Case {
        const char* text;
        int radix;
        const char* error;   // empty: no message of its own ("bad expression" is the caller's)
    } cases[] = {
        {"1/0", 8, "division by zero"},
        {"9", 8, "bad octal number '9' (digit 9)"},
        {"12", 2, "bad binary number '12' (digit 2)"},
        {"^B12", 8, "bad binary number '12' (digit 2)"},
        {"200000", 8, "number '200000' does not fit in 16 bits"},
        {"65536.", 8, "number '65536.' does not fit in 16 bits"},
        {"%10", 8, "register number 000010 is not 0 to 7"},
        {"^Q1", 8, "unknown operator '^Q'"},
        {"^Fx", 8, "^F needs a decimal floating-point number"},   // before: ^F was refused
        {"^F1E40", 8, "floating-point number '1E40' is too large"},
        {"<1+2", 8, ""},
        {"1+", 8, ""},
        {"", 8, ""},
        {"'", 8, ""},
        {"^", 8, ""},
        {"(R0)", 8, ""},
    };
    for (const Case& c : cases) {
        TableEnv env;
        Evaluator ev(env);
        Value v;
        EXPECT_FALSE(ev.prefix(c.text, c.radix, v)) << c.text;
        EXPECT_EQ(env.errors, std::string(c.error).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.text;
    }
}

TEST(AsmEval, NestingIsBounded) {
    TableEnv env;
    Evaluator ev(env);
    Value v;
    std::string deep(max_expr_nesting, '<');
    EXPECT_TRUE(ev.prefix(deep + "1" + std::string(max_expr_nesting, '>'), 8, v));
    EXPECT_EQ(v.v, 1);
    EXPECT_FALSE(ev.prefix(deep + "<1" + std::string(max_expr_nesting + 1, '>'), 8, v));
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0], "expression nested more than 1000 levels deep");
    EXPECT_TRUE(ev.prefix(std::string(max_expr_nesting, '-') + "1", 8, v));
    EXPECT_FALSE(ev.prefix(std::string(max_expr_nesting + 1, '-') + "1", 8, v));
    EXPECT_EQ(env.errors.size(), 2u);
}

// ---- the directive table ---------------------------------------------------------

// DEC's floating-point format, worked out by hand: the sign in bit 15, the
// exponent excess 128 in bits 14-7, then the fraction after its hidden
// leading 1; value = 0.1fff (binary) x 2^(exponent - 128).
TEST(AsmFloat, DecimalNumbersInDecsFormat) {
    struct Case {
        const char* text;
        int words;
        bool truncate;
        std::vector<uint16_t> out;
    } cases[] = {
        {"1", 1, false, {040200}},            // 0.1 x 2^1: exponent 129 = 0201, 0201 << 7
        {"1.5", 1, false, {040300}},          // 0.11 x 2^1: the fraction bit 6
        {"-1.0", 1, false, {0140200}},        // the sign
        {".5", 1, false, {040000}},           // 0.1 x 2^0: exponent 128
        {"3", 1, false, {040500}},            // 0.11 x 2^2: exponent 130 = 040400, and 0100
        {"10", 1, false, {041040}},           // 0.101 x 2^4: exponent 132 = 041000, and 040
        {"1E1", 1, false, {041040}},
        {"0", 2, false, {0, 0}},
        {"65536.", 2, false, {044200, 0}},    // 0.1 x 2^17: exponent 145 = 0221
        // 0.1 = 0.8 x 2^-3: exponent 125 = 037200; 0.8 is 0.1100 1100 ...
        {"0.1", 1, false, {037315}},          // 1100 1100, next bit 1: rounded up to 1100 1101
        {"0.1", 1, true, {037314}},           // truncated
        {"0.1", 2, false, {037314, 0146315}}, // 24 bits ...1100, next 1: ...1101
        {"-0.1", 2, false, {0137314, 0146315}},
        {"0.1", 4, false, {037314, 0146314, 0146314, 0146315}},
        // 1 + 3/512 = 0.1000 0000 11 x 2^1: the ninth bit rounds up
        {"1.005859375", 1, false, {040201}},
        {"1.005859375", 1, true, {040200}},
        // 1.99999 = 0.1111 1111 1... x 2^1: rounding carries into the exponent: 2.0
        {"1.99999", 1, false, {040400}},
        {"1.7E38", 1, true, {077777}},        // 0.999 x 2^127: the largest, truncated
        {"1E-45", 2, false, {0, 0}},          // below 2^-128: zero
    };
    for (const Case& c : cases) {
        uint16_t w[4] = {};
        std::string err;
        std::string text = c.text;
        ASSERT_EQ(tavro_asm::float_literal(text, 0, c.words, c.truncate, w, err), text.size()) << c.text;
        EXPECT_EQ(err, "") << c.text;
        EXPECT_EQ(std::vector<uint16_t>(w, w + c.words), c.out) << c.text << " in " << c.words << " words";
    }
    const struct {
        const char* text;
        int words;
        const char* error;
    } bad[] = {
        // 1.7E38 rounded to 8 bits is 2^127: past the largest exponent
        {"1.7E38", 1, "floating-point number '1.7E38' is too large"},
        {"1E39", 2, "floating-point number '1E39' is too large"},
    };
    for (const auto& c : bad) {
        uint16_t w[4] = {};
        std::string err;
        tavro_asm::float_literal(c.text, 0, c.words, false, w, err);
        EXPECT_EQ(err, c.error) << c.text;
    }
    uint16_t w[4];
    std::string err;
    EXPECT_EQ(tavro_asm::float_literal("x1", 0, 1, false, w, err), 0u);   // no number there
    EXPECT_EQ(tavro_asm::float_literal("2.5,3", 0, 1, false, w, err), 3u);   // stops after it
    EXPECT_EQ(w[0], 040440);   // 0.101 x 2^2
}

TEST(AsmDirectives, EveryRowIsFoundByItsOwnName) {
    std::map<std::string, int> seen;
    for (const Directive& d : Assembler::directive_rows()) {
        std::string n = d.name;
        EXPECT_EQ(n, name_key(n, false)) << n << " is not lower case";
        EXPECT_EQ(n[0], '.') << n;
        EXPECT_EQ(seen[n]++, 0) << n << " has two rows";
        for (bool macro11 : {false, true}) EXPECT_EQ(Assembler::find_directive(n, macro11), &d) << n << " " << macro11;
        EXPECT_NE(d.run, nullptr) << n;
    }
}

TEST(AsmDirectives, SixCharactersInDecSources) {
    struct Case {
        const char* written;
        bool macro11;
        const char* row;   // null: no directive
    } cases[] = {
        {".ENABLE", true, ".enabl"},  {".enable", false, nullptr}, {".Word", false, ".word"},
        {".INCLUDE", true, ".include"}, {".includ", true, ".include"}, {".inclu", true, nullptr},
        {".SUBTTL", true, ".subttl"}, {".IFNDF", true, ".ifndf"},  {".ifxy", true, nullptr},
        {".MACROS", true, ".macro"},  {"mov", true, nullptr},
    };
    for (const Case& c : cases) {
        const Directive* d = Assembler::find_directive(c.written, c.macro11);
        EXPECT_STREQ(d ? d->name : nullptr, c.row) << c.written;
    }
    EXPECT_STREQ(Assembler::find_directive(".IFNDF", true)->arg, "ndf");
}

}  // namespace

namespace {

// The lines collected into a definition and the lines a condition leaves
// out find their directives by the same rule as assembled lines: in a DEC
// source .MACROX is .MACRO and opens a definition inside one, .IFNDFX is
// .IFNDF and opens a conditional in code another leaves out.
TEST(AsmDirectives, TheSameNamesWhereLinesAreNotAssembled) {
    struct Case {
        const char* source;
        std::vector<uint16_t> words;
    } cases[] = {
        {".macro a\n.macrox b\n.word 1\n.endm\n.endm\na\nb\n", {1}},
        {".IF NE 0\n.IFNDFX X\n.WORD 3\n.ENDC\n.WORD 4\n.ENDC\n.WORD 5\n", {5}},
        {".MACRO A\n.IFIDNX <1>,<1>\n.WORD 6\n.ENDC\n.ENDM\nA\n", {6}},
    };
    for (const Case& c : cases) {
        Options o;
        o.macro11 = true;
        o.origin = 01000;
        Result r = assemble(c.source, o);
        std::string errors;
        for (const Error& e : r.errors) errors += e.text() + "\n";
        ASSERT_TRUE(r.ok()) << c.source << errors;
        EXPECT_EQ(r.words(), c.words) << c.source;
    }
}

}  // namespace
