// The disk controller driven by guest code: the bootstrap loader, and a
// program that writes sectors and takes the disk interrupt. The cycle
// variants step the controller while a transfer is active.
#include "tests/devices/rk11_fixture.h"

using namespace tasm;

TEST_F(DiskTest, BootstrapReadsSectorZeroAndJumpsToIt) {
    // Sector 0: MOV #123, R1; HALT; then the pattern's bytes up to 777.
    Sector boot = pattern(0);
    const uint16_t program[3] = {012701, 0123, 0};
    memcpy(boot.data(), program, sizeof program);
    put_sector(0, boot);
    put_sector(1, pattern(1));
    rk11_bootsetup();
    ASSERT_TRUE(run_to_halt(1000));
    EXPECT_EQ(pc, 4);
    EXPECT_EQ(register1, 0123);
    EXPECT_EQ(guest(0), boot);
    EXPECT_EQ(peek(01000), 012700) << "one sector only: the loader is still there";
    EXPECT_EQ(rkcs, 0204);
    EXPECT_EQ(rkda, 1);
    EXPECT_EQ(rkba, 01000);
    EXPECT_EQ(cycle_type, 0);
}

TEST_F(DiskTest, BootstrapWithoutImageJumpsToEmptyMemory) {
    rk11_bootsetup();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_to_halt(1000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NO IMAGE\n");
    EXPECT_EQ(pc, 0);
    EXPECT_EQ(guest(0), Sector{});
    EXPECT_EQ(rkcs, 0204);
}

TEST_F(DiskTest, GuestWritesTwoSectorsAndTakesTheDiskInterrupt) {
    make_image(10);
    fill_guest(04000, pattern(77));
    fill_guest(05000, pattern(78));
    poke(0220, {02000, 0340}); // disk vector: handler at 2000, priority 7
    load(01000, {
        mov(imm(04000), addr(0177410)),      // RKBA
        mov(imm(SECTORS(2)), addr(0177406)), // RKWC
        mov(imm(6), addr(0177412)),          // RKDA: sector 6
        clr(addr(0177776)),                  // priority 0
        mov(imm(0103), addr(0177404)),       // write, IE, GO
        br(-1),                              // wait here
    });
    load(02000, {mov(addr(0177404), R3), halt()});
    pc = 01000;
    ASSERT_TRUE(run_to_halt(1000));
    EXPECT_EQ(pc, 02004);
    EXPECT_EQ(register3, 0302) << "RDY and IE, write function kept, GO cleared";
    EXPECT_EQ(cycle_type, 0) << "interrupt taken, controller idle";
    EXPECT_EQ(file_sector(6), pattern(6)) << "still in the cache";
    testing::internal::CaptureStdout();
    rk11_flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_sector(6), pattern(77));
    EXPECT_EQ(file_sector(7), pattern(78));
    EXPECT_EQ(file_sector(8), pattern(8));
}
