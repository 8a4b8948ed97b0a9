// The X display going away: the server killed or reset, the connection
// broken, the window destroyed by another client. Xlib's own handlers end
// the process on the spot, before the disk's cache is written back; these
// end the run as a close of the window does.
//
// A broken connection calls the I/O error handler, which must not return (Xlib
// ends the process when it does). It jumps out of whatever X call found the
// loss to the end of the run loop, which then takes its usual end steps, or,
// outside a run loop, ends the process at once (before the loop there is
// nothing to write back, after it everything is written). Nothing touches the
// display afterwards. Errors on a connection that still works (the window
// destroyed under the program) come to the error handler, which may return:
// it stops the run there. The handlers are installed before SDL starts, so
// that SDL's own, which clean up after a lost connection, call them after that.
#include <X11/Xlib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "window/window.h"

sigjmp_buf display_lost_jump;
static volatile bool jump_armed;

void display_watch_arm() { jump_armed = true; }
void display_watch_disarm() { jump_armed = false; }

static int io_error(Display* d) {
    char why[160];
    snprintf(why, sizeof why, "the connection to %s is broken", d ? DisplayString(d) : "the X server");
    window_gone(why);
    if (jump_armed) {
        jump_armed = false;
        siglongjmp(display_lost_jump, 1);
    }
    fflush(stdout);
    exit(0);
}

static int x_error(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) {
        window_gone("the window was destroyed");
        return 0;
    }
    // Anything else is said once per kind of error, and the run goes on.
    static bool said[256];
    if (!said[e->error_code]) {
        said[e->error_code] = true;
        char text[120];
        XGetErrorText(d, e->error_code, text, sizeof text);
        fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
    }
    return 0;
}

void display_watch_begin() {
    XSetIOErrorHandler(io_error);
    XSetErrorHandler(x_error);
}
