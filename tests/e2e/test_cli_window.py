#!/usr/bin/python3
"""The command line in a real window under Xvfb, on a 1600 x 1200 screen:
an argument that is not a regular file is the serial terminal's port as it
always was (a pseudo-terminal: CONFIGURED; /dev/null, a character device
that is no terminal, and a path that does not exist: CONFIG FAILED!), and a
scale whose window would not fit the screen is lowered to the largest that
fits, said once on standard error."""
import os
import time

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()
SCREEN_W, SCREEN_H = 1600, 1200


def close(t, what):
    R.check(t.close(), what + ": close request sent")
    R.equal(t.wait_exit(10), 0, what + ": status 0 after the close")
    t.kill()


def test_ports(s):
    d = s.workdir("ports")
    master, slave = os.openpty()
    pty = os.ttyname(slave)
    for what, args, port, said in (("a pseudo-terminal", [pty], pty, "CONFIGURED"),
                                   ("/dev/null", ["/dev/null"], "/dev/null", "CONFIG FAILED!"),
                                   ("a missing path", [os.path.join(d, "ttyUSB7")], os.path.join(d, "ttyUSB7"),
                                    "CONFIG FAILED!"),
                                   ("--serial", ["--serial", pty], pty, "CONFIGURED")):
        t = s.start(args, d)
        R.check(t.window() is not None, what + ": window appears")
        want = "CONNECT TO %s ... %s" % (port, said)
        sc = t.wait_screen(lambda sc: sc.row(2, 2) == want)
        R.equal(sc.row(0) if sc else None, "TAVRO TERMINAL V1.74", what + ": the terminal's banner")
        R.equal(sc.row(2, 2) if sc else None, want, what + ": the port is connected or said as failed")
        R.check(b"booting" not in t.stderr() and b"NO IMAGE" not in t.stdout(), what + ": no emulator start",
                t.stderr().decode())
        close(t, what)
    os.close(master)
    os.close(slave)


def geometry(s, win):
    out = s.x(["xdotool", "getwindowgeometry", win]).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split()[-1].split("x")
            return int(w), int(h)
    return None


def test_scale_fits_the_screen(s):
    d = s.workdir("scale")
    with open(os.path.join(d, "image.bin"), "wb") as f:
        f.write(e2e.le_words([0o000777]) + bytes(510))  # BR . for good
    # (what, arguments, variables, the scale used, whether it is said)
    for what, args, env, scale, said in (
            ("--scale 3 on 1600 x 1200", ["--scale", "3"], {}, 2, True),
            ("TAVRO_SCALE=4 on 1600 x 1200", [], {"TAVRO_SCALE": "4"}, 2, True),
            ("--scale 2 fits", ["--scale", "2"], {}, 2, False),
            ("scale 1 fits", [], {}, 1, False)):
        t = s.start(args, d, env=env)
        win = t.window()
        R.check(win is not None, what + ": window appears")
        time.sleep(0.5)
        R.equal(geometry(s, win) if win else None, (640 * scale, 480 * scale), what + ": the window's size")
        close(t, what)
        err = t.stderr().decode()
        asked = int(args[1]) if args else int(env.get("TAVRO_SCALE", "1"))
        line = ("tavro: a window of scale %d (%d x %d) does not fit the 1600 x 1200 screen; scale %d (%d x %d) is used\n"
                % (asked, 640 * asked, 480 * asked, scale, 640 * scale, 480 * scale))
        if said:
            R.check(err.count("does not fit") == 1 and line in err, what + ": said once on standard error", err)
        else:
            R.check("does not fit" not in err, what + ": nothing said", err)
        R.check(("WINX=%d\nWINY=%d\n" % (640 * scale, 480 * scale)).encode() in t.stdout(),
                what + ": the start lines give the window's size", t.stdout()[:60])


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages,
             context=lambda: tx.Session(window_manager=True, screen="%dx%dx24" % (SCREEN_W, SCREEN_H)))
