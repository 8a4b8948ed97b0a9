// The instruction trace: a known program through the run loop gives its lines
// in order (the words as they were before an instruction overwrote itself,
// the registers after each one, an interrupt entry on a line of its own),
// TAVRO_TRACE_FROM starts the lines at the first fetch from its address, a
// waiting WAIT is written once, HALT's line reaches the file although the
// process ends inside the cycle, and a file or address that is no good gets
// a message and no trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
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

class Trace : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        char tmpl[] = "/tmp/tavro-trace-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/trace.txt";
    }
    void TearDown() override {
        trace_end();
        unlink(path.c_str());
        rmdir(dir.c_str());
        HeadlessTest::TearDown();
    }

    // The machine with the known program at 001000 and a clock interrupt
    // pending, whose service routine at 002000 is a lone RTI:
    //   001000 mov #3,r1
    //   001004 inc r2            three times, by
    //   001006 sob r1,1004
    //   001010 mov #240,@#1010   overwrites its own first word
    //   001016 mov #123456,@#177674   powers off
    static void known_machine() {
        machine_reset();
        set_outchar_routine(console_out);
        console_init(1);
        kl11_init();
        rk11_init();
        load(01000, {mov(imm(3), R1), inc(R2), sob(R1, 2), mov(imm(0240), addr(01010)),
                     mov(imm(POWER_OFF_KEY), addr(0177674))});
        load(02000, {rti()});
        poke(0100, {02000, 0});
        pc = 01000;
        sp = 01000;
        psw = 0;
        cycle_type |= CT_CLOCK;
    }

    // The run loop over the known program, traced from `from`, to its end.
    std::vector<std::string> run_known(int from) {
        known_machine();
        EXPECT_TRUE(trace_begin(path.c_str(), from));
        testing::internal::CaptureStdout(); // the end steps report the cache write-back
        emulator_run();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(trace_active());
        return lines();
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::ifstream f(path);
        for (std::string s; std::getline(f, s);) v.push_back(s);
        return v;
    }

    std::string dir, path;
};

TEST_F(Trace, KnownProgramLineByLine) {
    const char* const want[] = {
        "interrupt 000100                                         r0=000000 r1=000000 r2=000000 r3=000000 r4=000000 r5=000000 sp=000774 pc=002000 psw=000000 nzvc=0000",
        "002000 000002               rti                          r0=000000 r1=000000 r2=000000 r3=000000 r4=000000 r5=000000 sp=001000 pc=001000 psw=000000 nzvc=0000",
        "001000 012701 000003        mov   #3,r1                  r0=000000 r1=000003 r2=000000 r3=000000 r4=000000 r5=000000 sp=001000 pc=001004 psw=000000 nzvc=0000",
        "001004 005202               inc   r2                     r0=000000 r1=000003 r2=000001 r3=000000 r4=000000 r5=000000 sp=001000 pc=001006 psw=000000 nzvc=0000",
        "001006 077102               sob   r1,1004                r0=000000 r1=000002 r2=000001 r3=000000 r4=000000 r5=000000 sp=001000 pc=001004 psw=000000 nzvc=0000",
        "001004 005202               inc   r2                     r0=000000 r1=000002 r2=000002 r3=000000 r4=000000 r5=000000 sp=001000 pc=001006 psw=000000 nzvc=0000",
        "001006 077102               sob   r1,1004                r0=000000 r1=000001 r2=000002 r3=000000 r4=000000 r5=000000 sp=001000 pc=001004 psw=000000 nzvc=0000",
        "001004 005202               inc   r2                     r0=000000 r1=000001 r2=000003 r3=000000 r4=000000 r5=000000 sp=001000 pc=001006 psw=000000 nzvc=0000",
        "001006 077102               sob   r1,1004                r0=000000 r1=000000 r2=000003 r3=000000 r4=000000 r5=000000 sp=001000 pc=001010 psw=000000 nzvc=0000",
        "001010 012737 000240 001010 mov   #240,@#1010            r0=000000 r1=000000 r2=000003 r3=000000 r4=000000 r5=000000 sp=001000 pc=001016 psw=000000 nzvc=0000",
        "001016 012737 123456 177674 mov   #123456,@#177674       r0=000000 r1=000000 r2=000003 r3=000000 r4=000000 r5=000000 sp=001000 pc=001024 psw=000010 nzvc=1000",
    };
    std::vector<std::string> got = run_known(-1);
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(peek(01010), 0240); // the program did overwrite itself
    EXPECT_EQ(system_state, 0);
}

TEST_F(Trace, FromAddressStartsAtItsFirstFetch) {
    struct Case {
        int from;
        size_t lines;
        const char* first; // the first line's start
    };
    const Case cases[] = {
        {02000, 10, "002000 000002 "},  // the interrupt entry before that fetch is not written
        {01000, 9, "001000 012701 "},
        {01004, 8, "001004 005202 "},   // and the later fetches of 001004 too
        {01006, 7, "001006 077102 "},
        {01016, 1, "001016 012737 123456 177674 "},
        {03000, 0, ""},                 // never fetched
        {01002, 0, ""},                 // read as an operand only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::vector<std::string> got = run_known(c.from);
        ASSERT_EQ(got.size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(got[0].rfind(c.first, 0), 0u) << got[0];
            EXPECT_EQ(got.back().rfind("001016 ", 0), 0u) << got.back();
        }
    }
}

// WAIT is fetched again every cycle until an interrupt wakes it: one line
// when it starts waiting, the interrupt, the service routine, and one line
// when it completes.
TEST_F(Trace, WaitingWaitWrittenOnce) {
    machine_reset();
    load(01000, {wait(), inc(R0)});
    load(02000, {rti()});
    poke(0100, {02000, 0});
    pc = 01000;
    sp = 01000;
    psw = 0;
    ASSERT_TRUE(trace_begin(path.c_str(), -1));
    ASSERT_TRUE(cpu_run_traced(5)); // waits
    cycle_type |= CT_CLOCK;
    ASSERT_TRUE(cpu_run_traced(3)); // interrupt and RTI, WAIT completes, INC
    trace_end();
    std::vector<std::string> got = lines();
    const char* const want[] = {"001000 000001 ", "interrupt 000100 ", "002000 000002 ", "001000 000001 ",
                                "001002 005200 "};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
    EXPECT_NE(got[0].find(" pc=001000 "), std::string::npos) << got[0]; // still waiting
    EXPECT_NE(got[3].find(" pc=001002 "), std::string::npos) << got[3]; // done
    EXPECT_EQ(reg(0), 1);
}

// HALT ends the process from inside the cycle; its line and every one
// before it are in the file all the same.
TEST_F(Trace, HaltLineWrittenAtExit) {
    EXPECT_EXIT(
        {
            machine_reset();
            load(01000, {mov(imm(7), R3), halt()});
            pc = 01000;
            trace_begin(path.c_str(), -1);
            cpu_run_traced(10);
            _exit(3); // not reached
        },
        testing::ExitedWithCode(0), "");
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rfind("001000 012703 000007        mov   #7,r3 ", 0), 0u) << got[0];
    EXPECT_EQ(got[1].rfind("001004 000000               halt ", 0), 0u) << got[1];
    EXPECT_NE(got[1].find(" r3=000007 "), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(" pc=001006 "), std::string::npos) << got[1];
}

// The words are read as an instruction fetch reads them: the I/O page gives
// 0 without reaching a device. The random-number register at 175420 moves
// on every read; the fetch at 175416 (a HALT) must not read it.
TEST_F(Trace, IoPageWordsReadAsZero) {
    machine_reset();
    ASSERT_TRUE(trace_begin(path.c_str(), -1));
    init_lfsr_default();
    cpu_trace_hooks.fetch(0175416);
    cpu_trace_hooks.done();
    uint32_t after_trace = get_lfsr_random();
    init_lfsr_default();
    EXPECT_EQ(after_trace, get_lfsr_random());
    trace_end();
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("175416 000000               halt ", 0), 0u) << got[0];
}

TEST_F(Trace, EnvironmentChoosesTheTrace) {
    struct Case {
        const char* file; // null: unset; "@": the test's own file
        const char* from; // null: unset
        bool active;
        const char* message; // part of the one line on standard error, "" none
    };
    const Case cases[] = {
        {nullptr, nullptr, false, ""},
        {"", "1000", false, ""},
        {"@", nullptr, true, ""},
        {"@", "1004", true, ""},
        {"@", "177777", true, ""},
        {"/nonexistent-dir/trace.txt", nullptr, false, "cannot open /nonexistent-dir/trace.txt"},
        {"/tmp", nullptr, false, "cannot open /tmp"},
        {"@", "1009", false, "TAVRO_TRACE_FROM=1009 is not an octal address"},
        {"@", "200000", false, "is not an octal address"},
        {"@", "0x200", false, "is not an octal address"},
        {"@", "", false, "is not an octal address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "(unset)") + " from " + (c.from ? c.from : "(unset)"));
        std::string file = c.file && std::string(c.file) == "@" ? path : c.file ? c.file : "";
        if (c.file) setenv("TAVRO_TRACE", file.c_str(), 1); else unsetenv("TAVRO_TRACE");
        if (c.from) setenv("TAVRO_TRACE_FROM", c.from, 1); else unsetenv("TAVRO_TRACE_FROM");
        testing::internal::CaptureStderr();
        bool began = trace_begin_from_env();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(began, c.active);
        EXPECT_EQ(trace_active(), c.active);
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("running without a trace"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        trace_end();
        EXPECT_FALSE(trace_active());
    }
    unsetenv("TAVRO_TRACE");
    unsetenv("TAVRO_TRACE_FROM");
}

} // namespace
