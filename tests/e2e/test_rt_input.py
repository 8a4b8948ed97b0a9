#!/usr/bin/python3
"""Console input taken as a disk monitor's terminal handler takes it, on the
hardware machine (TAVRO_MACHINE=hardware). The guest, data/ttin.mac, is
written for the tests: the receiver's interrupt puts each character into a
ring of 64 bytes and echoes it through an output ring, setting the
transmitter's IE with READY up; the transmitter's interrupt empties that ring
and clears IE; the line clock interrupts 60 times a second; the foreground
waits for a line in a tight loop on a word in memory and sends each complete
line to the second serial line (standard output), with <LOST INPUT> or
<LOST ECHO> after a line that lost something.

A paste of several lines arrives intact and is echoed on the screen; a line
typed at 25 characters a second too. While it waits, the emulator sleeps:
under 5 % of a core headless and in a window; TAVRO_IDLE=0 keeps it
running."""
import os
import re
import socket
import subprocess
import time

from lib import e2e
from lib import tavro_x11 as tx
from lib.e2e import Run, cpu_share, runnable_share

C = e2e.Checker()
AS = e2e.built("tavro-as")
DISK = e2e.built("tavro-disk")
GUEST = os.path.join(e2e.SOURCE, "tests", "e2e", "data", "ttin.mac")
HARDWARE = {"TAVRO_MACHINE": "hardware"}
# xdotool types by the host's (US) layout
WINDOW = dict(HARDWARE, TAVRO_KEYBOARD="host")

# Nine lines, 323 bytes, each shorter than the 53 columns of the screen (a
# line of 53 wraps before its CR LF).
PASTE = b"".join(line + b"\n" for line in [
    b"        .TITLE  HELLO",
    b"        .MCALL  .PRINT,.EXIT",
    b"START:  .PRINT  #MSG      ; the greeting, once",
    b"        .EXIT",
    b"MSG:    .ASCIZ  /Hello, world! 0123456789 ()[]{}<>/",
    b"        .EVEN   ; ~`@#$%^&*-_=+|\\'\":;?,.",
    b"        .END    START",
    b"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXY",
    b"the last line of the paste, and its end ->",
])
TYPED = "The quick brown fox jumps over the lazy dog; 0123456789 ok."  # 59 and Return: 60


def booted(d):
    return e2e.boot_source(C, d, GUEST, "the guest")


def lines_of(out):
    """What the guest sent on the second line, after the start-up lines."""
    return out[len(e2e.HEADER):].replace(b"\0", b"") if out.startswith(e2e.HEADER) else b""


# ---- headless --------------------------------------------------------------------

TICKS = 0o2022  # the guest's count of clock interrupts


def console_word(path, addr):
    """One word read through the machine console's socket while the guest
    runs (examine is answered without stopping it); the client then just
    closes (quit would end the run)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
        c.settimeout(5)
        c.connect(path)
        got = b""
        while not got.endswith(b"tavro> "):
            got += c.recv(4096)
        c.sendall(b"e %o\n" % addr)
        got = b""
        while not got.endswith(b"tavro> "):
            got += c.recv(4096)
    m = re.search(rb"%06o: ([0-7]{6})" % addr, got)
    return int(m.group(1), 8) if m else None


def test_headless_waiting_is_idle(s):
    """Headless (standard input is the second line: nothing reaches the
    console's receiver), the guest waits for its first line."""
    d = s.workdir("headless")
    if not booted(d):
        return
    sock = os.path.join(d, "c.sock")
    r = Run(d, env=e2e.emulator_env(TAVRO_CONSOLE=sock, **HARDWARE))
    try:
        C.check(r.read_until(lambda out: out.startswith(e2e.HEADER), 10), "headless: the emulator starts")
        time.sleep(0.5)
        share = cpu_share(r.proc.pid, 3.0)
        print("     (headless, waiting for a line: %.2f %% of a core)" % (100 * share))
        C.check(share < 0.05, "headless: waiting for a line with the clock running, under 5 % of a core",
                "%.1f %%" % (100 * share))
        t1, a = time.time(), console_word(sock, TICKS)
        time.sleep(2.0)
        t2, b = time.time(), console_word(sock, TICKS)
        rate = (b - a) / (t2 - t1) if a is not None and b is not None else 0
        C.check(55 <= rate <= 65, "headless: the guest counts 60 clock interrupts a second while it waits",
                "%.1f a second (%r, %r)" % (rate, a, b))
    finally:
        r.stop()


def test_idle_off_spins(s):
    d = s.workdir("idle-off")
    if not booted(d):
        return
    r = Run(d, env=e2e.emulator_env(TAVRO_IDLE="0", **HARDWARE))
    try:
        C.check(r.read_until(lambda out: out.startswith(e2e.HEADER), 10), "TAVRO_IDLE=0: the emulator starts")
        time.sleep(0.3)
        share = runnable_share(r.proc.pid, 1.0)
        C.check(share > 0.8, "TAVRO_IDLE=0: the waiting guest keeps the emulator running",
                "running or ready to run %.1f %% of the time" % (100 * share))
    finally:
        r.stop()


# ---- in a window ------------------------------------------------------------------

def selection_owned(s, text):
    """xclip holding the primary selection with `text`, once it answers."""
    path = os.path.join(s.tmp, "paste.txt")
    e2e.write_file(path, text)
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "primary", "-i", path], env=s.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.procs.append(owner)
    deadline = time.time() + 10
    while time.time() < deadline:
        if subprocess.run(["xclip", "-o", "-selection", "primary"], env=s.env, capture_output=True,
                          timeout=20).stdout == text:
            return owner
        time.sleep(0.1)
    return owner


def guest_output(t, want, timeout):
    """Standard output's lines from the guest, once they are as long as
    `want` (or the timeout passed)."""
    deadline = time.time() + timeout
    while len(lines_of(t.stdout())) < len(want) and time.time() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    return lines_of(t.stdout())


def first_difference(got, want):
    return next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))


def test_window_paste_typing_and_idle(s):
    d = s.workdir("window")
    if not booted(d):
        return
    t = s.start([], d, env=WINDOW)
    try:
        if not C.check(t.window() is not None, "window: the window appears"):
            return
        C.check(t.wait_screen(tx.banner_shown) is not None, "window: the terminal shows its banner")
        time.sleep(1.0)
        share = cpu_share(t.proc.pid, 3.0)
        print("     (in a window, waiting for a line: %.2f %% of a core)" % (100 * share))
        C.check(share < 0.05, "window: waiting for a line, under 5 % of a core", "%.1f %%" % (100 * share))

        owner = selection_owned(s, PASTE)
        t0 = time.time()
        s.x(["xdotool", "mousemove", "--window", t.win, "200", "200", "click", "2"])
        got = guest_output(t, PASTE, 60)
        print("     (%d bytes pasted in %.1f s)" % (len(got), time.time() - t0))
        C.check(got == PASTE, "window: every byte of a %d-byte paste of %d lines reaches the guest"
                % (len(PASTE), PASTE.count(b"\n")),
                "%d bytes, first difference at %d: %r" % (len(got), first_difference(got, PASTE), got[-120:]))
        # The echo under the banner's two rows, a line to a row.
        lines = [line.decode().rstrip() for line in PASTE.split(b"\n")[:-1]]
        echoed = lambda sc, first, rows: [sc.row(r) for r in range(first, first + len(rows))] == rows
        sc = t.wait_screen(lambda sc: echoed(sc, 2, lines), timeout=10)
        C.check(sc is not None and echoed(sc, 2, lines), "window: every pasted line echoed on the screen",
                sc and sc.text())
        e2e.kill(owner)

        # 59 characters on the 53 columns: the echo wraps onto a second row.
        wrapped = [TYPED[:53], TYPED[53:]]
        line = TYPED.encode() + b"\n"
        want = PASTE
        for n, how in [(1, "pasted"), (2, "typed at 25 characters a second")]:
            row = 2 + len(lines) + 2 * (n - 1)
            if n == 1:
                owner = selection_owned(s, line)
                s.x(["xdotool", "mousemove", "--window", t.win, "200", "200", "click", "2"])
            else:
                t.type(TYPED + "\n")  # 40 ms a key
            want += line
            got = guest_output(t, want, 20)
            C.check(got == want, "window: a 60-character line %s reaches the guest" % how, repr(t.stdout()[-200:]))
            sc = t.wait_screen(lambda sc: echoed(sc, row, wrapped), timeout=10)
            C.check(sc is not None and echoed(sc, row, wrapped), "window: the line %s echoed on the screen" % how,
                    sc and sc.text())
            if n == 1:
                e2e.kill(owner)
        time.sleep(0.5)
        share = cpu_share(t.proc.pid, 2.0)
        C.check(share < 0.05, "window: idle again after the input", "%.1f %%" % (100 * share))
        t.close("message")
        C.equal(t.wait_exit(10), 0, "window: exit status")
    finally:
        t.kill()


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.TAVRO, AS, DISK], setup=tx.ensure_packages,
             context=lambda: tx.Session(window_manager=False))
