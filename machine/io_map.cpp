// The machine's wiring: which device answers where in the I/O page, and the
// disk controller's calls from the instruction cycle. The processor owns the
// dispatch tables, their defaults and the status register; this layer, above
// both the processor and the devices, fills in every device's registers.
#include "cpu/cpu.h"
#include "devices/devices.h"

#include <cstdlib>

// HALT ends the process right after the write-back, with status 1 when
// sectors the guest wrote could not be written into the image.
static void flush_at_halt() {
    rk11_flush();
    if (rk11_lost_sectors) exit(1);
}

void io_init() {
    io_reset();
    serial_claim_io();
    kl11_claim_io();
    rk11_claim_io();
    ports_claim_io();
    disk_task = rk11_task;
    disk_flush = flush_at_halt;
}
