// Program entry, the emulator's start-up order and its run loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/options.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"
#include "window/window.h"

int tavro_main(int argc, char** argv) {
    HostOptions options;
    if (int status = host_options(argc, argv, options); status >= 0) return status;
    if (options.image) rk11_image_name = options.image;
    if (!options.serial) host_say_image(options);
    plat_stdout_begin();
    window_open();
    printf("WINX=%d\n", window_width(term_cols) * term_scale);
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

static bool idle_sleeps; // TAVRO_IDLE=0 turns it off, for WAIT and polling alike

static void emulator_console() {
    set_outchar_routine(console_out);
    console_init(1);
}

void emulator_start() {
    rk11_write_through = true; // the run's writes go through to the image
    machine_start(MACHINE_EMULATOR, emulator_console);
    plat_stdin_begin();
    plat_stdin_start_reader();
    // TAVRO_BLOCKS=0: the processor without predecoded blocks
    if (const char* b = getenv("TAVRO_BLOCKS")) cpu_blocks = strcmp(b, "0") != 0;
    const char* idle_setting = getenv("TAVRO_IDLE"); // 0: never sleep, in WAIT or polling
    idle_sleeps = !(idle_setting && !strcmp(idle_setting, "0"));
    trace_begin_from_env();
    console_begin_from_env(); // the machine console
}

// An idle guest: in WAIT, or polling a device in a loop that nothing but a
// service step can end (machine_polling), with no request pending and
// nothing on its way through the lines, the emulator sleeps until the next
// line-clock tick is due or a byte arrives on standard input; with a window
// at most 10 ms, so that its events are fetched. Until then no service step
// would change anything the guest sees: the lines and standard input are
// empty, the clock's tick is not due, no window event is queued. Then the
// run goes on exactly as before: the WAIT, or the polling loop, goes on, the
// service steps follow every 201 instructions, and the guest runs the same
// instructions it would have run.
constexpr int64_t WINDOW_IDLE_NS = 10000000;
// A guest that polls the keyboard takes a key's bytes one a step, with no
// interrupt to hurry it; keys that gathered in the window system over a long
// sleep would reach it together and run over its receiver buffer (a function
// key's three bytes behind an arrow key's two, each echoed as two
// characters). So with a window a polling guest sleeps 1 ms at a time, the
// pace at which the window's events are fetched when nothing sleeps, and the
// step after a sleep fetches them.
constexpr int64_t WINDOW_POLL_IDLE_NS = 1000000;

static void idle() {
    bool waiting = do_wait == 1 && cycle_type == 0 && stream_word(pc) == 1;
    if (!waiting && !machine_polling()) return;
    if (!serial_idle() || plat_stdin_waiting() || !console_idle()) return;
    int64_t ns = kl11_ns_to_tick();
    int64_t most = waiting ? WINDOW_IDLE_NS : WINDOW_POLL_IDLE_NS;
    if (screen && ns > most) ns = most;
    plat_stdin_wait(ns);
    if (screen) window_after_sleep();
}

// The service step after every SERVICE_INTERVAL instructions, and the idle
// sleep; the run loop that counts them, stops for the machine console and
// takes the traced run while a trace or a breakpoint wants it is machine_run
// (machine/console.cpp).
static void service_step() {
    machine_service();
    if (idle_sleeps) idle();
}

void emulator_run() {
    display_watch_arm();
    if (sigsetjmp(display_lost_jump, 1) == 0) {
        machine_run(service_step);
    }
    display_watch_disarm();
    console_end(); // the machine console's socket and terminal
    rk11_flush();
    trace_end();
    console_exit();
    plat_stdin_end();
}
