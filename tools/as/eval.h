// The expression evaluator: terms with their unary operators, the binary
// operators strictly left to right, <...> groups. What a name means is the
// caller's (the assembler's symbol table, a test's table), through ExprEnv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/as/lexer.h"

namespace tavro_asm {

struct Value {
    uint16_t v = 0;
    bool known = true;
    bool reg = false;   // a register expression (%n, R0, a symbol assigned one)
};

// Grouping and unary operators deeper than this are refused: the
// expression's nesting is kept in vectors, and this bounds them.
constexpr size_t max_expr_nesting = 1000;

// A decimal floating-point number in DEC's format, in 1, 2 or 4 words:
// the sign in bit 15 of the first, an exponent of 8 bits excess 128 in
// bits 14-7, then the fraction after its hidden leading 1 (value
// 0.1fff... times 2 to the exponent less 128), rounded to nearest (a half
// away from zero) unless truncate. The literal is read from text at pos:
// an optional sign, digits with an optional point (1, 1., 1.5, .5), an
// optional exponent (E-3). Returns the number of characters read, 0 when
// there is no literal there (err empty) or it is no number (err says why:
// too large for the format, too many digits).
size_t float_literal(std::string_view text, size_t pos, int words, bool truncate, uint16_t out[4], std::string& err);

class ExprEnv {
public:
    virtual ~ExprEnv() = default;
    // The value of a name as written (a symbol, ., a register name) or of a
    // temporary label n$; known = false when it has none (yet).
    virtual Value symbol(std::string_view name) = 0;
    // A character constant's character as it is stored.
    virtual uint8_t text_char(char c) const = 0;
    virtual void error(const std::string& msg) = 0;
    // Whether floating-point numbers are truncated (.ENABL FPT) rather
    // than rounded.
    virtual bool truncate_floats() const { return false; }
};

class Evaluator {
public:
    explicit Evaluator(ExprEnv& env) : env_(env) {}
    // Evaluates the longest expression at the start of text, numbers in the
    // given radix (^B ^O ^D ^X change it for their term). False when there
    // is none; a message is given to the env only where it says more than
    // "bad expression" would. end() is where it stopped (trailing blanks
    // skipped), at_end() whether that is the end of text.
    bool prefix(std::string_view text, int radix, Value& out);
    size_t end() const { return sc_.pos(); }
    bool at_end() const { return sc_.at_end(); }

private:
    struct Level {
        Value acc;
        bool have = false;   // acc holds the terms so far
        char op = 0;         // the binary operator waiting for the next term
        size_t unary = 0;    // the unary operators before this level's first
    };
    struct Unary {
        char op;
        int radix;   // ^B ^O ^D ^X: the radix to go back to after the term
    };
    bool expr(Value& out);
    bool primary(Value& out);
    bool number(const Token& t, Value& out);

    ExprEnv& env_;
    Scanner sc_{""};
    int radix_ = 8;
    std::vector<Level> levels_;
    std::vector<Unary> unary_;
};

}  // namespace tavro_asm
