#!/usr/bin/python3
"""A guest that waits by polling, without WAIT: its loop reads the console's
and the second line's receiver status (or the line clock's) with nothing
changing. The emulator sleeps then as it does in WAIT: under 5 % of a core,
and a byte on standard input is still taken and echoed at once, the clock's
ticks still come 60 times a second; TAVRO_IDLE=0 keeps it running."""
import os
import subprocess
import time

from lib import e2e
from lib.e2e import Run, cpu_share, runnable_share
from lib.pdp11 import RBUF, RBUF2, RCSR, RCSR2, Asm, absolute, imm, make_image, reg, transmit

C = e2e.Checker()
LKS = 0o177546


def poll_echo():
    """Waits on either receiver; what comes in goes out on the second line."""
    a = Asm()
    a.label("wait")
    a.tstb(absolute(RCSR))
    a.bmi("console")
    a.tstb(absolute(RCSR2))
    a.bpl("wait")
    a.movb(absolute(RBUF2), reg(0))
    a.br("send")
    a.label("console")
    a.movb(absolute(RBUF), reg(0))
    transmit(a, reg(0), "send")
    a.br("wait")
    return a


def poll_clock():
    """Polls the line clock's status; each tick seen is cleared and shown as
    a "." on the second line."""
    a = Asm()
    a.label("wait")
    a.tstb(absolute(LKS))
    a.bpl("wait")
    a.clrb(absolute(LKS))
    transmit(a, imm(ord(".")), "send")
    a.br("wait")
    return a


def start(d, program, **env):
    make_image(d, program)
    return Run(d, stdin=subprocess.PIPE, env=e2e.emulator_env(**env))


def output(run):
    """What the guest sent, after the start-up lines (the zero bytes of the
    first transmit steps left out)."""
    return run.out[len(e2e.HEADER):].replace(b"\0", b"") if run.out.startswith(e2e.HEADER) else b""


def send(run, data):
    run.proc.stdin.write(data)
    run.proc.stdin.flush()


def test_polling_guest_sleeps(tmp):
    run = start(tmp, poll_echo())
    try:
        C.check(run.read_until(lambda out: out.startswith(e2e.HEADER), 10), "the emulator starts", run.out[:40])
        time.sleep(0.5)
        share = cpu_share(run.proc.pid, 2.0)
        C.check(share < 0.05, "a guest polling the receivers uses under 5 % of a core", "%.1f %%" % (100 * share))
        worst = 0.0
        for c in b"poll":
            t0 = time.time()
            want = output(run) + bytes([c])
            send(run, bytes([c]))
            got = run.read_until(lambda out: output(run) == want, 2.0)
            worst = max(worst, time.time() - t0)
            if not C.check(got, "byte %r echoed" % chr(c), output(run)):
                break
            time.sleep(0.3)  # asleep again before the next
        C.check(worst < 0.1, "each byte echoed within 0.1 s of its sending", "slowest %.3f s" % worst)
        text = bytes(range(0x41, 0x41 + 40))
        want = output(run) + text
        send(run, text)
        C.check(run.read_until(lambda out: output(run) == want, 5.0), "40 bytes in a row, all echoed in order",
                output(run)[-50:])
    finally:
        run.stop()


def test_idle_off(tmp):
    run = start(tmp, poll_echo(), TAVRO_IDLE="0")
    try:
        C.check(run.read_until(lambda out: out.startswith(e2e.HEADER), 10), "TAVRO_IDLE=0: the emulator starts")
        time.sleep(0.3)
        share = runnable_share(run.proc.pid, 1.0)
        C.check(share > 0.8, "TAVRO_IDLE=0: the polling guest keeps the emulator running",
                "running or ready to run %.1f %% of the time" % (100 * share))
        want = output(run) + b"z"
        send(run, b"z")
        C.check(run.read_until(lambda out: output(run) == want, 2.0), "TAVRO_IDLE=0: a byte echoed", output(run))
    finally:
        run.stop()


def test_clock_while_polling(tmp):
    """The clock's ticks, counted by the guest, keep the host's time while
    the emulator sleeps between them."""
    run = start(tmp, poll_clock())
    try:
        C.check(run.read_until(lambda out: out.startswith(e2e.HEADER), 10), "clock guest: the emulator starts")

        def dots_now():
            """The ticks shown so far, with what is on its way read."""
            run.read_until(lambda _: False, 0.05)
            return output(run).count(b"."), time.time()

        time.sleep(0.3)
        first, t1 = dots_now()
        share = cpu_share(run.proc.pid, 2.0)
        second, t2 = dots_now()
        rate = (second - first) / (t2 - t1)
        C.check(50 <= rate <= 70, "clock guest: 60 ticks a second seen by polling", "%.1f ticks/s" % rate)
        C.check(share < 0.05, "clock guest: under 5 % of a core", "%.1f %%" % (100 * share))
    finally:
        run.stop()


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.TAVRO], fresh_dir="tavro-poll-")
