// The console terminal: the character screen and font, the control-sequence
// interpreter, the keyboard map and the console's ends of its serial line.
// Pure code: no window system. The window (window/window.h) draws the cells
// and brings the key events.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

// ---- screen.cpp: character screen, shadow, redraw, the width ------------

// 24 rows of term_cols columns: TERM_COLS, or TERM_WIDE_COLS for software
// written for 80-column terminals (TAVRO_COLUMNS=80). A row is TERM_STRIDE
// bytes whatever the width; the cells past the last column are never drawn.
constexpr int TERM_ROWS = 24, TERM_COLS = 53, TERM_WIDE_COLS = 80, TERM_STRIDE = 128;
static_assert(TERM_WIDE_COLS <= TERM_STRIDE);

// The width, set at start-up before the console's start (the window's
// opening does it) and not changed while the terminal runs.
extern int term_cols;
// TAVRO_COLUMNS's value to a width: unset, 53 or 80; anything else is said
// on standard error and gives 53.
int columns_setting(const char* value);

extern uint8_t term_screen[TERM_ROWS * TERM_STRIDE];
extern uint8_t term_screen_temp[TERM_ROWS * TERM_STRIDE];
extern int terminal_dirty;

// Brings the shadow up to the screen, handing every cell that changed to
// terminal_paint_cell and then calling terminal_paint_end. The window
// registers its drawing there; without a window they do nothing, and the
// shadow and terminal_dirty follow the screen just the same.
void terminal_redraw();
extern void (*terminal_paint_cell)(int col, int row, uint8_t glyph);
extern void (*terminal_paint_end)();

// ---- font.cpp: the built-in font, 10 rows of 6 pixels per glyph -----------

extern const uint8_t sysfont[256 * 10];

// ---- interp.cpp: control-sequence interpreter ----------------------------

extern int terminal_x, terminal_y, terminal_sx, terminal_sy;
extern uint16_t esc_pointer;
extern int cursormode, inversemode, wrapmode;

void terminal_char(uint8_t c);
void terminal_clear();

// ---- console.cpp: console start, keyboard map, the display ring's ends --

// Key symbols as the keyboard map knows them: printable keys by their
// character, the others by these numbers (SDL 1.2's, which the window
// passes on as they are).
enum : int {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32,
    KEY_DELETE = 127, KEY_WORLD_63 = 223,
    KEY_UP = 273, KEY_DOWN = 274, KEY_RIGHT = 275, KEY_LEFT = 276, KEY_INSERT = 277,
    KEY_F1 = 282, KEY_F2 = 283, KEY_F3 = 284, KEY_F4 = 285,
    KEY_F9 = 290, KEY_F10 = 291, KEY_F11 = 292, KEY_F12 = 293,
    KEY_RSHIFT = 303, KEY_LSHIFT = 304, KEY_RCTRL = 305, KEY_LCTRL = 306, KEY_RALT = 307, KEY_LALT = 308,
    KEY_MODE = 313,
    KEY_LAST = 323,
};

extern int kmode; // 1 Shift, 2 Ctrl, 4 Alt
enum : int { KM_SHIFT = 1, KM_CTRL = 2, KM_ALT = 4 };
// A receive-side ring takes one more key while it holds at most this many bytes.
constexpr uint16_t KEY_RING_ROOM = 252;
// 1 when a key event's scancode is the X key code, which names the key's
// place whatever the host's layout (set by the window under SDL's X11 driver)
extern int key_positions;
// 1: printable keys type what the host's layout gives (TAVRO_KEYBOARD=host);
// 0: the German table (TAVRO_KEYBOARD=de or unset)
extern int keyboard_host;
// TAVRO_KEYBOARD's value to keyboard_host; an unknown value is said on
// standard error and gives the default
int keyboard_setting(const char* value);

// The terminal's part of the console's start (console_init, in the window,
// does the rest): the rings, the screen, the keyboard setting, the banner.
void terminal_console_init(int mode); // 1 emulator banner, 0 terminal banner
// A key pressed, after the window's own keys (paste) and the ring's room
// have been seen to: sym, the window's key code (scancode, 0 if none) and
// the character of the host's layout (unicode, 0 if none).
void console_key_down(int sym, int scancode, unsigned unicode);
void console_key_up(int sym);
// The terminal's state into and out of a machine snapshot.
struct SnapOut;
struct SnapIn;
void terminal_save(SnapOut& s);
int& terminal_pending_row(); // the interpreter's row of a cursor address in progress
void terminal_load(SnapIn& s);
void console_out(int c);
uint8_t console_in();
