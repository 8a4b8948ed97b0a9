// The expression evaluator (eval.h).
#include "tools/as/eval.h"

#include <cctype>
#include <algorithm>
#include <cstring>

namespace tavro_asm {

int rad50_code(char c);
std::string octal(unsigned v);

// ---- floating-point numbers --------------------------------------------------

namespace {

// An unsigned integer of any size, for the exact conversion of a decimal
// literal: limbs of 32 bits, the lowest first.
struct Big {
    std::vector<uint32_t> l;
    void mul_add(uint32_t m, uint32_t a) {
        uint64_t carry = a;
        for (uint32_t& x : l) {
            uint64_t t = uint64_t(x) * m + carry;
            x = uint32_t(t);
            carry = t >> 32;
        }
        if (carry) l.push_back(uint32_t(carry));
    }
    void shl(unsigned n) {
        for (; n >= 32; n -= 32) l.insert(l.begin(), 0);
        if (!n) return;
        uint32_t carry = 0;
        for (uint32_t& x : l) {
            uint32_t nx = x >> (32 - n);
            x = x << n | carry;
            carry = nx;
        }
        if (carry) l.push_back(carry);
    }
    int bits() const {
        for (size_t i = l.size(); i-- > 0;)
            if (l[i]) return int(i * 32) + 32 - __builtin_clz(l[i]);
        return 0;
    }
    bool ge(const Big& b) const {
        size_t n = std::max(l.size(), b.l.size());
        for (size_t i = n; i-- > 0;) {
            uint32_t x = i < l.size() ? l[i] : 0, y = i < b.l.size() ? b.l[i] : 0;
            if (x != y) return x > y;
        }
        return true;
    }
    void sub(const Big& b) {   // *this >= b
        int64_t borrow = 0;
        for (size_t i = 0; i < l.size(); i++) {
            int64_t t = int64_t(l[i]) - (i < b.l.size() ? b.l[i] : 0) - borrow;
            borrow = t < 0;
            l[i] = uint32_t(t + (borrow << 32));
        }
    }
};

constexpr size_t max_float_digits = 100;

}  // namespace

size_t float_literal(std::string_view text, size_t pos, int words, bool truncate, uint16_t out[4], std::string& err) {
    err.clear();
    size_t p = pos;
    auto digit = [&](size_t i) { return i < text.size() && std::isdigit((unsigned char)text[i]); };
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    std::string digits;
    int exp10 = 0;
    bool any = false;
    while (digit(p)) digits += text[p++], any = true;
    if (p < text.size() && text[p] == '.') {
        p++;
        while (digit(p)) digits += text[p++], exp10--, any = true;
    }
    if (!any) return 0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        bool neg_exp = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) neg_exp = text[q++] == '-';
        if (digit(q)) {
            int e = 0;
            while (digit(q)) e = std::min(e * 10 + (text[q++] - '0'), 100000);
            exp10 += neg_exp ? -e : e;
            p = q;
        }
    }
    size_t first = digits.find_first_not_of('0');
    for (int i = 0; i < words; i++) out[i] = 0;
    std::string literal(text.substr(pos, p - pos));
    if (first == std::string::npos) return p - pos;   // zero
    digits = digits.substr(first);
    if (digits.size() > max_float_digits) {
        err = "floating-point number '" + literal + "' has more than " + std::to_string(max_float_digits) + " digits";
        return p - pos;
    }
    // The decimal magnitude decides what is out of range before any
    // arithmetic: the format holds about 2.9E-39 to 1.7E38.
    long magnitude = long(digits.size()) + exp10;
    if (magnitude > 39) {
        err = "floating-point number '" + literal + "' is too large";
        return p - pos;
    }
    if (magnitude < -40) return p - pos;   // below the smallest: zero
    Big n, d;
    for (char c : digits) n.mul_add(10, uint32_t(c - '0'));
    d.l = {1};
    for (int i = 0; i < (exp10 < 0 ? -exp10 : exp10); i++) (exp10 < 0 ? d : n).mul_add(10, 0);
    // value = n / d = (a / b) * 2^e2 with 1 <= a / b < 2.
    int e2 = n.bits() - d.bits();
    Big a = n, b = d;
    if (e2 >= 0) b.shl(unsigned(e2));
    else a.shl(unsigned(-e2));
    if (!a.ge(b)) {
        a.shl(1);
        e2--;
    }
    int precision = words == 1 ? 8 : words == 2 ? 24 : 56;   // significant bits, the hidden one too
    uint64_t mant = 0;
    for (int i = 0; i < precision; i++) {
        mant <<= 1;
        if (a.ge(b)) {
            a.sub(b);
            mant |= 1;
        }
        a.shl(1);
    }
    if (!truncate && a.ge(b)) {   // the first bit left out is 1
        mant++;
        if (mant >> precision) {
            mant >>= 1;
            e2++;
        }
    }
    int exponent = e2 + 1 + 128;
    if (exponent > 255) {
        err = "floating-point number '" + literal + "' is too large";
        return p - pos;
    }
    if (exponent < 1) return p - pos;   // zero
    uint64_t fraction = mant & ((uint64_t(1) << (precision - 1)) - 1);
    uint64_t image = uint64_t(negative) << 63 | uint64_t(exponent) << 55 | fraction << (56 - precision);
    for (int i = 0; i < words; i++) out[i] = uint16_t(image >> (48 - 16 * i));
    return p - pos;
}

// ---- expressions -----------------------------------------------------------------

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
        if (u == 'f') {   // a one-word floating-point number
            sc_.blanks();
            uint16_t w[4];
            std::string err;
            size_t n = float_literal(sc_.rest(), 0, 1, env_.truncate_floats(), w, err);
            if (!err.empty() || n == 0) {
                env_.error(n ? err : "^F needs a decimal floating-point number");
                return false;
            }
            sc_.skip(n);
            out = {w[0], true};
            return true;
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
