// The console terminal: character screen and font, control-sequence
// interpreter, keyboard map and the console service step.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

// ---- screen.cpp: character screen, shadow, redraw -----------------------

constexpr int TERM_ROWS = 24, TERM_COLS = 53, TERM_STRIDE = 64;

extern uint8_t term_screen[TERM_ROWS * TERM_STRIDE];
extern uint8_t term_screen_temp[TERM_ROWS * TERM_STRIDE];
extern int terminal_dirty;
extern SDL_Surface* screen; // the window surface; null when there is no display
// Window pixels per pixel of the 640 x 480 picture, each way (TAVRO_SCALE)
constexpr int TERM_MAX_SCALE = 4;
extern int term_scale;
// TAVRO_SCALE's value to a scale, 1 to 4; anything else is said on standard
// error and gives 1
int scale_setting(const char* value);

void terminal_redraw();
void setpixel(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b);

// ---- font.cpp: the built-in font, 10 rows of 6 pixels per glyph -----------

extern const uint8_t sysfont[256 * 10];

// ---- interp.cpp: control-sequence interpreter ----------------------------

extern int terminal_x, terminal_y, terminal_sx, terminal_sy;
extern uint16_t esc_pointer;
extern int sy;
extern int cursormode, inversemode, wrapmode;

void terminal_char(uint8_t c);
void terminal_clear();

// ---- console.cpp: console init, service step, keyboard map ---------------

extern int kmode;          // 1 Shift, 2 Ctrl, 4 Alt
extern SDL_Event event;
extern int tcount;
extern int serial_terminal; // 1 in serial terminal mode: no console receive step
// 1 when a key event's scancode is the X key code, which names the key's
// place whatever the host's layout (set by console_init under SDL's X11 driver)
extern int key_positions;
// 1: printable keys type what the host's layout gives (TAVRO_KEYBOARD=host);
// 0: the German table (TAVRO_KEYBOARD=de or unset)
extern int keyboard_host;
// TAVRO_KEYBOARD's value to keyboard_host; an unknown value is said on
// standard error and gives the default
int keyboard_setting(const char* value);

void console_init(int mode); // 1 emulator banner, 0 terminal banner
void serve_console();
// What was drawn since the screen was last shown, onto the window now.
void show_screen();
// Before the emulator sleeps: true when no window event is queued; what was
// drawn is shown now rather than at the next hundredth step.
bool console_idle();
void console_event(const SDL_Event& e); // one window event, as the service step handles it
// The window served while the machine console holds the guest.
void console_stopped_window();
// The terminal's state into and out of a machine snapshot.
struct SnapOut;
struct SnapIn;
void terminal_save(SnapOut& s);
void terminal_load(SnapIn& s);
void console_out(int c);
uint8_t console_in();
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
