// The run loop's chained path against single cycles: cpu_run lets handlers
// go on from one instruction to the next and keeps pc in a host register
// between them, while do_cycle runs exactly one instruction. On the same
// random memory, registers and status both must reach the same state, also
// when the code jumps, traps, writes the I/O page (raising requests in the
// middle of a chain), reaches HALT or powers the machine off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "devices/devices.h"
#include "tests/support/machine.h"
#include "tests/support/random.h"

namespace {

constexpr int INSTRUCTIONS = 60000;
constexpr int SERVICE_STEP = 201; // the run loop's slice

// What a run leaves: registers, status, run state and all 64 KB of memory.
struct Outcome {
    uint16_t regs[8], psw, cycle_type, system_state, do_wait;
    uint32_t txq, rxq;
    uint8_t memory[65536];
};

int report_fd = -1;
Outcome outcome;

// Written when the run ends, also through HALT's exit from inside a cycle.
void report() {
    for (int r = 0; r < 8; ++r) outcome.regs[r] = reg(r);
    outcome.psw = psw;
    outcome.cycle_type = cycle_type;
    outcome.system_state = system_state == 2 ? 2 : system_state;
    outcome.do_wait = do_wait;
    outcome.txq = txint_queue;
    outcome.rxq = rxint_queue;
    memcpy(outcome.memory, user_memory_data, sizeof outcome.memory);
    const char* p = reinterpret_cast<const char*>(&outcome);
    for (size_t left = sizeof outcome; left > 0;) {
        ssize_t k = write(report_fd, p, left);
        if (k <= 0) break;
        p += k;
        left -= size_t(k);
    }
    close(report_fd);
}

void random_machine(uint32_t seed) {
    machine_reset();
    rk11_init();
    uint32_t s = seed;
    for (unsigned a = 0; a < RAM_TOP; a += 2) {
        uint16_t w = uint16_t(xorshift32(s));
        // fewer HALTs and WAITs, so that runs get somewhere
        poke(uint16_t(a), w <= 1 ? 0240 : w);
    }
    for (int r = 0; r < 8; ++r) reg(r) = uint16_t(xorshift32(s));
    pc &= 0157776;
    psw = uint16_t(xorshift32(s) & 0377);
}

// Runs the machine of `seed` in a child process, chained or one cycle at a
// time, and returns what it left.
bool run_child(uint32_t seed, bool chained, Outcome& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        random_machine(seed);
        atexit(report);
        if (chained) {
            for (int left = INSTRUCTIONS; left > 0; left -= SERVICE_STEP)
                if (!cpu_run(left < SERVICE_STEP ? left : SERVICE_STEP)) break;
        } else {
            for (int i = 0; i < INSTRUCTIONS && system_state != 0; ++i) do_cycle[cycle_type]();
        }
        exit(0);
    }
    close(fds[1]);
    char* p = reinterpret_cast<char*>(&out);
    size_t got = 0;
    while (got < sizeof out) {
        ssize_t k = read(fds[0], p + got, sizeof out - got);
        if (k <= 0) break;
        got += size_t(k);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RunChain : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavro-chain-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char* cwd = get_current_dir_name();
        home = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0); // no disk image here
    }
    void TearDown() override {
        ASSERT_EQ(chdir(home.c_str()), 0);
        rmdir(dir.c_str());
    }
    std::string dir, home;
};

TEST_F(RunChain, SameStateAsSingleCycles) {
    static Outcome a, b;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(run_child(seed * 0x9E3779B9u, true, a));
        ASSERT_TRUE(run_child(seed * 0x9E3779B9u, false, b));
        for (int r = 0; r < 8; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "R" << r;
        EXPECT_EQ(a.psw, b.psw);
        EXPECT_EQ(a.cycle_type, b.cycle_type);
        EXPECT_EQ(a.system_state, b.system_state);
        EXPECT_EQ(a.do_wait, b.do_wait);
        EXPECT_EQ(a.txq, b.txq);
        EXPECT_EQ(a.rxq, b.rxq);
        EXPECT_EQ(memcmp(a.memory, b.memory, sizeof a.memory), 0) << "memory differs";
    }
}

} // namespace
