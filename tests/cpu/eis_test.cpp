// MUL, DIV, ASH, ASHC and XOR run one at a time through the cycle.
// Expected values are worked out by hand (decimal in the comments).
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// The status word as a guest address in the I/O page, for an operand that reads it over the bus
// like ordinary memory. It is separate from the .psw and .want_psw fields of the cases, which give
// the status word before and after the instruction. Only the last DIV row uses it, because there
// the moment at which the codes change decides the divisor.
constexpr uint16_t PSW = 0177776;

// An even R receives the high half of the signed 32-bit product and R+1 the low half; an odd R
// keeps only the low half. N and Z describe the full product, V is cleared, and C is set when the
// product does not fit a signed word. So 192 * 256 = 49152 gives 0:140000 with C set but N clear,
// although bit 15 of the low word is set. Rows that preload a neighbouring register without
// listing it in want rely on Others::kept to show that it is untouched.
TEST(Eis, Mul) {
    run_cases({
        {.name = "-32768 * -1 = 32768 needs the high half", .prog = {mul(imm(0177777), R0)}, .regs = {{0, 0100000}},
         .want = {{0, 0}, {1, 0100000}}, .want_psw = C},
        {.name = "odd R keeps the low half, codes see all", .prog = {mul(imm(2), R1)},
         .regs = {{1, 040000}, {2, 012345}}, .want = {{1, 0100000}}, .want_psw = C},
        {.name = "-1 * 1", .prog = {mul(imm(1), R0)}, .regs = {{0, 0177777}}, .want = {{0, 0177777}, {1, 0177777}},
         .want_psw = N},
        {.name = "product 0", .prog = {mul(imm(012345), R2)}, .regs = {{2, 0}, {3, 0777}}, .psw = N | C,
         .want = {{3, 0}}, .want_psw = Z},
        {.name = "192 * 256 = 49152", .prog = {mul(R0, R4)}, .regs = {{0, 0300}, {4, 0400}}, .psw = 0340 | V,
         .want = {{4, 0}, {5, 0140000}}, .want_psw = 0340 | C},
        {.name = "odd R3: -2 * 3, R4 untouched", .prog = {mul(imm(3), R3)}, .regs = {{3, 0177776}, {4, 0555}},
         .want = {{3, 0177772}}, .want_psw = N},
        {.name = "odd R5: 256 * 256, low half 0 but Z clear", .prog = {mul(R5, R5)}, .regs = {{5, 0400}},
         .want = {{5, 0}}, .want_psw = C},
        {.name = "-1 * -1", .prog = {mul(imm(0177777), R2)}, .regs = {{2, 0177777}}, .psw = N | Z | V | C,
         .want = {{2, 0}, {3, 1}}, .want_psw = 0},
        {.name = "-32768 * -32768 = 2^30", .prog = {mul(imm(0100000), R0)}, .regs = {{0, 0100000}},
         .want = {{0, 040000}, {1, 0}}, .want_psw = C},
        {.name = "-32768 * 1 still fits", .prog = {mul(imm(0100000), R0)}, .regs = {{0, 1}},
         .want = {{0, 0177777}, {1, 0100000}}, .want_psw = N},
    }, Others::kept);
}

// The dividend is the 32-bit pair R:R+1; the quotient goes to R and the remainder to R+1. Division
// truncates toward zero, so -7 / 2 gives -3 (177775) and remainder -1 (177777). Z looks at the
// quotient alone: 5 / 7 sets it despite the remainder. Quotients from -32767 to 32767 are stored;
// -32768 already counts as overflow, which sets V and leaves both registers as they were. N then
// follows the sign of the true quotient, hence N with V for -65536 / 2 but V alone for -2^31 / -1.
// Of these rows, only division by 0 ends with C set.
TEST(Eis, Div) {
    run_cases({
        {.name = "7 / 2", .prog = {div(imm(2), R0)}, .regs = {{0, 0}, {1, 7}}, .want = {{0, 3}, {1, 1}}, .want_psw = 0},
        {.name = "7 / -2", .prog = {div(imm(0177776), R0)}, .regs = {{0, 0}, {1, 7}}, .want = {{0, 0177775}, {1, 1}},
         .want_psw = N},
        {.name = "-7 / 2: remainder has the dividend's sign", .prog = {div(imm(2), R0)},
         .regs = {{0, 0177777}, {1, 0177771}}, .want = {{0, 0177775}, {1, 0177777}}, .want_psw = N},
        {.name = "-7 / -2", .prog = {div(imm(0177776), R0)}, .regs = {{0, 0177777}, {1, 0177771}},
         .want = {{0, 3}, {1, 0177777}}, .want_psw = 0},
        {.name = "by 0: registers kept", .prog = {div(imm(0), R0)}, .regs = {{0, 0}, {1, 7}}, .psw = N,
         .want_psw = Z | V | C},
        {.name = "65536 / 2 overflows", .prog = {div(imm(2), R0)}, .regs = {{0, 1}, {1, 0}}, .want_psw = V},
        {.name = "-65536 / 2 overflows", .prog = {div(imm(2), R0)}, .regs = {{0, 0177777}, {1, 0}}, .want_psw = N | V},
        {.name = "-65534 / 2 = -32767", .prog = {div(imm(2), R0)}, .regs = {{0, 0177777}, {1, 2}},
         .want = {{0, 0100001}, {1, 0}}, .want_psw = N},
        {.name = "-32768 / 1 is an overflow", .prog = {div(imm(1), R0)}, .regs = {{0, 0177777}, {1, 0100000}},
         .want_psw = N | V},
        {.name = "32767 / 1", .prog = {div(imm(1), R0)}, .regs = {{0, 0}, {1, 077777}}, .want = {{0, 077777}, {1, 0}},
         .want_psw = 0},
        {.name = "-2^31 / -1", .prog = {div(imm(0177777), R0)}, .regs = {{0, 0100000}, {1, 0}}, .want_psw = V},
        {.name = "5 / 7 = 0 rem 5", .prog = {div(imm(7), R0)}, .regs = {{0, 0}, {1, 5}}, .psw = C,
         .want = {{0, 0}, {1, 5}}, .want_psw = Z},
        {.name = "R4 pair: 100 / 7", .prog = {div(R0, R4)}, .regs = {{0, 7}, {4, 0}, {5, 0144}},
         .want = {{4, 016}, {5, 2}}, .want_psw = 0},
        {.name = "R2 pair: 512 / -8 from memory", .prog = {div(at(R1), R2)}, .regs = {{1, 02000}, {2, 0}, {3, 01000}},
         .mem = {{02000, 0177770}}, .want = {{2, 0177700}, {3, 0}}, .want_psw = N},
        // the codes are cleared before the source is read: the divisor is
        // 000340 (224), not 000357; 448 / 224 = 2
        {.name = "divisor is the status word", .prog = {div(addr(PSW), R0)}, .regs = {{0, 0}, {1, 0700}}, .psw = 0357,
         .want = {{0, 2}, {1, 0}}, .want_psw = 0340},
    }, Others::kept);
}

// The low six bits of the count are a signed number: 0 to 037 shift left, 040 to 077 mean -32 to
// -1 and shift right with the sign filling in. C is the last bit shifted out, so 100000 by -15
// leaves C clear (bit 14) while by -16 sets it (bit 15). V compares the sign before and after
// only. The odd-address rows separate word from byte counts: with 001001 at 2000 and R2 = 2001, R0
// takes the word, whose low six bits are 1, and 1 becomes 2; R1 takes the high byte, 2, and 1
// becomes 4.
TEST(Eis, Ash) {
    run_cases({
        {.name = "by 1 of 040000", .prog = {ash(imm(1), R1)}, .regs = {{1, 040000}}, .want = {{1, 0100000}},
         .want_psw = N | V},
        {.name = "by 1 of 140000: sign kept, no V", .prog = {ash(imm(1), R1)}, .regs = {{1, 0140000}},
         .want = {{1, 0100000}}, .want_psw = N | C},
        {.name = "by 2 of 040000: V compares only the ends", .prog = {ash(imm(2), R1)}, .regs = {{1, 040000}},
         .want = {{1, 0}}, .want_psw = Z | C},
        {.name = "by 15 of 1", .prog = {ash(imm(017), R1)}, .regs = {{1, 1}}, .want = {{1, 0100000}},
         .want_psw = N | V},
        {.name = "by 16 of 1", .prog = {ash(imm(020), R1)}, .regs = {{1, 1}}, .want = {{1, 0}}, .want_psw = Z | C},
        {.name = "by 17 of 100001", .prog = {ash(imm(021), R1)}, .regs = {{1, 0100001}}, .want = {{1, 0}},
         .want_psw = Z | V},
        {.name = "by 0 clears C", .prog = {ash(imm(0), R1)}, .regs = {{1, 0100000}}, .psw = V | C, .want_psw = N},
        {.name = "by -1 of 3", .prog = {ash(imm(077), R1)}, .regs = {{1, 3}}, .want = {{1, 1}}, .want_psw = C},
        {.name = "by -14 of 060000", .prog = {ash(imm(062), R1)}, .regs = {{1, 060000}}, .want = {{1, 1}},
         .want_psw = C},
        {.name = "by -15 of 100000", .prog = {ash(imm(061), R1)}, .regs = {{1, 0100000}}, .want = {{1, 0177777}},
         .want_psw = N},
        {.name = "by -16 of 100000", .prog = {ash(imm(060), R1)}, .regs = {{1, 0100000}}, .want = {{1, 0177777}},
         .want_psw = N | C},
        {.name = "by -17 of 100000", .prog = {ash(imm(057), R1)}, .regs = {{1, 0100000}}, .want = {{1, 0177777}},
         .want_psw = N | C},
        {.name = "by -32 of 100000", .prog = {ash(imm(040), R1)}, .regs = {{1, 0100000}}, .want = {{1, 0177777}},
         .want_psw = N | C},
        {.name = "by -32 of 077777", .prog = {ash(imm(040), R1)}, .regs = {{1, 077777}}, .psw = C, .want = {{1, 0}},
         .want_psw = Z},
        {.name = "only six bits of the count byte", .prog = {ash(imm(0177701), R1)}, .regs = {{1, 3}},
         .want = {{1, 6}}, .want_psw = 0},
        {.name = "only six bits of R0's count word", .prog = {ash(imm(0177701), R0)}, .regs = {{0, 3}},
         .want = {{0, 6}}, .want_psw = 0},
        // R0 reads its count as a word, every other register as a byte
        {.name = "ASH (R2)+,R0 steps by 2", .prog = {ash(ainc(R2), R0)}, .regs = {{0, 1}, {2, 02000}},
         .mem = {{02000, 2}}, .want = {{0, 4}, {2, 02002}}, .want_psw = 0},
        {.name = "ASH (R2)+,R1 steps by 1", .prog = {ash(ainc(R2), R1)}, .regs = {{1, 1}, {2, 02000}},
         .mem = {{02000, 2}}, .want = {{1, 4}, {2, 02001}}, .want_psw = 0},
        {.name = "ASH (R2)+,R0 at an odd address reads the word below", .prog = {ash(ainc(R2), R0)},
         .regs = {{0, 1}, {2, 02001}}, .mem = {{02000, 01001}}, .want = {{0, 2}, {2, 02003}}, .want_psw = 0},
        {.name = "ASH (R2)+,R1 at an odd address reads the high byte", .prog = {ash(ainc(R2), R1)},
         .regs = {{1, 1}, {2, 02001}}, .mem = {{02000, 01001}}, .want = {{1, 4}, {2, 02002}}, .want_psw = 0},
        {.name = "ASH (R2)+,SP reads a byte", .prog = {ash(ainc(R2), SP)}, .regs = {{6, 1}, {2, 02000}},
         .mem = {{02000, 3}}, .want = {{6, 010}, {2, 02001}}, .want_psw = 0},
    }, Others::kept);
}

// R:R+1 shifts as one 32-bit value, with N and Z taken from all of it. A count of 0 clears V and
// sets N and Z afresh but keeps C, where ASH clears C. The count is a byte even for R0, so (R2)+
// steps by 1. For an odd R the expected values fit a register standing for both halves and ending
// with the high one: 017:017 by -4 is 0:170000, so R1 becomes 0 while Z stays clear, and C is the
// 1 shifted out of bit 3. Halves missing from want are those the shift leaves unchanged.
TEST(Eis, Ashc) {
    run_cases({
        {.name = "by 0 keeps C and the registers", .prog = {ashc(imm(0), R0)}, .regs = {{0, 0100000}, {1, 0}},
         .psw = Z | V | C, .want_psw = N | C},
        {.name = "odd R by 0", .prog = {ashc(imm(0), R3)}, .regs = {{3, 0}}, .psw = C, .want_psw = Z | C},
        {.name = "by -1 of 0:1", .prog = {ashc(imm(077), R0)}, .regs = {{0, 0}, {1, 1}}, .want = {{1, 0}},
         .want_psw = Z | C},
        {.name = "by -2 of 0:3", .prog = {ashc(imm(076), R0)}, .regs = {{0, 0}, {1, 3}}, .want = {{1, 0}},
         .want_psw = Z | C},
        {.name = "by 1 of 0:100000", .prog = {ashc(imm(1), R0)}, .regs = {{0, 0}, {1, 0100000}},
         .want = {{0, 1}, {1, 0}}, .want_psw = 0},
        {.name = "by 16 of 0:100001", .prog = {ashc(imm(020), R0)}, .regs = {{0, 0}, {1, 0100001}},
         .want = {{0, 0100001}, {1, 0}}, .want_psw = N | V},
        {.name = "by 2 of 040000:0", .prog = {ashc(imm(2), R0)}, .regs = {{0, 040000}, {1, 0}}, .want = {{0, 0}},
         .want_psw = Z | C},
        {.name = "R2 pair by 1", .prog = {ashc(imm(1), R2)}, .regs = {{2, 040000}, {3, 0}}, .want = {{2, 0100000}},
         .want_psw = N | V},
        {.name = "R4 pair by 31", .prog = {ashc(imm(037), R4)}, .regs = {{4, 0}, {5, 1}},
         .want = {{4, 0100000}, {5, 0}}, .want_psw = N | V},
        {.name = "by -32 of 100000:0", .prog = {ashc(imm(040), R0)}, .regs = {{0, 0100000}, {1, 0}},
         .want = {{0, 0177777}, {1, 0177777}}, .want_psw = N | C},
        {.name = "by -31 of 100000:0", .prog = {ashc(imm(041), R0)}, .regs = {{0, 0100000}, {1, 0}},
         .want = {{0, 0177777}, {1, 0177777}}, .want_psw = N},
        {.name = "by -31 of 040000:0", .prog = {ashc(imm(041), R0)}, .regs = {{0, 040000}, {1, 0}}, .want = {{0, 0}},
         .want_psw = Z | C},
        {.name = "odd R1 by 8, R2 untouched", .prog = {ashc(imm(010), R1)}, .regs = {{1, 0377}, {2, 012345}},
         .want = {{1, 0177400}}, .want_psw = N | V},
        {.name = "odd R1 by -4: Z sees the whole value", .prog = {ashc(imm(074), R1)}, .regs = {{1, 017}},
         .want = {{1, 0}}, .want_psw = C},
        {.name = "count (R2)+ steps by 1", .prog = {ashc(ainc(R2), R0)}, .regs = {{0, 0}, {1, 1}, {2, 02000}},
         .mem = {{02000, 1}}, .want = {{1, 2}, {2, 02001}}, .want_psw = 0},
    }, Others::kept);
}

// N and Z come from the result, V is cleared and C keeps its old value. In the (R0)+ row the
// destination at 2000 yields 017 and R0 steps to 2002 before it is used as the source, so 2002 XOR
// 017 = 2015 is written; the old R0 would have given 2017. The result goes back to 2000, the
// address already worked out, not to the stepped one. In the PC row the one-word instruction sits
// at 1000, so its source value is 1002.
TEST(Eis, Xor) {
    run_cases({
        {.name = "XOR R0,R1 keeps C", .prog = {xor_(R0, R1)}, .regs = {{0, 0177400}, {1, 0170360}}, .psw = V | C,
         .want = {{1, 07760}}, .want_psw = C},
        {.name = "equal values give 0", .prog = {xor_(R0, R1)}, .regs = {{0, 012345}, {1, 012345}}, .psw = C,
         .want = {{1, 0}}, .want_psw = Z | C},
        {.name = "negative result", .prog = {xor_(R1, addr(02000))}, .regs = {{1, 0100000}}, .mem = {{02000, 1}},
         .want_psw = N, .want_mem = {{02000, 0100001}}},
        // the destination is read first, so R0 is used after its increment
        {.name = "XOR R0,(R0)+", .prog = {xor_(R0, ainc(R0))}, .regs = {{0, 02000}}, .mem = {{02000, 017}},
         .want = {{0, 02002}}, .want_psw = 0, .want_mem = {{02000, 02015}}},
        {.name = "XOR PC,R0 uses pc past the instruction", .prog = {xor_(PC, R0)}, .regs = {{0, 0}},
         .want = {{0, 01002}}, .want_psw = 0},
    }, Others::kept);
}

} // namespace
