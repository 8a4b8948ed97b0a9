// The machine console: stop the guest between two instructions, look at and
// change its memory, registers and device registers, step it, set
// breakpoints and write watches, save and restore the whole machine.
//
// The command interpreter and the run loop that owns the instruction count
// live in machine/console.cpp, the snapshot in machine/snapshot.cpp, the
// socket and the terminal hook in host/console_socket.cpp.
#pragma once
#include <cstdint>
#include <string>

// ---- console.cpp -------------------------------------------------------------

// The run loop: SERVICE_INTERVAL instructions, the service step, again,
// until system_state is 0. While system_state is SS_CONSOLE the guest is
// stopped: the console serves its clients, the window is kept, nothing the
// guest can see advances. service is the service step.
void machine_run(void (*service)());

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
