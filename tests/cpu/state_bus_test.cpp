// Machine reset and the five bus operations.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// Every field gets a nonzero or odd value first, so that a field cpu_init leaves alone can be told
// from one it sets. The run state, queues, psw and registers must come back at their start values,
// while do_wait, last_addr, this_cmd and tick_counter must keep the marks set here.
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
    // Only R0 to R5 are zeroed; R6 is sp, which starts at 0157776, and is checked on its own.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(reg(r), 0) << "R" << r;
    EXPECT_EQ(sp, 0157776);
    EXPECT_EQ(pc, 0);
    // 0344 is priority 7 (0340) with the Z flag (4) set.
    EXPECT_EQ(psw, 0344);
    EXPECT_EQ(cycle_type, 0);
    EXPECT_EQ(rxint_queue | txint_queue, 0u);
    EXPECT_EQ(system_state, 1);
    EXPECT_EQ(do_wait, 2);
    EXPECT_EQ(last_addr, 05);
    EXPECT_EQ(this_cmd, 07);
    EXPECT_EQ(tick_counter, 011);
}

// The marks sit on both sides of the limit: 0157777 is the last byte that gets cleared, 0160000
// the first that is kept.
TEST(MachineState, MemoryInitKeepsTheTopEightK) {
    user_memory_data[0] = 1;
    user_memory_data[0157777] = 2;
    user_memory_data[0160000] = 3;
    memory_init();
    EXPECT_EQ(user_memory_data[0], 0);
    EXPECT_EQ(user_memory_data[0157777], 0);
    EXPECT_EQ(user_memory_data[0160000], 3);
    // memory_init does not clear this byte, so it is put back by hand; RamBytesAndWords expects 0
    // there.
    user_memory_data[0160000] = 0;
}

TEST_F(MachineTest, FirstPushAfterResetStoresAt157774) {
    // sp is not set here: the push has to start from the reset value 0157776. Autodecrement
    // subtracts 2 before storing, so the word at 0157776 itself is skipped.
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
    // The last odd address of RAM is the hard case: without dropping bit 0, the high byte would
    // land at 0160000.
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

    // 0123456 is 0xA72E, so the byte reads below give 056 (0x2E) at the even address and 0247
    // (0xA7) at the odd one.
    bus_write_word(0177777, 0123456);
    EXPECT_EQ(psw, 0123456) << "a word write at 177777 sets the whole psw";
    EXPECT_EQ(bus_read_word(0177777), 0123456);
    EXPECT_EQ(bus_read_byte(0177776), 0056);
    EXPECT_EQ(bus_read_byte(0177777), 0247);
    // Each byte write must keep the other half: 0xA72E becomes 0xA7E0, which is 0123740, and
    // clearing the high byte then leaves 0340.
    bus_write_byte(0177776, 0340);
    EXPECT_EQ(psw, 0123740);
    bus_write_byte(0177777, 0);
    EXPECT_EQ(psw, 0000340);
    bus_write_word(0177776, 017);
    EXPECT_EQ(psw, 017);
}

int io_reads;
// Counts its calls, so the test can tell a read that reached the handler from one that was
// answered without it.
uint16_t counting_word() { return ++io_reads, 0777; }

TEST_F(MachineTest, FetchFromTheIoPageReadsZeroWithoutTheDevice) {
    io_claim(0170024, counting_word, nullptr, nullptr, nullptr, nullptr, nullptr);
    io_reads = 0;
    EXPECT_EQ(bus_read_word(0170024), 0777);
    pc = 0170024;
    // The fetch gives 0 instead of the handler's 0777, yet pc still advances by 2. io_reads stays
    // at 1, from the bus read above.
    EXPECT_EQ(bus_fetch_word(), 0);
    EXPECT_EQ(pc, 0170026);
    EXPECT_EQ(io_reads, 1);
    // The last RAM word is still fetched from memory, though pc then points into the I/O page.
    pc = 0157776;
    poke(0157776, 0321);
    EXPECT_EQ(bus_fetch_word(), 0321);
    EXPECT_EQ(pc, 0160000);
}

// The occupied entries of the I/O page, written out from the register map:
// which of the six access kinds a device answers at each register (word
// read, word write, byte read even / odd, byte write even / odd). Every
// other entry of the four tables must be the default.
TEST_F(MachineTest, IoPageMapOccupiesExactlyTheListedEntries) {
    // The address must be even: it is halved for the word tables, and the flags ending in 0 and 1
    // stand for the bytes at a and a + 1.
    struct Reg {
        uint16_t a;
        bool gw, pw, rb0, rb1, wb0, wb1;
    };
    const Reg map[] = {
        {0175260, 1, 0, 0, 0, 0, 0}, {0175262, 1, 0, 0, 0, 0, 0}, {0175274, 0, 1, 0, 0, 0, 0},
        {0175420, 1, 0, 1, 1, 0, 0}, {0175422, 1, 1, 0, 0, 0, 0},
        {0175440, 1, 0, 1, 1, 0, 0}, {0175442, 1, 0, 1, 1, 0, 0}, {0175444, 1, 0, 1, 1, 0, 0},
        {0175446, 1, 0, 1, 1, 0, 0}, {0175454, 1, 0, 1, 1, 0, 0},
        {0175460, 0, 1, 0, 0, 1, 1}, {0175462, 0, 1, 0, 0, 1, 1}, {0175464, 0, 1, 0, 0, 1, 1},
        {0175466, 0, 1, 0, 0, 1, 1}, {0175474, 1, 1, 1, 1, 1, 1},
        {0176500, 1, 1, 1, 0, 1, 1}, {0176502, 1, 1, 1, 0, 1, 1}, {0176504, 1, 1, 1, 0, 1, 1},
        {0176506, 1, 1, 1, 0, 1, 1}, {0176510, 1, 1, 1, 0, 1, 1}, {0176512, 1, 1, 1, 0, 1, 1},
        {0176514, 1, 1, 1, 0, 1, 1}, {0176516, 1, 1, 1, 0, 1, 1}, {0176520, 1, 1, 1, 0, 1, 1},
        {0176522, 1, 1, 1, 0, 1, 1}, {0176524, 1, 1, 1, 0, 1, 1}, {0176526, 1, 1, 1, 0, 1, 1},
        {0177400, 1, 1, 1, 1, 1, 1}, {0177402, 1, 1, 1, 1, 1, 1}, {0177404, 1, 1, 1, 1, 1, 1},
        {0177406, 1, 1, 1, 1, 1, 1}, {0177410, 1, 1, 1, 1, 1, 1}, {0177412, 1, 1, 1, 1, 1, 1},
        {0177546, 1, 1, 1, 1, 1, 1},
        {0177560, 1, 1, 1, 0, 1, 1}, {0177562, 1, 1, 1, 0, 1, 1}, {0177564, 1, 1, 1, 0, 1, 1},
        {0177566, 1, 1, 1, 0, 1, 1},
        {0177660, 1, 0, 0, 0, 0, 0}, {0177662, 1, 0, 0, 0, 0, 0}, {0177674, 0, 1, 0, 0, 0, 0},
        {0177776, 1, 1, 1, 1, 1, 1},
    };
    // The I/O page is 8 KB, so 4096 words or 8192 bytes. Starting from false makes every register
    // missing from the map count as unoccupied.
    bool gw[4096] = {}, pw[4096] = {}, rb[8192] = {}, wb[8192] = {};
    for (const Reg& r : map) {
        // For example, 0177546 is at offset 8038: word entry 4019, byte entries 8038 and 8039.
        unsigned w = (r.a - 0160000) / 2, b = r.a - 0160000;
        gw[w] = r.gw, pw[w] = r.pw, rb[b] = r.rb0, rb[b + 1] = r.rb1, wb[b] = r.wb0, wb[b + 1] = r.wb1;
    }
    for (unsigned i = 0; i < 4096; ++i) {
        SCOPED_TRACE(testing::Message() << "word at " << std::oct << 0160000 + 2 * i);
        // This tells only whether an entry is occupied, not by which handler; a wrong handler at a
        // listed address would pass.
        EXPECT_EQ(read_iow[i] != g_zero, gw[i]) << "word read";
        EXPECT_EQ(write_iow[i] != p_none, pw[i]) << "word write";
    }
    for (unsigned i = 0; i < 8192; ++i) {
        SCOPED_TRACE(testing::Message() << "byte at " << std::oct << 0160000 + i);
        EXPECT_EQ(read_iob[i] != r_zero, rb[i]) << "byte read";
        EXPECT_EQ(write_iob[i] != w_none, wb[i]) << "byte write";
    }
    // a register mapped at two addresses is one handler
    EXPECT_EQ(read_iow[(0175260 - 0160000) / 2], read_iow[(0177660 - 0160000) / 2]);
    EXPECT_EQ(read_iow[(0175262 - 0160000) / 2], read_iow[(0177662 - 0160000) / 2]);
    // This pair is write-only: the power-off key works at either address.
    EXPECT_EQ(write_iow[(0175274 - 0160000) / 2], write_iow[(0177674 - 0160000) / 2]);
}

} // namespace
