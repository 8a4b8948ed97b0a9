/* Owns an X selection and hands its text out in pieces (the INCR transfer),
 * CHUNK bytes at a time, to every requestor, until it is killed. Prints
 * READY once it owns the selection. With STOP, it sends no more than STOP
 * pieces of a transfer, as an owner that hangs would.
 * Usage: sel_owner PRIMARY|CLIPBOARD FILE CHUNK [STOP] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    FILE* f = fopen(argv[2], "rb");
    if (!f) return 1;
    static char text[64 << 20];
    long size = (long)fread(text, 1, sizeof text, f);
    fclose(f);
    long chunk = atol(argv[3]), stop = argc > 4 ? atol(argv[4]) : -1, pieces = 0;
    Display* d = XOpenDisplay(0);
    if (!d || chunk <= 0) return 1;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom sel = XInternAtom(d, argv[1], False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom incr = XInternAtom(d, "INCR", False), targets = XInternAtom(d, "TARGETS", False);
    XSetSelectionOwner(d, sel, w, CurrentTime);
    if (XGetSelectionOwner(d, sel) != w) return 1;
    printf("READY\n");
    fflush(stdout);
    Window to = None; /* the requestor of the transfer under way */
    Atom prop = None, type = None;
    long sent = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            XSelectionRequestEvent* r = &e.xselectionrequest;
            XEvent n = {0};
            n.xselection.type = SelectionNotify;
            n.xselection.requestor = r->requestor;
            n.xselection.selection = r->selection;
            n.xselection.target = r->target;
            n.xselection.time = r->time;
            n.xselection.property = r->property;
            if (r->target == targets) {
                Atom list[3] = {targets, utf8, XA_STRING};
                XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace, (unsigned char*)list, 3);
            } else if ((r->target == utf8 || r->target == XA_STRING) && to == None) {
                long len = size;
                XSelectInput(d, r->requestor, PropertyChangeMask);
                XChangeProperty(d, r->requestor, r->property, incr, 32, PropModeReplace, (unsigned char*)&len, 1);
                to = r->requestor, prop = r->property, type = r->target, sent = 0, pieces = 0;
            } else {
                n.xselection.property = None;
            }
            XSendEvent(d, r->requestor, False, NoEventMask, &n);
            XFlush(d);
        } else if (e.type == PropertyNotify && e.xproperty.window == to && e.xproperty.atom == prop &&
                   e.xproperty.state == PropertyDelete && pieces++ != stop) {
            long n = size - sent < chunk ? size - sent : chunk;
            XChangeProperty(d, to, prop, type, 8, PropModeReplace, (unsigned char*)text + sent, (int)n);
            sent += n;
            if (n == 0) { /* the empty piece ends the transfer */
                XSelectInput(d, to, NoEventMask);
                to = None;
            }
            XFlush(d);
        }
    }
}
