#!/usr/bin/python3
"""The machine console on a terminal on standard input: Ctrl-] c stops the
guest and gives the prompt there, commands typed with echo, go gives the
keys back to the guest, Ctrl-] c stops it again, quit ends the run with the
terminal restored; with TAVRO_HALT=console a HALT brings the prompt by
itself."""
import os
import select
import subprocess
import termios
import time

from lib import e2e

DISK = e2e.built("tavro-disk")
C = e2e.Checker()

# Echoes the second line's input, counting in r1 while it waits.
ECHO = """
rcsr = 176500
rbuf = 176502
xcsr = 176504
xbuf = 176506
        . = 1000
start:
1$:     inc     r1
        tstb    @#rcsr
        bpl     1$
        movb    @#rbuf, r0
        cmpb    r0, #'h
        bne     2$
        halt
2$:     tstb    @#xcsr
        bpl     2$
        movb    r0, @#xbuf
        br      1$
        .end    start
"""


class Tty:
    def __init__(self, d, stdout=None, **env):
        with open(os.path.join(d, "p.s"), "w") as f:
            f.write(ECHO)
        r = e2e.run([DISK, "boot", "image.bin", "p.s"], d)
        assert r.returncode == 0, r.stdout + r.stderr
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.p = subprocess.Popen([e2e.TAVRO], cwd=d, stdin=self.slave,
                                  stdout=self.slave if stdout is None else stdout, stderr=self.slave,
                                  env=e2e.emulator_env(**env))
        self.out = b""
        self.read_until(b"Ctrl-] Ctrl-] sends")
        time.sleep(0.3)

    def read_until(self, want, timeout=10.0, mark=0):
        end = time.monotonic() + timeout
        while want not in self.out[mark:]:
            left = end - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    self.out += os.read(self.master, 4096)
                except OSError:
                    return want in self.out[mark:]
        return True

    def type(self, text, want=b"tavro> "):
        """Types text; the output from there up to `want`."""
        mark = len(self.out)
        os.write(self.master, text)
        self.read_until(want, mark=mark)
        i = self.out.find(want, mark)
        return self.out[mark:i + len(want)] if i >= 0 else self.out[mark:]

    def end(self):
        status = e2e.exit_status(self.p)
        e2e.kill(self.p)
        after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return status, after


def test_ctrl_bracket_c(d):
    t = Tty(d)
    C.check(b"Ctrl-] c the machine console" in t.out, "the start's note names Ctrl-] c", t.out[-300:])
    got = t.type(b"\x1dc")
    C.check(b"stopped at pc 00100" in got and got.endswith(b"tavro> "), "Ctrl-] c: stopped, the prompt", got)
    got = t.type(b"e r1\r")
    C.check(b"e r1" in got, "the command echoed as typed", got)
    r1 = got.split(b"r1 ")[-1][:6]
    C.check(r1.isdigit() and int(r1, 8) > 0, "e r1: the guest's count", got)
    t.type(b"d r2 1234\r")
    got = t.type(b"e r2\r")
    C.check(b"r2 001234" in got, "deposit and examine a register", got)
    got = t.type(b"frob\r")
    C.check(b"unknown command: frob" in got, "a bad command: its line", got)
    got = t.type(b"e r1\r")
    C.check(got.split(b"r1 ")[-1][:6] == r1, "stopped: the count stands still", got)
    got = t.type(b"go\r", b"running")
    C.check(b"running" in got, "go", got)
    got = t.type(b"xyz", b"xyz")
    C.check(got.endswith(b"xyz"), "after go the keys are the guest's again (echoed by it)", got)
    got = t.type(b"\x1dc")
    C.check(b"stopped at pc" in got, "Ctrl-] c again stops it", got)
    got = t.type(b"e r0\r")
    C.check(b"r0 000172" in got, "the last key the guest took was z", got)
    t.type(b"quit\r", b"Cleanup cache")
    status, after = t.end()
    C.equal(status, 0, "quit: status 0")
    C.equal(after, t.before, "quit: the terminal's settings back")


def test_halt_on_terminal(d):
    t = Tty(d, TAVRO_HALT="console")
    got = t.type(b"ah")
    C.check(b"HALT at 001022" in got and got.endswith(b"tavro> "), "TAVRO_HALT=console: HALT gives the prompt", got)
    got = t.type(b"e r0\r")
    C.check(b"r0 000150" in got, "e r0 at the HALT", got)
    got = t.type(b"go\r", b"running")
    got = t.type(b"b", b"b")
    C.check(got.endswith(b"b"), "go: the guest runs on after its HALT", got)
    t.type(b"\x1dq", b"Cleanup cache")
    status, after = t.end()
    C.equal(status, 0, "Ctrl-] q still ends the run")
    C.equal(after, t.before, "the terminal's settings back")


def test_output_elsewhere(d):
    # standard output to a file: the console still talks on the terminal
    with open(os.path.join(d, "out.txt"), "wb") as out:
        t = Tty(d, stdout=out)
        got = t.type(b"\x1dc")
        C.check(b"stopped at pc" in got and got.endswith(b"tavro> "), "output to a file: the prompt on the terminal", got)
        got = t.type(b"e r1\r")
        C.check(b"r1 " in got, "output to a file: the reply on the terminal", got)
        t.type(b"quit\r", b"ending the run")
        status, _ = t.end()
    C.equal(status, 0, "output to a file: quit")
    C.check(b"tavro> " not in e2e.read_file(os.path.join(d, "out.txt")), "nothing of the console in the file")


if __name__ == "__main__":
    e2e.main(C, needs=[DISK], fresh_dir="tavro-console-tty-")
