// The instruction cycle: the run loop, the 32 cycle variants chosen by
// cycle_type (each accepting at most one interrupt, then executing one
// instruction), the trap entry, HALT, WAIT and RESET.
#include <cstdio>
#include <cstdlib>

#include "cpu/ops.h"
#include "devices/devices.h"

void trap_entry(uint16_t v) { trap_entry_inline(v); }

namespace {

// Fetch at pc and run n instructions from there, or fewer when something
// comes up pending; returns how many are left.
inline int execute(int n) {
    unsigned op = bus_fetch_word();
    this_cmd = uint16_t(op);
    return insn_table[op](op, n, pc);
}

// The interrupt entry for vector V and request bit B of cycle_type.
template <uint16_t V, uint16_t B>
inline void interrupt_entry() {
    trap_entry_inline(V);
    if constexpr (B == CT_TX || B == CT_RX) {
        // Serial lines share one vector pair; the line number in the oldest
        // request byte lands in the new condition codes (console 0, second
        // line 1). The bit stays set while requests remain queued.
        uint32_t& q = B == CT_TX ? txint_queue : rxint_queue;
        uint32_t head = q;
        psw = uint16_t(psw + (head & 017) - 1);
        q = head >> 8;
        if (q == 0) cycle_type &= uint16_t(~B);
    } else {
        cycle_type &= uint16_t(~B);
    }
    if (do_wait == 1) do_wait = 2;
}

// RK: the disk transfer is active and advances first. V, LIMIT, B: the one
// request this variant considers, taken when the whole psw is below LIMIT
// (so any bit in the high byte blocks it). V = 0: none.
template <bool RK, uint16_t V, uint16_t LIMIT, uint16_t B>
void cycle() {
    if constexpr (RK) rk11_task();
    if constexpr (V != 0)
        if (psw < LIMIT) interrupt_entry<V, B>();
    execute(1);
}

constexpr cycle_fn do_n0000 = cycle<false, 0, 0, 0>;
constexpr cycle_fn do_n0004 = cycle<false, 064, 0200, CT_TX>;
constexpr cycle_fn do_n0040 = cycle<false, 060, 0200, CT_RX>;
constexpr cycle_fn do_n0500 = cycle<false, 0220, 0240, CT_DISK>;
constexpr cycle_fn do_n6000 = cycle<false, 0100, 0340, CT_CLOCK>;
constexpr cycle_fn do_r0000 = cycle<true, 0, 0, 0>;
constexpr cycle_fn do_r0004 = cycle<true, 064, 0200, CT_TX>;
constexpr cycle_fn do_r0040 = cycle<true, 060, 0200, CT_RX>;
constexpr cycle_fn do_r0500 = cycle<true, 0220, 0240, CT_DISK>;
constexpr cycle_fn do_r6000 = cycle<true, 0100, 0340, CT_CLOCK>;

} // namespace

// The highest set request bit picks the variant: clock over disk over
// receiver over transmitter.
cycle_fn const do_cycle[32] = {
    do_n0000, do_n0004, do_n0040, do_n0040, do_n0500, do_n0500, do_n0500, do_n0500,
    do_n6000, do_n6000, do_n6000, do_n6000, do_n6000, do_n6000, do_n6000, do_n6000,
    do_r0000, do_r0004, do_r0040, do_r0040, do_r0500, do_r0500, do_r0500, do_r0500,
    do_r6000, do_r6000, do_r6000, do_r6000, do_r6000, do_r6000, do_r6000, do_r6000,
};

// With nothing pending the handlers run one after the other until the count
// is used up or something comes up; anything pending takes the variant
// cycle_type selects for that instruction.
bool cpu_run(int n) {
    while (n > 0) {
        if (cycle_type == 0 && system_state == 1) {
            n = execute(n);
        } else {
            if (system_state == 0) return false;
            do_cycle[cycle_type]();
            --n;
        }
    }
    return true;
}

// HALT: the process ends here; the run loop's end steps do not run.
void insn_halt(unsigned) {
    printf("\r\nUSR_HALT AT %04x\r\n", unsigned(uint16_t(pc - 2)));
    rk11_flush();
    system_state = 2;
    exit(0);
}

// WAIT: fetched again and again until an interrupt entry turns do_wait from
// 1 into 2. That interrupt pushes the WAIT's own address, so after the
// service routine returns WAIT runs once more, finds 2 and completes.
void insn_wait(unsigned) {
    if (do_wait == 2) {
        do_wait = 0;
        return;
    }
    do_wait = 1;
    pc = uint16_t(pc - 2);
}

// RESET: no device or register is reset.
void insn_reset(unsigned) {}
