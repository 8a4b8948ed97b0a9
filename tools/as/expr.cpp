// Expressions (terms, unary operators, the binary operators strictly left to
// right) and the addressing modes of operands.
#include <cctype>
#include <cstring>

#include "tools/as/assembler.h"

namespace tavro_asm {

void Assembler::ex_spaces() {
    while (ep_ < ex_.size() && blank(ex_[ep_])) ep_++;
}

std::string Assembler::symbol_key(const std::string& name) const {
    if (std::isdigit((unsigned char)name[0])) return std::to_string(scope_) + ":" + name;
    return lower(name);
}

bool Assembler::lookup(const std::string& name, Value& out) {
    auto it = syms_.find(symbol_key(name));
    if (it != syms_.end() && it->second.known) {
        out = {it->second.value, true, it->second.reg};
        return true;
    }
    out = {0, false};
    if (first_unknown_.empty()) first_unknown_ = name;
    if (pass_ == 2) error("undefined symbol '" + name + "'");
    return true;
}

// Text in .ASCII and character constants: lower case folded unless LC.
uint8_t Assembler::text_char(char c) const {
    return uint8_t(lc_ ? c : char(std::toupper((unsigned char)c)));
}

// Digits in the current radix, a trailing point for decimal, or n$.
bool Assembler::number(Value& out) {
    size_t b = ep_;
    while (ep_ < ex_.size() && std::isalnum((unsigned char)ex_[ep_]) &&
           (std::isdigit((unsigned char)ex_[ep_]) || radix_ == 16))
        ep_++;
    std::string digits = ex_.substr(b, ep_ - b);
    if (ep_ < ex_.size() && ex_[ep_] == '$') {
        ep_++;
        return lookup(digits + "$", out);
    }
    bool decimal = ep_ < ex_.size() && ex_[ep_] == '.';
    if (decimal) ep_++;
    int radix = decimal ? 10 : radix_;
    const char* name = radix == 2 ? "binary" : radix == 8 ? "octal" : radix == 10 ? "decimal" : "hexadecimal";
    unsigned long v = 0;
    for (char d : digits) {
        int digit = std::isdigit((unsigned char)d) ? d - '0' : std::tolower((unsigned char)d) - 'a' + 10;
        if (digit >= radix) {
            error(std::string("bad ") + name + " number '" + digits + "'");
            return false;
        }
        v = v * unsigned(radix) + unsigned(digit);
        if (v > 0xFFFF) {
            error("number '" + digits + (decimal ? "." : "") + "' does not fit in 16 bits");
            return false;
        }
    }
    out = {uint16_t(v), true};
    return true;
}

bool Assembler::term(Value& out) {
    ex_spaces();
    if (ep_ >= ex_.size()) return false;
    char c = ex_[ep_];
    if (c == '<') {
        ep_++;
        if (!expr(out)) return false;
        ex_spaces();
        if (ep_ >= ex_.size() || ex_[ep_] != '>') return false;
        ep_++;
        return true;
    }
    if (c == '-' || c == '+') {
        ep_++;
        if (!term(out)) return false;
        if (c == '-') out.v = uint16_t(-out.v);
        return true;
    }
    if (c == '%') {   // register expression
        ep_++;
        if (!term(out)) return false;
        if (out.known && out.v > 7) {
            error("register number " + octal(out.v) + " is not 0 to 7");
            return false;
        }
        out.reg = true;
        return true;
    }
    if (c == '^') {
        if (ep_ + 1 >= ex_.size()) return false;
        char u = char(std::tolower((unsigned char)ex_[ep_ + 1]));
        ep_ += 2;
        if (u == 'c') {
            if (!term(out)) return false;
            out.v = uint16_t(~out.v);
            return true;
        }
        if (u == 'b' || u == 'o' || u == 'd' || u == 'x') {
            int saved = radix_;
            radix_ = u == 'b' ? 2 : u == 'o' ? 8 : u == 'd' ? 10 : 16;
            bool ok = term(out);
            radix_ = saved;
            return ok;
        }
        if (u == 'r') {   // up to three characters in RAD50, blanks after
            unsigned v = 0;
            int n = 0;
            for (; n < 3 && ep_ < ex_.size() && rad50_code(ex_[ep_]) > 0; n++) v = v * 050 + unsigned(rad50_code(ex_[ep_++]));
            for (; n < 3; n++) v *= 050;
            out = {uint16_t(v), true};
            return true;
        }
        if (u == 'f') {
            error("^F (floating-point number) is not supported");
            return false;
        }
        error(std::string("unknown operator '^") + ex_[ep_ - 1] + "'");
        return false;
    }
    if (c == '\'') {
        if (ep_ + 1 >= ex_.size()) return false;
        out = {text_char(ex_[ep_ + 1]), true};
        ep_ += 2;
        return true;
    }
    if (c == '"') {
        // Two characters, the first in the low byte as in memory.
        if (ep_ + 2 >= ex_.size()) return false;
        out = {uint16_t(text_char(ex_[ep_ + 1]) | text_char(ex_[ep_ + 2]) << 8), true};
        ep_ += 3;
        return true;
    }
    if (std::isdigit((unsigned char)c)) return number(out);
    if (ident_start(c)) {
        size_t b = ep_;
        while (ep_ < ex_.size() && ident_char(ex_[ep_])) ep_++;
        std::string name = ex_.substr(b, ep_ - b);
        if (name == ".") {
            out = {uint16_t(loc_), true};
            return true;
        }
        int r = register_number(name);
        if (r >= 0 && !syms_.count(lower(name))) {
            out = {uint16_t(r), true, true};
            return true;
        }
        return lookup(name, out);
    }
    return false;
}

bool Assembler::expr(Value& out) {
    if (!term(out)) return false;
    for (;;) {
        ex_spaces();
        if (ep_ >= ex_.size()) return true;
        char op = ex_[ep_];
        if (!std::strchr("+-*/&!", op)) return true;
        ep_++;
        Value r;
        if (!term(r)) return false;
        out.known = out.known && r.known;
        out.reg = out.reg || r.reg;
        switch (op) {
        case '+': out.v = uint16_t(out.v + r.v); break;
        case '-': out.v = uint16_t(out.v - r.v); break;
        case '*': out.v = uint16_t(out.v * r.v); break;
        case '&': out.v = out.v & r.v; break;
        case '!': out.v = out.v | r.v; break;
        case '/':
            if (r.known && r.v == 0) {
                error("division by zero");
                return false;
            }
            if (r.v) out.v = uint16_t(int16_t(out.v) / int16_t(r.v));
            break;
        }
    }
}

// Evaluates the whole of text; reports "bad expression" unless a more
// precise message was given already. A register is no value here.
bool Assembler::eval(const std::string& text, Value& out) {
    int before = error_calls_;
    if (eval_prefix(text, out) && ep_ == ex_.size()) {
        if (!out.reg) return true;
        error("register in expression '" + trim(text) + "'");
        return false;
    }
    if (error_calls_ == before) error("bad expression '" + trim(text) + "'");
    return false;
}

// Evaluates the longest expression at the start of text; ep_ is left after
// it (trailing blanks skipped).
bool Assembler::eval_prefix(const std::string& text, Value& out) {
    ex_ = text;
    ep_ = 0;
    first_unknown_.clear();
    bool ok = expr(out);
    ex_spaces();
    return ok;
}

// A value that pass 1 needs for the layout.
bool Assembler::eval_now(const std::string& text, Value& out) {
    if (!eval(text, out)) return false;
    if (!out.known) {
        error("symbol '" + first_unknown_ + "' must be defined before it is used here");
        return false;
    }
    return true;
}

// R0-R7, SP, PC, %n, or a symbol assigned a register.
bool Assembler::register_expr(const std::string& text, int& reg) {
    std::string s = trim(text);
    if (s.empty()) return false;
    reg = register_number(s);
    if (reg >= 0 && !syms_.count(lower(s))) return true;
    bool name = ident_start(s[0]);
    for (char c : s) name = name && ident_char(c);
    if (name) {
        auto it = syms_.find(lower(s));
        if (it == syms_.end() || !it->second.reg) return false;
        reg = it->second.value & 7;
        return true;
    }
    if (s[0] != '%') return false;
    Value v;
    int before = error_calls_;
    if (!eval_prefix(s, v) || ep_ != ex_.size() || !v.reg) {
        if (error_calls_ == before) error("bad register '" + s + "'");
        reg = 0;
        return true;
    }
    reg = v.v & 7;
    return true;
}

bool Assembler::operand(const std::string& text, Operand& op) {
    std::string t = trim(text);
    if (t.empty()) {
        error("missing operand");
        return false;
    }
    bool deferred = t[0] == '@';
    std::string body = deferred ? trim(t.substr(1)) : t;
    auto bad = [&] {
        error("bad addressing mode '" + t + "'");
        return false;
    };
    int r;
    if (register_expr(body, r)) {  // R, and @R meaning (R)
        op.mode = deferred ? 1 : 0;
        op.reg = r;
        return true;
    }
    if (body.empty()) return bad();
    if (body[0] == '#') {
        op.mode = deferred ? 3 : 2;
        op.reg = 7;
        op.immediate = !deferred;
        op.has_word = true;
        return eval(body.substr(1), op.word);
    }
    auto reg_in_parens = [&](const std::string& s, int& reg) {
        if (s.size() < 3 || s.front() != '(' || s.back() != ')') return false;
        return register_expr(s.substr(1, s.size() - 2), reg);
    };
    if (body.size() > 1 && body[0] == '-' && reg_in_parens(trim(body.substr(1)), r)) {
        op.mode = deferred ? 5 : 4;
        op.reg = r;
        return true;
    }
    if (body.back() == '+' && reg_in_parens(trim(body.substr(0, body.size() - 1)), r)) {
        op.mode = deferred ? 3 : 2;
        op.reg = r;
        return true;
    }
    if (reg_in_parens(body, r)) {  // (R), or @(R) meaning @0(R)
        op.mode = deferred ? 7 : 1;
        op.reg = r;
        op.has_word = deferred;
        op.word = {0, true};
        return true;
    }
    // X(R), @X(R), or a bare address for the relative modes.
    int before = error_calls_;
    if (!eval_prefix(body, op.word) || op.word.reg) return error_calls_ == before ? bad() : false;
    std::string rest = body.substr(ep_);
    op.has_word = true;
    if (rest.empty()) {
        op.mode = deferred ? 7 : 6;
        op.reg = 7;
        op.relative = true;
        if (ama_ && !deferred) {   // .ENABL AMA: @#address instead of relative
            op.mode = 3;
            op.relative = false;
        }
        return true;
    }
    if (!reg_in_parens(rest, r)) return bad();
    op.mode = deferred ? 7 : 6;
    op.reg = r;
    return true;
}

bool Assembler::register_operand(const std::string& text, const OpDef& d, int& reg) {
    if (!register_expr(text, reg)) {
        error("bad addressing mode '" + trim(text) + "': register expected");
        return false;
    }
    if (!(d.regs >> reg & 1)) {
        error("register '" + trim(text) + "' cannot be used with " + upper(d.name));
        return false;
    }
    return true;
}

}  // namespace tavro_asm
