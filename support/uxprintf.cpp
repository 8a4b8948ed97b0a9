// Formatted output in the program's own format language. Every character goes
// to the installed sink as it is produced; nothing is buffered. The integer
// paths use no division: decimal digits come from comparison and repeated
// subtraction of powers of ten.
#include "support/uxprintf.h"

#include <cmath>
#include <cstdarg>

outchar_fn printf_output;

void set_outchar_routine(outchar_fn sink) { printf_output = sink; }

// Without a sink the characters are dropped.
void basix_outchar(int c) {
    if (printf_output) printf_output(c & 0xFF);
}

namespace {

const uint32_t pow10_table[10] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

// Size index from the flags: 0 long, 1 word, 2 byte (long is tested first).
int size_of(uint8_t flags) { return (flags & UXF_LONG) ? 0 : (flags & UXF_WORD) ? 1 : 2; }

uint32_t reduce(uint32_t v, uint8_t flags) {
    const uint32_t mask[3] = {0xFFFFFFFFu, 0xFFFFu, 0xFFu};
    return v & mask[size_of(flags)];
}

uint8_t field_width(uint8_t flags, uint8_t digits, const uint8_t (&positions)[3]) {
    uint8_t p = positions[size_of(flags)];
    return digits < p ? digits : p;
}

// Binary-radix fields: the n lowest digits, leading zeros always printed.
template <int BITS> void output_radix(uint32_t value, uint8_t flags, uint8_t n) {
    value = reduce(value, flags);
    for (int i = n - 1; i >= 0; --i) {
        // The top octal position of a long holds only bits 30-31.
        unsigned d = (value >> (i * BITS)) & ((1u << BITS) - 1);
        basix_outchar(int(d < 10 ? '0' + d : 'A' + d - 10));
    }
}

} // namespace

void output_decimal_long(uint32_t value, uint8_t flags, uint8_t digits) {
    static const uint8_t positions[3] = {10, 5, 3};
    value = reduce(value, flags);
    int n = field_width(flags, digits, positions);
    // Drop the digits above the field.
    for (int k = 9; k >= n; --k)
        while (value >= pow10_table[k]) value -= pow10_table[k];
    bool leading = true;
    for (int k = n - 1; k >= 0; --k) {
        int d = 0;
        while (value >= pow10_table[k]) {
            value -= pow10_table[k];
            ++d;
        }
        if (d == 0 && leading && k != 0) {
            // Both fill flags give the two characters "0 " per position.
            if (flags & UXF_ZERO) basix_outchar('0');
            if (flags & UXF_SPACE) basix_outchar(' ');
            continue;
        }
        leading = false;
        basix_outchar('0' + d);
    }
}

void output_hex_long(uint32_t value, uint8_t flags, uint8_t digits) {
    static const uint8_t positions[3] = {8, 4, 2};
    output_radix<4>(value, flags, field_width(flags, digits, positions));
}

void output_octal_long(uint32_t value, uint8_t flags, uint8_t digits) {
    static const uint8_t positions[3] = {11, 6, 3};
    output_radix<3>(value, flags, field_width(flags, digits, positions));
}

namespace {

void output_text(const char* s) {
    while (*s) basix_outchar(*s++);
}

// The fraction (v - whole) scaled to p digits and rounded; a fraction that
// rounds up to a whole unit is returned as 0 with *carry set.
uint32_t fraction_digits(float v, float whole, int p, bool* carry) {
    float r = (v - whole) * float(pow10_table[p]) + 0.5f;
    uint32_t f = uint32_t(r);
    *carry = f >= pow10_table[p];
    return *carry ? 0 : f;
}

void output_fraction(uint32_t f, int p) {
    basix_outchar('.');
    output_decimal_long(f, UXF_LONG | UXF_ZERO, uint8_t(p));
}

// "f": the integer part in the conversion's size, fill and width, then p
// fraction digits. The integer part is printed modulo 2^32 (and further cut by
// the size), so very large values stay defined.
void output_fixed(float v, uint8_t flags, uint8_t digits, int p) {
    float whole = std::trunc(v);
    bool carry;
    uint32_t f = fraction_digits(v, whole, p, &carry);
    uint32_t i = uint32_t(std::fmod(double(whole), 4294967296.0));
    output_decimal_long(i + carry, flags, digits);
    output_fraction(f, p);
}

// "e": a mantissa of 1 to 999 printed in three positions, p fraction digits,
// then " e" and a signed two-digit exponent that is a multiple of 3.
void output_engineering(float v, uint8_t flags, int p) {
    int k = 0;
    if (v != 0) {
        while (v >= 1000) {
            v = float(double(v) * 0.001);
            k += 3;
        }
        while (v < 1) {
            v *= 1000;
            k -= 3;
        }
    }
    float whole = std::trunc(v);
    bool carry;
    uint32_t f = fraction_digits(v, whole, p, &carry);
    uint32_t h = uint32_t(whole) + carry;
    if (h >= 1000) { // 999.999 at two places is 1.00 e+03
        h = 1;
        k += 3;
    }
    output_decimal_long(h, UXF_LONG | (flags & (UXF_ZERO | UXF_SPACE)), 3);
    output_fraction(f, p);
    output_text(" e");
    basix_outchar(k < 0 ? '-' : '+');
    output_decimal_long(uint32_t(k < 0 ? -k : k), UXF_LONG | UXF_ZERO, 2);
}

// "f" and "e": sign, then the number; without a precision digit 1-4 the
// fraction has four digits. Infinities and NaN print as "inf" and "nan".
void output_float(double arg, char conv, uint8_t flags, uint8_t digits, bool plus, int precision) {
    float v = float(arg);
    if (v < 0) {
        basix_outchar('-');
        v = -v;
    } else if (plus) {
        basix_outchar('+');
    }
    if (std::isnan(v)) return output_text("nan");
    if (std::isinf(v)) return output_text("inf");
    int p = precision ? precision : 4;
    if (conv == 'f') output_fixed(v, flags, digits, p);
    else output_engineering(v, flags, p);
}

void output_signed(int arg, uint8_t flags, uint8_t digits, bool plus) {
    uint32_t v = uint32_t(arg);
    if (flags & (UXF_LONG | UXF_WORD)) {
        // Sign of the 32-bit argument; a word magnitude is then cut to 16 bits.
        if (arg < 0) {
            basix_outchar('-');
            v = 0u - v;
        } else if (plus) {
            basix_outchar('+');
        }
    } else if (v & 0x80) {
        basix_outchar('-');
        v = 256 - (v & 0xFF);
    } else if (plus) {
        basix_outchar('+');
    }
    output_decimal_long(v, flags, digits);
}

char escape_char(char c) {
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'f': return '\f';
    default: return c;
    }
}

} // namespace

void uxprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const char* s = fmt;
    while (char c = *s++) {
        if (c == '\\') {
            if (!*s) break;
            basix_outchar(escape_char(*s++));
            continue;
        }
        if (c != '%') {
            basix_outchar(c);
            continue;
        }
        uint8_t flags = UXF_WORD, digits = 20;
        bool plus = false, after_point = false;
        int precision = 0;
        for (;;) {
            char k = *s;
            if (!k) goto done; // the format ended inside a conversion
            ++s;
            if (k == '%') {
                basix_outchar('%');
                break;
            }
            if (k == ' ') { flags |= UXF_SPACE; continue; }
            if (k == '+') { plus = true; continue; }
            if (k == '0') { flags |= UXF_ZERO; continue; }
            if (k == '.') { after_point = true; continue; }
            if (k >= '1' && k <= '9') {
                // One-digit width; after the point only 1-4 count as precision.
                if (!after_point) digits = uint8_t(k - '0');
                else if (k <= '4') precision = k - '0';
                continue;
            }
            if (k == 'l') { flags = uint8_t((flags | UXF_LONG) & ~UXF_WORD); continue; }
            if (k == 'b') { flags = uint8_t(flags & ~(UXF_LONG | UXF_WORD)); continue; }
            switch (k) {
            case 'd':
            case 'i': output_signed(va_arg(ap, int), flags, digits, plus); break;
            case 'u': output_decimal_long(uint32_t(va_arg(ap, int)), flags, digits); break;
            case 'x':
            case 'X': output_hex_long(uint32_t(va_arg(ap, int)), flags, digits); break;
            case 'o': output_octal_long(uint32_t(va_arg(ap, int)), flags, digits); break;
            case 'c': basix_outchar(va_arg(ap, int) & 0xFF); break;
            case 's':
                if (const char* str = va_arg(ap, const char*)) output_text(str);
                break;
            case 'f':
            case 'e': output_float(va_arg(ap, double), k, flags, digits, plus, precision); break;
            default: break; // not a conversion character: ends it silently
            }
            break;
        }
    }
done:
    va_end(ap);
}
