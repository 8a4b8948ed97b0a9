// The machine console: stop the guest between two instructions, look at and
// change its memory, registers and device registers, step it, set
// breakpoints and write watches, save and restore the whole machine.
//
// The command interpreter and the run loop that owns the instruction count
// live in machine/console.cpp, the snapshot in machine/snapshot.cpp, the
// socket and the terminal hook in host/console_socket.cpp. A deposit -m and
// a load go through the assembler's library (tools/as), which stands below
// the machine: it includes only support/ and itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- console.cpp -------------------------------------------------------------

// The run loop, machine_run, is declared in machine/machine.h.

// One command line; the reply (without the prompt) is appended to out. Lines
// of the reply end in '\n'. running: the guest runs (only the commands that
// answer while it runs do anything else then).
void console_command(const char* line, std::string& out);

// Where the guest stands in its count: instructions executed since start,
// and those left to the next service step.
uint64_t console_executed();
int console_service_left();
void console_set_count(uint64_t executed, int service_left);

// Something to say to the user without a command (a breakpoint met, a
// HALT): given to the connected client, kept until one connects.
void console_say(const std::string& text);
// The text said since the last call, taken.
std::string console_take_said();

// The console asked to stop the running guest (stop, Ctrl-] c), between
// two instructions: system_state becomes SS_CONSOLE, and out is told where.
// Nothing when it is not running.
void console_stop_guest(std::string& out);

// TAVRO_HALT=console (and a console to reach): HALT stops in the console.
void console_halt_setting(const char* value);

// The hooks the console's host end provides (host/console_socket.cpp):
// whether a console can be reached at all; serving it (wait_ms: how long it
// may wait for a client or a command, 0 not at all).
struct ConsoleHost {
    bool (*reachable)();
    void (*serve)(int wait_ms);
    void (*end)();
};
extern ConsoleHost console_host;

// What the console reaches in the layers above the machine, each set by its
// layer when it is linked in (nothing until then): the instruction trace
// (the host's: on, off, whether one is on, and the step's echo of its
// lines), the window served while the guest is stopped, and the terminal's
// state in a snapshot.
struct SnapOut;
struct SnapIn;
struct ConsoleHooks {
    bool (*trace_begin)(const char* path);
    void (*trace_end)();
    bool (*trace_active)();
    void (*trace_echo)(void (*sink)(const char* line, size_t n));
    bool (*stopped_window)(); // true: there is a window to keep
    void (*terminal_save)(SnapOut& s);
    void (*terminal_load)(SnapIn& s);
};
extern ConsoleHooks console_hooks;
// The run's end (also after the display went away): the socket removed, the
// terminal handed back.
void console_end();

// ---- snapshot.cpp --------------------------------------------------------------

// The whole machine into FILE: written to a temporary name beside it and
// renamed. Empty result: done; else the one line saying what went wrong.
std::string snapshot_save(const char* path);
// The machine from FILE; force: even when the disk image is not the one the
// snapshot was taken with. On any refusal nothing is changed.
std::string snapshot_restore(const char* path, bool force);
