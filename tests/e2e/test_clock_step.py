#!/usr/bin/env python3
"""The 60 Hz line clock counts intervals on the monotonic clock: when the
host's wall clock steps back (NTP, date -s, a resumed virtual machine) the
guest's clock interrupts go on at 60 a second. The steps are made by
tests/host_faults.so: once "clock-back" exists, CLOCK_REALTIME reads an hour
earlier, and 50 ms earlier again every 60 ms.

The guest counts line-clock interrupts and says T on the second line at
every 60th."""
import os
import time

from lib.pdp11 import Asm, absolute, imm, reg, transmit
from lib import e2e

C = e2e.Checker()
LKS = 0o177546
COUNT = 0o4000
FAULTS = os.path.join(e2e.BUILD, "tests", "host_faults.so")


def guest():
    a = Asm()
    a.mov(imm(0o10000), reg(6))
    a.clr(absolute(COUNT))
    a.mov(imm(0), absolute(0o102))  # the vector's status word; the address is set below
    vector_at = len(a.code)
    a.mov(imm(0), absolute(0o100))
    a.mov(imm(0o100), absolute(LKS))  # interrupt enable
    a.clr(absolute(0o177776))  # priority 0: the processor starts at 7
    a.label("loop")
    a._dop(0o020000, absolute(COUNT), imm(60))  # CMP @#COUNT, #60
    a.bmi("loop")
    a.clr(absolute(COUNT))
    transmit(a, imm(ord("T")))
    a.br("loop")
    isr = a.here()
    a.inc(absolute(COUNT))
    a.code.append(0o000002)  # RTI
    a.code[vector_at + 1] = isr
    return a


def ticks(out):
    return out.split(b"ARGC=1\n", 1)[-1].count(b"T")


def test_the_line_clock_goes_on_when_the_wall_clock_steps_back(d):
    e2e.write_image(os.path.join(d, "image.bin"), guest().bytes(), 16)
    r = e2e.Run(d, env=e2e.emulator_env(LD_PRELOAD=FAULTS))
    started = r.read_until(lambda o: ticks(o) >= 1, 5)
    open(os.path.join(d, "clock-back"), "w").close()
    before = ticks(r.out)
    t = time.monotonic()
    r.read_until(lambda o: ticks(o) >= before + 2, 4)
    took = time.monotonic() - t
    after = ticks(r.out)
    r.stop()
    C.check(started, "the guest counts 60 clock interrupts a second", r.out[-100:])
    C.check(after >= before + 2, "while the wall clock steps back again and again, two seconds of ticks come in two",
            "%d seconds' ticks in %.1f s" % (after - before, took))


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-clock-")
