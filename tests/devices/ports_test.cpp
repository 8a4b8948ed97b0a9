// Analog inputs as numbers and as text, PWM outputs with the text
// accumulator, digital input and output, through the bus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "tests/support/machine.h"

namespace {

class PortsTest : public testing::Test {
protected:
    // Runs before each test, so the expected strings can begin at the first digit of each input
    // and with no digits pending for an output, whatever the previous test read or wrote.
    void SetUp() override {
        machine_reset();
        start_adc();
        start_dac();
        dout_status = 0;
    }
};

// Reads the same address n times. Each byte read hands out one character and moves the channel's
// position on, so calling this twice continues the text instead of repeating it.
std::string read_text(uint16_t a, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(char(bus_read_byte(a)));
    return s;
}

// Returns just what these writes print. Google Test allows one stdout capture at a time, so this
// must not be called while a test has its own capture open.
std::string write_text(uint16_t a, const std::string& bytes) {
    testing::internal::CaptureStdout();
    for (char c : bytes) bus_write_byte(a, uint8_t(c));
    return testing::internal::GetCapturedStdout();
}

} // namespace

// Word reads give the value as a number, and an odd address gives the same word as the even one
// below it. The octal 0674 is 6*64 + 7*8 + 4 = 444.
TEST_F(PortsTest, WordReadsOfInputs) {
    struct Case {
        uint16_t addr, value;
    } cases[] = {
        {0175440, 111}, {0175442, 222}, {0175444, 333}, {0175446, 0674}, // 444
        {0175454, 1},   {0175441, 111}, {0175455, 1},
        {0175460, 0},   {0175466, 0}, // outputs read 0
    };
    for (const Case& c : cases) EXPECT_EQ(bus_read_word(c.addr), c.value) << std::oct << c.addr;
    // The digital input gives the number 1 for a byte read too, not the character '1' that the
    // analog text would give.
    EXPECT_EQ(bus_read_byte(0175454), 1);
    EXPECT_EQ(bus_read_byte(0175455), 1);
    EXPECT_EQ(bus_read_byte(0175460), 0);
}

// A channel's text is its value as four digits with leading zeros and a newline, then the same
// again: 333 gives 0, 3, 3, 3, newline, and the sixth read is 0.
TEST_F(PortsTest, InputTextCyclesPerChannel) {
    struct Case {
        uint16_t addr;
        const char* text;
    } cases[] = {
        {0175440, "0111\n0111\n"},
        {0175442, "0222\n"},
        {0175444, "0333\n0"},
        {0175446, "0444\n"},
    };
    // Positions carry over from row to row, so each row uses a channel of its own.
    for (const Case& c : cases) EXPECT_EQ(read_text(c.addr, int(strlen(c.text))), c.text) << std::oct << c.addr;
}

// Both byte addresses share the position; other channels and word reads
// leave it alone.
TEST_F(PortsTest, InputTextPositionIsSharedAndIndependent) {
    std::string ch0, ch1;
    ch0 += char(bus_read_byte(0175440));
    ch1 += char(bus_read_byte(0175442));
    ch0 += char(bus_read_byte(0175441));
    // A word read between two byte reads of channel 0. If it moved the position, ch0 would lack
    // one of its digits.
    EXPECT_EQ(bus_read_word(0175440), 111);
    ch1 += char(bus_read_byte(0175443));
    ch0 += char(bus_read_byte(0175440));
    ch0 += char(bus_read_byte(0175441));
    ch0 += char(bus_read_byte(0175441));
    ch0 += char(bus_read_byte(0175440));
    EXPECT_EQ(ch0, "0111\n0");
    EXPECT_EQ(ch1, "02");
    // Channel 1 has given "02" so far, so four more reads finish the line and start the next one.
    EXPECT_EQ(read_text(0175442, 4), "22\n0");
}

TEST_F(PortsTest, OutputText) {
    struct Case {
        uint16_t addr;
        // A std::string, because one row ends in a zero byte that a C string would lose.
        std::string bytes;
        const char* printed;
    } cases[] = {
        {0175460, "123 ", "PWM0: 123\n"},
        {0175462, "2000\r", "PWM1: 1024\n"}, // limited to 1024
        {0175464, "1024\n", "PWM2: 1024\n"},
        {0175466, std::string("1025\0", 5), "PWM3: 1024\n"},
        {0175460, "1a2 ", "PWM0: 12\n"}, // other printable bytes ignored
        {0175460, "4\2005\t", "PWM0: 45\n"}, // so are bytes from 0200 up
        {0175460, " ", ""},                  // a terminator alone prints nothing
        {0175460, "\r\n", ""},
        {0175461, "7 ", "PWM0: 7\n"}, // the odd address reaches the same channel
        {0175460, "1 2 ", "PWM0: 1\nPWM0: 2\n"},
        {0175460, "65537 ", "PWM0: 1\n"}, // the accumulator wraps at 16 bits
        {0175460, "0 ", "PWM0: 0\n"},
        {0175460, "00003 ", "PWM0: 3\n"},
    };
    // The rows share one accumulator per channel, so each row has to end with a terminator to
    // leave nothing for the next. A value of zero still prints, while a terminator with no digit
    // before it does not.
    for (const Case& c : cases) EXPECT_EQ(write_text(c.addr, c.bytes), c.printed) << std::oct << c.addr;
}

TEST_F(PortsTest, OutputWordsPrintUnlimitedAndLeaveTheTextAlone) {
    testing::internal::CaptureStdout();
    bus_write_word(0175464, 2000);
    bus_write_word(0175466, 0177777);
    // The 5 stays pending while the word write prints 7 at once. The space then prints 5, which
    // shows that the word neither cleared nor changed the pending digits.
    bus_write_byte(0175460, '5');
    bus_write_word(0175460, 7);
    bus_write_byte(0175460, ' ');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PWM2: 2000\nPWM3: 65535\nPWM0: 7\nPWM0: 5\n");
}

TEST_F(PortsTest, InputsIgnoreWrites) {
    testing::internal::CaptureStdout();
    bus_write_word(0175440, 5);
    bus_write_byte(0175440, '5');
    bus_write_word(0175454, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bus_read_word(0175454), 1);
    // The text still starts at its first digit, so the earlier byte write did not move the read
    // position either.
    EXPECT_EQ(read_text(0175440, 2), "01");
}

TEST_F(PortsTest, DigitalOutput) {
    struct Case {
        uint16_t addr;
        bool word;
        uint16_t value;
        const char* printed;
        // The low byte of the value, whichever address or width is used: 054321 is 0x58D1, so 0321
        // (D1) is kept and 58 is dropped.
        uint8_t stored;
    } cases[] = {
        {0175475, false, 0132, "DOUT: 5A\n", 0132},
        {0175474, false, 0377, "DOUT: FF\n", 0377},
        {0175474, true, 054321, "DOUT: D1\n", 0321},
        {0175474, true, 0177400, "DOUT: 0\n", 0},
        {0175475, true, 7, "DOUT: 7\n", 7},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        if (c.word) bus_write_word(c.addr, c.value);
        else bus_write_byte(c.addr, uint8_t(c.value));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << std::oct << c.value;
        EXPECT_EQ(dout_status, c.stored);
        EXPECT_EQ(bus_read_word(0175474), c.stored);
        EXPECT_EQ(bus_read_byte(0175474), c.stored);
        // The odd address gives the stored byte again, not the high half of the word, which is 0.
        EXPECT_EQ(bus_read_byte(0175475), c.stored);
    }
}
