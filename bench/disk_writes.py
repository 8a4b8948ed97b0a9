#!/usr/bin/env python3
"""A disk-heavy guest: it writes every sector of drive 0 (19 transfers of 256
sectors) ROUNDS times as fast as it can, then halts. Prints the wall time of
the whole run for each emulator given, so that the write-through to the
image can be compared with another build.
    bench/disk_writes.py ROUNDS EMULATOR...    (e.g. 200 build/tavro)"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
from devices_pdp11 import Asm, absolute, imm, reg  # noqa: E402
import e2e  # noqa: E402

RKCS, RKWC, RKBA, RKDA = 0o177404, 0o177406, 0o177410, 0o177412


def guest(rounds):
    a = Asm()
    a.mov(imm(rounds), reg(3))
    a.label("round")
    a.clr(absolute(RKDA))
    a.mov(imm(19), reg(2))
    a.label("chunk")
    a.clr(absolute(RKWC))  # 65536 words: 256 sectors
    a.mov(imm(0o1000), absolute(RKBA))
    a.mov(imm(3), absolute(RKCS))
    a.label("w")
    a.tstb(absolute(RKCS))
    a.bpl("w")
    a.dec(reg(2))
    a.bne("chunk")
    a.dec(reg(3))
    a.bne("round")
    a.halt()
    return a


def main():
    rounds = int(sys.argv[1])
    for emulator in sys.argv[2:]:
        with tempfile.TemporaryDirectory(prefix="tavro-diskbench-") as d:
            e2e.write_image(os.path.join(d, "image.bin"), guest(rounds).bytes(), 4872)
            t = time.monotonic()
            r = subprocess.run([os.path.abspath(emulator)], cwd=d, env=e2e.emulator_env(), capture_output=True,
                               stdin=subprocess.DEVNULL)
            took = time.monotonic() - t
            print("%-40s %d rounds (%d sectors): %.2f s, status %d" % (emulator, rounds, rounds * 19 * 256, took,
                                                                       r.returncode))


main()
