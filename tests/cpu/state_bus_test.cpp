// Machine reset and the five bus operations.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

TEST(MachineState, CpuInitSetsOnlyItsOwnState) {
    register0 = register3 = register5 = 0111;
    sp = pc = 0222;
    psw = 0177777;
    cycle_type = 7;
    rxint_queue = txint_queue = 0x0102;
    system_state = 0;
    do_wait = 2;
    last_addr = 05;
    this_cmd = 07;
    tick_counter = 011;
    cpu_init();
    for (int r = 0; r < 6; ++r) EXPECT_EQ(reg(r), 0) << "R" << r;
    EXPECT_EQ(sp, 0157776);
    EXPECT_EQ(pc, 0);
    EXPECT_EQ(psw, 0344);
    EXPECT_EQ(cycle_type, 0);
    EXPECT_EQ(rxint_queue | txint_queue, 0u);
    EXPECT_EQ(system_state, 1);
    EXPECT_EQ(do_wait, 2);
    EXPECT_EQ(last_addr, 05);
    EXPECT_EQ(this_cmd, 07);
    EXPECT_EQ(tick_counter, 011);
}

TEST(MachineState, MemoryInitKeepsTheTopEightK) {
    user_memory_data[0] = 1;
    user_memory_data[0157777] = 2;
    user_memory_data[0160000] = 3;
    memory_init();
    EXPECT_EQ(user_memory_data[0], 0);
    EXPECT_EQ(user_memory_data[0157777], 0);
    EXPECT_EQ(user_memory_data[0160000], 3);
    user_memory_data[0160000] = 0;
}

TEST_F(MachineTest, FirstPushAfterResetStoresAt157774) {
    load(01000, {mov(R0, adec(SP))});
    register0 = 0765;
    pc = 01000;
    step();
    EXPECT_EQ(sp, 0157774);
    EXPECT_EQ(peek(0157774), 0765);
}

TEST_F(MachineTest, RamBytesAndWords) {
    poke(02000, 0177777);
    bus_write_byte(02001, 0);
    EXPECT_EQ(peek(02000), 0000377) << "an odd byte write changes bits 15-8 only";
    EXPECT_EQ(bus_read_byte(02000), 0377);
    EXPECT_EQ(bus_read_byte(02001), 0);
    bus_write_word(0157777, 0123456);
    EXPECT_EQ(peek(0157776), 0123456) << "a word write ignores bit 0";
    EXPECT_EQ(bus_read_word(0157777), 0123456);
    EXPECT_EQ(user_memory_data[0160000], 0) << "nothing spills past RAM";
}

TEST_F(MachineTest, IoPageDefaultsAndStatusRegister) {
    EXPECT_EQ(bus_read_word(0160000), 0);
    bus_write_word(0160000, 0777);
    EXPECT_EQ(bus_read_word(0160000), 0);
    EXPECT_EQ(peek(0160000), 0) << "the write reached no RAM";
    EXPECT_EQ(bus_read_byte(0177561), 0);

    bus_write_word(0177777, 0123456);
    EXPECT_EQ(psw, 0123456) << "a word write at 177777 sets the whole psw";
    EXPECT_EQ(bus_read_word(0177777), 0123456);
    EXPECT_EQ(bus_read_byte(0177776), 0056);
    EXPECT_EQ(bus_read_byte(0177777), 0247);
    bus_write_byte(0177776, 0340);
    EXPECT_EQ(psw, 0123740);
    bus_write_byte(0177777, 0);
    EXPECT_EQ(psw, 0000340);
    bus_write_word(0177776, 017);
    EXPECT_EQ(psw, 017);
}

int io_reads;
uint16_t counting_word() { return ++io_reads, 0777; }

TEST_F(MachineTest, FetchFromTheIoPageReadsZeroWithoutTheDevice) {
    io_claim(0170024, counting_word, nullptr, nullptr, nullptr, nullptr, nullptr);
    io_reads = 0;
    EXPECT_EQ(bus_read_word(0170024), 0777);
    pc = 0170024;
    EXPECT_EQ(bus_fetch_word(), 0);
    EXPECT_EQ(pc, 0170026);
    EXPECT_EQ(io_reads, 1);
    pc = 0157776;
    poke(0157776, 0321);
    EXPECT_EQ(bus_fetch_word(), 0321);
    EXPECT_EQ(pc, 0160000);
}

} // namespace
