// Serial line units through the bus at their guest addresses, the service
// steps between the registers and the rings, and the interrupt queues.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "platform/platform.h"
#include "tests/support/machine.h"

namespace {

struct Unit {
    const char* name;
    uint16_t base; // RCSR; RBUF +2, XCSR +4, XBUF +6
    uint16_t *rcsr, *rbuf, *xcsr, *xbuf;
};

const Unit units[4] = {
    {"console", 0177560, &tks8, &tkb8, &tps8, &tpb8},
    {"second", 0176500, &tks9, &tkb9, &tps9, &tpb9},
    {"third", 0176510, &tks1, &tkb1, &tps1, &tpb1},
    {"fourth", 0176520, &tks2, &tkb2, &tps2, &tpb2},
};

constexpr uint16_t CON_RCSR = 0177560, CON_RBUF = 0177562, CON_XCSR = 0177564, CON_XBUF = 0177566;
[[maybe_unused]] constexpr uint16_t L2_RCSR = 0176500, L2_RBUF = 0176502, L2_XCSR = 0176504, L2_XBUF = 0176506;

// Program start: every line register 0; the rings as the console sets them up.
class SerialTest : public testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        for (const Unit& u : units) *u.rcsr = *u.rbuf = *u.xcsr = *u.xbuf = 0;
        tx_wptr8 = tx_rptr8 = rx_wptr8 = rx_rptr8 = 0;
        tx_wptr9 = tx_rptr9 = rx_wptr9 = rx_rptr9 = 0;
        rx_cap8 = rx_cap9 = 0;
        tx_cap8 = tx_cap9 = 255;
    }
};

// A far end typing into a receive-side ring (counter = bytes held).
void keyboard(uint8_t c) {
    rxbuffer8[rx_wptr8] = c;
    rx_wptr8 = (rx_wptr8 + 1) & 0377;
    ++rx_cap8;
}
void second_line_input(uint8_t c) {
    rxbuffer9[rx_wptr9] = c;
    rx_wptr9 = (rx_wptr9 + 1) & 0377;
    ++rx_cap9;
}

// The console display ring's bytes, oldest first, without consuming them.
std::string display_ring() {
    std::string s;
    for (unsigned i = 0, r = tx_rptr8; i < 255u - tx_cap8; ++i, r = (r + 1) & 0377) s.push_back(char(txbuffer8[r]));
    return s;
}

enum Access { WORD, BYTE_EVEN, BYTE_ODD };

void write(uint16_t a, Access k, uint16_t v) {
    if (k == WORD) bus_write_word(a, v);
    else bus_write_byte(uint16_t(a + (k == BYTE_ODD)), uint8_t(v));
}

} // namespace

// Status writes reach IE only; nothing else can be set, and the odd bytes
// neither read nor write anything.
TEST_F(SerialTest, StatusRegisterMasksOnEveryUnit) {
    struct Case {
        uint16_t offset;
        Access kind;
        uint16_t value;
        uint16_t expect;
    } cases[] = {
        {0, WORD, 0177777, 0100}, {0, BYTE_EVEN, 0377, 0100}, {0, BYTE_ODD, 0377, 0},
        {0, WORD, 0177677, 0},    {4, WORD, 0177777, 0100},   {4, BYTE_EVEN, 0300, 0100},
        {4, BYTE_ODD, 0377, 0},   {4, BYTE_EVEN, 0277, 0},
    };
    for (const Unit& u : units)
        for (const Case& c : cases) {
            *u.rcsr = *u.xcsr = 0;
            write(uint16_t(u.base + c.offset), c.kind, c.value);
            EXPECT_EQ(bus_read_word(uint16_t(u.base + c.offset)), c.expect)
                << u.name << " offset " << c.offset << " kind " << c.kind << " value " << std::oct << c.value;
            EXPECT_EQ(bus_read_byte(uint16_t(u.base + c.offset)), c.expect & 0377) << u.name;
        }
}

TEST_F(SerialTest, OddByteReadsAreZeroAndOddByteWritesChangeNothing) {
    for (const Unit& u : units) {
        *u.rcsr = LINE_DONE | LINE_IE;
        *u.rbuf = 0101;
        *u.xcsr = LINE_READY | LINE_IE;
        *u.xbuf = 0102;
        for (uint16_t off = 1; off < 8; off += 2) {
            EXPECT_EQ(bus_read_byte(uint16_t(u.base + off)), 0) << u.name << " +" << off;
            bus_write_byte(uint16_t(u.base + off), 0);
        }
        EXPECT_EQ(*u.rcsr, LINE_DONE | LINE_IE) << u.name;
        EXPECT_EQ(*u.rbuf, 0101) << u.name;
        EXPECT_EQ(*u.xcsr, LINE_READY | LINE_IE) << u.name;
        EXPECT_EQ(*u.xbuf, 0102) << u.name;
        // XBUF reads 0, RBUF writes are ignored.
        EXPECT_EQ(bus_read_word(uint16_t(u.base + 6)), 0) << u.name;
        EXPECT_EQ(bus_read_byte(uint16_t(u.base + 6)), 0) << u.name;
        bus_write_word(uint16_t(u.base + 2), 0177);
        bus_write_byte(uint16_t(u.base + 2), 0177);
        EXPECT_EQ(*u.rbuf, 0101) << u.name;
        EXPECT_EQ(*u.rcsr, LINE_DONE | LINE_IE) << u.name;
    }
}

// The character once, then 0: a read while DONE is clear does not return the
// last character.
TEST_F(SerialTest, ReceiveReadClearsDoneOnEveryUnit) {
    for (const Unit& u : units)
        for (bool word : {true, false}) {
            *u.rcsr = LINE_DONE;
            *u.rbuf = 0301;
            uint16_t a = uint16_t(u.base + 2);
            EXPECT_EQ(word ? bus_read_word(a) : bus_read_byte(a), 0301) << u.name << " word " << word;
            EXPECT_EQ(*u.rcsr, 0) << u.name;
            EXPECT_EQ(word ? bus_read_word(a) : bus_read_byte(a), 0) << u.name << " word " << word;
        }
}

TEST_F(SerialTest, ByteWriteToReceiverStatusNeverClearsDone) {
    struct Case {
        Access kind;
        uint16_t value;
        uint16_t expect;
    } cases[] = {
        {BYTE_EVEN, 0001, LINE_DONE},
        {BYTE_EVEN, 0101, LINE_DONE | LINE_IE},
        {WORD, 0001, 0},
        {WORD, 0101, LINE_IE},
        {WORD, 0100, LINE_DONE | LINE_IE},
        {WORD, 0000, LINE_DONE},
    };
    for (const Case& c : cases) {
        tks8 = LINE_DONE | LINE_IE;
        write(CON_RCSR, c.kind, c.value);
        EXPECT_EQ(tks8, c.expect) << "kind " << c.kind << " value " << std::oct << c.value;
    }
}

TEST_F(SerialTest, UnreadCharacterIsOverwritten) {
    keyboard('a');
    keyboard('b');
    line_rx_step(1);
    line_rx_step(1);
    EXPECT_EQ(tks8, LINE_DONE);
    EXPECT_EQ(rx_cap8, 0);
    EXPECT_EQ(bus_read_byte(CON_RBUF), 'b');
    line_rx_step(1); // empty ring: nothing changes
    EXPECT_EQ(tks8, 0);
    EXPECT_EQ(bus_read_word(CON_RBUF), 0);
}

TEST_F(SerialTest, ReceivedBytesKeepEightBitsAndRingIndexWraps) {
    rx_wptr9 = rx_rptr9 = 255;
    second_line_input(0377);
    second_line_input(0201);
    line_rx_step(2);
    EXPECT_EQ(bus_read_word(L2_RBUF), 0377);
    EXPECT_EQ(rx_rptr9, 0);
    line_rx_step(2);
    EXPECT_EQ(bus_read_word(L2_RBUF), 0201);
    EXPECT_EQ(rx_rptr9, 1);
}

TEST_F(SerialTest, TransmitKeepsSevenBits) {
    bus_write_word(CON_XBUF, 0301);
    EXPECT_EQ(tpb8, 0301);
    EXPECT_EQ(bus_read_word(CON_XCSR), 0);
    line_tx_step(1);
    EXPECT_EQ(display_ring(), "A"); // one byte, 0101
    EXPECT_EQ(bus_read_word(CON_XCSR), LINE_READY);
    line_tx_step(1); // READY set: nothing more is taken
    EXPECT_EQ(display_ring(), "A");
    bus_write_byte(CON_XBUF, 0342); // byte send: READY clears again
    EXPECT_EQ(tps8, 0);
    line_tx_step(1);
    EXPECT_EQ(display_ring(), "Ab");
}

TEST_F(SerialTest, FullDisplayRingHoldsTheCharacterBack) {
    tps8 = LINE_READY;
    tx_cap8 = 0;
    bus_write_byte(CON_XBUF, 'x');
    line_tx_step(1);
    EXPECT_EQ(tps8, 0);
    EXPECT_EQ(tx_wptr8, 0);
    tx_cap8 = 1;
    line_tx_step(1);
    EXPECT_EQ(tps8, LINE_READY);
    EXPECT_EQ(txbuffer8[0], 'x');
    EXPECT_EQ(tx_cap8, 0);
}

// All registers start at 0, so the first step sends whatever XBUF holds: a
// zero byte on the console and on standard output.
TEST_F(SerialTest, FirstServiceStepSendsZeroBytes) {
    testing::internal::CaptureStdout();
    line_tx_step(1);
    line_tx_step(2);
    host_tx_step();
    host_tx_step(); // ring now empty: nothing more
    std::string got = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, std::string(1, '\0'));
    EXPECT_EQ(display_ring(), std::string(1, '\0'));
    EXPECT_EQ(tps8, LINE_READY);
    EXPECT_EQ(tps9, LINE_READY);
    // The third and fourth lines have no service step and never become ready.
    EXPECT_EQ(bus_read_word(0176514), 0);
    bus_write_word(0176524, LINE_IE);
    EXPECT_EQ(bus_read_word(0176524), LINE_IE);
}

TEST_F(SerialTest, SecondLineOutputReachesStandardOutputInOneStep) {
    tps9 = LINE_READY;
    testing::internal::CaptureStdout();
    for (uint8_t c : {uint8_t('h'), uint8_t(0351), uint8_t('\n')}) {
        bus_write_byte(L2_XBUF, c);
        line_tx_step(2);
        host_tx_step();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hi\n");
    EXPECT_EQ(tx_cap9, 255);
}

// The standard-output step writes 7 bits whatever the ring holds.
TEST_F(SerialTest, StandardOutputStepWritesSevenBits) {
    tx_rptr9 = tx_wptr9 = 255;
    txbuffer9[255] = 0301;
    txbuffer9[0] = 0212;
    tx_wptr9 = 1;
    tx_cap9 = 253;
    testing::internal::CaptureStdout();
    host_tx_step();
    host_tx_step();
    host_tx_step();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A\n");
    EXPECT_EQ(tx_rptr9, 1);
    EXPECT_EQ(tx_cap9, 255);
}

TEST_F(SerialTest, QueueLineInterrupt) {
    struct Case {
        bool tx;
        uint32_t before;
        uint8_t line;
        uint32_t after;
        uint16_t cycle_bits;
    } cases[] = {
        {false, 0, 1, 0x0001, CT_RX},
        {false, 0x0001, 2, 0x0201, CT_RX},
        {false, 0x0002, 1, 0x0102, CT_RX},
        {false, 0x0201, 1, 0x0201, 0}, // already waiting: no change at all
        {false, 0x0201, 2, 0x0201, 0},
        {true, 0, 2, 0x0002, CT_TX},
        {true, 0x0002, 2, 0x0002, 0},
    };
    for (const Case& c : cases) {
        uint32_t& q = c.tx ? txint_queue : rxint_queue;
        txint_queue = rxint_queue = 0;
        cycle_type = 0;
        q = c.before;
        queue_line_int(q, c.line);
        EXPECT_EQ(q, c.after) << std::hex << "before " << c.before << " line " << int(c.line);
        EXPECT_EQ(cycle_type, c.cycle_bits) << std::hex << "before " << c.before;
        EXPECT_EQ(c.tx ? rxint_queue : txint_queue, 0u);
    }
}

TEST_F(SerialTest, TwoCharactersBeforeTheInterruptQueueLineOnce) {
    bus_write_word(CON_RCSR, LINE_IE);
    keyboard('1');
    keyboard('2');
    line_rx_step(1);
    line_rx_step(1);
    EXPECT_EQ(rxint_queue, 1u);
    EXPECT_EQ(cycle_type, CT_RX);
    EXPECT_EQ(tks8, LINE_DONE | LINE_IE);
}

// One service step: console receive, console transmit, second-line receive,
// second-line transmit, in this order.
void service_lines() {
    line_rx_step(1);
    line_tx_step(1);
    line_rx_step(2);
    line_tx_step(2);
}

TEST_F(SerialTest, RequestsOfOneStepAreQueuedConsoleFirst) {
    // Console transmitter and second-line receiver.
    bus_write_word(CON_XCSR, LINE_IE);
    bus_write_word(L2_RCSR, LINE_IE);
    second_line_input('z');
    service_lines();
    EXPECT_EQ(txint_queue, 1u);
    EXPECT_EQ(rxint_queue, 2u);
    EXPECT_EQ(cycle_type, CT_TX | CT_RX);

    // Both receivers: console in slot 0, second line in slot 1.
    txint_queue = rxint_queue = 0;
    cycle_type = 0;
    bus_write_word(CON_RCSR, LINE_IE);
    second_line_input('y');
    keyboard('x');
    service_lines();
    EXPECT_EQ(rxint_queue, 0x0201u);
    EXPECT_EQ(cycle_type & CT_RX, CT_RX);
}

// A request is made only when a character moves: setting IE on a ready
// transmitter requests nothing, clearing IE does not withdraw a request.
TEST_F(SerialTest, InterruptEnableOnlyCountsWhenACharacterMoves) {
    line_tx_step(1); // READY set, IE clear: no request
    EXPECT_EQ(cycle_type, 0);
    bus_write_word(CON_XCSR, LINE_IE);
    line_tx_step(1);
    EXPECT_EQ(cycle_type, 0);
    EXPECT_EQ(txint_queue, 0u);
    bus_write_word(CON_XBUF, 'k');
    line_tx_step(1);
    EXPECT_EQ(txint_queue, 1u);
    EXPECT_EQ(cycle_type, CT_TX);
    bus_write_word(CON_XCSR, 0);
    EXPECT_EQ(txint_queue, 1u);
    EXPECT_EQ(cycle_type, CT_TX);
    // Without IE a receiver gets DONE but makes no request.
    keyboard('q');
    line_rx_step(1);
    EXPECT_EQ(tks8, LINE_DONE);
    EXPECT_EQ(rxint_queue, 0u);
}

// Standard input through a pipe put in place of descriptor 0.
class StdinTest : public SerialTest {
protected:
    int saved = -1, wr = -1;
    void SetUp() override {
        SerialTest::SetUp();
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved = dup(0);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(dup2(p[0], 0), 0);
        close(p[0]);
        wr = p[1];
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        if (wr >= 0) close(wr);
        dup2(saved, 0);
        close(saved);
    }
    void feed(const std::string& s) { ASSERT_EQ(write(wr, s.data(), s.size()), ssize_t(s.size())); }
};

TEST_F(StdinTest, OneByteEachStepIntoTheSecondLine) {
    host_rx_step(); // empty pipe: nothing
    EXPECT_EQ(rx_cap9, 0);
    feed("a\xC1");
    host_rx_step();
    EXPECT_EQ(rx_cap9, 1);
    host_rx_step();
    EXPECT_EQ(rx_cap9, 2);
    host_rx_step();
    EXPECT_EQ(rx_cap9, 2);
    line_rx_step(2);
    EXPECT_EQ(bus_read_byte(L2_RBUF), 'a');
    line_rx_step(2);
    EXPECT_EQ(bus_read_byte(L2_RBUF), 0301); // all 8 bits kept
    close(wr);                               // end of file stores nothing
    wr = -1;
    host_rx_step();
    EXPECT_EQ(rx_cap9, 0);
}

// The read is made whatever the ring holds: above 252 the byte is lost.
TEST_F(StdinTest, RingAbove252LosesTheByteRead) {
    struct Case {
        uint16_t held;
        bool stored;
    } cases[] = {{252, true}, {253, false}, {255, false}};
    for (const Case& c : cases) {
        rx_cap9 = c.held;
        rx_wptr9 = 10;
        rxbuffer9[10] = 0;
        feed("w");
        host_rx_step();
        EXPECT_EQ(rx_cap9, c.held + (c.stored ? 1 : 0)) << c.held;
        EXPECT_EQ(rx_wptr9, c.stored ? 11 : 10) << c.held;
        EXPECT_EQ(rxbuffer9[10], c.stored ? 'w' : 0) << c.held;
    }
    rx_cap9 = 0; // and the pipe is empty again: nothing was left behind
    host_rx_step();
    EXPECT_EQ(rx_cap9, 0);
}

// The host's own set-up of standard input: reads that never wait, and
// standard output left as it was, also where both are one socket (a program
// started with a socket pair as its standard input and output). A
// non-blocking flag there would make writes to a slow reader fail and lose
// the second line's output.
TEST_F(SerialTest, StandardInputSetUpLeavesStandardOutputAlone) {
    enum Kind { PIPE, SHARED_SOCKET };
    for (Kind kind : {PIPE, SHARED_SOCKET}) {
        int in[2];
        ASSERT_EQ(kind == PIPE ? pipe(in) : socketpair(AF_UNIX, SOCK_STREAM, 0, in), 0);
        int out[2] = {-1, -1};
        if (kind == PIPE) {
            ASSERT_EQ(pipe(out), 0);
        }
        fflush(stdout);
        int saved0 = dup(0), saved1 = dup(1);
        ASSERT_GE(saved0, 0);
        ASSERT_GE(saved1, 0);
        dup2(kind == PIPE ? in[0] : in[1], 0);
        dup2(kind == PIPE ? out[1] : in[1], 1);
        int far_end = kind == PIPE ? in[1] : in[0];
        int out_flags_before = fcntl(1, F_GETFL), in_flags_before = fcntl(0, F_GETFL);

        plat_stdin_begin();
        bool out_nonblocking = fcntl(1, F_GETFL) & O_NONBLOCK;
        host_rx_step(); // nothing sent yet: returns at once, stores nothing
        uint16_t held_empty = rx_cap9;
        bool sent = write(far_end, "k", 1) == 1;
        host_rx_step();
        uint16_t held = rx_cap9;
        uint8_t byte = rxbuffer9[0];
        plat_stdin_end();
        int out_flags_after = fcntl(1, F_GETFL), in_flags_after = fcntl(0, F_GETFL);

        dup2(saved0, 0);
        dup2(saved1, 1);
        for (int fd : {saved0, saved1, in[0], in[1], out[0], out[1]})
            if (fd >= 0) close(fd);
        rx_cap9 = rx_wptr9 = 0;

        SCOPED_TRACE(kind == PIPE ? "pipe" : "socket shared with standard output");
        EXPECT_EQ(out_nonblocking, bool(out_flags_before & O_NONBLOCK)) << "standard output's flags changed";
        EXPECT_EQ(held_empty, 0);
        ASSERT_TRUE(sent);
        EXPECT_EQ(held, 1);
        EXPECT_EQ(byte, 'k');
        EXPECT_EQ(out_flags_after, out_flags_before);
        EXPECT_EQ(in_flags_after, in_flags_before);
    }
}

// A reader of standard output that has gone away (the emulator piped into a
// program that ended) makes the write fail; the run goes on, so that the disk
// is still written back when it ends.
TEST_F(SerialTest, StandardOutputWithoutAReaderDoesNotEndTheProgram) {
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) _exit(1);
        dup2(in[0], 0); // the test's own standard input stays untouched
        close(out[0]);
        dup2(out[1], 1);
        plat_stdin_begin();
        txbuffer9[0] = 'z';
        tx_wptr9 = 1;
        tx_cap9 = 254;
        host_tx_step();
        _exit(tx_cap9 == 255 ? 7 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
}
