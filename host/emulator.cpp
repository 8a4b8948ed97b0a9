// Program entry, the emulator's start-up order and its run loop.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "platform/platform.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"

int tavro_main(int argc, char** argv) {
    plat_stdout_begin();
    // Without an X display SDL 1.2 falls back to drawing the window as text
    // art into the terminal, which is the second line's standard output. It
    // keeps to X11 unless the user names another driver.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // All subsystems are started, sound too, which the emulator never uses:
    // SDL's silent driver unless the user names another, so that a machine
    // without a sound card prints nothing about it.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    display_watch_begin();
    bool sdl_up = SDL_Init(0xFFFF) >= 0;
    if (!sdl_up) printf("SDL could not initialize! SDL_Error: %s\n", SDL_GetError());
    // SDL's timer thread wakes every millisecond for timers the emulator
    // never sets, several times the cost of an idle guest: it is stopped.
    // SDL_GetTicks goes on without it.
    if (sdl_up) SDL_QuitSubSystem(SDL_INIT_TIMER);
    term_scale = scale_setting(getenv("TAVRO_SCALE"));
    screen = SDL_SetVideoMode(WINX * term_scale, WINY * term_scale, 16, 0);
    SDL_WM_SetCaption("TAVRO-SDL", "TAVRO-SDL");
    printf("WINX=%d\n", WINX * term_scale);
    printf("WINY=%d\n", WINY * term_scale);
    printf("ARGC=%d\n", argc);
    if (!screen && sdl_up) printf("No window, running without a display: %s\n", SDL_GetError());
    // SIGTERM, SIGHUP, SIGINT and every other signal meant to end the
    // program end the run as the window's close button does.
    host_signals_begin();

    if (argc == 2) {
        serial_terminal_main(argv[1]);
    } else {
        emulator_start();
        emulator_run();
    }
    plat_stdout_end();
    return rk11_lost_sectors ? 1 : 0; // what the guest wrote is not all in the image
}

static bool idle_sleeps; // TAVRO_IDLE=0 turns it off

void emulator_start() {
    set_outchar_routine(console_out);
    init_lfsr_default();
    io_init();
    memory_init();
    cpu_init();
    console_init(1);
    start_adc();
    start_dac();
    kl11_init();
    rk11_write_through = true;
    rk11_init();
    rk11_bootsetup();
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
template <bool (*RUN)(int)>
static void run_loop() {
    while (RUN(SERVICE_INTERVAL)) {
        serve_console();
        serve_kl11();
        ++tick_counter;
        if (idle_sleeps) idle();
        if (RUN == cpu_run_traced && !trace_active()) return; // the trace failed: the run goes on untraced
    }
}

void emulator_run() {
    display_watch_arm();
    if (sigsetjmp(display_lost_jump, 1) == 0) {
        if (trace_active()) run_loop<cpu_run_traced>();
        if (system_state != 0) run_loop<cpu_run>();
    }
    display_watch_disarm();
    rk11_flush();
    trace_end();
    console_exit();
    plat_stdin_end();
}
