// The console window on an X display: what SDL 1.2 does not do for it. The
// window's end when another client destroys it or the display goes away;
// pasting the X selections into the console keyboard.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "terminal/paste_pace.h"
#include "window/window.h"

int window_lost;
bool paste_on;

namespace {

Display* x_display; // SDL's connection; null without an X11 window
Window x_window, x_wm_window;
void (*x_lock)();
void (*x_unlock)();

// ---- the text being pasted ---------------------------------------------------

// What is still to be typed, already in the console's form, and its pace.
PastePace pace;
bool receiving;     // more text may still come from the selection's owner
Uint32 received_at; // when the last piece came
bool said_refused;

// ---- the transfer from the selection's owner ---------------------------------

Atom atom_clipboard, atom_utf8, atom_incr, atom_property;
Atom asked_target; // None: no conversion asked for
Atom asked_selection;
bool incremental;  // the owner sends the text in pieces (INCR)

} // namespace

void paste_begin() {
    // TAVRO_PASTE=fast: no wait after each line. A serial terminal shows
    // nothing of the far end's echo to wait for: it keeps the fast pace.
    const char* p = getenv("TAVRO_PASTE");
    pace.begin(serial_terminal || (p && !strcmp(p, "fast")));
    paste_on = receiving = true;
    received_at = plat_ticks_ms();
    said_refused = false;
}

void paste_append(const uint8_t* data, size_t n, bool utf8) {
    if (!receiving) return;
    received_at = plat_ticks_ms();
    pace.append(data, n, utf8);
    if (pace.refused && !said_refused) {
        said_refused = true;
        fprintf(stderr, "Paste: more than %u MB at once; the rest is refused\n", unsigned(PastePace::LIMIT >> 20));
    }
}

void paste_finish() {
    if (!receiving) return;
    receiving = false;
    if (pace.skipped)
        fprintf(stderr, "Paste: %ld character%s that the console cannot take (not 7-bit) left out\n", pace.skipped,
                pace.skipped == 1 ? "" : "s");
    if (pace.empty()) paste_on = false;
}

void paste_stop() {
    if (receiving) paste_finish();
    paste_on = false;
    pace.clear();
    asked_target = None;
}

// An owner sending in pieces that stops sending ends the paste after this.
constexpr Uint32 PASTE_OWNER_WAIT_MS = 5000;

// Called by the service step before the console receive step.
void paste_feed() {
    if (pace.empty()) {
        if (receiving && plat_ticks_ms() - received_at >= PASTE_OWNER_WAIT_MS) {
            fprintf(stderr, "Paste: the selection's owner sent nothing more for %u s; the paste ends there\n",
                    unsigned(PASTE_OWNER_WAIT_MS / 1000));
            asked_target = None;
            paste_finish();
        }
        if (!receiving) paste_on = false;
        return;
    }
    bool took = rx_cap8 == 0 && !(tks8 & LINE_DONE); // the guest has taken the last one
    bool quiet = serial_terminal || (tx_cap8 == 255 && (tps8 & LINE_READY));
    int c = pace.step(took, quiet, plat_ticks_ms());
    if (c < 0) return;
    ring_put(rxbuffer8, rx_wptr8, uint8_t(c));
    ++rx_cap8;
}

static void ask_owner(Atom target) {
    asked_target = target;
    incremental = false;
    x_lock();
    XDeleteProperty(x_display, x_wm_window, atom_property);
    XConvertSelection(x_display, asked_selection, target, atom_property, x_wm_window, CurrentTime);
    XFlush(x_display);
    x_unlock();
}

void paste_request(int from) {
    paste_stop();
    if (!x_display) return;
    asked_selection = from == PASTE_CLIPBOARD ? atom_clipboard : XA_PRIMARY;
    ask_owner(atom_utf8);
}

// Takes what the owner put into the property and deletes it, which asks an
// owner sending in pieces for the next one. False when the property was empty.
static bool take_property() {
    bool got = false;
    for (long offset = 0;;) {
        Atom type;
        int format;
        unsigned long count, left;
        unsigned char* data = nullptr;
        x_lock();
        int r = XGetWindowProperty(x_display, x_wm_window, atom_property, offset, 65536, False, AnyPropertyType,
                                   &type, &format, &count, &left, &data);
        x_unlock();
        if (r != Success || type == None) {
            if (data) XFree(data);
            break;
        }
        if (type == atom_incr) {
            incremental = true;
            got = true;
        } else if (format == 8 && count) {
            paste_append(data, count, asked_target == atom_utf8);
            got = true;
        }
        if (data) XFree(data);
        offset += long(count * (format / 8) / 4);
        if (left == 0 || type == atom_incr) break;
    }
    x_lock();
    XDeleteProperty(x_display, x_wm_window, atom_property);
    XFlush(x_display);
    x_unlock();
    return got;
}

void window_gone(const char* why) {
    if (!window_lost)
        fprintf(stderr, "The display has gone away (%s): the run ends as when the window is closed\n", why);
    window_lost = 1;
    screen = nullptr;
    x_display = nullptr;
    machine_stop();
}

void desktop_init() {
    x_display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!screen || window_lost || SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return;
    x_display = info.info.x11.display;
    x_window = info.info.x11.window;
    x_wm_window = info.info.x11.wmwindow;
    x_lock = info.info.x11.lock_func;
    x_unlock = info.info.x11.unlock_func;
    x_lock();
    atom_clipboard = XInternAtom(x_display, "CLIPBOARD", False);
    atom_utf8 = XInternAtom(x_display, "UTF8_STRING", False);
    atom_incr = XInternAtom(x_display, "INCR", False);
    atom_property = XInternAtom(x_display, "TAVRO_PASTE", False);
    x_unlock();
    asked_target = None;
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
    case SelectionNotify:
        if (asked_target == None || xe.xselection.requestor != x_wm_window) break;
        if (xe.xselection.property == None) { // refused: UTF-8 first, then Latin-1, then nothing
            if (asked_target == atom_utf8) {
                ask_owner(XA_STRING);
            } else {
                asked_target = None;
                paste_stop();
            }
            break;
        }
        paste_begin();
        take_property();
        if (!incremental) {
            paste_finish();
            asked_target = None;
        }
        break;
    case PropertyNotify: // a piece of a transfer in pieces; an empty one ends it
        if (asked_target == None || !incremental || xe.xproperty.window != x_wm_window ||
            xe.xproperty.atom != atom_property || xe.xproperty.state != PropertyNewValue)
            break;
        if (!take_property()) {
            paste_finish();
            asked_target = None;
        }
        break;
    default: break;
    }
}
