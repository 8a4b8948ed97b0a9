// The run loop's chained path against single cycles: cpu_run lets handlers
// go on from one instruction to the next and keeps pc in a host register
// between them, while do_cycle runs exactly one instruction. On the same
// random memory, registers and status both must reach the same state, also
// when the code jumps, traps, writes the I/O page (raising requests in the
// middle of a chain), reaches HALT or powers the machine off. The traced run
// (cpu_run_traced with a trace being written) must leave that state too:
// reading the instruction words for the trace touches no device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "devices/devices.h"
#include "host/host.h"
#include "tests/support/machine.h"
#include "tests/support/random.h"

namespace {

constexpr int SERVICE_STEP = 201; // the run loop's slice
constexpr int SLICES = 400;
constexpr int SLICES_PER_JUMP = 8; // then new registers, status and pc

// What a run leaves: registers, status, run state and all 64 KB of memory,
// and the status word as read through the bus after every slice.
struct Outcome {
    uint16_t regs[8], psw, cycle_type, system_state, do_wait;
    uint32_t txq, rxq;
    uint8_t memory[65536];
    uint16_t slice_psw[SLICES];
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

// New registers and status, pc somewhere in RAM: a random program is soon
// caught in a loop otherwise.
void jump(uint32_t& s) {
    for (int r = 0; r < 8; ++r) reg(r) = uint16_t(xorshift32(s));
    pc = uint16_t(xorshift32(s) % RAM_TOP);
    psw = uint16_t(xorshift32(s) & 0377);
}

// The same machine each time, the clocks included: the guest may read the
// real-time clock register.
void reset_machine() {
    machine_reset();
    rk11_init();
    rtc_time_source = [] { return int64_t(1700000000); };
    kl11_clock_source = [](timespec* t) { *t = timespec{1700000000, 0}; };
}

void random_machine(uint32_t& s) {
    reset_machine();
    for (unsigned a = 0; a < RAM_TOP; a += 2) {
        uint16_t w = uint16_t(xorshift32(s));
        // fewer HALTs and WAITs, so that runs get somewhere
        poke(uint16_t(a), w <= 1 ? 0240 : w);
    }
    jump(s);
}

// A random machine whose run starts with random interrupt requests waiting
// (and one line's request in each serial queue) at priority 0, so that
// interrupt entries come in the first instructions.
void pending_machine(uint32_t& s) {
    random_machine(s);
    psw &= 037;
    cycle_type = uint16_t(cycle_type | (xorshift32(s) & 017));
    txint_queue = rxint_queue = 1;
}

// A disk read with its interrupt enabled is started by a word write in the
// middle of a run; the loop after it counts in R0 until the disk interrupt's
// handler stores R0 at 004000 and stays there.
void disk_read_machine(uint32_t&) {
    reset_machine();
    using namespace tasm;
    load(01000, {mov(imm(02000), addr(0177410)),   // RKBA
                 mov(imm(0177400), addr(0177406)), // RKWC: one sector
                 mov(imm(0105), addr(0177404)),    // RKCS: IE, read, GO
                 inc(R0), br(-2)});
    load(03000, {mov(R0, addr(04000)), br(-1)});
    poke(0220, {03000, 0340});
    pc = 01000;
    psw = 0;
}

enum class Run { CHAINED, SINGLE, TRACED };

// Runs the machine `setup` makes from `seed` in a child process, chained, one
// cycle at a time or traced, and returns what it left. With `jumps` it gets
// new registers now and then.
bool run_child(void (*setup)(uint32_t&), uint32_t seed, bool jumps, Run how, Outcome& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        uint32_t s = seed;
        setup(s);
        atexit(report);
        if (how == Run::TRACED && !trace_begin("/dev/null", -1)) _exit(4);
        for (int slice = 1; slice <= SLICES; ++slice) {
            if (how == Run::CHAINED) {
                if (!cpu_run(SERVICE_STEP)) break;
            } else if (how == Run::TRACED) {
                if (!cpu_run_traced(SERVICE_STEP)) break;
            } else {
                for (int i = 0; i < SERVICE_STEP && system_state != 0; ++i) do_cycle[cycle_type]();
                if (system_state == 0) break;
            }
            outcome.slice_psw[slice - 1] = bus_read_word(0177776);
            if (jumps && slice % SLICES_PER_JUMP == 0) jump(s);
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

void expect_same(const Outcome& a, const Outcome& b) {
        for (int r = 0; r < 8; ++r) EXPECT_EQ(a.regs[r], b.regs[r]) << "R" << r;
        EXPECT_EQ(a.psw, b.psw);
        EXPECT_EQ(a.cycle_type, b.cycle_type);
        EXPECT_EQ(a.system_state, b.system_state);
        EXPECT_EQ(a.do_wait, b.do_wait);
        EXPECT_EQ(a.txq, b.txq);
        EXPECT_EQ(a.rxq, b.rxq);
        EXPECT_EQ(memcmp(a.memory, b.memory, sizeof a.memory), 0) << "memory differs";
        for (int i = 0; i < SLICES; ++i) {
            EXPECT_EQ(a.slice_psw[i], b.slice_psw[i]) << "psw through the bus after slice " << i + 1;
            if (a.slice_psw[i] != b.slice_psw[i]) break;
        }
}

TEST_F(RunChain, SameStateAsSingleCycles) {
    static Outcome a, b;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(run_child(random_machine, seed * 0x9E3779B9u, true, Run::CHAINED, a));
        ASSERT_TRUE(run_child(random_machine, seed * 0x9E3779B9u, true, Run::SINGLE, b));
        expect_same(a, b);
    }
}

// The word write that starts the disk ends the chain: from the next
// instruction on the disk advances before each one, and its interrupt is
// taken at the same instruction as in single cycles.
TEST_F(RunChain, DiskStartedInTheMiddleOfARun) {
    FILE* f = fopen("image.bin", "wb");
    ASSERT_NE(f, nullptr);
    static uint8_t sectors[4 * 512];
    for (size_t i = 0; i < sizeof sectors; ++i) sectors[i] = uint8_t(i * 7);
    ASSERT_EQ(fwrite(sectors, 1, sizeof sectors, f), sizeof sectors);
    fclose(f);
    static Outcome a, b;
    ASSERT_TRUE(run_child(disk_read_machine, 0, false, Run::CHAINED, a));
    ASSERT_TRUE(run_child(disk_read_machine, 0, false, Run::SINGLE, b));
    expect_same(a, b);
    uint16_t counted;
    memcpy(&counted, a.memory + 04000, 2);
    EXPECT_GT(counted, 0) << "the interrupt came";
    EXPECT_EQ(memcmp(a.memory + 02000, sectors, 512), 0) << "the sector was read";
    unlink("image.bin");
}

TEST_F(RunChain, SameStateWhenTraced) {
    static Outcome a, b;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        auto setup = seed % 2 ? random_machine : pending_machine;
        ASSERT_TRUE(run_child(setup, seed * 0x9E3779B9u, true, Run::CHAINED, a));
        ASSERT_TRUE(run_child(setup, seed * 0x9E3779B9u, true, Run::TRACED, b));
        expect_same(a, b);
    }
}

} // namespace
