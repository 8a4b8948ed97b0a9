#!/usr/bin/python3
"""The emulator's console window under Xvfb with openbox: a tiny guest that
echoes console input, keys typed with xdotool, the cells read back from a
screenshot; closing the window writes the disk back and ends with status 0,
also while the guest spins with interrupts masked."""
import os
import shutil
import time

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()

SPIN_GUEST = [
    0o000237,  # 000  SPL 7
    0o000777,  # 002  BR .
]


def make_image(path, words):
    e2e.write_image(path, e2e.le_words(words), 2)


# Keys as xdotool names, and what the echo guest shows for each.
TYPED = [
    (["h", "e", "l", "l", "o"], "hello"),
    (["space"], " "),
    (["shift+w"], "W"),           # shifted letter
    (["shift+3"], "@"),           # the German map's shifted 3
    (["z"], "y"),                 # y and z exchanged
    (["ctrl+c"], "^C"),           # 003
    (["Up"], "^[A"),              # ESC A
    (["F2"], "^[OQ"),             # ESC O Q
    (["Return"], "^J"),           # Return sends LF
]


def test_echo(s):
    d = s.workdir("echo")
    image = os.path.join(d, "image.bin")
    make_image(image, tx.ECHO_GUEST)
    t = s.start([], d)
    R.check(t.window() is not None, "emulator window appears")
    sc = t.wait_screen(tx.banner_shown)
    R.equal(sc.row(0), "TAVRO V1.74", "banner in row 0")
    R.equal(sc.row(1), "-" * 38, "38 dashes in row 1")
    want = ""
    for keys, shown in TYPED:
        t.key(*keys)
        want += shown
    sc = t.wait_screen(lambda sc: sc.row(2) == want)
    R.equal(sc.row(2), want, "typed keys echoed by the guest")
    R.check(sc.inverse(2, len(want)), "cursor after the echoed text")
    shutil.copy(t.last_png, os.path.join(tx.helper_dir(), "window.png"))

    R.check(t.close(), "close request through the window manager")
    rc = t.wait_exit(10)
    R.equal(rc, 0, "exit status after the window is closed")
    out = t.stdout()
    R.check(out.startswith(b"WINX=640\nWINY=480\nARGC=1\n"), "start-up lines on standard output", out[:40])
    R.check(b"Cleanup cache" in out, "disk cache written back on close", out[-80:])
    R.check(e2e.read_sector(image, 1) == e2e.read_sector(image, 0), "the guest's cached sector reached the image")
    t.kill()


def test_spinning_guest(s):
    d = s.workdir("spin")
    make_image(os.path.join(d, "image.bin"), SPIN_GUEST)
    t = s.start([], d)
    R.check(t.window() is not None, "spinning guest: window appears")
    R.check(tx.banner_shown(t.wait_screen(tx.banner_shown)), "spinning guest: banner shown")
    time.sleep(0.5)
    R.check(t.proc.poll() is None, "spinning guest: still running")
    t0 = time.time()
    R.check(t.close(), "spinning guest: close request sent")
    rc = t.wait_exit(10)
    took = time.time() - t0
    R.equal(rc, 0, "spinning guest: exit status after close")
    R.check(took < 1.0, "spinning guest: ends within a second of the close", "%.2f s" % took)
    R.check(b"Cleanup cache" in t.stdout(), "spinning guest: disk cache written back")
    t.kill()


def test_scales(s):
    """TAVRO_SCALE=N: a window N times 640 x 480, the same cells read back."""
    for n in (2, 4):
        d = s.workdir("scale%d" % n)
        make_image(os.path.join(d, "image.bin"), tx.ECHO_GUEST)
        t = s.start([], d, {"TAVRO_SCALE": str(n)})
        R.check(t.window() is not None, "scale %d: window appears" % n)
        sc = t.wait_screen(tx.banner_shown)
        R.check(sc is not None and (sc.width, sc.height) == (640 * n, 480 * n), "scale %d: window size" % n,
                sc and (sc.width, sc.height))
        R.check(tx.banner_shown(sc), "scale %d: banner read back" % n)
        t.key("h", "i", "shift+3", "ctrl+c")
        sc = t.wait_screen(lambda sc: sc.row(2) == "hi@^C")
        R.equal(sc.row(2), "hi@^C", "scale %d: typed keys echoed" % n)
        R.check(sc.inverse(2, 5), "scale %d: cursor after the text" % n)
        if n == 2:
            shutil.copy(t.last_png, os.path.join(tx.helper_dir(), "window-scale2.png"))
        t.close()
        R.equal(t.wait_exit(10), 0, "scale %d: exit status" % n)
        R.check(t.stdout().startswith(b"WINX=%d\nWINY=%d\n" % (640 * n, 480 * n)), "scale %d: size on standard output" % n,
                t.stdout()[:30])
    d = s.workdir("scale-bad")
    make_image(os.path.join(d, "image.bin"), tx.ECHO_GUEST)
    t = s.start([], d, {"TAVRO_SCALE": "9"})
    R.check(t.window() is not None, "bad scale: window appears")
    sc = t.wait_screen(tx.banner_shown)
    R.check(sc is not None and (sc.width, sc.height) == (640, 480), "bad scale: 640 x 480", sc and (sc.width, sc.height))
    t.close()
    R.equal(t.wait_exit(10), 0, "bad scale: exit status")
    R.equal(t.stderr().count(b"TAVRO_SCALE=9 is not a scale"), 1, "bad scale: said once on standard error")


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=lambda: tx.Session(window_manager=True))
