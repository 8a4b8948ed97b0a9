#!/usr/bin/env python3
"""Ways a run is ended or held from outside: SIGHUP and SIGQUIT end it as
SIGTERM does (disk written back, a terminal on standard input restored,
status 0); SIGTSTP gives the terminal back while the program is stopped and
SIGCONT takes it again; a standard output that nobody reads (a full pipe, a
terminal whose output is stopped) does not keep a stop request from ending
the run within a second.

The guest writes two sectors (they wait in the disk's write-back cache),
prints D on the second line and then prints x there without end."""
import os
import signal
import subprocess
import termios
import time

from lib.pdp11 import XBUF2, XCSR2, Asm, absolute, imm, reg, write_two_sectors, written_back
from lib import e2e

C = e2e.Checker()
FIRST_WORD = 0o2222


def filler(n):
    return bytes((n * 31 + i * 5 + 3) & 0xFF for i in range(512))


def writer_then_chatter(d):
    """The guest: sectors 11 and 12 written, then D, then x forever.
    Returns the image as it was made."""
    a = Asm()
    write_two_sectors(a, FIRST_WORD)
    a.mov(imm(ord("D")), reg(3))
    a.label("tx")
    a.tstb(absolute(XCSR2))
    a.bpl("tx")
    a.movb(reg(3), absolute(XBUF2))
    a.mov(imm(ord("x")), reg(3))
    a.br("tx")
    return e2e.write_image(os.path.join(d, "image.bin"), a.bytes(), 32, filler)


def wait_gone(p, limit):
    """(exit status or None, seconds taken)."""
    t0 = time.monotonic()
    rc = e2e.exit_status(p, limit)
    return rc, time.monotonic() - t0


def proc_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "?"


def wait_state(pid, want, limit=5.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc_state(pid) == want:
            return True
        time.sleep(0.02)
    return False


def read_for(fd, seconds):
    """What arrives on fd within `seconds`."""
    out = b""
    end = time.monotonic() + seconds
    os.set_blocking(fd, False)
    while time.monotonic() < end:
        try:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            out += chunk
        except BlockingIOError:
            time.sleep(0.01)
        except OSError:
            break
    return out


def test_hangup_and_quit_end_the_run_as_sigterm_does(d):
    for sig in (signal.SIGHUP, signal.SIGQUIT):
        name = signal.Signals(sig).name
        before = writer_then_chatter(d)
        master, slave = os.openpty()
        settings = termios.tcgetattr(slave)
        p = e2e.start(d, stdin=slave, stderr=subprocess.DEVNULL)
        got = read_for(p.stdout.fileno(), 1.0)
        p.send_signal(sig)
        rc, _ = wait_gone(p, 10)
        e2e.kill(p)
        C.check(b"D" in got, name + ": the guest wrote its sectors first", repr(got[:80]))
        C.equal(rc, 0, name + ": status 0")
        C.check(written_back(d, before, FIRST_WORD), name + ": the written sectors are in the image")
        C.equal(termios.tcgetattr(slave), settings, name + ": the terminal's settings restored")
        os.close(master)
        os.close(slave)


def test_stop_request_with_nobody_reading_standard_output(d):
    """A pipe that fills, and a terminal whose output is stopped."""
    for kind in ("full pipe", "stopped terminal"):
        before = writer_then_chatter(d)
        if kind == "full pipe":
            rd, wr = os.pipe()
        else:
            rd, wr = os.openpty()
            termios.tcflow(wr, termios.TCOOFF)
        p = e2e.start(d, stdout=wr, stderr=subprocess.DEVNULL)
        time.sleep(1.5)  # the guest has long filled what the reader holds
        C.check(p.poll() is None, kind + ": running")
        p.send_signal(signal.SIGTERM)
        rc, took = wait_gone(p, 5)
        e2e.kill(p)
        C.equal(rc, 0, kind + ": SIGTERM ends the run, status 0")
        C.check(took < 1.0, kind + ": within a second", "%.2f s" % took)
        C.check(written_back(d, before, FIRST_WORD), kind + ": the written sectors are in the image")
        if kind == "stopped terminal":
            termios.tcflow(wr, termios.TCOON)
        os.close(rd)
        os.close(wr)


def test_a_slow_reader_gets_every_byte(d):
    """Held up but read after all: nothing lost, in order, to the end."""
    writer_then_chatter(d)
    rd, wr = os.pipe()
    p = e2e.start(d, stdout=wr, stderr=subprocess.DEVNULL)
    os.close(wr)
    time.sleep(1.0)  # nobody reads: the pipe and the queue fill
    out = read_for(rd, 1.0)
    p.send_signal(signal.SIGTERM)
    out += read_for(rd, 3.0)
    rc, _ = wait_gone(p, 5)
    e2e.kill(p)
    os.close(rd)
    body = out.split(b"ARGC=1\n", 1)[-1]
    i = body.find(b"\r\nCleanup cache ")
    chatter = body[:i] if i >= 0 else body
    C.equal(rc, 0, "slow reader: status 0")
    C.check(i >= 0 and body.endswith(b"\r\n"), "slow reader: the end's lines come last", repr(body[-40:]))
    C.check(chatter.startswith(b"\0D") and chatter[2:] == b"x" * (len(chatter) - 2) and len(chatter) > 100000,
            "slow reader: every byte of the second line, in order",
            "%d bytes, %r" % (len(chatter), chatter[:20]))


def test_stopped_and_continued_on_a_terminal(d):
    writer_then_chatter(d)
    master, slave = os.openpty()
    settings = termios.tcgetattr(slave)
    p = subprocess.Popen([e2e.TAVRO], cwd=d, stdin=slave, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=e2e.emulator_env(), process_group=0)
    time.sleep(1.0)
    running = termios.tcgetattr(slave)
    p.send_signal(signal.SIGTSTP)
    stopped = wait_state(p.pid, "T")
    while_stopped = termios.tcgetattr(slave)
    p.send_signal(signal.SIGCONT)
    time.sleep(0.5)
    continued = proc_state(p.pid)
    again = termios.tcgetattr(slave)
    p.send_signal(signal.SIGTERM)
    rc, _ = wait_gone(p, 10)
    e2e.kill(p)
    C.check(running != settings, "tstp: the run has its own settings")
    C.check(stopped, "tstp: SIGTSTP stops the program", proc_state(p.pid))
    C.equal(while_stopped, settings, "tstp: the terminal's settings while stopped")
    C.check(continued in ("R", "S"), "tstp: SIGCONT goes on", continued)
    C.equal(again, running, "tstp: the run's settings again after SIGCONT")
    C.equal(rc, 0, "tstp: SIGTERM afterwards, status 0")
    C.equal(termios.tcgetattr(slave), settings, "tstp: the terminal's settings restored at the end")
    os.close(master)
    os.close(slave)


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-signals-")
