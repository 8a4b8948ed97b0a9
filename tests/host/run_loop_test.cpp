// The emulator's run loop: one service step after every 201 instructions, the
// first after the 201st, and the end steps once the power-off register is hit.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"
#include "window/window.h"
#include "tests/support/headless.h"
#include "tests/support/machine.h"

namespace {

using namespace tasm;

class RunLoop : public HeadlessTest {
protected:
    // A fresh machine whose instruction number k (counting from 1) powers it
    // off; the k - 1 before it are INC R0. The loop is then run to its end.
    static void run_until_power_off_at(int k) {
        machine_reset();
        set_outchar_routine(console_out);
        console_init(1);
        kl11_init();
        rk11_init();
        std::vector<Insn> prog(size_t(k - 1), inc(R0));
        prog.push_back(mov(imm(POWER_OFF_KEY), addr(0177674)));
        load(01000, prog);
        reg(7) = 01000;
        testing::internal::CaptureStdout(); // the end steps report the cache write-back
        emulator_run();
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(RunLoop, ServiceAfterEvery201Instructions) {
    struct Case {
        int power_off_at; // instruction number
        int services;
    };
    // The service of the 201st instruction still runs when that instruction
    // stopped the machine: the stop is seen only at the top of the loop.
    const Case cases[] = {{1, 0}, {200, 0}, {201, 1}, {202, 1}, {401, 1}, {402, 2}, {403, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.power_off_at);
        tick_counter = 0177776; // 16 bits: the count wraps
        run_until_power_off_at(c.power_off_at);
        EXPECT_EQ(system_state, 0);
        EXPECT_EQ(reg(0), c.power_off_at - 1);
        EXPECT_EQ(reg(7), 01000 + 2 * (c.power_off_at - 1) + 6);
        EXPECT_EQ(tick_counter, uint16_t(0177776 + c.services));
    }
}

} // namespace
