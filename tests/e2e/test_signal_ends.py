#!/usr/bin/env python3
"""Every signal whose default action ends the process ends the run as
SIGTERM does, when another process sends it: the disk written back, the
terminal on standard input restored, status 0. A real fault in the program
(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT from abort()) writes the disk's
cache back from its handler and then ends the process with that signal.

The guest writes sectors 11 and 12 (they wait in the write-back cache),
prints D on the second line and then waits in WAIT, so that many runs side
by side cost nothing."""
import os
import resource
import signal
import subprocess
import termios
import time

from lib.pdp11 import Asm, imm, transmit, wait_forever, write_two_sectors, written_back
from lib import e2e

C = e2e.Checker()
FIRST_WORD = 0o4444
PRELOAD = os.path.join(e2e.BUILD, "tests", "crash_preload.so")
BATCH = 16

# Default action "terminate" or "core" (SIGKILL and SIGSTOP cannot be caught).
ENDING = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
          "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGXFSZ",
          "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS"]


def guest():
    a = Asm()
    write_two_sectors(a, FIRST_WORD)
    transmit(a, imm(ord("D")))
    wait_forever(a)  # no interrupt is enabled: for good
    return a


def filler(n):
    return bytes((n * 13 + i * 7 + 1) & 0xFF for i in range(512))


def child_setup(ignored=()):
    """No core files; every ending signal at its default (whoever started the
    tests may ignore some, SIGALRM say), but for those given as ignored."""
    def setup():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for n in ENDING:
            signal.signal(getattr(signal, n), signal.SIG_IGN if n in ignored else signal.SIG_DFL)
    return setup


class Guest:
    """One run in a directory of its own with a pseudo-terminal on standard input."""

    def __init__(self, d, env=None, ignored=()):
        self.d = d
        os.makedirs(d, exist_ok=True)
        self.before = e2e.write_image(os.path.join(d, "image.bin"), guest().bytes(), 32, filler)
        self.master, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([e2e.TAVRO], cwd=d, stdin=self.slave, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env or e2e.emulator_env(),
                                     preexec_fn=child_setup(ignored))
        self.out = b""

    def up(self, limit=10.0):
        """Until the guest has written its sectors and said D."""
        end = time.monotonic() + limit
        os.set_blocking(self.proc.stdout.fileno(), False)
        while b"\0D" not in self.out and time.monotonic() < end:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.out += chunk
            except BlockingIOError:
                time.sleep(0.01)
        return b"\0D" in self.out

    def end(self, limit=10.0):
        rc = e2e.exit_status(self.proc, limit)
        e2e.kill(self.proc)
        self.err = self.proc.stderr.read()
        self.restored = termios.tcgetattr(self.slave) == self.settings
        os.close(self.master)
        os.close(self.slave)
        return rc


def signals_to_send():
    names = ENDING + ["SIGRTMIN+%d" % i for i in range(signal.SIGRTMAX - signal.SIGRTMIN + 1)]

    def number(n):
        if n.startswith("SIGRTMIN+"):
            return signal.SIGRTMIN + int(n[9:])
        return int(getattr(signal, n))
    return [(n, number(n)) for n in names]


def test_every_ending_signal_ends_the_run_in_order(d):
    todo = signals_to_send()
    for first in range(0, len(todo), BATCH):
        batch = todo[first:first + BATCH]
        runs = [(name, Guest(os.path.join(d, name))) for name, _ in batch]
        ups = [g.up() for _, g in runs]
        for (name, g), (_, sig), up in zip(runs, batch, ups):
            if up:
                g.proc.send_signal(sig)
        for (name, g), up in zip(runs, ups):
            rc = g.end()
            ok = up and rc == 0 and written_back(g.d, g.before, FIRST_WORD) and g.restored
            C.check(ok, name + ": status 0, the sectors written back, the terminal restored",
                    "up %s, status %s, written %s, restored %s" % (up, rc, written_back(g.d, g.before, FIRST_WORD),
                                                                   g.restored))


def test_a_signal_ignored_from_the_start_stays_ignored(d):
    """As nohup leaves SIGHUP; SIGTERM is always the request to end."""
    g = Guest(d, ignored=("SIGHUP", "SIGTERM"))
    up = g.up()
    g.proc.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    C.check(up and g.proc.poll() is None, "nohup: SIGHUP ignored, the run goes on")
    g.proc.send_signal(signal.SIGTERM)
    rc = g.end()
    C.check(rc == 0 and written_back(d, g.before, FIRST_WORD), "nohup: SIGTERM still ends it in order", "status %s" % rc)


def test_a_real_crash_writes_the_cache_back_and_dies_of_its_signal(d):
    if not os.path.exists(PRELOAD):
        C.check(False, "no crash helper at " + PRELOAD)
        return
    for kind, sig in (("segv", signal.SIGSEGV), ("bus", signal.SIGBUS), ("fpe", signal.SIGFPE),
                      ("ill", signal.SIGILL), ("abrt", signal.SIGABRT)):
        g = Guest(os.path.join(d, kind), env=e2e.emulator_env(LD_PRELOAD=PRELOAD, TAVRO_CRASH=kind))
        up = g.up()
        open(os.path.join(g.d, "crash-now"), "w").close()
        rc = g.end()
        name = signal.Signals(sig).name
        C.equal((up, rc), (True, -sig), kind + ": the program dies of " + name)
        C.check(written_back(g.d, g.before, FIRST_WORD), kind + ": the written sectors reached the image first")
        C.equal(g.err.count(b"tavro: %s: writing the disk's cache back, then ending\n" % name.encode()), 1,
                kind + ": one line on standard error names the signal")
        C.check(g.restored, kind + ": the terminal's settings restored")


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-signal-ends-")
