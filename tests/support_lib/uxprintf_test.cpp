// The formatted-output routine: a table of format, argument and expected text,
// the sink's byte handling, and the number routines called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/uxprintf.h"

namespace {

std::string out;
bool out_of_range;

void sink(int c) {
    if (c < 0 || c > 255) out_of_range = true;
    out.push_back(char(c));
}

class UxprintfTest : public testing::Test {
protected:
    void SetUp() override {
        out.clear();
        out_of_range = false;
        set_outchar_routine(sink);
    }
    void TearDown() override { EXPECT_FALSE(out_of_range) << "sink got a value outside 0-255"; }
};

enum Kind { NONE, INT, DBL, STR };

struct Case {
    const char* fmt;
    Kind kind;
    int i;
    double d;
    const char* s;
    const char* expect;
};

Case I(const char* f, int v, const char* e) { return {f, INT, v, 0, nullptr, e}; }
Case D(const char* f, double v, const char* e) { return {f, DBL, 0, v, nullptr, e}; }
Case S(const char* f, const char* v, const char* e) { return {f, STR, 0, 0, v, e}; }
Case N(const char* f, const char* e) { return {f, NONE, 0, 0, nullptr, e}; }

std::string run(const Case& c) {
    out.clear();
    switch (c.kind) {
    case NONE: uxprintf(c.fmt); break;
    case INT: uxprintf(c.fmt, c.i); break;
    case DBL: uxprintf(c.fmt, c.d); break;
    case STR: uxprintf(c.fmt, c.s); break;
    }
    return out;
}

void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c), std::string(c.expect)) << "format \"" << c.fmt << "\"";
}

} // namespace

TEST_F(UxprintfTest, SignedAndUnsignedDecimal) {
    check_table({
        I("%d", 42, "42"),
        I("%d", 0, "0"),
        I("%10d", 42, "2"),  // width 1, then the zero-fill flag
        I("%12d", 42, "42"), // the last width digit wins
        I("%5d", 42, "42"),  // a width alone pads nothing
        I("%05d", 42, "00042"),
        I("% 5d", 42, "   42"),
        I("% 05d", 42, "0 0 0 42"), // both flags: "0 " per leading position
        I("%05d", 0, "00000"),
        I("%05d", -42, "-00042"), // sign before the fill
        I("%2d", 1234, "34"),     // higher digits dropped
        I("%d", 70000, "4464"),
        I("%d", -70000, "-4464"),
        I("%d", 40000, "40000"),
        I("%d", -32768, "-32768"),
        I("%ld", 70000, "70000"),
        I("%ld", -2147483647 - 1, "-2147483648"),
        I("%l0d", 123456789, "0123456789"),
        I("%lu", -1, "4294967295"),
        I("%u", 70000, "4464"),
        I("%u", -1, "65535"),
        I("%bd", 200, "-56"),
        I("%bd", -5, "-5"),
        I("%bd", 127, "127"),
        I("%bd", 128, "-128"),
        I("%bu", 300, "44"),
        I("%lb d", 300, " 44"), // last size letter wins; space fill
        I("%bld", 300, "300"),
        I("%+d", 42, "+42"),
        I("%+d", -42, "-42"),
        I("%+bd", 0, "+0"),
        I("%+u", 5, "5"),
        I("%i", -7, "-7"),
    });
}

TEST_F(UxprintfTest, HexadecimalAndOctal) {
    check_table({
        I("%x", 5, "0005"),
        I("%x", 0xABC, "0ABC"),
        I("%X", 0xbeef, "BEEF"),
        I("%4x", 0xAB, "00AB"),
        I("%2x", 0x1234, "34"),
        I("%9x", 0x1234, "1234"), // never more than the size's positions
        I("%lx", 0x1234, "00001234"),
        I("%lx", -1, "FFFFFFFF"),
        I("%bx", 0x1FF, "FF"),
        I("% 0x", 5, "0005"), // fill flags have no effect
        I("%o", 8, "000010"),
        I("%o", 0100000, "100000"),
        I("%3o", 8, "010"),
        I("%lo", -1, "37777777777"),
        I("%lo", 1 << 30, "10000000000"),
        I("%bo", 0377, "377"),
        I("% 0o", 8, "000010"),
    });
}

TEST_F(UxprintfTest, CharactersStringsPercentAndEscapes) {
    check_table({
        I("%c", 65, "A"),
        I("%5c", 0x141, "A"), // low byte only; width ignored
        S("%5s", "ab", "ab"),
        S("<%s>", "", "<>"),
        N("%%", "%"),
        N("%5%", "%"),
        N("a%l %b", "a%b"), // "%" also ends a conversion after size letters
        N("\\q", "q"),
        N("x\\ny", "x\ny"),
        N("\\r\\t\\f", "\r\t\f"),
        N("\\\\", "\\"),
        N("\\%d", "%d"),
        N("plain\ttext", "plain\ttext"),
        I("%-5d", 3, "5d"), // "-" ends the conversion silently, no argument taken
        I("%y%d", 5, "5"),
        N("abc%", "abc"), // the format ends inside a conversion
        N("ab%5", "ab"),
        N("ab\\", "ab"), // ... or right after a backslash
        I("[%d]", 9, "[9]"),
    });
}

TEST_F(UxprintfTest, FixedPoint) {
    check_table({
        D("%.3f", 2.5, "2.500"),
        D("%.4f", 0.12345, "0.1235"),
        D("%5.1f", -3.25, "-3.3"),
        D("%.2f", 70000.25, "4464.25"),   // integer part in word size
        D("%l.2f", 70000.25, "70000.25"),
        D("%1.4f", 12.34567, "2.3457"),
        D("%.12f", 1.5, "1.50"),  // last precision digit 1-4 wins
        D("%.25f", 1.25, "1.25"), // 5-9 ignored
        D("%+.1f", 2.0, "+2.0"),
        D("%.1f", -0.0, "0.0"), // negative zero is not below zero
        D("%05.2f", 3.5, "00003.50"),
        D("%.1f", 0.04, "0.0"),
        // A fraction that rounds up to a whole unit carries into the integer.
        D("%.2f", 2.999, "3.00"),
        D("%.1f", -9.96, "-10.0"),
        // Without a precision digit: four fraction digits.
        D("%f", 1.5, "1.5000"),
        D("%.f", 0.25, "0.2500"),
        D("%.7f", 2.0, "2.0000"),
        // Integer parts beyond 32 bits print their low 32 bits.
        D("%l.1f", 3000000000.0, "3000000000.0"),
        D("%l.1f", 5000000000.0, "705032704.0"),
        D("%.2f", INFINITY, "inf"),
        D("%.2f", -INFINITY, "-inf"),
        D("%.2f", NAN, "nan"),
    });
}

TEST_F(UxprintfTest, Engineering) {
    check_table({
        D("%.2e", 12345.678, "12.35 e+03"),
        D("%.3e", 0.00123, "1.230 e-03"),
        D("%.2e", -0.5, "-500.00 e-03"),
        D("%0.2e", 12.5, "012.50 e+00"),
        D("% .2e", 12.5, " 12.50 e+00"),
        D("%.1e", 0.0, "0.0 e+00"),
        D("%.1e", 1.0, "1.0 e+00"),
        D("%.1e", 1000.0, "1.0 e+03"),
        D("%l2.1e", 250000.0, "250.0 e+03"), // size and width do not apply
        D("%+.2e", 4.0, "+4.00 e+00"),
        D("%.2e", 1e30, "1.00 e+30"),
        // Rounding up to 1000 renormalises to the next exponent.
        D("%.2e", 999.999, "1.00 e+03"),
        D("%.1e", 9.96, "10.0 e+00"),
        D("%e", 1.5, "1.5000 e+00"),
        D("%.2e", INFINITY, "inf"),
        D("%.2e", NAN, "nan"),
    });
}

TEST_F(UxprintfTest, NumberRoutinesDirectly) {
    output_decimal_long(42, UXF_WORD | UXF_ZERO | UXF_SPACE, 5);
    EXPECT_EQ(out, "0 0 0 42");
    out.clear();
    output_decimal_long(70000, UXF_LONG, 20);
    EXPECT_EQ(out, "70000");
    out.clear();
    output_decimal_long(4294967295u, UXF_LONG, 20);
    EXPECT_EQ(out, "4294967295");
    out.clear();
    output_decimal_long(0x1234, 0, 20); // byte size: 0x34
    EXPECT_EQ(out, "52");
    out.clear();
    output_hex_long(0xDEADBEEF, UXF_LONG | UXF_WORD, 20); // long is tested first
    EXPECT_EQ(out, "DEADBEEF");
    out.clear();
    output_octal_long(0xFFFF, UXF_WORD, 1);
    EXPECT_EQ(out, "7");
}

TEST_F(UxprintfTest, SinkGetsLowByteAndMissingSinkDropsOutput) {
    basix_outchar(0x1C1);
    EXPECT_EQ(out, "\xC1");
    set_outchar_routine(nullptr);
    uxprintf("lost %d", 5);
    basix_outchar('x');
    set_outchar_routine(sink);
    EXPECT_EQ(out, "\xC1");
}
