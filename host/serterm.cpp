// The program as a terminal on a serial port: no guest runs; bytes from the
// port go through the console display ring to the screen, bytes from the
// keyboard ring go to the port.
#include <chrono>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "platform/serial_port.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"

// A pass with nothing to do waits for the port so long at most, so that the
// window's events and the keyboard are still served.
constexpr int IDLE_WAIT_MS = 3;

// A key byte that the port had no room for, sent at a later pass.
static int held_key = -1;

// A port that goes away (a USB adapter unplugged, the far end of a
// pseudo-terminal closed) is said once, in the window and on standard
// error; then its path is opened again every second until it is back or the
// window is closed.
using steady = std::chrono::steady_clock;
constexpr auto RETRY_EVERY = std::chrono::seconds(1);
static std::string port_path;
static bool hangup_seen;   // the last wait on the port reported a hang-up or an error
static steady::time_point next_try;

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

static void terminal_console() {
    set_outchar_routine(console_out);
    console_init(0);
}

int serial_terminal_start(const char* port) {
    machine_start(MACHINE_TERMINAL, terminal_console);
    // The idle second line still reads standard input at every pass; the
    // read must not wait.
    plat_stdin_begin();
    plat_stdin_start_reader();
    // The path goes in as an argument, never as the format: it may hold
    // backslashes or percent signs. A long one fills the display ring, whose
    // producer drops what does not fit.
    uxprintf("CONNECT TO %s ... ", port);
    port_path = port;
    hangup_seen = false;
    bool up = port_bring_up(port);
    uxprintf(up ? "CONFIGURED\r\n" : "CONFIG FAILED!\r\n");
    return up ? 0 : -1;
}

static void port_lost() {
    serial_close(port_handle);
    port_handle = -1;
    held_key = -1;
    hangup_seen = false;
    uxprintf("\r\nPORT LOST!\r\n");
    fprintf(stderr, "tavro: the serial port %s has gone; trying it again every second until the window is closed\n",
            port_path.c_str());
    next_try = steady::now() + RETRY_EVERY;
}

static void port_try_again() {
    if (steady::now() < next_try) return;
    next_try = steady::now() + RETRY_EVERY;
    if (!port_bring_up(port_path.c_str())) return;
    uxprintf("PORT BACK, CONFIGURED\r\n");
    fprintf(stderr, "tavro: the serial port %s is back\n", port_path.c_str());
}

void serial_terminal_pass(int configured) {
    if (configured == 0 && port_handle < 0) port_try_again();
    bool connected = configured == 0 && port_handle >= 0;
    // Everything that has arrived, up to the display ring's free room, so
    // that none is lost while a long connect message is still being shown.
    if (connected && tx_cap8 != 0) {
        uint8_t buf[256];
        int n = serial_read(port_handle, buf, tx_cap8);
        for (int i = 0; i < n; ++i) console_out(buf[i]);
        // Gone: an error, or nothing to read after a hang-up was reported
        // (what had arrived before it is shown first).
        if (n < 0 || (n == 0 && hangup_seen)) {
            port_lost();
            connected = false;
        }
    }
    serve_console();
    if (held_key < 0) {
        uint8_t b = console_in();
        if (b != 0 && connected) held_key = b;
    }
    if (held_key >= 0 && serial_write_byte(port_handle, uint8_t(held_key))) held_key = -1;
    // Nothing left to show and no key waiting: the screen is brought up to
    // date and the pass waits for the port.
    if (tx_cap8 == 255 && (rx_cap8 == 0 || held_key >= 0)) {
        show_screen();
        hangup_seen = !serial_wait(connected ? port_handle : -1, held_key >= 0, IDLE_WAIT_MS) && connected;
    }
}

void serial_terminal_end(int configured) {
    console_exit();
    held_key = -1;
    if (configured == 0 && port_handle >= 0) {
        serial_close(port_handle);
        port_handle = -1;
    }
    plat_stdin_end();
}

int serial_terminal_main(const char* port) {
    int configured = serial_terminal_start(port);
    display_watch_arm();
    if (sigsetjmp(display_lost_jump, 1) == 0)
        while (machine_running()) serial_terminal_pass(configured);
    display_watch_disarm();
    serial_terminal_end(configured);
    return 0;
}
