// The processor on random memory: a million cycles through every kind of
// instruction, operand and device access, with random registers and status.
// Nothing may step outside the machine's memory or hit undefined behaviour
// (the sanitizer build checks), and the invariants of the state hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "devices/devices.h"
#include "tests/support/machine.h"
#include "tests/support/random.h"

namespace {

// HALT (000000) ends the process and WAIT (000001) would wait for ever here:
// the word about to be fetched becomes a NOP instead.
void make_safe(uint16_t a) {
    uint16_t op = peek(uint16_t(a & ~1));
    if (op == 0 || op == 1) poke(uint16_t(a & ~1), 0240);
}

TEST(CpuRandom, AMillionCyclesOnRandomMemory) {
    // The disk controller may be started by the random code: give it a
    // directory without an image, and keep the ports' lines off the log.
    char dir[] = "/tmp/tavro-random-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char* cwd = get_current_dir_name();
    std::string home = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir), 0);
    testing::internal::CaptureStdout();

    machine_reset();
    rk11_init();
    uint32_t s = 0x9E3779B9;
    for (unsigned a = 0; a < RAM_TOP; a += 2) poke(uint16_t(a), uint16_t(xorshift32(s)));
    for (int r = 0; r < 8; ++r) reg(r) = uint16_t(xorshift32(s));
    psw = uint16_t(xorshift32(s));

    for (int i = 0; i < 1000000; ++i) {
        // The disk controller's step comes first, as in the cycle, since its
        // transfers may write over the next instruction. Then a fetch from the
        // I/O page (it reads as HALT) moves into RAM, and no interrupt is let
        // in (its first instruction would be fetched in the same cycle).
        if (i % 4096 == 0) { // now and then: new registers and status
            for (int r = 0; r < 8; ++r) reg(r) = uint16_t(xorshift32(s));
            psw = uint16_t(xorshift32(s));
        }
        if (cycle_type & CT_DISK_ACTIVE) rk11_task();
        uint16_t active = cycle_type & CT_DISK_ACTIVE;
        cycle_type = 0;
        if (pc >= RAM_TOP) pc = uint16_t(xorshift32(s) % RAM_TOP);
        make_safe(pc);
        do_wait = 0;
        do_cycle[0]();
        cycle_type |= active;
        ASSERT_LT(cycle_type, 32u) << "after cycle " << i;
        ASSERT_EQ(system_state == 0 || system_state == 1, true) << "after cycle " << i;
        system_state = 1;
    }

    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(home.c_str()), 0);
    rmdir(dir);
}

} // namespace
