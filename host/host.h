// The host program: entry, emulator start-up and run loop, instruction
// trace, serial terminal.
#pragma once
#include <csetjmp>
#include <cstddef>

#include "machine/machine.h"
#include "window/window.h"

int tavro_main(int argc, char** argv);

// The orderly end of a run, as the window's close does it: the run loop (or
// the serial terminal's loop) ends after the current slice, the disk is
// written back, the terminal restored, and the status is 0. Safe to call
// from a signal handler and from any thread.
void host_request_stop();
// Every signal whose default action ends the process ends the run through
// host_request_stop instead; a crash writes the disk's cache back first.
void host_signals_begin();

void emulator_start(); // the emulator's start-up order
// The machine console (console_socket.cpp): the socket at path, mode 0600
// (an existing file that is not a socket, a symlink among them, refused in
// one line on standard error); false when there is none. The console's
// settings from TAVRO_CONSOLE and TAVRO_HALT.
bool console_socket_setting(const char* path);
// The console's ends in the host: the socket and terminal (console_host) and
// the trace (console_hooks); the two above call it first.
void console_hooks_begin();
void console_begin_from_env();
void emulator_run();   // the run loop, until a stop is requested; then the end steps

// The instruction trace (trace.cpp). While one is open the run loop takes
// cpu_run_traced and every instruction gets a line in the file; from >= 0
// starts the lines at the first fetch from that address. A file that cannot
// be opened gets a message on standard error and no trace.
bool trace_begin(const char* path, int from);
// TAVRO_TRACE=FILE and TAVRO_TRACE_FROM=ADDR (octal); an address that is not
// octal gets a message on standard error and no trace.
bool trace_begin_from_env();
bool trace_active();
// The trace into the machine console's hooks (console_hooks); trace_begin
// and console_hooks_begin call it.
void trace_console_hooks();
void trace_end(); // writes what is left and closes the file (also at exit)
// The console's step: every traced instruction's line also goes to sink, as
// the file gets it (with or without a file); null ends it.
void trace_echo(void (*sink)(const char* line, size_t n));

int serial_terminal_main(const char* port); // the program as a terminal on a serial port
int serial_terminal_start(const char* port); // start-up: 0 port configured, -1 failed
void serial_terminal_pass(int configured);   // one pass of the terminal loop
void serial_terminal_end(int configured);    // SDL down, then the port closed
