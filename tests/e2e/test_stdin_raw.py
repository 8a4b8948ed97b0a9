#!/usr/bin/env python3
"""Standard input as a terminal is the second serial line, raw: every byte a
terminal sends reaches the guest as it was sent (Return as CR, Ctrl-S, Ctrl-Q,
Ctrl-C, Ctrl-\\, Ctrl-Z, Ctrl-V, all 8 bits), output settings unchanged, the
settings restored at the end. Ctrl-] then q ends the run as SIGTERM does;
Ctrl-] twice sends one Ctrl-]; Ctrl-] and anything else sends both. One line
on standard error says so. A pipe passes every byte as it is, Ctrl-] too.

The guest echoes the second line: each byte received goes back with its low
7 bits, after a '!' when its bit 7 was set. Such an echo takes the guest two
service steps while the line delivers a byte at every step, overwriting one
not yet read, as a real line would: so each byte goes in only once the echo
of the one before it is back, whatever the pace of a busy machine."""
import os
import signal
import termios
import time

from lib import pdp11
from lib import e2e

C = e2e.Checker()
HEADER = e2e.HEADER + b"\0"  # and the zero byte of the first transmit step
CLEANUP = e2e.CLEANUP
IFLAG, OFLAG, CFLAG, LFLAG = 0, 1, 2, 3


def echo_guest(d):
    """The second line echoed, "!" before a byte with bit 7 set."""
    e2e.write_image(os.path.join(d, "image.bin"), pdp11.echo(pdp11.Asm(), mark_high=ord("!")).bytes(), 8)


def echoed(data):
    """What the guest sends back for the bytes received."""
    return b"".join((b"!" if c & 0x80 else b"") + bytes([c & 0x7F]) for c in data)


def read_until(fd, want, limit=5.0, end=None):
    out = b""
    end = end if end is not None else time.monotonic() + limit
    os.set_blocking(fd, False)
    while time.monotonic() < end and not want(out):
        try:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            out += chunk
        except BlockingIOError:
            time.sleep(0.01)
    return out


def send_each(write, fd, units, limit=20.0):
    """Writes each (keys, echo) unit once the echo of the one before has been
    read from fd; what was read. One limit for all of them."""
    out = b""
    end = time.monotonic() + limit
    for keys, echo in units:
        for i in range(len(keys)):  # as typed: a key at a time
            write(keys[i:i + 1])
        want = len(out) + len(echo)
        out += read_until(fd, lambda o: len(out) + len(o) >= want, end=end)
    return out


def one_by_one(data):
    """Each byte as a unit with its echo."""
    return [(data[i:i + 1], echoed(data[i:i + 1])) for i in range(len(data))]


class TerminalRun:
    """The echo guest with a pseudo-terminal as standard input; the
    terminal starts with ISTRIP and PARMRK on, which the run must clear."""

    def __init__(self, d):
        echo_guest(d)
        self.master, self.slave = os.openpty()
        t = termios.tcgetattr(self.slave)
        t[IFLAG] |= termios.ISTRIP | termios.PARMRK | termios.IXOFF | termios.INLCR
        termios.tcsetattr(self.slave, termios.TCSANOW, t)
        self.before = termios.tcgetattr(self.slave)
        self.p = e2e.start(d, stdin=self.slave)
        self.out = read_until(self.p.stdout.fileno(), lambda o: o.startswith(HEADER))
        # The terminal is set for the run before the line about the keys goes
        # to standard error.
        self.err_start = read_until(self.p.stderr.fileno(), lambda e: b"\n" in e, 10.0)
        self.during = termios.tcgetattr(self.slave)

    def type(self, units):
        """Sends the (keys, echo) units; what came back."""
        got = send_each(lambda b: os.write(self.master, b), self.p.stdout.fileno(), units)
        self.out += got
        return got

    def end(self, how=None):
        if how:
            os.write(self.master, how)
        else:
            self.p.send_signal(signal.SIGTERM)
        rc = e2e.exit_status(self.p, 10)
        self.out += read_until(self.p.stdout.fileno(), lambda o: False, 1.0)
        os.set_blocking(self.p.stderr.fileno(), True)
        self.err = self.err_start + self.p.stderr.read()
        e2e.kill(self.p)
        self.after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return rc


def test_settings(d):
    run = TerminalRun(d)
    rc = run.end()
    before, during = run.before, run.during
    for name in ("ICRNL", "INLCR", "IGNCR", "IXON", "IXOFF", "ISTRIP", "PARMRK"):
        C.check(not during[IFLAG] & getattr(termios, name), "settings: no " + name)
    for name in ("ICANON", "ECHO", "ISIG", "IEXTEN"):
        C.check(not during[LFLAG] & getattr(termios, name), "settings: no " + name)
    C.equal(during[CFLAG] & termios.CSIZE, termios.CS8, "settings: 8 bits")
    C.equal(during[OFLAG], before[OFLAG], "settings: output unchanged")
    C.equal(rc, 0, "settings: SIGTERM, status 0")
    C.equal(run.after, before, "settings: restored at the end")


def test_every_byte_reaches_the_guest(d):
    run = TerminalRun(d)
    keys = b"a\r\n\x13\x11\x03\x1c\x1a\x16\x0f\x7f\xc1\xff\x80 z"
    got = run.type(one_by_one(keys))
    rc = run.end()
    C.equal(got, echoed(keys), "bytes: Return, Ctrl-S/Q/C/\\/Z/V/O, DEL and 8-bit bytes as sent")
    C.equal(rc, 0, "bytes: the signal keys did not end the run; SIGTERM does, status 0")
    lines = run.err.decode("latin-1").splitlines()
    notes = [l for l in lines if "Ctrl-]" in l]
    C.check(len(notes) == 1 and "q" in notes[0], "bytes: one line on standard error names the keys", repr(lines))
    C.check(b"Ctrl-]" not in run.out, "bytes: nothing about them on standard output")


def test_escape_keys(d):
    run = TerminalRun(d)
    got = run.type([(b"\x1d\x1d", b"\x1d"), (b"\x1da", b"\x1da"), (b"\x1d\r", b"\x1d\r"), (b"b", b"b")])
    rc = run.end(b"\x1dq")
    C.equal(got, b"\x1d\x1da\x1d\rb", "escape: Ctrl-] twice is one, Ctrl-] and another key are both")
    C.equal(rc, 0, "escape: Ctrl-] q ends the run, status 0")
    C.check(run.out.endswith(CLEANUP + b"\r\n"), "escape: with the disk written back", repr(run.out[-40:]))
    C.check(b"q" not in run.out[len(HEADER):], "escape: the q is not passed on")
    C.equal(run.after, run.before, "escape: the terminal restored")


def test_pipe_passes_every_byte(d):
    echo_guest(d)
    rd, wr = os.pipe()
    p = e2e.start(d, stdin=rd)
    os.close(rd)
    data = bytes(range(256)) + b"\x1dq\x1d\x1d"
    out = read_until(p.stdout.fileno(), lambda o: o.startswith(HEADER))
    out += send_each(lambda b: os.write(wr, b), p.stdout.fileno(), one_by_one(data))
    alive = p.poll() is None
    p.send_signal(signal.SIGTERM)
    rc = e2e.exit_status(p, 10)
    err = p.stderr.read()
    e2e.kill(p)
    os.close(wr)
    C.equal(out[len(HEADER):len(HEADER) + len(echoed(data))], echoed(data), "pipe: every byte as it was, Ctrl-] q too")
    C.check(alive, "pipe: Ctrl-] q does not end the run")
    C.equal(rc, 0, "pipe: status 0")
    C.check(b"Ctrl-]" not in err, "pipe: no line about the keys", repr(err))


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-raw-")
