// A complete guest routine: an unsigned word turned into decimal digits by
// repeated DIV by 10, the digits stored backwards into a buffer, run to HALT.
#include <string>

#include "tests/support/machine.h"

using namespace tasm;

namespace {

constexpr uint16_t VALUE = 03000;   // the number to convert
constexpr uint16_t BUF_END = 02010; // digits end here, the first one lower

//  1000  MOV #2010,R4
//  1004  MOV @#3000,R1
//  1010  CLR R0            ; R0:R1 = 0:n, so n counts as unsigned
//  1012  DIV #10.,R0       ; R0 = n / 10, R1 = n % 10
//  1016  ADD #'0,R1
//  1022  MOVB R1,-(R4)
//  1024  MOV R0,R1
//  1026  BNE 1010
//  1030  HALT
void load_to_decimal() {
    load(01000, {
                    mov(imm(BUF_END), R4),
                    mov(addr(VALUE), R1),
                    clr(R0),
                    div(imm(10), R0),
                    add(imm('0'), R1),
                    movb(R1, adec(R4)),
                    mov(R0, R1),
                    bne(-8),
                    halt(),
                });
}

TEST(EisProgram, WordToDecimalDigits) {
    struct Case {
        uint16_t value;
        const char* digits;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {12345, "12345"}, {32768, "32768"}, {40000, "40000"}, {65535, "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        machine_reset();
        load_to_decimal();
        poke(VALUE, c.value);
        pc = 01000;
        ASSERT_TRUE(run_to_halt(1000));
        EXPECT_EQ(pc, 01030);
        ASSERT_LE(register4, BUF_END);
        ASSERT_GE(register4, BUF_END - 5);
        std::string got(reinterpret_cast<const char*>(user_memory_data + register4),
                        reinterpret_cast<const char*>(user_memory_data + BUF_END));
        EXPECT_EQ(got, c.digits);
        EXPECT_EQ(register0, 0);
    }
}

} // namespace
