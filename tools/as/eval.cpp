// The expression evaluator (eval.h).
#include "tools/as/eval.h"

#include <cctype>
#include <cstring>

namespace tavro_asm {

int rad50_code(char c);
std::string octal(unsigned v);

bool Evaluator::prefix(std::string_view text, int radix, Value& out) {
    sc_ = Scanner(text);
    radix_ = radix;
    bool ok = expr(out);
    sc_.blanks();
    return ok;
}

// Digits in the current radix, a trailing point for decimal.
bool Evaluator::number(const Token& t, Value& out) {
    int radix = t.decimal ? 10 : radix_;
    const char* name = radix == 2    ? "binary"
                       : radix == 4  ? "base-4"
                       : radix == 8  ? "octal"
                       : radix == 10 ? "decimal"
                                     : "hexadecimal";
    std::string digits(t.text);
    unsigned long v = 0;
    for (char d : digits) {
        int digit = std::isdigit((unsigned char)d) ? d - '0' : std::tolower((unsigned char)d) - 'a' + 10;
        if (digit >= radix) {
            env_.error(std::string("bad ") + name + " number '" + digits + "' (digit " + d + ")");
            return false;
        }
        v = v * unsigned(radix) + unsigned(digit);
        if (v > 0xFFFF) {
            env_.error("number '" + digits + (t.decimal ? "." : "") + "' does not fit in 16 bits");
            return false;
        }
    }
    out = {uint16_t(v), true};
    return true;
}

// One term without its unary operators: a number, a character constant,
// ^R, a temporary label or a name.
bool Evaluator::primary(Value& out) {
    if (sc_.peek() == '^') {
        char written = sc_.peek(1);
        sc_.skip(2);
        char u = char(std::tolower((unsigned char)written));
        if (u == 'r') {   // up to three characters in RAD50, blanks after
            unsigned v = 0;
            int n = 0;
            for (; n < 3 && rad50_code(sc_.peek()) > 0; n++) {
                v = v * 050 + unsigned(rad50_code(sc_.peek()));
                sc_.skip();
            }
            for (; n < 3; n++) v *= 050;
            out = {uint16_t(v), true};
            return true;
        }
        if (u == 'f') {
            env_.error("^F (floating-point number) is not supported");
            return false;
        }
        env_.error(std::string("unknown operator '^") + written + "'");
        return false;
    }
    Token t = sc_.next(radix_ == 16);
    switch (t.kind) {
    case Token::CHAR:
        // Two characters: the first in the low byte, as in memory.
        out = {uint16_t(env_.text_char(t.text[0]) | (t.text.size() > 1 ? env_.text_char(t.text[1]) << 8 : 0)), true};
        return true;
    case Token::NUMBER: return number(t, out);
    case Token::LOCAL:
    case Token::NAME: out = env_.symbol(t.text); return true;
    default: return false;
    }
}

// The nesting is kept on levels_ and unary_ rather than on the call stack,
// so that no line can exhaust it.
bool Evaluator::expr(Value& out) {
    levels_.clear();
    unary_.clear();
    levels_.push_back({});
    auto too_deep = [&] {
        env_.error("expression nested more than " + std::to_string(max_expr_nesting) + " levels deep");
        return false;
    };
    for (;;) {
        sc_.blanks();
        if (sc_.at_end()) return false;
        char c = sc_.peek();
        char u = char(std::tolower((unsigned char)sc_.peek(1)));
        if (c == '-' || c == '+' || c == '%' || (c == '^' && u && std::strchr("cbodx", u))) {
            if (unary_.size() >= max_expr_nesting) return too_deep();
            unary_.push_back({c == '^' ? u : c, radix_});
            if (c == '^' && u != 'c') radix_ = u == 'b' ? 2 : u == 'o' ? 8 : u == 'd' ? 10 : 16;
            sc_.skip(c == '^' ? 2 : 1);
            continue;
        }
        if (c == '<') {
            if (levels_.size() > max_expr_nesting) return too_deep();   // the first level is no group
            sc_.skip();
            levels_.push_back({{}, false, 0, unary_.size()});
            continue;
        }
        if (c == '^' && sc_.rest().size() < 2) return false;
        Value t;
        if (!primary(t)) return false;
        for (;;) {
            Level& l = levels_.back();
            // The unary operators written before this term, nearest first.
            while (unary_.size() > l.unary) {
                auto [op, radix] = unary_.back();
                unary_.pop_back();
                switch (op) {
                case '-': t.v = uint16_t(-t.v); break;
                case 'c': t.v = uint16_t(~t.v); break;
                case '%':
                    if (t.known && t.v > 7) {
                        env_.error("register number " + octal(t.v) + " is not 0 to 7");
                        return false;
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
                        env_.error("division by zero");
                        return false;
                    }
                    if (t.v) l.acc.v = uint16_t(int16_t(l.acc.v) / int16_t(t.v));
                    break;
                }
            }
            sc_.blanks();
            if (!sc_.at_end() && std::strchr("+-*/&!", sc_.peek())) {
                l.op = sc_.peek();
                sc_.skip();
                break;   // a term follows
            }
            if (levels_.size() == 1) {
                out = l.acc;
                return true;
            }
            if (sc_.peek() != '>') return false;
            sc_.skip();
            t = l.acc;
            levels_.pop_back();
        }
    }
}

}  // namespace tavro_asm
