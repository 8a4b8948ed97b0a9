// The machine's start-up and reset order.
#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void machine_reset() {
    io_init();
    memory_init();
    cpu_init();
    do_wait = 0;
    last_addr = 0;
    this_cmd = 0;
    // A count left over from before the reset would make machine_polling skip that many slices; at
    // 0 its next call searches at once.
    poll_backoff = 0;
}

MachineKind machine_kind_setting(const char* value) {
    if (!value || !*value || !strcmp(value, "specified")) return MachineKind::specified;
    if (!strcmp(value, "hardware")) return MachineKind::hardware;
    fprintf(stderr, "TAVRO_MACHINE=%s is not known: %s; specified is used\n", value, MACHINE_KINDS);
    return MachineKind::specified;
}

const char* machine_kind_refused(const char* value) {
    // Stricter than machine_kind_setting, which takes null and the empty string as specified: here
    // both are refused and get the list of values.
    return value && (!strcmp(value, "specified") || !strcmp(value, "hardware")) ? nullptr : MACHINE_KINDS;
}

void machine_start(MachineUse use, void (*console_start)()) {
    machine_kind = machine_kind_setting(getenv("TAVRO_MACHINE"));
    init_lfsr_default();
    machine_reset();
    // Set ahead of console_start, so the callback already sees the mode.
    serial_terminal = use == MACHINE_TERMINAL;
    console_start();
    // The serial terminal leaves here, reset but with no devices started.
    if (use != MACHINE_EMULATOR) return;
    start_adc();
    start_dac();
    kl11_init();
    rk11_init();
    rk11_bootsetup();
}
