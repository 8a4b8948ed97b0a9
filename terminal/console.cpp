// PLACEHOLDER: the terminal work replaces the files of this folder.
#include "terminal/terminal.h"
uint8_t term_screen[TERM_ROWS * TERM_STRIDE], term_screen_temp[TERM_ROWS * TERM_STRIDE];
int terminal_dirty;
SDL_Surface* screen;
const uint8_t sysfont[256 * 10] = {};
void terminal_redraw() {}
void setpixel(SDL_Surface*, int, int, uint8_t, uint8_t, uint8_t) {}
int terminal_x, terminal_y, terminal_sx, terminal_sy;
uint16_t esc_pointer;
int sy, cursormode, inversemode, wrapmode;
void terminal_char(uint8_t) {}
void terminal_clear() {}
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
