// Line clock tick rule, counter, real-time clock, random number and
// power-off registers, with the host clocks driven by the test.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "platform/platform.h"
#include "tests/support/machine.h"

namespace {

timespec fake_now;
int64_t fake_calendar;

void fake_clock(timespec* t) { *t = fake_now; }
int64_t fake_time64() { return fake_calendar; }

void set_time(time_t s, long ns) { fake_now = timespec{s, ns}; }

constexpr uint16_t LKS = 0177546;
constexpr int64_t T2010 = 1262304000;

class Kl11Test : public testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        kl11_clock_source = fake_clock;
        rtc_time_source = fake_time64;
        atime = 0;
        set_time(1000, 0);
        kl11_init();
    }
    void TearDown() override {
        kl11_clock_source = plat_clock_monotonic;
        rtc_time_source = plat_time64;
    }
};

} // namespace

TEST_F(Kl11Test, StatusAfterInitAndGuestAccess) {
    EXPECT_EQ(bus_read_word(LKS), 0200);
    bus_write_word(LKS, 0177777); // all 16 bits are the guest's
    EXPECT_EQ(bus_read_word(LKS), 0177777);
    bus_write_byte(LKS, 0);
    EXPECT_EQ(bus_read_word(LKS), 0177400);
    bus_write_byte(LKS + 1, 0);
    bus_write_byte(LKS, 0300);
    EXPECT_EQ(bus_read_word(LKS), 0300);
    bus_write_byte(LKS + 1, 0201);
    EXPECT_EQ(bus_read_byte(LKS + 1), 0201);
    EXPECT_EQ(bus_read_byte(LKS), 0300);
}

// At most one second is added to the current nanoseconds; a tick is due only
// when that exceeds the reference's nanoseconds by more than 16,666,667.
TEST_F(Kl11Test, TickRule) {
    struct Case {
        time_t ref_s;
        long ref_ns;
        time_t now_s;
        long now_ns;
        bool tick;
    } cases[] = {
        {1000, 0, 1000, 16666667, false},
        {1000, 0, 1000, 16666668, true},
        {1000, 990000000, 1001, 6666667, false},
        {1000, 990000000, 1001, 6666668, true},
        {1000, 990000000, 1003, 5000000, false}, // a stall of three seconds: no tick yet
        {1000, 990000000, 1003, 6666668, true},
        {1000, 500000000, 1002, 0, true},
        {1000, 500000000, 1000, 400000000, false},
    };
    for (const Case& c : cases) {
        set_time(c.ref_s, c.ref_ns);
        kl11_init();
        bus_write_word(LKS, 0100); // clear the tick bit, set IE
        cycle_type = 0;
        set_time(c.now_s, c.now_ns);
        serve_kl11();
        SCOPED_TRACE(testing::Message() << c.ref_s << "." << c.ref_ns << " -> " << c.now_s << "." << c.now_ns);
        EXPECT_EQ(bus_read_word(LKS), c.tick ? 0300 : 0100);
        EXPECT_EQ(cycle_type, c.tick ? CT_CLOCK : 0);
        EXPECT_EQ(t2.tv_sec, c.now_s);
        EXPECT_EQ(t1.tv_sec, c.tick ? c.now_s : c.ref_s);
        EXPECT_EQ(t1.tv_nsec, c.tick ? c.now_ns : c.ref_ns);
    }
}

// The idle sleep's deadline: 0 exactly when the next service step ticks, and
// otherwise the time after which it does (and not a nanosecond before).
TEST_F(Kl11Test, TimeToTheNextTick) {
    struct Case {
        time_t ref_s;
        long ref_ns;
        time_t now_s;
        long now_ns;
        int64_t left;
    } cases[] = {
        {1000, 0, 1000, 0, 16666668},
        {1000, 0, 1000, 16666667, 1},
        {1000, 0, 1000, 16666668, 0},
        {1000, 990000000, 1001, 0, 6666668},
        {1000, 990000000, 1003, 5000000, 1666668}, // after a stall the tick waits
        {1000, 500000000, 1002, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ref_s << "." << c.ref_ns << " -> " << c.now_s << "." << c.now_ns);
        set_time(c.ref_s, c.ref_ns);
        kl11_init();
        set_time(c.now_s, c.now_ns);
        EXPECT_EQ(kl11_ns_to_tick(), c.left);
        if (c.left > 1) {
            set_time(c.now_s, c.now_ns + long(c.left) - 1);
            serve_kl11();
            EXPECT_EQ(t1.tv_nsec, c.ref_ns) << "no tick a nanosecond early";
        }
        set_time(c.now_s, c.now_ns + long(c.left));
        serve_kl11();
        EXPECT_EQ(t1.tv_nsec, c.now_ns + long(c.left)) << "the tick comes when the time is up";
    }
}

// The reference becomes the time of the tick: missed ticks are not made up.
TEST_F(Kl11Test, TicksFollowTheirOwnTimeNotAFixedGrid) {
    bus_write_word(LKS, 0100);
    set_time(1005, 0); // long after the last reference
    serve_kl11();
    EXPECT_EQ(cycle_type, CT_CLOCK);
    cycle_type = 0;
    serve_kl11();
    set_time(1005, 16666667);
    serve_kl11();
    EXPECT_EQ(cycle_type, 0);
    set_time(1005, 16666668);
    serve_kl11();
    EXPECT_EQ(cycle_type, CT_CLOCK);
}

TEST_F(Kl11Test, InterruptRequestsFollowIeNotTheTickBit) {
    // IE clear: the tick bit is set, no request.
    bus_write_word(LKS, 0);
    set_time(1000, 20000000);
    serve_kl11();
    EXPECT_EQ(bus_read_word(LKS), 0200);
    EXPECT_EQ(cycle_type, 0);
    // IE set with the tick bit still set from before: a request per tick.
    bus_write_word(LKS, 0300);
    for (long ns : {40000000L, 60000000L}) {
        cycle_type = 0;
        set_time(1000, ns);
        serve_kl11();
        EXPECT_EQ(cycle_type, CT_CLOCK) << ns;
        EXPECT_EQ(bus_read_word(LKS), 0300);
    }
    // Other pending events are left alone.
    cycle_type = CT_RX;
    set_time(1000, 80000000);
    serve_kl11();
    EXPECT_EQ(cycle_type, CT_RX | CT_CLOCK);
}

TEST_F(Kl11Test, RealTimeClockLatchesAtHighWordRead) {
    struct Case {
        int64_t host;
        uint16_t high, low;
    } cases[] = {
        {T2010 + 86400, 000001, 050600}, // 2010-01-02 00:00:00 UTC
        {T2010, 0, 0},
        {T2010 + 0x12345678, 0x1234, 0x5678},
        {T2010 - 1, 0xFFFF, 0xFFFF}, // before 2010: the high word is negative
    };
    for (uint16_t base : {uint16_t(0175260), uint16_t(0177660)}) {
        atime = 0;
        EXPECT_EQ(bus_read_word(uint16_t(base + 2)), 0) << "low word before any latch";
        for (const Case& c : cases) {
            fake_calendar = c.host;
            EXPECT_EQ(bus_read_word(base), c.high) << std::oct << base << " " << c.host;
            fake_calendar = c.host + 70000; // the low word comes from the latch
            EXPECT_EQ(bus_read_word(uint16_t(base + 2)), c.low) << std::oct << base << " " << c.host;
            EXPECT_EQ(bus_read_byte(base), 0);
            EXPECT_EQ(bus_read_byte(uint16_t(base + 2)), 0);
        }
    }
}

TEST_F(Kl11Test, RandomGeneratorFirstResults) {
    init_lfsr_default();
    const uint32_t expect[4] = {0x66411DAC, 0x9D70777B, 0x6A19C822, 0x744F034D};
    for (uint32_t e : expect) EXPECT_EQ(get_lfsr_random(), e);
}

TEST_F(Kl11Test, RandomRegisterStepsOnEveryRead) {
    init_lfsr_default();
    EXPECT_EQ(bus_read_word(0175420), 0x1DAC);
    bus_write_word(0175420, 0); // writes neither seed nor step
    bus_write_byte(0175421, 0);
    EXPECT_EQ(bus_read_byte(0175421), 0x7B);
    EXPECT_EQ(bus_read_byte(0175420), 0x22);
    EXPECT_EQ(bus_read_word(0175421), 0x034D);
    init_lfsr_default();
    EXPECT_EQ(bus_read_byte(0175421), 0xAC);
}

TEST_F(Kl11Test, CounterRegister) {
    bus_write_word(0175422, 0177777);
    EXPECT_EQ(tick_counter, 0177777);
    EXPECT_EQ(bus_read_word(0175422), 0177777);
    EXPECT_EQ(bus_read_byte(0175422), 0);
    bus_write_byte(0175422, 5);
    bus_write_byte(0175423, 5);
    EXPECT_EQ(tick_counter, 0177777);
    tick_counter = 42;
    EXPECT_EQ(bus_read_word(0175422), 42);
}

TEST_F(Kl11Test, PowerOffOnlyForTheKeyWrittenAsAWord) {
    enum Access { WORD, BYTE };
    struct Case {
        uint16_t addr;
        Access kind;
        uint16_t value;
        uint16_t state;
    } cases[] = {
        {0175274, WORD, POWER_OFF_KEY, 0},
        {0177674, WORD, POWER_OFF_KEY, 0},
        {0175275, WORD, POWER_OFF_KEY, 0}, // a word access ignores bit 0
        {0175274, WORD, uint16_t(POWER_OFF_KEY ^ 1), 1},
        {0177674, WORD, uint16_t(POWER_OFF_KEY ^ 0100000), 1},
        {0175274, WORD, 0, 1},
        {0175274, BYTE, POWER_OFF_KEY & 0377, 1},
        {0175275, BYTE, POWER_OFF_KEY >> 8, 1},
        {0177674, BYTE, POWER_OFF_KEY & 0377, 1},
        {0175276, WORD, POWER_OFF_KEY, 1}, // the next word is unassigned
    };
    for (const Case& c : cases) {
        system_state = 1;
        if (c.kind == WORD) bus_write_word(c.addr, c.value);
        else bus_write_byte(c.addr, uint8_t(c.value));
        EXPECT_EQ(system_state, c.state) << std::oct << c.addr << " " << c.value;
        EXPECT_EQ(bus_read_word(c.addr), 0);
    }
}

// The host clock is read only near the next tick. A clock that moves with
// the steps (ns_per_step from each given step on) is read at every step or
// only so; the ticks' steps and the readings are returned.
int clock_reads;
void counting_clock(timespec* t) {
    ++clock_reads;
    *t = fake_now;
}

struct Pace {
    int from_step;
    int64_t ns_per_step;
};

std::vector<int> tick_steps(bool paced, const std::vector<Pace>& pace, int steps, int* reads) {
    kl11_clock_source = counting_clock;
    kl11_paced_clock = paced ? counting_clock : plat_clock_monotonic;
    int64_t now = int64_t(1000) * 1000000000;
    set_time(1000, 0);
    kl11_init();
    bus_write_word(LKS, 0100);
    clock_reads = 0;
    std::vector<int> ticks;
    size_t p = 0;
    for (int i = 1; i <= steps; ++i) {
        while (p + 1 < pace.size() && pace[p + 1].from_step <= i) ++p;
        now += pace[p].ns_per_step;
        set_time(time_t(now / 1000000000), long(now % 1000000000));
        cycle_type = 0;
        serve_kl11();
        if (cycle_type & CT_CLOCK) ticks.push_back(i);
    }
    *reads = clock_reads;
    kl11_paced_clock = plat_clock_monotonic;
    return ticks;
}

TEST_F(Kl11Test, ClockReadNearTheTickOnlyTicksAtTheSameSteps) {
    struct Case {
        const char* name;
        std::vector<Pace> pace;
    } cases[] = {
        {"steady", {{1, 600}}},
        {"four times slower from step 50000", {{1, 600}, {50000, 2400}}},
        // The first tick is due after step 27777 at 600 ns a step: slower
        // steps just before it.
        {"four times slower 8 steps before the tick", {{1, 600}, {27770, 2400}}},
        {"four times slower 30 steps before the tick", {{1, 600}, {27748, 2400}}},
        {"four times faster from step 50000", {{1, 2400}, {50000, 600}}},
        {"irregular", {{1, 500}, {20011, 1900}, {20017, 300}, {41000, 1100}, {90001, 700}}},
    };
    const int steps = 200000; // 7 to 28 ticks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int every_step_reads, paced_reads;
        std::vector<int> want = tick_steps(false, c.pace, steps, &every_step_reads);
        std::vector<int> got = tick_steps(true, c.pace, steps, &paced_reads);
        EXPECT_GE(want.size(), 7u);
        EXPECT_EQ(got, want);
        EXPECT_EQ(every_step_reads, steps);
        EXPECT_LT(paced_reads, steps / 10);
    }
}

// A step that takes longer than the time left (a stall of the host): the
// tick comes within 32 steps after it, and the next tick is a period after
// that one's reading.
TEST_F(Kl11Test, ClockReadNearTheTickOnlyAfterAStall) {
    int reads;
    std::vector<int> ticks = tick_steps(true, {{1, 600}, {10000, 20000000}, {10001, 600}}, 60000, &reads);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_GE(ticks[0], 10000);
    EXPECT_LE(ticks[0], 10000 + 32);
    // 16666667 ns at 600 ns a step: the 27778th step after the tick.
    EXPECT_EQ(ticks[1] - ticks[0], 27778);
}

// Before an idle sleep the time to the tick is asked: the step after it
// reads the clock whatever was planned.
TEST_F(Kl11Test, ClockReadAfterTheIdleQuestion) {
    int reads;
    tick_steps(true, {{1, 600}}, 1000, &reads); // far from the tick: readings spaced out
    kl11_clock_source = counting_clock;
    kl11_paced_clock = counting_clock;
    clock_reads = 0;
    kl11_ns_to_tick();
    serve_kl11();
    EXPECT_EQ(clock_reads, 2);
    kl11_paced_clock = plat_clock_monotonic;
}
