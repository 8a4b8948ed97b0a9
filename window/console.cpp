// The console in its window: the start of the console with the window's
// part of it, the event pump of the service step, key events to the
// keyboard map, and the drawn screen shown.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/console.h"
#include "platform/platform.h"
#include "terminal/terminal.h"
#include "window/window.h"

// The keyboard map's key numbers are SDL 1.2's key symbols.
constexpr int key_pairs[][2] = {
    {KEY_BACKSPACE, SDLK_BACKSPACE}, {KEY_TAB, SDLK_TAB}, {KEY_RETURN, SDLK_RETURN}, {KEY_ESCAPE, SDLK_ESCAPE},
    {KEY_SPACE, SDLK_SPACE}, {KEY_DELETE, SDLK_DELETE}, {KEY_WORLD_63, SDLK_WORLD_63},
    {KEY_UP, SDLK_UP}, {KEY_DOWN, SDLK_DOWN}, {KEY_RIGHT, SDLK_RIGHT}, {KEY_LEFT, SDLK_LEFT},
    {KEY_INSERT, SDLK_INSERT}, {KEY_F1, SDLK_F1}, {KEY_F2, SDLK_F2}, {KEY_F3, SDLK_F3}, {KEY_F4, SDLK_F4},
    {KEY_F9, SDLK_F9}, {KEY_F10, SDLK_F10}, {KEY_F11, SDLK_F11}, {KEY_F12, SDLK_F12},
    {KEY_RSHIFT, SDLK_RSHIFT}, {KEY_LSHIFT, SDLK_LSHIFT}, {KEY_RCTRL, SDLK_RCTRL}, {KEY_LCTRL, SDLK_LCTRL},
    {KEY_RALT, SDLK_RALT}, {KEY_LALT, SDLK_LALT}, {KEY_MODE, SDLK_MODE}, {KEY_LAST, SDLK_LAST},
};
constexpr bool keys_agree() {
    for (const auto& p : key_pairs)
        if (p[0] != p[1]) return false;
    return true;
}
static_assert(keys_agree());

namespace {

SDL_Event event; // the one the service step takes

// Shift+Insert pastes the primary selection, Ctrl+Shift+V the clipboard.
bool paste_key(int sym) {
    if (kmode == KM_SHIFT && sym == SDLK_INSERT) paste_request(PASTE_PRIMARY);
    else if (kmode == (KM_SHIFT | KM_CTRL) && sym == 'v') paste_request(PASTE_CLIPBOARD);
    else return false;
    return true;
}

void key_down(const SDL_keysym& ks) {
    if (paste_active()) paste_stop();   // any key ends a paste in progress
    if (rx_cap8 > KEY_RING_ROOM) return; // dropped, modifier keys included
    if (paste_key(ks.sym)) return;
    console_key_down(ks.sym, ks.scancode, ks.unicode);
}

// Asking the window system for its events costs about 2 us under X (three
// system calls), more than the rest of the service step, which runs every 201
// instructions. So the step fetches events into SDL's queue at most once a
// millisecond, and still takes at most one event from that queue per step:
// the queue fills and drains as with SDL_PollEvent, the window system is only
// asked less often. Key repeat is generated inside the fetch and is timed in
// milliseconds, so it keeps its pace. Reading the time itself costs a fifth
// of the step, so the time is read at every 16th step only (16 steps are some
// microseconds). Taking from SDL's queue locks it, which costs as much: once
// the queue was found empty it is looked at again only after the next fetch,
// which is what fills it (or after console_init).
constexpr unsigned PUMP_CHECK_STEPS = 16;
Uint32 last_pump = Uint32(-1);
static bool queue_may_hold = true; // SDL's event queue: false once found empty
static unsigned pump_check;         // steps left before the time is read again

static bool pump_due() {
    if (pump_check != 0) {
        --pump_check;
        return false;
    }
    pump_check = PUMP_CHECK_STEPS - 1;
    Uint32 now = plat_ticks_ms();
    if (now - last_pump < 1) return false;
    last_pump = now;
    return true;
}

void window_event() {
    if (pump_due()) {
        SDL_PumpEvents();
        queue_may_hold = true;
    }
    if (!queue_may_hold) return;
    queue_may_hold = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0;
    if (queue_may_hold) console_event(event);
}

void paste_service() {
    if (paste_active()) paste_feed();
}

// While the machine console holds the guest: the window's events are
// fetched and answered (its close ends the run, the desktop's messages are
// served), keys are dropped (the guest sees nothing), what was drawn shown.
bool stopped_window() {
    if (!screen || window_lost) return false;
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) continue;
        if (e.type == SDL_VIDEOEXPOSE) terminal_dirty = 1;
        console_event(e);
    }
    show_screen();
    return true;
}

// The service step's window ends, and the machine console's, wherever the
// window is linked in.
[[maybe_unused]] const bool hooks_registered = [] {
    service_hooks.input = paste_service;
    service_hooks.events = window_event;
    service_hooks.show = show_screen;
    console_hooks.stopped_window = stopped_window;
    return true;
}();

} // namespace

void window_after_sleep() { pump_check = 0; }

void console_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: machine_stop(); break;
    case SDL_KEYUP: console_key_up(e.key.keysym.sym); break;
    case SDL_KEYDOWN: key_down(e.key.keysym); break;
    case SDL_SYSWMEVENT: desktop_event(e.syswm.msg); break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_MIDDLE) paste_request(PASTE_PRIMARY);
        break;
    default: break;
    }
}

static bool sdl_up;

void window_open() {
    // Without an X display SDL 1.2 falls back to drawing the window as text
    // art into the terminal, which is the second line's standard output. It
    // keeps to X11 unless the user names another driver.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // All subsystems are started, sound too, which the emulator never uses:
    // SDL's silent driver unless the user names another, so that a machine
    // without a sound card prints nothing about it.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    display_watch_begin();
    sdl_up = SDL_Init(0xFFFF) >= 0;
    if (!sdl_up) printf("SDL could not initialize! SDL_Error: %s\n", SDL_GetError());
    // SDL's timer thread wakes every millisecond for timers the emulator
    // never sets, several times the cost of an idle guest: it is stopped.
    // The intervals are read on the monotonic clock (plat_ticks_ms) anyway.
    if (sdl_up) SDL_QuitSubSystem(SDL_INIT_TIMER);
    term_cols = columns_setting(getenv("TAVRO_COLUMNS"));
    term_scale = scale_to_fit(scale_setting(getenv("TAVRO_SCALE")));
    screen = SDL_SetVideoMode(window_width(term_cols) * term_scale, WINY * term_scale, 16, 0);
    SDL_WM_SetCaption("TAVRO-SDL", "TAVRO-SDL");
}

void window_say_none() {
    if (!screen && sdl_up) printf("No window, running without a display: %s\n", SDL_GetError());
}

void console_init(int mode) {
    queue_may_hold = true;
    pump_check = 0;
    terminal_console_init(mode);
    SDL_EnableKeyRepeat(500, 150);
    char driver[16];
    key_positions = SDL_VideoDriverName(driver, sizeof driver) && !strcmp(driver, "x11");
    SDL_EnableUNICODE(keyboard_host);
    desktop_init();
}

void show_screen() {
    if (terminal_dirty > 0) {
        if (screen && !window_lost && SDL_Flip(screen) < 0) window_gone(SDL_GetError());
        terminal_dirty = 0;
    }
}

bool console_idle() {
    if (paste_active()) return false; // the next byte goes in as soon as the guest has read the last
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) > 0) return false;
    show_screen();
    return true;
}

// After the display has gone SDL is left as it is: its end would talk to
// the display.
void console_exit() {
    if (!window_lost) SDL_Quit();
}
