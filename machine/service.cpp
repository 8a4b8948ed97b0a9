// The service step: between slices of instructions the serial lines move
// one character each way, the console's display and the window are served
// through the hooks of the layers above, and the second line meets standard
// input and output.
#include "machine/machine.h"

namespace {
void nothing() {}
void nothing_shown(uint8_t) {}
} // namespace

constinit ServiceHooks service_hooks = {nothing, nothing, nothing_shown, nothing};
int serial_terminal;
int tcount;

void serve_console() {
    service_hooks.input();
    serial_lines_step(!serial_terminal);
    service_hooks.events();
    if (tx_cap8 <= 254) { // display drain: one character per step
        service_hooks.display(ring_take(txbuffer8, tx_rptr8) & 0177);
        ++tx_cap8;
    }
    host_rx_step();
    host_tx_step();
    if (++tcount == 100) {
        tcount = 0;
        service_hooks.show();
    }
}

void machine_service() {
    serve_console();
    serve_kl11();
    ++tick_counter;
}
