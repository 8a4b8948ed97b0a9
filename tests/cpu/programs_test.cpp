// Complete guest programs in RAM that run to HALT and leave a checkable
// result.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// Sums five words and counts the negative ones.
TEST_F(MachineTest, ProgramSumsAnArray) {
    load(01000, {
                    mov(imm(02000), R1),
                    mov(imm(5), R0),
                    clr(R2),
                    clr(R5),
                    // loop:
                    mov(ainc(R1), R4),
                    add(R4, R2),
                    tst(R4),
                    bpl(1),
                    inc(R5),
                    sob(R0, 6), // back to loop
                    halt(),
                });
    poke(02000, {0100, 0200, 07, 011, 0177770}); // 64 + 128 + 7 + 9 - 8
    pc = 01000;
    ASSERT_TRUE(run_to_halt());
    EXPECT_EQ(register2, 0310);
    EXPECT_EQ(register5, 1);
    EXPECT_EQ(register1, 02012);
    EXPECT_EQ(register0, 0);
    EXPECT_EQ(pc, 01030);
}

// main passes two parameters on the stack under a MARK word and calls SUB1,
// which adds them and calls SUB2 (doubles R0) with JSR PC. SUB1 returns with
// RTS R5 into the MARK on the stack, which restores the caller's R5 and
// drops the parameters. MARK counts from sp here, not from past the MARK
// word, so the count covers the parameters and the saved R5: MARK 3.
TEST_F(MachineTest, ProgramCallChainWithMark) {
    load(01000, {
                    mov(R5, adec(SP)),
                    mov(imm(3), adec(SP)),
                    mov(imm(4), adec(SP)),
                    mov(imm(mark(3).w[0]), adec(SP)),
                    mov(SP, R5),
                    jsr(PC, addr(02000)),
                    halt(), // 001024
                });
    load(02000, {
                    mov(idx(2, R5), R0), // second parameter
                    add(idx(4, R5), R0), // first parameter
                    jsr(PC, addr(03000)),
                    rts(R5),
                });
    load(03000, {add(R0, R0), rts(PC)});
    register5 = 0111;
    sp = 01000;
    pc = 01000;
    ASSERT_TRUE(run_to_halt());
    EXPECT_EQ(pc, 01024);
    EXPECT_EQ(register0, 016);
    EXPECT_EQ(register5, 0111);
    EXPECT_EQ(sp, 01000);
}

// The TRAP handler finds its instruction through the pushed pc, adds the
// low byte to R3 and returns with RTI, which restores the caller's psw.
TEST_F(MachineTest, ProgramTrapHandlerReturnsWithRti) {
    load(01000, {mov(imm(3), R3), trap(5), trap(7), halt()});
    load(04000, {
                    mov(at(SP), R1),
                    mov(idx(0177776, R1), R2),
                    bic(imm(0177400), R2),
                    add(R2, R3),
                    rti(),
                });
    poke(034, {04000, 0340});
    psw = PSW_C;
    pc = 01000;
    ASSERT_TRUE(run_to_halt());
    EXPECT_EQ(register3, 017);
    EXPECT_EQ(register2, 7);
    EXPECT_EQ(psw, PSW_C);
    EXPECT_EQ(sp, 0157776);
    EXPECT_EQ(pc, 01010);
}

// A program that never halts fails the run instead of passing silently.
TEST_F(MachineTest, RunToHaltGivesUpOnAnEndlessLoop) {
    load(01000, {br(-1)});
    pc = 01000;
    EXPECT_FALSE(run_to_halt(1000));
}

} // namespace
