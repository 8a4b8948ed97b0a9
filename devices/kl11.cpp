// Line clock, counter, real-time clock, random-number and power-off registers.
#include <algorithm>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "platform/platform.h"

uint16_t lks;
uint16_t tick_counter;
timespec t1, t2;
int64_t atime;
uint32_t basix_lfsr1_state, basix_lfsr2_state;

// The line clock counts intervals: a step of the host's clock (NTP, date -s,
// a resumed virtual machine) must not stop it. Only the real-time clock
// register shows the wall clock.
void (*kl11_clock_source)(timespec*) = plat_clock_monotonic;
// The source that serve_kl11 reads only near the next tick (the host's own).
void (*kl11_paced_clock)(timespec*) = plat_clock_monotonic;
int64_t (*rtc_time_source)() = plat_time64;

constexpr uint16_t LKS_TICK = 0200, LKS_IE = 0100;
constexpr int64_t KL11_PERIOD_NS = 16666667;  // 1/60 s
constexpr int64_t EPOCH_2010 = 1262304000;    // 1970-01-01 to 2010-01-01, seconds

// The host clock costs more to read than the rest of the service step, so
// it is not read at every step while the next tick is far: after a reading
// with r ns left, the next comes after at most a quarter of r at the pace the
// steps have kept, and after 32 steps at most. Near the tick it is read at
// every step again, which is where a tick falls: while the steps keep their
// pace within a factor of 4, every tick falls at the step it would with a
// reading at every step. Only kl11_paced_clock is read so (the host's own
// clock); another source is read at every step.
constexpr int64_t CLOCK_SKIP_MAX = 32;
static int64_t clock_skip;       // steps left before the clock is read again
static int64_t steps_since_read; // steps since the last reading, that one included
static int64_t last_read_ns;

static int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

static bool clock_read_due() {
    ++steps_since_read;
    if (clock_skip == 0) return true;
    --clock_skip;
    return false;
}

// left: ns until the tick is due at the reading now.
static void plan_next_read(const timespec& now, int64_t left) {
    int64_t ns = ns_of(now);
    int64_t per_step = (ns - last_read_ns) / (steps_since_read > 0 ? steps_since_read : 1);
    last_read_ns = ns;
    steps_since_read = 0;
    clock_skip = 0;
    if (kl11_clock_source != kl11_paced_clock || per_step <= 0 || left <= 0) return;
    clock_skip = std::min(CLOCK_SKIP_MAX, left / (4 * per_step));
}

// The hardware machine's clock keeps every tick: the time of the next one
// due, and the ticks due but not yet delivered (at most a second's worth).
// It is read as seldom as the specified machine's.
namespace {
int64_t next_tick_ns;
int ticks_owed;
constexpr int MAX_TICKS_OWED = 60;
} // namespace

void kl11_init() {
    lks = LKS_TICK;
    kl11_clock_source(&t1);
    next_tick_ns = ns_of(t1) + KL11_PERIOD_NS;
    ticks_owed = 0;
    last_read_ns = ns_of(t1);
    steps_since_read = 0;
    clock_skip = 0;
}

void kl11_init_reset() {
    lks &= uint16_t(~LKS_IE);
    cycle_type &= uint16_t(~CT_CLOCK);
    ticks_owed = 0;
}

// Every tick that fell due is counted, then delivered one at a time: the
// next when the guest has taken the one before (or at once without IE).
static void serve_kl11_dec() {
    if (clock_read_due()) {
        kl11_clock_source(&t2);
        int64_t now = ns_of(t2);
        while (now >= next_tick_ns && ticks_owed < MAX_TICKS_OWED) {
            ++ticks_owed;
            next_tick_ns += KL11_PERIOD_NS;
        }
        if (now >= next_tick_ns) next_tick_ns = now + KL11_PERIOD_NS; // more than a second behind
        plan_next_read(t2, next_tick_ns - now);
    }
    if (ticks_owed == 0 || (cycle_type & CT_CLOCK)) return;
    --ticks_owed;
    lks |= LKS_TICK;
    if (lks & LKS_IE) cycle_type |= CT_CLOCK;
    else ticks_owed = 0;
}

// Nanoseconds of a reading t on the scale of the reference t1.
static int64_t on_reference_scale(const timespec& t) {
    int64_t n = t.tv_nsec;
    if (t.tv_sec > t1.tv_sec) n += 1000000000;
    return n;
}

// The reference becomes the time of the tick itself, and at most one second is
// added to the current nanoseconds: after a stall the next tick simply waits,
// missed ticks are never made up.
void serve_kl11() {
    if (hardware_machine()) return serve_kl11_dec();
    if (!clock_read_due()) return;
    kl11_clock_source(&t2);
    int64_t left = t1.tv_nsec + KL11_PERIOD_NS - on_reference_scale(t2);
    if (left >= 0) {
        plan_next_read(t2, left);
        return;
    }
    t1 = t2;
    plan_next_read(t2, KL11_PERIOD_NS);
    bool ie = lks & LKS_IE;
    lks |= LKS_TICK;
    if (ie) cycle_type |= CT_CLOCK;
}

// Asked before a sleep: the step after it reads the clock.
int64_t kl11_ns_to_tick() {
    clock_skip = 0;
    timespec now;
    kl11_clock_source(&now);
    if (hardware_machine()) {
        int64_t left = ticks_owed ? 0 : next_tick_ns - ns_of(now);
        return left > 0 ? left : 0;
    }
    int64_t left = t1.tv_nsec + KL11_PERIOD_NS + 1 - on_reference_scale(now);
    return left > 0 ? left : 0;
}

void init_lfsr_default() {
    basix_lfsr1_state = 0x4197A57C;
    basix_lfsr2_state = 0x23456789;
}

uint32_t get_lfsr_random() {
    uint32_t out1 = basix_lfsr1_state & 1;
    basix_lfsr1_state >>= 1;
    if (out1) basix_lfsr1_state ^= 0x78000000;
    uint32_t out2 = basix_lfsr2_state >> 31;
    basix_lfsr2_state <<= 1;
    if (out2) basix_lfsr2_state ^= 0x000000C5;
    return basix_lfsr1_state ^ basix_lfsr2_state;
}

// ---- register handlers -------------------------------------------------------

namespace {

// LKS: the guest may read and write all 16 bits.
uint16_t g_FF66() { return lks; }
void p_FF66(uint16_t v) { lks = v; }
uint8_t r_FF66() { return uint8_t(lks); }
uint8_t r_FF67() { return uint8_t(lks >> 8); }
void w_FF66(uint8_t v) { lks = uint16_t((lks & 0177400) | v); }
void w_FF67(uint8_t v) { lks = uint16_t((lks & 0377) | (v << 8)); }

// Every read steps the generators, at either byte address.
uint16_t g_FB10() { return uint16_t(get_lfsr_random()); }
uint8_t r_FB10() { return uint8_t(get_lfsr_random()); }

uint16_t g_FB12() { return tick_counter; }
void p_FB12(uint16_t v) { tick_counter = v; }

// Reading the high word latches the time; the low word comes from the latch,
// so a guest reading high then low gets one consistent count.
uint16_t g_FAB0() {
    atime = rtc_time_source() - EPOCH_2010;
    return uint16_t(atime >> 16);
}
uint16_t g_FAB2() { return uint16_t(atime); }

void p_FABC(uint16_t v) {
    if (v == POWER_OFF_KEY) system_state = 0;
}

} // namespace

void kl11_claim_io() {
    io_claim(0177546, g_FF66, p_FF66, r_FF66, r_FF67, w_FF66, w_FF67);
    io_claim(0175420, g_FB10, nullptr, r_FB10, r_FB10, nullptr, nullptr);
    io_claim(0175422, g_FB12, p_FB12, nullptr, nullptr, nullptr, nullptr);
    static const uint16_t rtc_bases[2] = {0175260, 0177660};
    for (uint16_t base : rtc_bases) {
        io_claim(base, g_FAB0, nullptr, nullptr, nullptr, nullptr, nullptr);
        io_claim(base + 2, g_FAB2, nullptr, nullptr, nullptr, nullptr, nullptr);
        io_claim(base + 014, nullptr, p_FABC, nullptr, nullptr, nullptr, nullptr);
    }
}

// ---- the machine console ---------------------------------------------------

// The random-number register and the real-time clock's high word as a read
// would give them, without stepping the generators or setting the latch.
int kl11_peek(uint16_t a, const char** note) {
    if (a == 0175420) {
        uint32_t s1 = basix_lfsr1_state, s2 = basix_lfsr2_state;
        uint16_t v = uint16_t(get_lfsr_random());
        basix_lfsr1_state = s1, basix_lfsr2_state = s2;
        *note = "the next random number, not taken";
        return v;
    }
    if (a == 0175260 || a == 0177660) {
        *note = "the time now, the low word's latch not set";
        return uint16_t((rtc_time_source() - EPOCH_2010) >> 16);
    }
    return -1;
}

// The time base moved on by ns: a stop of the guest costs it no tick. The
// paced reading's last time moves with it, so the stop does not count as
// steps that took long; the skip planned before it stays right, the tick
// being as many steps away as before.
void kl11_shift(int64_t ns) {
    int64_t n = t1.tv_nsec + ns % 1000000000;
    t1.tv_sec += time_t(ns / 1000000000 + n / 1000000000);
    t1.tv_nsec = long(n % 1000000000);
    if (t1.tv_nsec < 0) {
        t1.tv_nsec += 1000000000;
        --t1.tv_sec;
    }
    last_read_ns += ns;
    next_tick_ns += ns;
}

// ---- snapshot --------------------------------------------------------------

// The clock's phase goes in as the time since the last tick, and comes back
// on the scale of the clock as it reads now.
void kl11_save(SnapOut& s) {
    timespec now;
    kl11_clock_source(&now);
    int64_t since = (int64_t(now.tv_sec) - t1.tv_sec) * 1000000000 + (now.tv_nsec - t1.tv_nsec);
    s.val(lks), s.val(tick_counter), s.val(since), s.val(atime), s.val(basix_lfsr1_state), s.val(basix_lfsr2_state);
    // the hardware machine's: the time to its next tick and the ticks owed
    int64_t to_next = next_tick_ns - ns_of(now);
    int32_t owed = ticks_owed;
    s.val(to_next), s.val(owed);
}

void kl11_load(SnapIn& s) {
    int64_t since = 0;
    s.val(lks), s.val(tick_counter), s.val(since), s.val(atime), s.val(basix_lfsr1_state), s.val(basix_lfsr2_state);
    int64_t to_next = 0;
    int32_t owed = 0;
    s.val(to_next), s.val(owed);
    if (since < 0) since = 0;
    if (to_next < 0) to_next = 0;
    if (to_next > KL11_PERIOD_NS) to_next = KL11_PERIOD_NS;
    ticks_owed = owed < 0 ? 0 : owed > MAX_TICKS_OWED ? MAX_TICKS_OWED : owed;
    kl11_clock_source(&t1);
    // the phase is another one: the next step reads the clock
    last_read_ns = ns_of(t1);
    steps_since_read = 0;
    clock_skip = 0;
    int64_t read_ns = ns_of(t1);
    kl11_shift(-since);
    next_tick_ns = read_ns + to_next;
}
