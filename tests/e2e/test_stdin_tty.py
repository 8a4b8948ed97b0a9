#!/usr/bin/env python3
"""Standard input as an interactive terminal: for the run it is switched to
non-canonical, no-echo mode so that keystrokes reach the guest one by one, and
its settings come back however the run ends (HALT, SIGTERM)."""
import os
import shutil
import signal
import termios
import time

from lib import e2e

R = e2e.Checker()


def lflag(fd):
    return termios.tcgetattr(fd)[3]


def run_on_a_terminal(directory, keys, end_with_signal):
    """The monitor with a pseudo-terminal as standard input: types keys one
    by one, without a line end that a canonical terminal would wait for."""
    shutil.copy(e2e.built(os.path.join("guest", "image.bin")), os.path.join(directory, "image.bin"))
    master, slave = os.openpty()
    before = lflag(slave)
    p = e2e.start(directory, stdin=slave)
    time.sleep(1.0)
    during = lflag(slave)
    for k in keys:
        os.write(master, k)
        time.sleep(0.05)
    time.sleep(0.5)
    if end_with_signal:
        p.send_signal(signal.SIGTERM)
    status = e2e.exit_status(p)
    out = p.stdout.read() if status is not None else b""
    e2e.kill(p)
    after = lflag(slave)
    echoed = b""
    os.set_blocking(master, False)
    try:
        echoed = os.read(master, 4096)
    except BlockingIOError:
        pass
    os.close(master)
    os.close(slave)
    return before, during, after, status, out, echoed


def test_halt_restores(d):
    before, during, after, status, out, echoed = run_on_a_terminal(d, [b"h", b"a", b"l", b"t", b"\r"], False)
    R.check(before & termios.ICANON and before & termios.ECHO, "the terminal starts canonical with echo")
    R.check(not during & termios.ICANON, "non-canonical during the run")
    R.check(not during & termios.ECHO, "no echo during the run")
    R.check(b"USR_HALT AT" in out, "keys typed one by one reach the guest (HALT)", repr(out[-200:]))
    R.check(b"halt" not in echoed, "the terminal did not echo the keys", repr(echoed))
    R.equal(status, 0, "HALT exits with status 0")
    R.equal(after, before, "HALT restores the terminal's settings")


def test_sigterm_restores(d):
    before, during, after, status, out, _ = run_on_a_terminal(d, [b"x"], True)
    R.check(not during & termios.ICANON, "non-canonical during the run")
    R.equal(status, 0, "SIGTERM ends with status 0")
    R.equal(after, before, "SIGTERM restores the terminal's settings")


if __name__ == "__main__":
    e2e.main(R, fresh_dir="tavro-tty-")
