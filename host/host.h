// The host program: entry, emulator start-up and run loop, instruction
// trace, serial terminal.
#pragma once
#include <csetjmp>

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
void trace_end(); // writes what is left and closes the file (also at exit)

int serial_terminal_main(const char* port); // the program as a terminal on a serial port
int serial_terminal_start(const char* port); // start-up: 0 port configured, -1 failed
void serial_terminal_pass(int configured);   // one pass of the terminal loop
void serial_terminal_end(int configured);    // SDL down, then the port closed
