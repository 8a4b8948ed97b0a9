// The tokenizer: what a line is made of (labels, the opcode field or an
// assignment, then names, numbers, operators and text), read once, with
// the case the source was written in. Names keep their spelling; the key
// a name is known by is made in one place, name_key().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_asm {

bool ident_start(char c);
bool ident_char(char c);
bool blank(char c);

// The key a symbol, macro, directive or instruction name is known by:
// lower case, and in DEC's sources only its first six characters.
std::string name_key(std::string_view name, bool macro11);

// A token of an expression or an operand field.
struct Token {
    enum Kind {
        END,      // the end of the text
        NAME,     // A.B$_1, .
        NUMBER,   // 17, 10. (text holds the digits, decimal the point)
        LOCAL,    // 1$ (text holds 1$)
        CHAR,     // 'x (one character) or "xy (two), text the characters
        OP,       // any other character, in text
    };
    Kind kind = END;
    std::string_view text;
    bool decimal = false;   // NUMBER: written with a trailing point
    size_t pos = 0;         // where it starts in the scanned text
};

// A cursor over one text (a line or a part of one), reading tokens.
class Scanner {
public:
    explicit Scanner(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}
    size_t pos() const { return pos_; }
    void seek(size_t p) { pos_ = p; }
    bool at_end() const { return pos_ >= text_.size(); }
    // The character ahead of the cursor (0 past the end), and the next one.
    char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0; }
    void skip(size_t n = 1) { pos_ = pos_ + n < text_.size() ? pos_ + n : text_.size(); }
    void blanks();
    std::string_view rest() const { return text_.substr(pos_); }
    // The next token after blanks. A number's digits are 0-9, and the
    // letters too when hex (the radix is 16): then 1A is a number and A1 a
    // name. A CHAR token that runs past the end is an OP of its quote.
    Token next(bool hex = false);
    // A name at the cursor (no blanks skipped); empty when there is none.
    std::string_view name();
    // Text between the character at the cursor (after blanks) and its next
    // appearance, as written (/abc/, "abc", xabcx); the cursor is left after
    // it. False when it is not closed, and the cursor is left at the opening.
    bool delimited(std::string_view& out);

private:
    std::string_view text_;
    size_t pos_;
};

// One line as the assembler sees it before it looks at any name: labels,
// then an assignment, a statement with its opcode field, or other text.
struct Statement {
    struct Label {
        std::string_view name;
        bool local = false;   // n$
    };
    enum Kind {
        EMPTY,        // nothing but labels, blanks and a comment
        ASSIGNMENT,   // name = expr or name == expr: rest is after the =
        OPCODE,       // name ...: rest is after the name and the blanks behind it
        OTHER,        // any other text, from rest on
    };
    std::vector<Label> labels;
    Kind kind = EMPTY;
    std::string_view name;
    size_t rest = 0;
};
Statement scan_statement(std::string_view line);

}  // namespace tavro_asm
