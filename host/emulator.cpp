// Program entry, the emulator's start-up order and its run loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/options.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"

int tavro_main(int argc, char** argv) {
    HostOptions options;
    if (int status = host_options(argc, argv, options); status >= 0) return status;
    if (options.image) rk11_image_name = options.image;
    if (!options.serial) host_say_image(options);
    plat_stdout_begin();
    window_open();
    printf("WINX=%d\n", WINX * term_scale);
    printf("WINY=%d\n", WINY * term_scale);
    printf("ARGC=%d\n", argc);
    window_say_none();
    // SIGTERM, SIGHUP, SIGINT and every other signal meant to end the
    // program end the run as the window's close button does.
    host_signals_begin();

    if (options.serial) {
        serial_terminal_main(options.serial);
    } else {
        emulator_start();
        emulator_run();
    }
    plat_stdout_end();
    return rk11_lost_sectors ? 1 : 0; // what the guest wrote is not all in the image
}

static bool idle_sleeps; // TAVRO_IDLE=0 turns it off

static void emulator_console() {
    set_outchar_routine(console_out);
    console_init(1);
}

void emulator_start() {
    rk11_write_through = true; // the run's writes go through to the image
    machine_start(MACHINE_EMULATOR, emulator_console);
    plat_stdin_begin();
    plat_stdin_start_reader();
    const char* idle_setting = getenv("TAVRO_IDLE"); // 0: never sleep in WAIT
    idle_sleeps = !(idle_setting && !strcmp(idle_setting, "0"));
    trace_begin_from_env();
}

// An idle guest: in WAIT with no request pending and nothing on its way
// through the lines, the emulator sleeps until the next line-clock tick is
// due or a byte arrives on standard input; with a window at most 10 ms, so
// that its events are fetched. Then the run goes on exactly as before: the
// WAIT is fetched again, the service steps follow every 201 instructions.
constexpr int64_t WINDOW_IDLE_NS = 10000000;

static void idle() {
    if (do_wait != 1 || cycle_type != 0 || stream_word(pc) != 1) return; // not in WAIT
    if (!serial_idle() || plat_stdin_waiting() || !console_idle()) return;
    int64_t ns = kl11_ns_to_tick();
    if (screen && ns > WINDOW_IDLE_NS) ns = WINDOW_IDLE_NS;
    plat_stdin_wait(ns);
}

// The service step after every SERVICE_INTERVAL instructions until a stop
// is requested.
template <bool TRACED>
static void run_loop() {
    while (machine_slice(TRACED)) {
        if (idle_sleeps) idle();
        if (TRACED && !trace_active()) return; // the trace failed: the run goes on untraced
    }
}

void emulator_run() {
    display_watch_arm();
    if (sigsetjmp(display_lost_jump, 1) == 0) {
        if (trace_active()) run_loop<true>();
        if (machine_running()) run_loop<false>();
    }
    display_watch_disarm();
    rk11_flush();
    trace_end();
    console_exit();
    plat_stdin_end();
}
