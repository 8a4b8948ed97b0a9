// The machine's start-up and reset order and a slice of its run.
#include "machine/machine.h"

void machine_reset() {
    io_init();
    memory_init();
    cpu_init();
    do_wait = 0;
    last_addr = 0;
    this_cmd = 0;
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

bool machine_slice(bool traced) {
    if (!(traced ? cpu_run_traced(SERVICE_INTERVAL) : cpu_run(SERVICE_INTERVAL))) return false;
    machine_service();
    return true;
}
