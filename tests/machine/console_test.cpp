// The machine console's command interpreter and the snapshot format, on a
// stopped machine: what each command answers, what it changes (and that a
// bad one changes nothing), I/O page registers examined without their side
// effects, step lines, and save/restore with every kind of damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "machine/console.h"
#include "terminal/terminal.h"
#include "tests/support/headless.h"
#include "tests/support/machine.h"

namespace {

using namespace tasm;

class Console : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        console_hooks_begin();
        machine_reset();
        kl11_init();
        rk11_init();
        system_state = SS_CONSOLE;
        console_set_count(0, SERVICE_INTERVAL);
        console_take_said();
        cmd("nobreak");
    }
    void TearDown() override {
        system_state = 1;
        HeadlessTest::TearDown();
    }
    static std::string cmd(const std::string& line) {
        std::string out;
        console_command(line.c_str(), out);
        return out;
    }
    // Everything a command could change: registers, psw, RAM, the pending
    // requests, the serial registers.
    struct State {
        std::vector<uint16_t> regs;
        std::vector<uint8_t> ram;
        uint16_t tks9, tkb9, cycle;
        bool operator==(const State&) const = default;
    };
    static State state() {
        State s;
        s.regs.assign(gpr_file, gpr_file + 8);
        s.regs.push_back(psw);
        s.ram.assign(user_memory_data, user_memory_data + sizeof user_memory_data);
        s.tks9 = tks9, s.tkb9 = tkb9, s.cycle = cycle_type;
        return s;
    }
};

TEST_F(Console, ExamineAndDepositAnswerAsDocumented) {
    struct Case {
        const char* line;
        const char* reply;
    };
    // values worked out by hand: 10. = 012, 'H' = 110, the byte 101 at 2001
    // makes the word 040401 with 001 below it
    const Case cases[] = {
        {"d 2000 1 2 177777", ""},
        {"e 2000-2004", "002000: 000001 000002 177777\n"},
        {"e 2001", "002000: 000001\n"}, // a word at an odd address is the word below
        {"d -b 2001 101", ""},
        {"e 2000", "002000: 040401\n"},
        {"e -b 2000-2001", "002000: 001 101\n"},
        {"d 3000 110 10.", ""},
        {"e -a 3000-3002", "003000: H \\000 \\012\n"},
        {"d r3 10.", ""},
        {"e r3", "r3 000012\n"},
        {"d sp 1000", ""},
        {"e r6 sp", "sp 001000\nsp 001000\n"}, // r6 goes by its usual name
        {"d psw 351", ""},
        {"e psw", "psw 000351  priority 7  N--C\n"},
        {"d psw 4", ""},
        {"e psw", "psw 000004  priority 0  -Z--\n"},
        {"E 177776", "177776: 000004\n"}, // the status register through the I/O page, upper case
        {"d -m 4000 mov #1,r0", ""},
        {"e 4000-4002", "004000: 012700 000001\n"},
        {"d -m 4010 br 4000", ""},
        {"e 4010", "004010: 000773\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(cmd(c.line), c.reply) << c.line;
    std::string m = cmd("e -m 4000-4002");
    EXPECT_NE(m.find("004000: 012700 000001"), std::string::npos) << m;
    EXPECT_NE(m.find("mov"), std::string::npos) << m;
}

TEST_F(Console, BadCommandsAreOneLineAndChangeNothing) {
    cmd("d 2000 1234");
    reg(2) = 0777;
    State before = state();
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"examine 9999999", "address out of range 0-177777"},
        {"e 200000", "address out of range 0-177777"},
        {"e 65536.", "address out of range 0-177777"},
        {"deposit r9 1", "no register r9"},
        {"d 2000 200000", "value out of range 0-177777"},
        {"d -b 2000 400", "value out of range 0-377"},
        {"d -b r0", "an address (or register) and a value"},
        {"d 177776 1 2", "run past 177777"},
        {"d 2000 1 x", "value is not a number"},
        {"d -m 2000 mov #1", "deposit -m:"},
        {"d -m r0 nop", "instructions go to memory"},
        {"d -q 2000 1", "unknown switch"},
        {"d -m 2000 .include \"/etc/passwd\"", "not a directive"},
        {"d -m 2000 x: .word 1", "not a directive"},
        {"load /tmp", "not a regular file"},
        {"e 19", "not octal"},
        {"e 3000-2000", "range ends before it starts"},
        {"e", "examine: what?"},
        {"step 0", "step:"},
        {"step 1 2", "one count"},
        {"break 1001", "even address"},
        {"break 1000 0.", "a count from 1."},
        {"break -w", "break -w"},
        {"nobreak 2000", "no breakpoint or watch at 002000"},
        {"go 1 2", "one address"},
        {"continue 1000", "takes no address"},
        {"go 19", "not octal"},
        {"reset now", "reset takes nothing"},
        {"boot 1", "boot takes nothing"},
        {"load", "load: one tape file"},
        {"load /nonexistent/tape", "cannot open"},
        {"show", "show:"},
        {"show frogs", "show:"},
        {"trace", "trace on FILE"},
        {"save", "save: one file"},
        {"restore", "restore: one file"},
        {"restore /nonexistent/snap", "cannot open"},
        {"frobnicate 1 2", "unknown command: frobnicate"},
    };
    for (const Case& c : cases) {
        std::string r = cmd(c.line);
        EXPECT_NE(r.find(c.says), std::string::npos) << c.line << ": " << r;
        EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 1) << c.line << ": " << r;
        EXPECT_TRUE(state() == before) << c.line << " changed the machine";
    }
    EXPECT_EQ(cmd("show break"), "no breakpoints\n");
    EXPECT_EQ(system_state, SS_CONSOLE);
}

TEST_F(Console, RunningGuestAnswersOnlyExamineShowAndStop) {
    system_state = 1;
    reg(1) = 0123;
    EXPECT_EQ(cmd("e r1"), "r1 000123\n");
    EXPECT_NE(cmd("show stats").find("state running"), std::string::npos);
    for (const char* line : {"d r1 0", "step", "go", "save x", "restore x", "reset", "break 1000"}) {
        std::string r = cmd(line);
        EXPECT_NE(r.find("stop it first"), std::string::npos) << line << ": " << r;
    }
    EXPECT_EQ(reg(1), 0123);
    pc = 01234;
    EXPECT_EQ(cmd("stop"), "stopped at pc 001234\n");
    EXPECT_EQ(system_state, SS_CONSOLE);
    EXPECT_EQ(cmd("stop"), "already stopped\n");
}

TEST_F(Console, IoPageExaminedWithoutSideEffects) {
    // the second line's receiver holds 'A' with DONE set: a guest read
    // would take it and clear DONE
    tks9 = LINE_DONE;
    tkb9 = 0101;
    std::string r = cmd("e 176502");
    EXPECT_EQ(r.substr(0, 14), "176502: 000101") << r;
    EXPECT_NE(r.find("DONE still set"), std::string::npos) << r;
    EXPECT_EQ(tks9, LINE_DONE);
    EXPECT_EQ(cmd("e -b 176502"), "176502: 101\n");
    EXPECT_EQ(tks9, LINE_DONE);
    // without DONE the guest reads 0
    tks9 = 0;
    EXPECT_EQ(cmd("e 176502"), "176502: 000000\n");

    // the random-number register: examine shows the next value and leaves
    // the generators; the guest's read then gets that same value
    uint32_t s1 = basix_lfsr1_state, s2 = basix_lfsr2_state;
    std::string a = cmd("e 175420"), b = cmd("e 175420");
    EXPECT_EQ(a, b);
    EXPECT_EQ(basix_lfsr1_state, s1);
    EXPECT_EQ(basix_lfsr2_state, s2);
    char want[16];
    snprintf(want, sizeof want, "175420: %06o", unsigned(bus_read_word(0175420)));
    EXPECT_EQ(a.substr(0, 14), want);
    // the disk's registers read as they are
    EXPECT_EQ(cmd("e 177404"), "177404: 000200\n");
    // an unassigned address reads 0, as for the guest
    EXPECT_EQ(cmd("e 160000"), "160000: 000000\n");
}

TEST_F(Console, StepWritesTheTraceLinesAndCounts) {
    load(01000, {mov(imm(040), R1), inc(R1), halt()});
    pc = 01000;
    psw = 0;
    std::string r = cmd("step 2");
    EXPECT_EQ(r,
              "001000 012701 000040        mov   #40,r1                 r0=000000 r1=000040 r2=000000 r3=000000 "
              "r4=000000 r5=000000 sp=157776 pc=001004 psw=000000 nzvc=0000\n"
              "001004 005201               inc   r1                     r0=000000 r1=000041 r2=000000 r3=000000 "
              "r4=000000 r5=000000 sp=157776 pc=001006 psw=000000 nzvc=0000\n");
    EXPECT_EQ(console_executed(), 2u);
    EXPECT_EQ(console_service_left(), SERVICE_INTERVAL - 2);
    EXPECT_EQ(system_state, SS_CONSOLE);
}

TEST_F(Console, TraceOnWritesWhatStepPrints) {
    char path[] = "/tmp/tavro-console-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    load(01000, {mov(imm(7), R0), inc(R0), inc(R0)});
    pc = 01000;
    EXPECT_EQ(cmd(std::string("trace on ") + path), "");
    std::string lines = cmd("step 3");
    EXPECT_EQ(cmd("trace off"), "");
    EXPECT_EQ(cmd("trace off"), "no trace is on\n");
    std::string file;
    FILE* f = fopen(path, "r");
    ASSERT_TRUE(f);
    for (int c; (c = fgetc(f)) != EOF;) file += char(c);
    fclose(f);
    unlink(path);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_EQ(file, lines);
    EXPECT_EQ(reg(0), 011);
}

TEST_F(Console, StepStopsAtABreakpointAfterTheRightCount) {
    // 001000 mov #5,r2; 001004 inc r3; 001006 sob r2,001004; 001010 halt
    load(01000, {mov(imm(5), R2), inc(R3), sob(R2, 2)});
    pc = 01000;
    EXPECT_EQ(cmd("break 1004 3."), "");
    std::string r = cmd("step 100");
    // mov, then two passes of inc and sob: the third inc is held
    EXPECT_NE(r.find("break at 001004\nstopped after 5 instructions\n"), std::string::npos) << r;
    EXPECT_EQ(reg(3), 2);
    EXPECT_EQ(pc, 01004);
    // the held instruction runs first, without stopping again
    r = cmd("step 1");
    EXPECT_NE(r.find("inc   r3"), std::string::npos) << r;
    EXPECT_EQ(reg(3), 3);
    EXPECT_EQ(console_executed(), 6u);
}

TEST_F(Console, ShowDevicesSaysEachDevicesState) {
    tks9 = LINE_DONE, tkb9 = 0101, tps9 = LINE_READY;
    rkcs = 0200, rkda = 012;
    rk11_disk_cache_entry[0] = 017;
    std::string r = cmd("show devices");
    rk11_disk_cache_entry[0] = RK_CACHE_EMPTY;
    for (const char* want : {"second line (stdin/stdout) at 176500: rcsr 000200 rbuf 000101 xcsr 000200",
                             "console (line 1) at 177560", "fourth line at 176520", "line clock lks 000200",
                             "rkcs 000200", "rkda 000012", "sectors in the cache: 15.\n",
                             "3 of 4872. sectors (2494464. bytes) each"})
        EXPECT_NE(r.find(want), std::string::npos) << want << "\n" << r;
    EXPECT_NE(cmd("show regs").find("pc "), std::string::npos);
}

// A clock that moves only when the test moves it.
timespec fake_now;
void fake_clock(timespec* t) { *t = fake_now; }

TEST_F(Console, TheLineClockDoesNotRunWhileStopped) {
    void (*saved)(timespec*) = kl11_clock_source;
    kl11_clock_source = fake_clock;
    fake_now = {1000, 0};
    kl11_init();
    load(01000, {br(-1)}); // BR .
    pc = 01000;
    lks = 0;
    cmd("step 1"); // from here on the console holds the clock between commands
    fake_now.tv_sec += 10; // ten seconds stopped
    cmd("step 300");       // a service step: no tick is due in the guest's time
    EXPECT_EQ(lks & 0200, 0);
    // the time base is where the guest's time is: 20 ms of running later
    // (the service step's own reading) the tick is due
    fake_now.tv_nsec += 20000000;
    serve_kl11();
    EXPECT_EQ(lks & 0200, 0200);
    kl11_clock_source = saved;
    kl11_init();
}

// An absolute-loader block: 001 000, the count (6 + data), the address, the
// data, and the byte that makes the block's sum 0.
std::vector<uint8_t> tape_block(uint16_t addr, std::vector<uint8_t> data) {
    std::vector<uint8_t> b = {1, 0, uint8_t(data.size() + 6), uint8_t((data.size() + 6) >> 8), uint8_t(addr),
                              uint8_t(addr >> 8)};
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t x : b) sum += x;
    b.push_back(uint8_t(-sum));
    return b;
}

TEST_F(Console, LoadResetAndBoot) {
    char path[] = "/tmp/tavro-tape-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> tape(4, 0);
    for (auto blk : {tape_block(03000, {1, 2, 3, 4}), tape_block(03010, {5}), tape_block(03002, {})})
        tape.insert(tape.end(), blk.begin(), blk.end());
    ASSERT_EQ(write(fd, tape.data(), tape.size()), ssize_t(tape.size()));
    close(fd);
    EXPECT_EQ(cmd(std::string("load ") + path), "loaded 5 bytes in 2 blocks, pc 003002\n");
    EXPECT_EQ(peek(03000), 01001);
    EXPECT_EQ(peek(03002), 02003);
    EXPECT_EQ(user_memory_data[03010], 5);
    // a tape whose block's sum is wrong is refused, memory as it was
    tape[4 + 7] ^= 1;
    fd = open(path, O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, tape.data(), tape.size()), ssize_t(tape.size()));
    close(fd);
    State before = state();
    std::string r = cmd(std::string("load ") + path);
    EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 1) << r;
    EXPECT_TRUE(state() == before);
    unlink(path);
    // a fifo nobody writes: refused at once, not waited on
    ASSERT_EQ(mkfifo(path, 0600), 0);
    r = cmd(std::string("load ") + path);
    EXPECT_NE(r.find("not a regular file"), std::string::npos) << r;
    unlink(path);

    // reset: the processor as at power-up, memory kept
    reg(0) = 7, sp = 01000, psw = 017, tks9 = LINE_IE, rkcs = 0;
    EXPECT_EQ(cmd("reset"), "");
    EXPECT_EQ(reg(0), 0);
    EXPECT_EQ(sp, 0157776);
    EXPECT_EQ(psw, 0344);
    EXPECT_EQ(tks9, 0);
    EXPECT_EQ(rkcs, RKCS_RDY);
    EXPECT_EQ(peek(03000), 01001);
    EXPECT_EQ(system_state, SS_CONSOLE);
    // boot: the bootstrap at 001000, pc there
    testing::internal::CaptureStdout();
    r = cmd("boot");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, "pc 001000: the bootstrap from the disk image\n");
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(peek(01000), 012700);
    EXPECT_EQ(peek(01002), 0177406);
}

class Snapshot : public Console {
protected:
    std::string dir, image, snap;
    const char* saved_image_name = nullptr;
    void SetUp() override {
        Console::SetUp();
        char tmpl[] = "/tmp/tavro-snapshot-XXXXXX";
        dir = mkdtemp(tmpl);
        image = dir + "/image.bin";
        snap = dir + "/m.snap";
        std::vector<uint8_t> img(512 * 4, 0x5A);
        write_file(image, img);
        saved_image_name = rk11_image_name;
        rk11_image_name = image.c_str();
        rk11_init();
    }
    void TearDown() override {
        rk11_init();
        rk11_image_name = saved_image_name;
        std::string rm = "rm -rf " + dir;
        if (system(rm.c_str()) != 0) ADD_FAILURE() << rm;
        Console::TearDown();
    }
    static void write_file(const std::string& p, const std::vector<uint8_t>& b) {
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
    static std::vector<uint8_t> read_file(const std::string& p) {
        std::vector<uint8_t> b;
        FILE* f = fopen(p.c_str(), "rb");
        if (!f) return b;
        int c;
        while ((c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
        fclose(f);
        return b;
    }
};

// Code the run has decoded and then the console changes: the next run
// takes the new instruction (by word, by byte, and from a loaded tape).
TEST_F(Console, DepositAndLoadOverCodeThatRanTakeEffect) {
    poke(01000, {005200, 000776}); // 1000: inc r0; br 1000
    pc = 01000;
    system_state = 1;
    ASSERT_TRUE(cpu_run(100));
    ASSERT_GT(block_counts.built, 0u);
    EXPECT_EQ(reg(0), 50);
    // each deposit makes the loop count the next register
    for (auto [deposit, r] : {std::pair{"d 1000 5201", 1}, {"d -b 1000 202", 2}}) { // inc r1, inc r2
        SCOPED_TRACE(deposit);
        system_state = SS_CONSOLE;
        EXPECT_EQ(cmd(deposit), "");
        system_state = 1;
        ASSERT_TRUE(cpu_run(100));
        EXPECT_EQ(reg(r - 1), 50);
        EXPECT_EQ(reg(r), 50);
    }

    char path[] = "/tmp/tavro-tape-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> tape(4, 0);
    for (auto blk : {tape_block(01000, {0203, 012}), tape_block(01000, {})}) // inc r3, start 1000
        tape.insert(tape.end(), blk.begin(), blk.end());
    ASSERT_EQ(write(fd, tape.data(), tape.size()), ssize_t(tape.size()));
    close(fd);
    system_state = SS_CONSOLE;
    EXPECT_EQ(cmd(std::string("load ") + path), "loaded 2 bytes in 1 blocks, pc 001000\n");
    unlink(path);
    system_state = 1;
    ASSERT_TRUE(cpu_run(100));
    EXPECT_EQ(reg(2), 50);
    EXPECT_EQ(reg(3), 50);
}

TEST_F(Snapshot, RestoreBringsBackEveryPart) {
    reg(0) = 01, reg(5) = 05, sp = 0150000, pc = 02000, psw = 0345;
    poke(02000, 012345);
    user_memory_data[0170000] = 0x77; // above the processor's RAM: the disk reaches it
    tks8 = LINE_IE, tkb9 = 0102, tps9 = LINE_READY;
    tx_wptr8 = tx_rptr8 = 0, tx_cap8 = 255;
    console_out('Q'); // a byte in the console display ring
    rxint_queue = 0x0201, cycle_type = CT_RX;
    lks = 0300, tick_counter = 04321;
    rkwc = 0177000, rk11_disk_cache_entry[3] = 2;
    memset(rk11_disk_cache[3], 0x5A, 512);
    adc_flag[2] = 3, dout_status = 042;
    terminal_x = 7, terminal_y = 3, term_screen[5] = 'Z', esc_pointer = 2;
    console_set_count(123456789, 17);
    State saved = state();
    ASSERT_EQ(cmd("save " + snap), "saved " + snap + "\n");

    // everything changed
    machine_reset();
    system_state = SS_CONSOLE;
    user_memory_data[0170000] = 0;
    serial_reset();
    console_init(1);
    lks = 0, tick_counter = 0, rkwc = 0, rk11_disk_cache_entry[3] = RK_CACHE_EMPTY;
    adc_flag[2] = 0, dout_status = 0, terminal_x = 0, esc_pointer = 0;
    console_set_count(0, SERVICE_INTERVAL);

    ASSERT_EQ(cmd("restore " + snap), "restored " + snap + "\n");
    EXPECT_TRUE(state() == saved);
    EXPECT_EQ(user_memory_data[0170000], 0x77);
    EXPECT_EQ(tks8, LINE_IE);
    EXPECT_EQ(tps9, LINE_READY);
    EXPECT_EQ(tx_cap8, 254);
    EXPECT_EQ(txbuffer8[(tx_wptr8 - 1) & 0377], 'Q');
    EXPECT_EQ(rxint_queue, 0x0201u);
    EXPECT_EQ(lks, 0300);
    EXPECT_EQ(tick_counter, 04321);
    EXPECT_EQ(rkwc, 0177000);
    EXPECT_EQ(rk11_disk_cache_entry[3], 2);
    EXPECT_EQ(adc_flag[2], 3);
    EXPECT_EQ(dout_status, 042);
    EXPECT_EQ(terminal_x, 7);
    EXPECT_EQ(terminal_y, 3);
    EXPECT_EQ(term_screen[5], 'Z');
    EXPECT_EQ(esc_pointer, 2);
    EXPECT_EQ(console_executed(), 123456789u);
    EXPECT_EQ(console_service_left(), 17);
    EXPECT_EQ(system_state, SS_CONSOLE);
    rk11_disk_cache_entry[3] = RK_CACHE_EMPTY;
}

TEST_F(Snapshot, DamagedForeignAndOtherImageRefusedWithNothingChanged) {
    reg(4) = 0444;
    ASSERT_EQ(cmd("save " + snap), "saved " + snap + "\n");
    std::vector<uint8_t> good = read_file(snap);
    ASSERT_GT(good.size(), 65536u);
    // header: magic 8, version 4, length 8, image size 8, image hash 8
    EXPECT_EQ(std::string(good.begin(), good.begin() + 8), "TAVROSNP");
    reg(4) = 0;
    poke(01000, 07);
    State before = state();
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "is not a snapshot"},
        {"text", std::vector<uint8_t>(100, 'x'), "is not a snapshot"},
        {"magic", with(3, 'x'), "is not a snapshot"},
        {"version", with(8, 9), "version 9, this build reads 2"},
        {"header cut", cut(30), "cut short"},
        {"half", cut(good.size() / 2), "cut short"},
        {"no checksum", cut(good.size() - 8), "cut short"},
        {"longer", longer, "bytes past its end"},
        {"memory byte", with(40 + 1000, uint8_t(good[40 + 1000] ^ 1)), "bad checksum"},
        {"checksum", with(good.size() - 1, uint8_t(good.back() ^ 0x80)), "bad checksum"},
    };
    std::string bad = dir + "/bad.snap";
    for (const Case& c : cases) {
        write_file(bad, c.bytes);
        std::string r = cmd("restore " + bad);
        EXPECT_NE(r.find(c.says), std::string::npos) << c.name << ": " << r;
        EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 1) << c.name << ": " << r;
        EXPECT_TRUE(state() == before) << c.name << " changed the machine";
    }
    // a directory is not a snapshot either
    std::string r = cmd("restore " + dir);
    EXPECT_NE(r.find("not a snapshot"), std::string::npos) << r;

    // the image changed since the save: refused unless -f
    std::vector<uint8_t> img = read_file(image);
    img[700] ^= 1;
    write_file(image, img);
    r = cmd("restore " + snap);
    EXPECT_NE(r.find("another disk image"), std::string::npos) << r;
    EXPECT_TRUE(state() == before);
    img.push_back(0); // the size too
    img[700] ^= 1;
    write_file(image, img);
    EXPECT_NE(cmd("restore " + snap).find("another disk image"), std::string::npos);
    EXPECT_EQ(cmd("restore -f " + snap), "restored " + snap + "\n");
    EXPECT_EQ(reg(4), 0444);
}

TEST_F(Snapshot, AFailedSaveLeavesTheLastGoodFile) {
    ASSERT_EQ(cmd("save " + snap), "saved " + snap + "\n");
    std::vector<uint8_t> good = read_file(snap);
    reg(1) = 1;
    // the temporary name taken: the save cannot be written
    std::string tmp = snap + ".tmp" + std::to_string(getpid());
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    std::string r = cmd("save " + snap);
    EXPECT_NE(r.find("nothing saved"), std::string::npos) << r;
    EXPECT_EQ(read_file(snap), good);
    rmdir(tmp.c_str());
    // a save into a directory that does not exist
    r = cmd("save " + dir + "/no/such/dir/m.snap");
    EXPECT_NE(r.find("nothing saved"), std::string::npos) << r;
}

// The console on the hardware machine: a bus error in a stepped
// instruction traps to 4 inside the step, a breakpoint holds a cycle there
// too, and examine says where nothing answers instead of trapping.
class HardwareConsole : public Console {
protected:
    void SetUp() override {
        machine_kind = MachineKind::hardware;
        Console::SetUp();
        // the trap-4 vector: 002000 at priority 7; the program at 001000
        poke(04, 02000);
        poke(06, 0340);
        load(01000, {mov(addr(0160000), R0), inc(R1)});
        load(02000, {inc(R2)});
        pc = 01000;
        psw = 0;
    }
    void TearDown() override {
        machine_kind = MachineKind::specified;
        machine_reset();
        Console::TearDown();
    }
    // MOV @#160000,R0 fetched both its words: the pc past them and psw 0
    // pushed, the handler entered at 002000 with psw 340
    void expect_trapped(uint16_t pushed) {
        EXPECT_EQ(pc, 02000);
        EXPECT_EQ(psw, 0340);
        EXPECT_EQ(sp, 0157772);
        EXPECT_EQ(peek(0157772), pushed);
        EXPECT_EQ(peek(0157774), 0);
    }
};

TEST_F(HardwareConsole, StepTrapsABusErrorToFour) {
    cmd("step 1");
    expect_trapped(01004);
    EXPECT_EQ(reg(1), 0); // the instruction after it did not run
    EXPECT_EQ(console_executed(), 1u);
    EXPECT_EQ(system_state, SS_CONSOLE);
    cmd("step 1"); // the handler's first instruction
    EXPECT_EQ(reg(2), 1);
    EXPECT_EQ(console_executed(), 2u);
}

TEST_F(HardwareConsole, TheHeldInstructionsBusErrorTrapsToo) {
    // 001000 inc r1; 001002 mov @#160000,r0 (held by the breakpoint)
    load(01000, {inc(R1), mov(addr(0160000), R0), inc(R1)});
    EXPECT_EQ(cmd("break 1002"), "");
    std::string r = cmd("step 5");
    EXPECT_NE(r.find("break at 001002\nstopped after 1 instructions\n"), std::string::npos) << r;
    EXPECT_EQ(pc, 01002);
    EXPECT_EQ(reg(1), 1);
    cmd("step 1"); // the held MOV, through the hardware machine's run
    expect_trapped(01006);
    EXPECT_EQ(reg(1), 1);
    EXPECT_EQ(console_executed(), 2u);
}

TEST_F(HardwareConsole, ExamineSaysTheBusTimesOut) {
    std::string r = cmd("e 160000");
    EXPECT_EQ(r, "160000: 000000  (160000: no device answers: the bus times out)\n");
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(sp, 0157776); // no trap was taken
    // a register a device answers reads as it is
    EXPECT_EQ(cmd("e 177404"), "177404: 000200\n");
}

TEST_F(Snapshot, RestoredOnlyOnAMachineOfItsKind) {
    reg(4) = 0444;
    ASSERT_EQ(cmd("save " + snap), "saved " + snap + "\n");
    reg(4) = 0;
    machine_kind = MachineKind::hardware;
    State before = state();
    std::string r = cmd("restore " + snap);
    machine_kind = MachineKind::specified;
    EXPECT_EQ(r, "restore: " + snap + " is a snapshot of the specified machine, this is the hardware one\n");
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(cmd("restore " + snap), "restored " + snap + "\n");
    EXPECT_EQ(reg(4), 0444);
}

} // namespace
