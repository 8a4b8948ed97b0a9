// The tokenizer (lexer.h).
#include "tools/as/lexer.h"

#include <cctype>

namespace tavro_asm {

namespace {

bool digit(char c) { return std::isdigit((unsigned char)c) != 0; }

}  // namespace

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }
// A digit can't start a name, so a temporary label such as 1$ needs its own path in next() and
// scan_statement().
bool ident_start(char c) { return std::isalpha((unsigned char)c) || c == '_' || c == '.' || c == '$'; }
bool ident_char(char c) { return ident_start(c) || digit(c); }

// With macro11, names that agree in their first six characters share a key: both DISPLAY and
// DISPLAX give "displa".
std::string name_key(std::string_view name, bool macro11) {
    if (macro11 && name.size() > 6) name = name.substr(0, 6);
    std::string k(name);
    for (char& c : k) c = char(std::tolower((unsigned char)c));
    return k;
}

void Scanner::blanks() {
    while (pos_ < text_.size() && blank(text_[pos_])) pos_++;
}

// Returns an empty view and leaves pos_ alone when no name starts here; scan_statement() relies on
// that to detect other text.
std::string_view Scanner::name() {
    size_t b = pos_;
    if (pos_ < text_.size() && ident_start(text_[pos_]))
        while (pos_ < text_.size() && ident_char(text_[pos_])) pos_++;
    return text_.substr(b, pos_ - b);
}

// The first nonblank character is the delimiter, so /a b/ gives "a b" and // succeeds with an
// empty view. Without a closing match, pos_ stays on the opening delimiter.
bool Scanner::delimited(std::string_view& out) {
    blanks();
    out = {};
    if (at_end()) return false;
    size_t e = text_.find(text_[pos_], pos_ + 1);
    if (e == std::string_view::npos) return false;
    out = text_.substr(pos_ + 1, e - pos_ - 1);
    pos_ = e + 1;
    return true;
}

Token Scanner::next(bool hex) {
    blanks();
    Token t;
    t.pos = pos_;
    if (at_end()) return t;
    char c = text_[pos_];
    size_t quoted = c == '\'' ? 1 : c == '"' ? 2 : 0;   // a character constant's characters
    // A quote with too few characters after it falls through to a one-character OP token.
    if (quoted && pos_ + quoted < text_.size()) {
        t.kind = Token::CHAR;
        t.text = text_.substr(pos_ + 1, quoted);
        pos_ += quoted + 1;
    } else if (digit(c)) {
        while (pos_ < text_.size() && std::isalnum((unsigned char)text_[pos_]) && (digit(text_[pos_]) || hex)) pos_++;
        t.kind = Token::NUMBER;
        // The $ stays in a LOCAL token's text, but a decimal point is consumed and left out: "10."
        // gives "10" with decimal set.
        if (peek() == '$') {
            pos_++;
            t.kind = Token::LOCAL;
        }
        t.text = text_.substr(t.pos, pos_ - t.pos);
        if (t.kind == Token::NUMBER && peek() == '.') {
            t.decimal = true;
            pos_++;
        }
    } else if (ident_start(c)) {
        t.kind = Token::NAME;
        t.text = name();
    } else {
        t.kind = Token::OP;
        t.text = text_.substr(pos_++, 1);
    }
    return t;
}

// Peels off labels until something else starts: "A: 1$: MOV R0,R1" gives two labels, the name MOV,
// and rest at R0. A blank or comment-only remainder returns early, keeping the labels already
// found.
Statement scan_statement(std::string_view line) {
    Statement s;
    Scanner sc(line);
    for (;;) {
        sc.blanks();
        if (sc.at_end() || sc.peek() == ';') return s;
        size_t b = sc.pos();
        bool local = digit(sc.peek());
        if (local) {
            while (digit(sc.peek())) sc.skip();
            if (sc.peek() != '$') {
                // Back to the first digit, so that rest covers the whole number.
                sc.seek(b);
                break;
            }
            sc.skip();
        } else if (sc.name().empty()) {
            break;
        }
        std::string_view name = line.substr(b, sc.pos() - b);
        sc.blanks();
        if (sc.peek() == ':') {
            sc.skip(sc.peek(1) == ':' ? 2 : 1);   // name:: as well
            s.labels.push_back({name, local});
            continue;
        }
        // Without a colon, n$ is neither an opcode nor an assignment target, so it is left whole
        // in rest.
        if (local) {
            sc.seek(b);
            break;
        }
        s.name = name;
        if (sc.peek() == '=') {
            sc.skip(sc.peek(1) == '=' ? 2 : 1);   // name == expr as well
            s.kind = Statement::ASSIGNMENT;
        } else {
            s.kind = Statement::OPCODE;
        }
        s.rest = sc.pos();
        return s;
    }
    s.kind = Statement::OTHER;
    s.rest = sc.pos();
    return s;
}

}  // namespace tavro_asm
