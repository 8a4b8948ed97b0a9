// The machine: the processor and its devices wired together, the order they
// start and reset in, a slice of the run, and the service step that moves
// data between the machine and the host between slices. The processor and
// the devices below it know nothing of this; the console terminal and the
// window above it are its clients, reached through the service hooks.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "devices/devices.h"

// ---- wiring.cpp: the I/O page and the interrupt sources ------------------

// io_reset, then every device claims its registers; every request line
// gets its source (vector, priority), and the cycle the disk's calls.
// machine_reset calls it; it may be called again at any time.
void io_init();

// ---- machine.cpp: start, reset, run and stop ------------------------------

constexpr int SERVICE_INTERVAL = 201; // instructions per service step

// The processor and its I/O page at power-up: the wiring, RAM cleared, the
// registers and run state reset, no WAIT in progress, no operand or
// instruction word left over.
void machine_reset();

// What the machine starts as: the emulator boots the disk; the serial
// terminal runs no guest, only the console's lines.
enum MachineUse { MACHINE_EMULATOR, MACHINE_TERMINAL };

// TAVRO_MACHINE's value: unset, empty or "specified" the machine as
// specified; "hardware" the machine that behaves as DEC's hardware does
// (docs/machines.md). An unknown value is said on standard error and the
// specified machine used. machine_kind_refused is the option's check: what
// the values are for a value it refuses, nullptr for a good one.
MachineKind machine_kind_setting(const char* value);
const char* machine_kind_refused(const char* value);
constexpr const char* MACHINE_KINDS = "the values are specified (the default) and hardware (DEC's hardware)";

// The start-up order, written once: the machine kind (TAVRO_MACHINE), the
// random generators, machine_reset,
// the console (console_start: the terminal's part, which installs the sink of
// uxprintf and prints the banner), and for the emulator the ports, the line
// clock, the disk and the bootstrap at 001000.
void machine_start(MachineUse use, void (*console_start)());

// The run (machine/console.cpp): SERVICE_INTERVAL instructions, the service
// step, again, until a stop is requested. The traced variants carry it while
// a trace is on or a console breakpoint is set, the plain ones otherwise.
// While system_state is SS_CONSOLE the machine console holds the guest: its
// clients are served, the window kept, nothing the guest can see advances.
// service: the service step (machine_service and what the host adds).
void machine_run(void (*service)());

// The run's state: running until a stop is requested (the window closed,
// the power-off register, a signal); machine_stop is that request, safe
// from a signal handler.
inline bool machine_running() { return system_state != 0; }
inline void machine_stop() { system_state = 0; }

// ---- poll.cpp: a guest polling with nothing changing --------------------------

// True when the guest, from the state it is in between two slices, runs a
// loop of at most 16 instructions that writes nothing but the condition
// codes (TST, CMP, BIT and their byte forms, the branches, the condition-code
// operations, with operands that move no register) and reads only RAM and
// device status registers (the serial lines' and the line clock's), with no
// request pending and no trace trap: the loop then runs on unchanged until a
// service step changes a register it reads or raises a request.
bool machine_poll_loop();
// machine_poll_loop for the run loop: after a search that found no loop the
// next 63 slices are not searched, so a busy guest pays for one search in 64.
extern int poll_backoff; // slices left unsearched; 0 after machine_reset
bool machine_poll_search(); // the search, with the backoff after it
inline bool machine_polling() {
    if (poll_backoff > 0) {
        --poll_backoff;
        return false;
    }
    return machine_poll_search();
}

// ---- service.cpp: the service step -------------------------------------------

// The host's ends of the console, set by the layers above; each does nothing
// until it is set.
struct ServiceHooks {
    void (*input)();             // before the lines: a paste's next byte into the keyboard ring
    void (*events)();            // one window event
    void (*display)(uint8_t c);  // the display drain: one character to the terminal
    void (*show)();              // every 100th step: what was drawn, onto the window
};
extern ServiceHooks service_hooks;

// 1 in serial terminal mode: no console receive step (the keyboard ring goes
// to the port instead).
extern int serial_terminal;
extern int tcount; // service steps since the screen was last shown, 0-99

// The lines' step: one character each way on the console and second lines,
// one window event, one character of the display drain, one byte each way
// between the second line and standard input and output, and every 100th
// time the screen shown.
void serve_console();
// The run loop's service step: serve_console, the line clock, the counter.
void machine_service();
