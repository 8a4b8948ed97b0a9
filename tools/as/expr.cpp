// Expressions (terms with their unary operators, the binary operators
// strictly left to right, the permanent symbols as values), register
// expressions and the addressing modes of operands.
#include <cctype>
#include <cstring>

#include "tools/as/assembler.h"

namespace tavro_asm {

void Assembler::ex_spaces() {
    while (ep_ < ex_.size() && blank(ex_[ep_])) ep_++;
}

// Only the first six characters of a name count in DEC's sources; a
// temporary label n$ belongs to the block it is in.
std::string Assembler::symbol_key(const std::string& name) const {
    if (std::isdigit((unsigned char)name[0])) return std::to_string(scope_) + ":" + name;
    std::string k = lower(name);
    if (macro11_ && k.size() > 6) k.resize(6);
    return k;
}

// An operand looks at the user's symbols first, then at the permanent
// ones: an instruction's name stands for its opcode word (scope = iot).
bool Assembler::lookup(const std::string& name, Value& out) {
    std::string key = symbol_key(name);
    auto it = syms_.find(key);
    if (it != syms_.end() && it->second.known) {
        if (it->second.reg && pass_ == 2 && it->second.pass == 1) {
            // Pass 1 took the name for an address and gave it a word.
            error("register symbol '" + name + "' is used before its definition");
            out = {0, false};
            return true;
        }
        out = {it->second.value, true, it->second.reg};
        return true;
    }
    if (it == syms_.end() && !std::isdigit((unsigned char)name[0])) {
        if (const OpDef* d = find_op(key, opt_.all_models)) {
            out = {d->code, true};
            return true;
        }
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
    const char* name = radix == 2 ? "binary" : radix == 4 ? "base-4" : radix == 8 ? "octal" : radix == 10 ? "decimal" : "hexadecimal";
    unsigned long v = 0;
    for (char d : digits) {
        int digit = std::isdigit((unsigned char)d) ? d - '0' : std::tolower((unsigned char)d) - 'a' + 10;
        if (digit >= radix) {
            error(std::string("bad ") + name + " number '" + digits + "' (digit " + d + ")");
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

// One term without its unary operators: a number, a character constant,
// ^R, the location counter, a register or a symbol.
bool Assembler::primary(Value& out) {
    char c = ex_[ep_];
    if (c == '^') {
        char u = char(std::tolower((unsigned char)ex_[ep_ + 1]));
        ep_ += 2;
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
        if (r >= 0 && !syms_.count(symbol_key(name))) {
            out = {uint16_t(r), true, true};
            return true;
        }
        return lookup(name, out);
    }
    return false;
}

// Binary operators strictly left to right, unary ones bind to the next
// term, <...> groups. The nesting is kept on ex_levels_ and ex_unary_
// rather than on the call stack, so that no line can exhaust it.
bool Assembler::expr(Value& out) {
    ex_levels_.clear();
    ex_unary_.clear();
    ex_levels_.push_back({});
    int saved_radix = radix_;
    auto fail = [&] {
        radix_ = saved_radix;
        return false;
    };
    auto too_deep = [&] {
        error("expression nested more than " + std::to_string(max_expr_nesting) + " levels deep");
        return fail();
    };
    for (;;) {
        ex_spaces();
        if (ep_ >= ex_.size()) return fail();
        char c = ex_[ep_];
        char u = ep_ + 1 < ex_.size() ? char(std::tolower((unsigned char)ex_[ep_ + 1])) : 0;
        if (c == '-' || c == '+' || c == '%' || (c == '^' && u && std::strchr("cbodx", u))) {
            if (ex_unary_.size() >= max_expr_nesting) return too_deep();
            ex_unary_.push_back({c == '^' ? u : c, radix_});
            if (c == '^' && u != 'c') radix_ = u == 'b' ? 2 : u == 'o' ? 8 : u == 'd' ? 10 : 16;
            ep_ += c == '^' ? 2 : 1;
            continue;
        }
        if (c == '<') {
            if (ex_levels_.size() > max_expr_nesting) return too_deep();   // the first level is no group
            ep_++;
            ex_levels_.push_back({{}, false, 0, ex_unary_.size()});
            continue;
        }
        if (c == '^' && ep_ + 1 >= ex_.size()) return fail();
        Value t;
        if (!primary(t)) return fail();
        for (;;) {
            ExLevel& l = ex_levels_.back();
            // The unary operators written before this term, nearest first.
            while (ex_unary_.size() > l.unary) {
                auto [op, radix] = ex_unary_.back();
                ex_unary_.pop_back();
                switch (op) {
                case '-': t.v = uint16_t(-t.v); break;
                case 'c': t.v = uint16_t(~t.v); break;
                case '%':
                    if (t.known && t.v > 7) {
                        error("register number " + octal(t.v) + " is not 0 to 7");
                        return fail();
                    }
                    t.reg = true;
                    break;
                case '+': break;
                default: radix_ = radix; break;   // ^B ^O ^D ^X end with their term
                }
            }
            if (!l.have) {
                l.acc = t;
                l.have = true;
            } else {
                l.acc.known = l.acc.known && t.known;
                l.acc.reg = l.acc.reg || t.reg;
                switch (l.op) {
                case '+': l.acc.v = uint16_t(l.acc.v + t.v); break;
                case '-': l.acc.v = uint16_t(l.acc.v - t.v); break;
                case '*': l.acc.v = uint16_t(l.acc.v * t.v); break;
                case '&': l.acc.v = l.acc.v & t.v; break;
                case '!': l.acc.v = l.acc.v | t.v; break;
                case '/':
                    if (t.known && t.v == 0) {
                        error("division by zero");
                        return fail();
                    }
                    if (t.v) l.acc.v = uint16_t(int16_t(l.acc.v) / int16_t(t.v));
                    break;
                }
            }
            ex_spaces();
            if (ep_ < ex_.size() && std::strchr("+-*/&!", ex_[ep_])) {
                l.op = ex_[ep_++];
                break;   // a term follows
            }
            if (ex_levels_.size() == 1) {
                out = l.acc;
                radix_ = saved_radix;
                return true;
            }
            if (ep_ >= ex_.size() || ex_[ep_] != '>') return fail();
            ep_++;
            t = l.acc;
            ex_levels_.pop_back();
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

// An expression whose value is a register plus a constant names that
// register: R0-R7, SP, PC, %n, a symbol assigned one, and such a name in
// an expression (R0+1, %3+1, ACC!1). 1 when text is one (reg is set), 0
// when it is no register expression, -1 when it is a wrong one (reported).
int Assembler::register_expr(const std::string& text, int& reg) {
    std::string s = trim(text);
    if (s.empty()) return 0;
    bool name = ident_start(s[0]);
    for (char c : s) name = name && ident_char(c);
    if (name) {   // the common case, without the expression machinery
        reg = register_number(s);
        auto it = syms_.find(symbol_key(s));
        if (it == syms_.end()) return reg >= 0;
        if (!it->second.reg) return 0;
        Value v;
        lookup(s, v);
        reg = v.v & 7;
        return 1;
    }
    if (s[0] == '#' || s[0] == '(' || s[0] == '@') return 0;
    Value v;
    int before = error_calls_;
    if (!eval_prefix(s, v) || ep_ != ex_.size()) {
        if (error_calls_ != before) return -1;
        if (s[0] != '%') return 0;
        error("bad register '" + s + "'");
        return -1;
    }
    if (!v.reg) return 0;
    if (v.known && v.v > 7) {
        error("register expression '" + s + "' is " + octal(v.v) + ", not a register 0 to 7");
        return -1;
    }
    reg = v.v & 7;
    return 1;
}

bool Assembler::operand(const std::string& text, Operand& op) {
    std::string t = trim_expr(text);
    if (t.empty()) {
        error("missing operand");
        return false;
    }
    bool deferred = t[0] == '@';
    std::string body = deferred ? trim_expr(t.substr(1)) : t;
    auto bad = [&] {
        error("bad addressing mode '" + t + "'");
        return false;
    };
    int r;
    int rx = register_expr(body, r);
    if (rx < 0) return false;
    if (rx > 0) {   // R, and @R meaning (R)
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
    // (R): 1 when s is one, 0 when not, -1 when its register is wrong.
    auto reg_in_parens = [&](const std::string& s, int& reg) {
        if (s.size() < 3 || s.front() != '(' || s.back() != ')') return 0;
        return register_expr(s.substr(1, s.size() - 2), reg);
    };
    if (body.size() > 1 && body[0] == '-') {
        int k = reg_in_parens(trim(body.substr(1)), r);
        if (k < 0) return false;
        if (k > 0) {
            op.mode = deferred ? 5 : 4;
            op.reg = r;
            return true;
        }
    }
    if (body.back() == '+') {
        int k = reg_in_parens(trim(body.substr(0, body.size() - 1)), r);
        if (k < 0) return false;
        if (k > 0) {
            op.mode = deferred ? 3 : 2;
            op.reg = r;
            return true;
        }
    }
    int k = reg_in_parens(body, r);
    if (k < 0) return false;
    if (k > 0) {   // (R), or @(R) meaning @0(R)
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
    k = reg_in_parens(rest, r);
    if (k < 0) return false;
    if (k == 0) return bad();
    op.mode = deferred ? 7 : 6;
    op.reg = r;
    return true;
}

bool Assembler::register_operand(const std::string& text, const OpDef& d, int& reg) {
    int k = register_expr(text, reg);
    if (k < 0) return false;
    if (k == 0) {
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
