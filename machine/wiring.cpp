// The machine's wiring: which device answers where in the I/O page, which
// request line each interrupt source raises at what vector and priority, and
// the disk controller's calls from the instruction cycle. The processor owns
// the dispatch tables, their defaults and the status register; this layer,
// above both the processor and the devices, fills in every device.
#include "machine/machine.h"

#include <cstdlib>

namespace {

// Request bit, vector, level (the request is taken while the whole psw is
// below level << 5, so a processor priority of level or more, or any bit of
// the high byte, holds it off), queued (several units behind one vector
// pair, the unit in the new condition codes).
struct SourceRow {
    uint16_t bit;
    uint16_t vector;
    uint16_t level;
    bool queued;
};

constexpr SourceRow sources[] = {
    {CT_CLOCK, 0100, 7, false}, // line clock
    {CT_DISK, 0220, 5, false},  // disk controller
    {CT_RX, 060, 4, true},      // serial receivers
    {CT_TX, 064, 4, true},      // serial transmitters
};
// The hardware machine's: the line clock at priority 6, as the KW11-L.
constexpr SourceRow hardware_sources[] = {
    {CT_CLOCK, 0100, 6, false},
    {CT_DISK, 0220, 5, false},
    {CT_RX, 060, 4, true},
    {CT_TX, 064, 4, true},
};

constexpr int line_of(uint16_t bit) { return __builtin_ctz(bit); }

// The hardware machine's RESET: INIT on the bus, every device's interrupt
// enable cleared, the disk controller reset.
void bus_init() {
    serial_init_reset();
    kl11_init_reset();
    rk11_init_reset();
}
void nothing() {}

// HALT ends the process right after the write-back, with status 1 when
// sectors the guest wrote could not be written into the image.
void flush_at_halt() {
    rk11_flush();
    if (rk11_lost_sectors) exit(1);
}

} // namespace

void io_init() {
    io_reset();
    serial_claim_io();
    kl11_claim_io();
    rk11_claim_io();
    ports_claim_io();
    for (const SourceRow& r : hardware_machine() ? hardware_sources : sources)
        interrupt_source[line_of(r.bit)] = {r.vector, uint16_t(r.level << 5), r.queued};
    cycle_task = rk11_task;
    halt_task = flush_at_halt;
    reset_task = hardware_machine() ? bus_init : nothing;
}
