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


def test_polling_guest(s):
    """The echo guest waits by polling the console's receiver, never WAIT:
    with a window it still sleeps (waking every 10 ms for the window's
    events), and a key typed is echoed as before."""
    d = s.workdir("poll")
    make_image(os.path.join(d, "image.bin"), tx.ECHO_GUEST)
    t = s.start([], d)
    R.check(t.window() is not None, "polling guest: window appears")
    R.check(tx.banner_shown(t.wait_screen(tx.banner_shown)), "polling guest: banner shown")
    time.sleep(1.0)
    share = e2e.cpu_share(t.proc.pid, 2.0)
    R.check(share < 0.10, "polling guest with a window: under 10 % of a core", "%.1f %%" % (100 * share))
    t0 = time.time()
    t.key("q")
    sc = t.wait_screen(lambda sc: sc.row(2) == "q")
    R.equal(sc.row(2), "q", "polling guest: a typed key echoed")
    R.check(time.time() - t0 < 2.0, "polling guest: echoed within the screenshot's round trip",
            "%.2f s" % (time.time() - t0))
    t.close()
    R.equal(t.wait_exit(10), 0, "polling guest: exit status")


def closes_saying_size(t, width, height, what):
    """Closes the window: status 0, the window's size the first lines of
    standard output."""
    t.close()
    R.equal(t.wait_exit(10), 0, what + ": exit status")
    R.check(t.stdout().startswith(b"WINX=%d\nWINY=%d\n" % (width, height)), what + ": size on standard output",
            t.stdout()[:30])


def bad_setting_ignored(s, name, variable, value, said, what):
    """A run with variable=value, a value it does not take: the window
    comes up at 640 x 480 all the same, and the message is said once."""
    d = s.workdir(name)
    make_image(os.path.join(d, "image.bin"), tx.ECHO_GUEST)
    t = s.start([], d, {variable: value})
    R.check(t.window() is not None, what + ": window appears")
    sc = t.wait_screen(tx.banner_shown)
    R.check(sc is not None and (sc.width, sc.height) == (640, 480), what + ": 640 x 480", sc and (sc.width, sc.height))
    t.close()
    R.equal(t.wait_exit(10), 0, what + ": exit status")
    R.equal(t.stderr().count(said), 1, what + ": said once on standard error")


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
        closes_saying_size(t, 640 * n, 480 * n, "scale %d" % n)
    bad_setting_ignored(s, "scale-bad", "TAVRO_SCALE", "9", b"TAVRO_SCALE=9 is not a scale", "bad scale")


# Prints an 80-column line of the columns' last digits ("1234567890" eight
# times, the 0 of the last in column 79), then CR LF "ok" from a table, then
# echoes the console.
WIDE_GUEST = [
    0o012701, 0o000001,  # 000  MOV #1,R1           the next digit's value, 1 to 10
    0o012702, 0o000120,  # 004  MOV #80.,R2         columns to print
    0o010100,            # 010  line: MOV R1,R0
    0o020127, 0o000012,  # 012  CMP R1,#10.
    0o001002,            # 016  BNE 024
    0o005001,            # 020  CLR R1             after 10 the digits start again at 1
    0o005000,            # 022  CLR R0             and 10 prints as 0
    0o062700, 0o000060,  # 024  ADD #'0,R0
    0o005201,            # 030  INC R1
    0o105737, 0o177564,  # 032  TSTB @#177564      transmitter READY?
    0o100375,            # 036  BPL 032
    0o110037, 0o177566,  # 040  MOVB R0,@#177566
    0o077217,            # 044  SOB R2,line (010)
    0o012703, 0o000120,  # 046  MOV #tail,R3
    0o112300,            # 052  next: MOVB (R3)+,R0
    0o001406,            # 054  BEQ echo (072)
    0o105737, 0o177564,  # 056  TSTB @#177564
    0o100375,            # 062  BPL 056
    0o110037, 0o177566,  # 064  MOVB R0,@#177566
    0o000770,            # 070  BR next (052)
    0o105737, 0o177560,  # 072  echo: TSTB @#177560   receiver DONE?
    0o100375,            # 076  BPL echo
    0o113700, 0o177562,  # 100  MOVB @#177562,R0
    0o105737, 0o177564,  # 104  TSTB @#177564
    0o100375,            # 110  BPL 104
    0o110037, 0o177566,  # 112  MOVB R0,@#177566
    0o000765,            # 116  BR echo (072)
    0o005015, 0o065557,  # 120  tail: CR LF "o" "k"
    0o000000,            # 124  and the 0 that ends it
]


def test_columns(s):
    """TAVRO_COLUMNS=80: a 960 x 480 window of 80 x 24 cells, the same font;
    a line of 80 characters fills one row (the cursor wraps after it, so
    the CR LF that follows leaves a blank row), and the cells of column 79 are
    drawn at the window's right edge (at scale 1 and 2)."""
    digits = "1234567890" * 8
    for n in (1, 2):
        d = s.workdir("cols80-%d" % n)
        make_image(os.path.join(d, "image.bin"), WIDE_GUEST)
        t = s.start([], d, {"TAVRO_COLUMNS": "80", "TAVRO_SCALE": str(n)})
        R.check(t.window() is not None, "80 columns x%d: window appears" % n)
        sc = t.wait_screen(lambda sc: sc.row(4) == "ok")
        R.check(sc is not None and (sc.width, sc.height) == (960 * n, 480 * n), "80 columns x%d: window size" % n,
                sc and (sc.width, sc.height))
        if sc is None:
            t.kill()
            continue
        R.check(tx.banner_shown(sc), "80 columns x%d: banner read back" % n)
        R.equal(sc.row(2), digits, "80 columns x%d: an 80-character line fills row 2" % n)
        R.equal(sc.cells(2)[79], ord("0"), "80 columns x%d: column 79 holds the 80th character" % n)
        R.equal(sc.row(3), "", "80 columns x%d: the wrap after column 79, then CR LF" % n)
        R.equal(sc.row(4), "ok", "80 columns x%d: the text after the CR LF" % n)
        t.key("h", "i")
        sc = t.wait_screen(lambda sc: sc.row(4) == "okhi")
        R.equal(sc.row(4), "okhi", "80 columns x%d: typed keys echoed" % n)
        R.check(sc.inverse(4, 4), "80 columns x%d: cursor after the text" % n)
        if n == 1:
            shutil.copy(t.last_png, os.path.join(tx.helper_dir(), "window-80.png"))
        closes_saying_size(t, 960 * n, 480 * n, "80 columns x%d" % n)
    bad_setting_ignored(s, "cols-bad", "TAVRO_COLUMNS", "132", b"TAVRO_COLUMNS=132 is not a width", "bad width")


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=lambda: tx.Session(window_manager=True))
