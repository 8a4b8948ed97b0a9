// The console window on an X display: what SDL 1.2 does not do for it. The
// window's end when another client destroys it or the display goes away.
#include <SDL_syswm.h>
#include <cstdio>

#include "cpu/cpu.h"
#include "terminal/terminal.h"

int window_lost;

namespace {

Display* x_display; // SDL's connection; null without an X11 window
Window x_window, x_wm_window;

} // namespace

void window_gone(const char* why) {
    if (!window_lost)
        fprintf(stderr, "The display has gone away (%s): the run ends as when the window is closed\n", why);
    window_lost = 1;
    screen = nullptr;
    x_display = nullptr;
    system_state = 0;
}

void desktop_init() {
    x_display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!screen || window_lost || SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return;
    x_display = info.info.x11.display;
    x_window = info.info.x11.window;
    x_wm_window = info.info.x11.wmwindow;
    // The window's destruction and its property changes come as SDL's
    // window-manager events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    info.info.x11.lock_func();
    XWindowAttributes a;
    if (XGetWindowAttributes(x_display, x_wm_window, &a))
        XSelectInput(x_display, x_wm_window, a.your_event_mask | StructureNotifyMask | PropertyChangeMask);
    info.info.x11.unlock_func();
}

void desktop_event(const SDL_SysWMmsg* msg) {
    if (!msg || !x_display || msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& xe = msg->event.xevent;
    switch (xe.type) {
    case DestroyNotify:
        if (xe.xdestroywindow.window == x_wm_window || xe.xdestroywindow.window == x_window)
            window_gone("the window was destroyed");
        break;
    default: break;
    }
}
