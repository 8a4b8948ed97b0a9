// The program as a terminal on a serial port: no guest runs; bytes from the
// port go through the console display ring to the screen, bytes from the
// keyboard ring go to the port.
#include <unistd.h>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "platform/platform.h"
#include "platform/serial_port.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"

constexpr useconds_t PASS_PAUSE_US = 80;

// Open and configure; on any failure the port is closed again (once) and
// never used after.
static bool port_bring_up(const char* port) {
    port_handle = serial_open(port);
    if (port_handle < 0) return false;
    if (serial_build_settings(&new_psettings) && serial_apply_settings(port_handle, &new_psettings) &&
        serial_apply_timeouts(port_handle, &wtout))
        return true;
    serial_close(port_handle);
    port_handle = -1;
    return false;
}

int serial_terminal_start(const char* port) {
    set_outchar_routine(console_out);
    init_lfsr_default();
    memory_init();
    cpu_init();
    console_init(0);
    serial_terminal = 1;
    // The idle second line still reads standard input at every pass; the
    // read must not wait.
    plat_stdin_begin();
    plat_stdin_start_reader();
    // The path goes in as an argument, never as the format: it may hold
    // backslashes or percent signs. A long one fills the display ring, whose
    // producer drops what does not fit.
    uxprintf("CONNECT TO %s ... ", port);
    bool up = port_bring_up(port);
    uxprintf(up ? "CONFIGURED\r\n" : "CONFIG FAILED!\r\n");
    return up ? 0 : -1;
}

void serial_terminal_pass(int configured) {
    uint8_t b;
    // A byte is taken from the port only when the display ring has room, so
    // none is lost while a long connect message is still being shown.
    if (configured == 0 && tx_cap8 != 0 && serial_read_byte(port_handle, &b)) console_out(b);
    serve_console();
    b = console_in();
    if (b != 0 && configured == 0) serial_write_byte(port_handle, b);
    usleep(PASS_PAUSE_US);
}

void serial_terminal_end(int configured) {
    console_exit();
    if (configured == 0) {
        serial_close(port_handle);
        port_handle = -1;
    }
    plat_stdin_end();
}

int serial_terminal_main(const char* port) {
    int configured = serial_terminal_start(port);
    while (system_state != 0) serial_terminal_pass(configured);
    serial_terminal_end(configured);
    return 0;
}
