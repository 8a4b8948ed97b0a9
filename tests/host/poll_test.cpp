// The search for a polling loop that only a service step can end: which
// loops it finds, which it must not (a write, a register whose read changes
// something or whose value changes without the service step, a request to
// come, a loop too long), that searching changes nothing, and that a loop it
// finds is one the processor then really runs without writing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "machine/machine.h"
#include "tests/support/machine.h"

namespace {

struct PollCase {
    const char* what;
    std::vector<uint16_t> words; // at 001000, pc there unless start says otherwise
    bool loop;
    uint16_t tks = 0, lks_value = 0, psw_value = 0, ct = 0;
    uint16_t r0 = 0, r1 = 0;
    uint16_t start = 01000;
};

// Hand-assembled; offsets counted from the word after the branch.
const PollCase cases[] = {
    {"TSTB @#177560; BPL .-4, receiver not done", {0105737, 0177560, 0100375}, true},
    {"the same with DONE set falls out to MOVB @#177562", {0105737, 0177560, 0100375, 0113700, 0177562}, false,
     LINE_DONE},
    {"BITB #200,@#177560; BEQ .-6", {0132737, 0000200, 0177560, 0001774}, true},
    {"TST @#177546; BPL .-4 on the line clock", {0005737, 0177546, 0100375}, true},
    {"TSTB @#177546 with the tick bit set: out of the loop to HALT", {0105737, 0177546, 0100375, 0000000}, false, 0,
     0200},
    {"TSTB (R0) with R0 at the console's transmitter status, tps8 READY clear", {0105710, 0100376}, true, 0, 0, 0,
     0, 0177564},
    {"relative address (PC-relative @177560)", {0105767, 0176554, 0100375}, true},
    {"X(R1): 4(R1) with R1 = 177554", {0105761, 0000004, 0100375}, true, 0, 0, 0, 0, 0, 0177554},
    {"two devices: console or clock", {0105737, 0177560, 0100403, 0105737, 0177546, 0100372, 0000000}, true},
    {"a RAM flag: TST @#2000; BEQ .-4", {0005737, 0002000, 0001775}, true},
    {"CMP R0,R1; BNE .-2 with R0 != R1", {0020001, 0001376}, true, 0, 0, 0, 0, 5, 7},
    {"BR . (waiting for an interrupt)", {0000777}, true},
    {"NOP; CLC; SEZ; BNE .+2; BR .-10", {0000240, 0000241, 0000264, 0001001, 0000773}, true},
    {"a count: INC R0; BR .-4", {0005200, 0000776}, false},
    {"TST (R0)+ moves R0", {0005720, 0100376}, false, 0, 0, 0, 0, 0177560},
    {"the receiver buffer: its read clears DONE", {0105737, 0177562, 0100375}, false},
    {"the disk's status register", {0105737, 0177404, 0100375}, false},
    {"the clock counter (175422), a new value every step", {0005737, 0175422, 0001775}, false},
    {"the status word", {0005737, 0177776, 0100375}, false},
    {"an odd word address", {0005737, 0002001, 0001775}, false},
    {"a request pending", {0105737, 0177560, 0100375}, false, 0, 0, 0, CT_RX},
    {"the disk transferring", {0105737, 0177560, 0100375}, false, 0, 0, 0, CT_DISK_ACTIVE},
    {"the T bit set", {0105737, 0177560, 0100375}, false, 0, 0, 020},
    {"pc in the I/O page", {0000777}, false, 0, 0, 0, 0, 0, 0, 0177000},
    {"a loop of 17 instructions", {0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240,
                                   0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000757},
     false},
    {"a loop of 16 instructions", {0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000240,
                                   0000240, 0000240, 0000240, 0000240, 0000240, 0000240, 0000760},
     true},
    // Condition codes decide the path: entered at the BPL with N set, the
    // loop is left at once; with N clear it is the loop.
    {"entered at BPL with N set: out to HALT", {0105737, 0177560, 0100375, 0000000}, false, 0, 0, 010, 0, 0, 0,
     01004},
    {"entered at BPL with N clear", {0105737, 0177560, 0100375, 0000000}, true, 0, 0, 0, 0, 0, 0, 01004},
    // BMI 2 back (taken with N) over a CMPB that sets C: C = 1 when 0 < 1 unsigned
    {"CMPB #0,#1; BCS .-6 (borrow set)", {0122727, 0000000, 0000001, 0103774, 0000000}, true},
    {"CMPB #1,#0; BCS .-6 (no borrow)", {0122727, 0000001, 0000000, 0103774, 0000000}, false},
    // CMP #100000,#1: V set, BVS taken
    {"CMP #100000,#1; BVS .-6", {0022727, 0100000, 0000001, 0102774, 0000000}, true},
    {"CMP #1,#2; BGE .-6 (N set, V clear: less)", {0022727, 0000001, 0000002, 0002374, 0000000}, false},
};

class Poll : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        kl11_init();
        tks8 = tps8 = 0, lks = 0;
    }
    static void place(const PollCase& c) {
        SetUpCase();
        uint16_t a = 01000;
        for (uint16_t w : c.words) poke(a, w), a += 2;
        tks8 = c.tks, lks = c.lks_value;
        psw = c.psw_value, cycle_type = c.ct;
        reg(0) = c.r0, reg(1) = c.r1, reg(6) = 0700, reg(7) = c.start;
    }
    static void SetUpCase() {
        machine_reset();
        tks8 = tps8 = 0, lks = 0;
    }
};

TEST_F(Poll, WhichLoopsAreFound) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place(c);
        uint16_t regs[8], p = psw, ct = cycle_type, t8 = tks8, b8 = tkb8, clock = lks;
        memcpy(regs, gpr_file, sizeof regs);
        EXPECT_EQ(machine_poll_loop(), c.loop);
        // The search changes nothing the guest could see.
        EXPECT_EQ(memcmp(regs, gpr_file, sizeof regs), 0);
        EXPECT_EQ(psw, p);
        EXPECT_EQ(cycle_type, ct);
        EXPECT_EQ(tks8, t8);
        EXPECT_EQ(tkb8, b8);
        EXPECT_EQ(lks, clock);
    }
}

// A loop that is found is one the processor runs: 1000 instructions later
// the registers but pc are as they were, RAM is untouched, pc is still in
// the loop and the search still finds it.
TEST_F(Poll, AFoundLoopIsRunUnchanged) {
    for (const auto& c : cases) {
        if (!c.loop || c.ct) continue;
        SCOPED_TRACE(c.what);
        place(c);
        static uint8_t before[RAM_TOP];
        memcpy(before, cpu_memory, RAM_TOP);
        uint16_t regs[7];
        memcpy(regs, gpr_file, sizeof regs);
        step(1000);
        EXPECT_EQ(memcmp(regs, gpr_file, sizeof regs), 0);
        EXPECT_EQ(memcmp(before, cpu_memory, RAM_TOP), 0);
        EXPECT_GE(reg(7), 01000);
        EXPECT_LT(reg(7), 01000 + 2 * c.words.size());
        EXPECT_TRUE(machine_poll_loop());
    }
}

// The run loop's form: after a search that found nothing the next 63 slices
// are not searched, then the search runs again; a loop found is searched for
// again at the next slice.
TEST_F(Poll, BackOffAfterNothingFound) {
    place(cases[13]); // INC R0; BR .-4 (machine_reset: no back-off left over)
    ASSERT_FALSE(machine_polling());
    poke(01000, {0105737, 0177560, 0100375}); // now a poll: found once the 63 slices have passed
    reg(7) = 01000;
    for (int i = 0; i < 63; ++i) EXPECT_FALSE(machine_polling()) << i;
    EXPECT_TRUE(machine_polling());
    EXPECT_TRUE(machine_polling());
}

} // namespace
