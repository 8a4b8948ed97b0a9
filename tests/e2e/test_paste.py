#!/usr/bin/python3
"""Paste into the console window under Xvfb: xclip owns the X selection; a
middle click or Shift+Insert pastes the primary selection, Ctrl+Shift+V the
clipboard. The guest reads the console slowly and sends every byte it gets
to the second line (standard output), so the output is exactly what the
console keyboard received: every byte of a 20 KB text, in order, with LF and
CR LF as LF (as the Return key sends a line end) and the characters outside 7 bits left out (said once); a text
large enough that the owner sends it in pieces; and a key press that ends a
paste in progress."""
import os
import random
import select
import shutil
import subprocess
import time

from lib.pdp11 import RCSR, Asm, echo
from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()


def relay_guest(path, delay):
    """Console in, `delay` loop turns, second line out, for ever."""
    e2e.write_image(path, echo(Asm(), rx=RCSR, delay=delay).bytes(), 2)


def sample_text(n, seed):
    """About n bytes of lines with LF and CR LF ends, tabs, and now and then a
    character outside 7 bits (UTF-8). Returns (text, what the console gets,
    characters left out)."""
    rnd = random.Random(seed)
    text, want, out = b"", b"", 0
    while len(text) < n:
        line = "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789.,;:!?()[]{}<>/\\|'\"#$%&*+-=_~^`@\t")
                       for _ in range(rnd.randrange(0, 70)))
        if rnd.random() < 0.1:
            k = rnd.randrange(len(line) + 1)
            line = line[:k] + rnd.choice("\u00e9\u20ac\u00df") + line[k:]
            out += 1
        end = rnd.choice(["\n", "\r\n", "\n"])
        text += (line + end).encode()
        want += line.encode("ascii", "ignore") + b"\n"
    return text, want, out


class Owner:
    """xclip holding a selection until it is ended; with `pieces`, a helper
    that sends the text in pieces of that many bytes (INCR)."""

    def __init__(self, s, selection, text, pieces=0, stop=None):
        self.s = s
        path = os.path.join(s.tmp, "sel-%s.txt" % selection)
        with open(path, "wb") as f:
            f.write(text)
        if pieces:
            cmd = [tx.sel_owner_tool(), selection.upper(), path, str(pieces)] + ([str(stop)] if stop else [])
        else:
            cmd = ["xclip", "-quiet", "-selection", selection, "-i", path]
        self.proc = subprocess.Popen(cmd, env=s.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE if stop else subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        s.procs.append(self.proc)
        if stop:  # a reader would hang on it: its word that it owns the selection
            self.ok = self.proc.stdout.readline() == b"READY\n"
            return
        deadline = time.time() + 10
        while time.time() < deadline:
            r = subprocess.run(["xclip", "-o", "-selection", selection], env=s.env, capture_output=True, timeout=20)
            if r.stdout == text:
                break
            time.sleep(0.1)
        self.ok = r.stdout == text

    def end(self):
        e2e.kill(self.proc)


def output(t):
    """Standard output since the guest started (after what came before)."""
    return t.stdout()[t.start_len:]


def received(t, want, timeout):
    """Standard output since the start, once it holds len(want) bytes (or
    the timeout passed, or nothing came for a while)."""
    deadline = time.time() + timeout
    last, still = -1, 0
    while time.time() < deadline:
        out = output(t)
        if len(out) >= len(want):
            break
        still = still + 1 if len(out) == last else 0
        last = len(out)
        if still > 50:  # five seconds without a byte
            break
        time.sleep(0.1)
    time.sleep(0.3)
    return output(t)


RUNNING = []  # a test that failed half-way must not leave its window for the next to find


def start_tavro(s, args, d):
    while RUNNING:
        RUNNING.pop().kill()
    t = s.start(args, d)
    RUNNING.append(t)
    return t


def start(s, name, delay):
    d = s.workdir(name)
    relay_guest(os.path.join(d, "image.bin"), delay)
    t = start_tavro(s, [], d)
    R.check(t.window() is not None, "%s: window appears" % name)
    t.wait_screen(tx.banner_shown)
    # The start lines, and the byte the receiver holds at power-up, which the
    # guest reads before anything is typed.
    time.sleep(0.3)
    t.start_len = len(t.stdout())
    return t


def finish(t, name):
    t.close("message")
    R.equal(t.wait_exit(10), 0, "%s: exit status" % name)
    t.kill()


def test_paste_ways(s):
    t = start(s, "ways", 2000)
    text, want, left_out = sample_text(20000, 16)
    owner = Owner(s, "primary", text)
    R.check(owner.ok, "xclip owns the primary selection")
    t0 = time.time()
    s.x(["xdotool", "mousemove", "--window", t.win, "200", "200", "click", "2"])
    got = received(t, want, 120)
    R.check(got == want, "middle click: every byte of %d received as the console takes it" % len(want),
            "%d bytes, first difference at %s" % (len(got), next((i for i in range(min(len(got), len(want)))
                                                                 if got[i] != want[i]), min(len(got), len(want)))))
    print("     (%d bytes in %.1f s)" % (len(got), time.time() - t0))
    err = t.stderr()
    R.check(err.count(b"Paste: %d characters that the console cannot take (not 7-bit) left out\n" % left_out) == 1,
            "the characters outside 7 bits said once", err)
    owner.end()

    base = len(got)
    clip_text, clip_want, _ = sample_text(3000, 17)
    owner = Owner(s, "clipboard", clip_text)
    R.check(owner.ok, "xclip owns the clipboard")
    t.key("ctrl+shift+v")
    got = received(t, want + clip_want, 60)[base:]
    R.equal(got, clip_want, "Ctrl+Shift+V: the clipboard")
    owner.end()

    base += len(got)
    owner = Owner(s, "primary", b"shift insert\nline two\r\n")
    t.key("shift+Insert")
    got = received(t, want + clip_want + b"shift insert\nline two\n", 30)[base:]
    R.equal(got, b"shift insert\nline two\n", "Shift+Insert: the primary selection")
    owner.end()
    finish(t, "ways")


def test_large_paste(s):
    """600 KB from xclip, and 300 KB sent in pieces of 4000 bytes."""
    t = start(s, "large", 0)
    text, want, _ = sample_text(600000, 18)
    owner = Owner(s, "clipboard", text)
    R.check(owner.ok, "xclip owns the clipboard (large)")
    t.key("ctrl+shift+v")
    got = received(t, want, 180)
    R.check(got == want, "large paste: every byte of %d received" % len(want), "%d bytes" % len(got))
    owner.end()
    text, want2, _ = sample_text(300000, 19)
    owner = Owner(s, "primary", text, pieces=4000)
    R.check(owner.ok, "the owner that sends in pieces holds the primary selection")
    t.key("shift+Insert")
    got = received(t, want + want2, 180)[len(want):]
    R.check(got == want2, "paste in pieces: every byte of %d received" % len(want2), "%d bytes" % len(got))
    owner.end()
    finish(t, "large")


def test_owner_stops_sending(s):
    """An owner that stops in the middle of a transfer in pieces: after 5 s
    the paste ends with what came, and the keyboard types as before."""
    t = start(s, "hung", 0)
    text = b"".join(b"%05d\n" % i for i in range(2000))
    owner = Owner(s, "primary", text, pieces=1000, stop=3)
    time.sleep(0.5)
    t.key("shift+Insert")
    want = text[:3000]
    got = received(t, want, 20)
    R.equal(got, want, "owner stops: what it sent was pasted")
    deadline = time.time() + 15
    while b"sent nothing more" not in t.stderr() and time.time() < deadline:
        time.sleep(0.2)
    R.check(t.stderr().count(b"Paste: the selection's owner sent nothing more for 5 s; the paste ends there\n") == 1,
            "owner stops: said once on standard error", t.stderr())
    t.key("k")
    R.equal(received(t, want + b"k", 10), want + b"k", "owner stops: the keyboard types again")
    owner.end()
    finish(t, "hung")


def test_key_ends_paste(s):
    t = start(s, "stop", 60000)
    text = b"".join(b"%05d\n" % i for i in range(8000))  # still being pasted after a second, on a fast host too
    owner = Owner(s, "primary", text)
    s.x(["xdotool", "mousemove", "--window", t.win, "200", "200", "click", "2"])
    time.sleep(1.0)
    t.key("x")
    time.sleep(1.5)
    got = output(t)
    want = text
    R.check(got.endswith(b"x") and want.startswith(got[:-1]) and 0 < len(got) - 1 < len(want) // 2,
            "a key press ends the paste; the key follows what was pasted", "%d bytes, ends %r" % (len(got), got[-12:]))
    time.sleep(0.5)
    R.equal(output(t), got, "nothing more of the paste after the key")
    owner.end()
    finish(t, "stop")


def test_paste_into_the_monitor(s):
    """The bundled monitor waits in WAIT between characters: the paste keeps
    the emulator from sleeping there, so 3 KB of commands take well under the
    10 ms a sleep would cost each character."""
    d = s.workdir("monitor")
    shutil.copy(e2e.built(os.path.join("guest", "image.bin")), os.path.join(d, "image.bin"))
    t = start_tavro(s, [], d)
    R.check(t.window() is not None, "monitor: window appears")
    R.check(t.wait_screen(lambda sc: "TYPE HELP FOR THE COMMANDS" in sc.text()) is not None, "monitor: started")
    text = b"".join(b"DEPOSIT 20000 %o %o\n" % (i, 2 * i) for i in range(1, 121)) + b"EXAMINE 20000 2\n"
    owner = Owner(s, "primary", text)
    t0 = time.time()
    s.x(["xdotool", "mousemove", "--window", t.win, "200", "200", "click", "2"])
    answer = "%06o %06o" % (120, 240)
    sc = t.wait_screen(lambda sc: answer in sc.text(), timeout=60)
    took = time.time() - t0
    R.check(sc is not None and answer in sc.text(), "monitor: %d bytes of commands pasted and run" % len(text),
            sc and sc.text())
    R.check(took < 15, "monitor: the paste took %.1f s (sleeping in WAIT would take over %d s)" % (took, len(text) // 100))
    owner.end()
    finish(t, "monitor")


def test_serial_terminal(s):
    """As a terminal on a serial port, a paste goes to the port."""
    master, slave = os.openpty()
    d = s.workdir("serial")
    t = start_tavro(s, [os.ttyname(slave)], d)
    R.check(t.window() is not None, "serial terminal: window appears")
    t.wait_screen(lambda sc: "CONFIGURED" in sc.text())
    text = b"".join(b"line %d of the paste\n" % i for i in range(200))
    owner = Owner(s, "clipboard", text)
    t.key("ctrl+shift+v")
    want = text
    got = b""
    deadline = time.time() + 30
    while len(got) < len(want) and time.time() < deadline:
        r, _, _ = select.select([master], [], [], 0.5)
        if r:
            got += os.read(master, 4096)
    R.equal(got, want, "serial terminal: the paste reaches the port")
    owner.end()
    finish(t, "serial terminal")
    os.close(master)
    os.close(slave)


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=lambda: tx.Session(window_manager=False))
