#!/usr/bin/env python3
"""Started as a background job of an interactive shell (standard input a
terminal whose foreground is another process group), the emulator leaves
the terminal alone: no SIGTTOU or SIGTTIN stops it, its settings stay as
they were, standard error says so once, and the run goes on (here to the
guest's HALT, status 0).

The shell is played by a session leader on a pseudo-terminal that keeps the
foreground for itself and starts the emulator in a process group of its own."""
import os
import pty
import select
import termios
import time

from lib.pdp11 import XCSR2, Asm, absolute, count_down, imm, transmit
from lib import e2e

C = e2e.Checker()


def guest():
    """Counts for a few million instructions, says B on the second line, halts."""
    a = Asm()
    count_down(a, 30)
    transmit(a, imm(ord("B")))
    a.label("tx2")
    a.tstb(absolute(XCSR2))
    a.bpl("tx2")
    a.halt()
    return a


def shell_with_a_background_job(d):
    """In a child: a new session on a pseudo-terminal, the emulator started
    in the background; its status (or "stopped"/"running") and what the
    terminal's settings were before and after, through a pipe."""
    master, slave = pty.openpty()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.close(r)
            os.setsid()
            tty = os.open(os.ttyname(slave), os.O_RDWR)  # the session's controlling terminal
            os.tcsetpgrp(tty, os.getpgrp())
            before = termios.tcgetattr(tty)
            out = os.open(os.path.join(d, "out"), os.O_WRONLY | os.O_CREAT, 0o644)
            err = os.open(os.path.join(d, "err"), os.O_WRONLY | os.O_CREAT, 0o644)
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                os.dup2(tty, 0)
                os.dup2(out, 1)
                os.dup2(err, 2)
                os.chdir(d)
                os.execve(e2e.TAVRO, [e2e.TAVRO], e2e.emulator_env())
            try:
                os.setpgid(job, job)  # also here, so that the group exists whichever runs first
            except OSError:
                pass
            state = "running"
            end = time.monotonic() + 20
            while time.monotonic() < end:
                p, status = os.waitpid(job, os.WUNTRACED | os.WNOHANG)
                if p == job:
                    if os.WIFSTOPPED(status):
                        state = "stopped"
                        os.kill(job, 9)
                        os.waitpid(job, 0)
                    else:
                        state = str(os.waitstatus_to_exitcode(status))
                    break
                time.sleep(0.02)
            else:
                os.kill(job, 9)
                os.waitpid(job, 0)
            after = termios.tcgetattr(tty)
            os.write(w, ("%s %d" % (state, before == after)).encode())
        finally:
            os._exit(0)
    os.close(slave)
    os.close(w)
    got = b""
    end = time.monotonic() + 30
    while time.monotonic() < end:
        ready, _, _ = select.select([r, master], [], [], 0.5)
        if r in ready:
            chunk = os.read(r, 100)
            if not chunk:
                break
            got += chunk
        if master in ready:
            try:
                os.read(master, 4096)
            except OSError:
                pass
    os.waitpid(pid, 0)
    os.close(r)
    os.close(master)
    state, same = got.decode().split() if got else ("no answer", "0")
    return state, same == "1"


def test_a_background_job_leaves_the_terminal_alone(d):
    e2e.write_image(os.path.join(d, "image.bin"), guest().bytes(), 16)
    state, same = shell_with_a_background_job(d)
    err = e2e.read_file(os.path.join(d, "err")).decode("latin-1")
    out = e2e.read_file(os.path.join(d, "out"))
    C.equal(state, "0", "the background job runs to the guest's HALT, status 0 (not stopped)")
    C.check(b"\0B" in out or b"B\r\nUSR_HALT" in out, "the guest ran", out[-80:])
    C.check(same, "the terminal's settings are as they were")
    C.equal(err.count("does not have in the foreground"), 1, "standard error says so once")


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-bg-")
