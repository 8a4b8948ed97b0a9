// Line clock, counter, real-time clock, random-number and power-off registers.
#include "cpu/cpu.h"
#include "devices/devices.h"
#include "platform/platform.h"

uint16_t lks;
uint16_t tick_counter;
timespec t1, t2;
int64_t atime;
uint32_t basix_lfsr1_state, basix_lfsr2_state;

void (*kl11_clock_source)(timespec*) = plat_clock_realtime;
int64_t (*rtc_time_source)() = plat_time64;

constexpr uint16_t LKS_TICK = 0200, LKS_IE = 0100;
constexpr int64_t KL11_PERIOD_NS = 16666667;  // 1/60 s
constexpr int64_t EPOCH_2010 = 1262304000;    // 1970-01-01 to 2010-01-01, seconds

// The hardware machine's clock keeps every tick: the time of the next one
// due, and the ticks due but not yet delivered (at most a second's worth).
namespace {
int64_t next_tick_ns;
int ticks_owed;
constexpr int MAX_TICKS_OWED = 60;
int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
} // namespace

void kl11_init() {
    lks = LKS_TICK;
    kl11_clock_source(&t1);
    next_tick_ns = ns_of(t1) + KL11_PERIOD_NS;
    ticks_owed = 0;
}

void kl11_init_reset() {
    lks &= uint16_t(~LKS_IE);
    cycle_type &= uint16_t(~CT_CLOCK);
    ticks_owed = 0;
}

// Every tick that fell due is counted, then delivered one at a time: the
// next when the guest has taken the one before (or at once without IE).
static void serve_kl11_dec() {
    kl11_clock_source(&t2);
    int64_t now = ns_of(t2);
    while (now >= next_tick_ns && ticks_owed < MAX_TICKS_OWED) {
        ++ticks_owed;
        next_tick_ns += KL11_PERIOD_NS;
    }
    if (now >= next_tick_ns) next_tick_ns = now + KL11_PERIOD_NS; // more than a second behind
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
    kl11_clock_source(&t2);
    if (on_reference_scale(t2) <= t1.tv_nsec + KL11_PERIOD_NS) return;
    t1 = t2;
    bool ie = lks & LKS_IE;
    lks |= LKS_TICK;
    if (ie) cycle_type |= CT_CLOCK;
}

int64_t kl11_ns_to_tick() {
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
