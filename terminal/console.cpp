// PLACEHOLDER: the interpreter and console service, still to come.
#include "terminal/terminal.h"
int kmode;
SDL_Event event;
int tcount;
int serial_terminal;
void console_init(int) {}
void serve_console() {}
void console_event(const SDL_Event&) {}
void console_out(int) {}
uint8_t console_in() { return 0; }
void console_exit() { SDL_Quit(); }
