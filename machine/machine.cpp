// The machine's start-up and reset order.
#include "machine/machine.h"

void machine_reset() {
    io_init();
    memory_init();
    cpu_init();
    do_wait = 0;
    last_addr = 0;
    this_cmd = 0;
    poll_backoff = 0;
}

void machine_start(MachineUse use, void (*console_start)()) {
    init_lfsr_default();
    machine_reset();
    serial_terminal = use == MACHINE_TERMINAL;
    console_start();
    if (use != MACHINE_EMULATOR) return;
    start_adc();
    start_dac();
    kl11_init();
    rk11_init();
    rk11_bootsetup();
}
