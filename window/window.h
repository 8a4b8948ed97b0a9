// The console's window: every use of SDL and Xlib. The cells drawn to
// pixels at the scale, the event pump and key events, paste, and the
// display's loss. Only the program (and its tests) link it.
#pragma once
#include <SDL.h>
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "terminal/terminal.h"

constexpr int WINX = 640, WINY = 480;
// The window's width for a screen of cols columns of 12-pixel cells: the
// cells' width rounded up to whole 32 pixels, 640 at 53 columns (pixels
// 636-639 never drawn), 960 at 80. Its height is WINY at either width.
constexpr int window_width(int cols) { return (cols * 12 + 31) / 32 * 32; }
static_assert(window_width(TERM_COLS) == WINX && window_width(TERM_WIDE_COLS) == 960);

// ---- screen.cpp: the cells drawn into the window surface ------------------

extern SDL_Surface* screen; // the window surface; null when there is no display
// Window pixels per pixel of the 640 x 480 picture, each way (TAVRO_SCALE)
constexpr int TERM_MAX_SCALE = 4;
extern int term_scale;
// TAVRO_SCALE's value to a scale, 1 to 4; anything else is said on standard
// error and gives 1
int scale_setting(const char* value);
// The largest scale up to `scale` whose window fits the screen (said on
// standard error when it is smaller); after SDL_Init.
int scale_to_fit(int scale);
void setpixel(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b);

// ---- console.cpp: the console in the window --------------------------------

// SDL and the window, first thing at start-up: the video and sound drivers'
// defaults, the display's watch, SDL started (a failure said on standard
// output), its timer thread stopped, the terminal's width (TAVRO_COLUMNS),
// the window opened at that width and at TAVRO_SCALE.
void window_open();
// After the start-up lines: a window that could not be opened, said.
void window_say_none();

// The console's start: the terminal's part (terminal_console_init), then key
// repeat, the keyboard's mode and the window's X side.
void console_init(int mode); // 1 emulator banner, 0 terminal banner
// What was drawn since the screen was last shown, onto the window now.
void show_screen();
// Before the emulator sleeps: true when no window event is queued; what was
// drawn is shown now rather than at the next hundredth step.
bool console_idle();
void console_event(const SDL_Event& e); // one window event, as the service step handles it
void console_exit();

// ---- desktop.cpp: the window on an X display ----------------------------

// 1 once the window or its display has gone: nothing is drawn or asked of
// SDL's video after that.
extern int window_lost;
// The window is gone (why: for the one line on standard error): no more
// drawing, and the run ends as a close of the window ends it.
void window_gone(const char* why);
void desktop_init(); // after the window is opened (by console_init)
void desktop_event(const struct SDL_SysWMmsg* msg);

// Paste: the text of an X selection typed into the console keyboard ring as
// if typed, one byte each time the guest has taken the one before; LF and
// CR LF become CR; characters outside 7 bits are left out and said once.
enum { PASTE_PRIMARY, PASTE_CLIPBOARD };
void paste_request(int from); // asks the selection's owner (ends a paste in progress)
void paste_stop();            // a key press ends a paste in progress
extern bool paste_on; // a paste is being typed
inline bool paste_active() { return paste_on; }
void paste_feed();            // the service step's part
// The text as it comes from the owner (utf8: the text is UTF-8, else Latin-1).
void paste_begin();
void paste_append(const uint8_t* data, size_t n, bool utf8);
void paste_finish();

// ---- display.cpp: the display going away -----------------------------------

// display_watch_begin installs Xlib's handlers, before SDL starts. A run loop arms the jump around itself:
//     display_watch_arm();
//     if (sigsetjmp(display_lost_jump, 1) == 0) { ...the loop... }
//     display_watch_disarm();
// A lost connection jumps out of the loop (system_state is 0 by then) to its
// end steps; the window destroyed stops the loop as a close does.
extern sigjmp_buf display_lost_jump;
void display_watch_begin();
void display_watch_arm();
void display_watch_disarm();

// After the emulator slept: the next service step fetches the window's events
// (rather than at its next 16th step).
void window_after_sleep();
