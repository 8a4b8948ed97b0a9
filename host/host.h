// The host program: entry, emulator start-up and run loop, serial terminal.
#pragma once

constexpr int WINX = 640, WINY = 480;
constexpr int SERVICE_INTERVAL = 201; // instructions per service step

int tavro_main(int argc, char** argv);

void emulator_start(); // the emulator's start-up order
void emulator_run();   // the run loop, until a stop is requested; then the end steps

int serial_terminal_main(const char* port); // the program as a terminal on a serial port
int serial_terminal_start(const char* port); // start-up: 0 port configured, -1 failed
void serial_terminal_pass(int configured);   // one pass of the terminal loop
void serial_terminal_end(int configured);    // SDL down, then the port closed
