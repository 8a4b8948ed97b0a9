#!/usr/bin/env python3
"""The devices on the real binary: guest programs booted from sector 0 of an
image drive the second serial line and the disk; the test looks at standard
output and at the image file afterwards.

Each run has its own temporary working directory, the dummy SDL video
driver, and standard input from a pipe or /dev/null.
"""
import os
import subprocess
import time

from lib.pdp11 import (XBUF2, XCSR2, Asm, absolute, at, disk_write, echo, fill_words, image_of, imm, make_image,
                       predec, reg)
from lib import e2e
from lib.e2e import CLEANUP, HEADER, Run, le_words

C = e2e.Checker()
POWER_OFF, POWER_OFF_KEY = 0o175274, 0o123456


# ---- images --------------------------------------------------------------------

def check_image(name, directory, before, first, data):
    """The image is the one made, with data written from sector first on."""
    after = image_of(directory)
    expected = before[:first * 512] + data + before[first * 512 + len(data):]
    C.check(after == expected, name, "image differs" if len(after) == len(expected) else "size %d" % len(after))


def words_le(first, count):
    """The words first, first + 1, ... as little-endian bytes."""
    return le_words(range(first, first + count))


# ---- guest program pieces ------------------------------------------------------------

def run_disk_writer(d, first, sectors, da, ending):
    """A guest that fills memory from 010000 with the words first, first + 1,
    ..., writes `sectors` sectors of them to disk address da and goes on with
    ending(a), run to its end: (program, image before, run, exit status)."""
    a = Asm()
    fill_words(a, 0o10000, first, sectors * 256)
    disk_write(a, 0o10000, sectors, da)
    ending(a)
    before = make_image(d, a)
    run = Run(d)
    return a, before, run, run.finish()


def put_char(a, c, name):
    a.label(name)
    a.tstb(absolute(XCSR2))
    a.bpl(name)
    a.movb(imm(c), absolute(XBUF2))


# ---- the tests ---------------------------------------------------------------------------

def test_encoder_matches_the_bootstrap_loader():
    # The controller's own bootstrap loader, as a check of the encoder.
    a = Asm(0o1000)
    a.mov(imm(0o177406), reg(0))
    a.mov(imm(0o177400), at(0))
    a.mov(imm(5), predec(0))
    a.label("w")
    a.tstb(at(0))
    a.bpl("w")
    a.clr(reg(7))
    expected = [0o012700, 0o177406, 0o012710, 0o177400, 0o012740, 0o000005, 0o105710, 0o100376, 0o005007]
    C.check(a.words() == expected, "encoder", " ".join("%06o" % w for w in a.words()))


def test_second_line_echo(d):
    make_image(d, echo(Asm()))
    text = b"Hello, TAVRO! 0123456789\n"
    run = Run(d, stdin=subprocess.PIPE)
    run.read_until(lambda o: o.startswith(HEADER + b"\0"), 10)
    run.proc.stdin.write(text)
    run.proc.stdin.flush()
    echoed = run.read_until(lambda o: text in o, 10)
    rc = run.stop()
    C.check(echoed, "echo: what goes in on the second line comes back", repr(run.out))
    C.check(run.out == HEADER + b"\0" + text + CLEANUP + b"\r\n",
            "echo: nothing else on standard output", repr(run.out))
    C.check(rc == 0, "echo: exit status 0 after SIGTERM", "status %s" % rc)


def test_written_sectors_reach_the_image_at_halt(d):
    def halt(a):
        a.label("halt")
        a.halt()
    a, before, run, rc = run_disk_writer(d, 0o4321, 3, 5, halt)
    check_image("halt: sectors 5-7 written, the rest of the image unchanged", d, before, 5,
                words_le(0o4321, 3 * 256))
    halt = ("\r\nUSR_HALT AT %04x\r\n" % a.labels["halt"]).encode()
    # The fill loop outlasts the first service step: its zero byte comes first.
    C.check(run.out == HEADER + b"\0" + halt + CLEANUP + b"\r\n",
            "halt: halt message, then the cache flush without dots", repr(run.out))
    C.check(rc == 0, "halt: exit status 0", "status %s" % rc)


def test_more_sectors_than_the_cache_then_power_off(d):
    def power_off(a):
        a.mov(imm(POWER_OFF_KEY), absolute(POWER_OFF))
        a.label("spin")
        a.br("spin")
    # 25 sectors from absolute sector 20 (track 1, sector 8): the cache
    # holds 20, so five go to the file on the way and the rest at power-off.
    _, before, run, rc = run_disk_writer(d, 0o70000, 25, 0o030, power_off)
    check_image("power-off: all 25 sectors in the image, nothing else changed", d, before, 20,
                words_le(0o70000, 25 * 256))
    C.check(run.out.endswith(CLEANUP + b".....\r\n"), "power-off: flush of a full cache shows five dots",
            repr(run.out[-40:]))
    C.check(rc == 0, "power-off: exit status 0", "status %s" % rc)


def test_no_image(d):
    run = Run(d)
    rc = run.finish()
    C.check(run.out == HEADER + b"NO IMAGE\n\r\nUSR_HALT AT 0000\r\n" + CLEANUP + b"\r\n",
            "no image: NO IMAGE, then the halt at 0000 of empty memory", repr(run.out))
    C.check(not os.path.exists(os.path.join(d, "image.bin")), "no image: no image file created")
    C.check(rc == 0, "no image: exit status 0", "status %s" % rc)


def test_sigterm_writes_the_cache_back(d):
    a = Asm()
    fill_words(a, 0o20000, 0o1111, 2 * 256)
    disk_write(a, 0o20000, 2, 0o013)  # sectors 11 and 12
    put_char(a, ord("D"), "tx")
    a.label("spin")
    a.br("spin")
    before = make_image(d, a)
    run = Run(d)
    signalled = run.read_until(lambda o: b"D" in o[len(HEADER):], 10)
    seen = time.monotonic()
    while image_of(d) == before and time.monotonic() - seen < 1.0:
        time.sleep(0.02)
    while_running = image_of(d)
    rc = run.stop()
    C.check(signalled, "sigterm: the guest finished its writes", repr(run.out))
    C.check(while_running != before, "sigterm: written sectors are in the image within a second while running")
    check_image("sigterm: the sectors are in the image after the signal", d, before, 11,
                words_le(0o1111, 2 * 256))
    C.check(rc == 0, "sigterm: exit status 0", "status %s" % rc)


def test_standard_output_begins_with_the_window_lines_and_a_zero(d):
    a = Asm()
    a.label("spin")
    a.br("spin")
    make_image(d, a)
    run = Run(d)
    run.read_until(lambda o: len(o) >= len(HEADER) + 1, 10)
    rc = run.stop()
    C.check(run.out == HEADER + b"\0" + CLEANUP + b"\r\n",
            "start: WINX, WINY, ARGC, then the zero byte of the first transmit step", repr(run.out))
    C.check(rc == 0, "start: exit status 0 after SIGTERM", "status %s" % rc)


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.TAVRO], fresh_dir="tavro_devices_")
