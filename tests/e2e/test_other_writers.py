#!/usr/bin/env python3
"""Files that are not what they seem: a trace file named as the image the
run holds (by its own name or another link) is refused; an image that
another program rewrites during the run (cp over it: the same file, a
modification time the run did not make) is noticed and said, and the run's
sectors go to image.bin.unsaved instead of over the other writer's data,
status 1; tavro-disk read of an image in use says so; an image that is a
block device is locked as a file is (root only: a loop device).

The guest writes sectors 11 and 12, says D on the second line, then for
every byte it receives there writes them again from that byte on and says W."""
import os
import shutil
import subprocess
import time

from lib.pdp11 import RBUF2, RCSR2, Asm, absolute, disk_write, imm, postinc, reg, transmit
from lib import e2e

C = e2e.Checker()
FIRST = 0o3000
IN_USE = b"IMAGE image.bin IS IN USE BY ANOTHER RUN: RUNNING WITHOUT A DISK"


def guest():
    a = Asm()
    a.mov(imm(FIRST), reg(1))
    a.label("again")
    a.mov(imm(0o20000), reg(0))
    a.mov(imm(512), reg(2))
    a.label("fill")
    a.mov(reg(1), postinc(0))
    a.inc(reg(1))
    a.dec(reg(2))
    a.bne("fill")
    disk_write(a, 0o20000, 2, 0o013, wait="dw")
    a.mov(imm(ord("D")), reg(3))
    transmit(a, reg(3))
    a.label("rx")
    a.tstb(absolute(RCSR2))
    a.bpl("rx")
    a.mov(absolute(RBUF2), reg(1))
    a.code.append(0o000301)  # SWAB R1: the byte into the high half, so every word differs from the first run's
    a.br("again")
    return a


def image(d):
    return os.path.join(d, "image.bin")


def said(out, n=1):
    return out.split(b"ARGC=1\n", 1)[-1].count(b"D") >= n


def test_a_trace_naming_the_held_image_is_refused(d):
    before = e2e.write_image(image(d), guest().bytes(), 16)
    os.link(image(d), os.path.join(d, "other-name"))
    for name in ("image.bin", "other-name", os.path.join(d, "image.bin")):
        r = e2e.Run(d, env=e2e.emulator_env(TAVRO_TRACE=name))
        r.read_until(said, 10)
        r.stop()
        data = e2e.read_file(image(d))
        C.check(b"the disk image this run holds" in r.err, "TAVRO_TRACE=%s: refused on standard error" % name,
                r.err)
        C.check(len(data) == len(before) and data[:512] == before[:512],
                "TAVRO_TRACE=%s: the image keeps its size and its boot sector" % name, len(data))


def test_an_image_another_program_rewrites_keeps_its_data(d):
    before = e2e.write_image(image(d), guest().bytes(), 16)
    backup = os.path.join(d, "backup.bin")
    shutil.copyfile(image(d), backup)
    stdin_r, stdin_w = os.pipe()
    r = e2e.Run(d, stdin=stdin_r)
    os.close(stdin_r)
    up = r.read_until(said, 10)
    time.sleep(1.0)  # the first sectors are in the image by now
    shutil.copyfile(backup, image(d))  # the same file rewritten, as cp does
    os.write(stdin_w, b"\x07")
    r.read_until(lambda o: said(o, 2), 10)
    time.sleep(1.0)
    rc = r.stop()
    os.close(stdin_w)
    err = r.err.decode("latin-1")
    C.check(up, "the guest wrote its sectors")
    C.check(e2e.read_file(image(d)) == before, "the image is the other writer's, not overwritten by the run")
    C.check("changed by another program" in err, "standard error says the image was changed", err)
    C.equal(rc, 1, "status 1")
    side = os.path.join(d, "image.bin.unsaved")
    C.check(os.path.exists(side), "the run's sectors are in the side file")
    if os.path.exists(side):
        data = e2e.read_file(side)
        want = e2e.le_words(range(0o3400, 0o3400 + 512))  # SWAB of 7 is 3400, counting on from there
        C.check(want in data, "with what the guest wrote after the change")


def test_tavro_disk_read_of_an_image_in_use_says_so(d):
    e2e.write_image(image(d), guest().bytes(), 4872)
    r = e2e.Run(d)
    r.read_until(said, 10)
    q = e2e.run([e2e.built("tavro-disk"), "read", image(d), "0", "11", "2", os.path.join(d, "out.bin")], d)
    r.stop()
    C.equal(q.returncode, 0, "tavro-disk read of an image in use reads it")
    C.check(b"in use by a running emulator" in q.stderr, "and says it is in use", q.stderr)
    q = e2e.run([e2e.built("tavro-disk"), "read", image(d), "0", "11", "2", os.path.join(d, "out.bin")], d)
    C.check(q.returncode == 0 and q.stderr == b"", "after the run it says nothing", q.stderr)


def test_a_block_device_image_is_locked(d):
    if os.geteuid() != 0 or not shutil.which("losetup"):
        print("skip a block device image is locked: needs root and losetup for a loop device", flush=True)
        return
    backing = os.path.join(d, "backing.bin")
    e2e.write_image(backing, guest().bytes(), 4872)
    q = subprocess.run(["losetup", "--find", "--show", backing], capture_output=True, text=True)
    if q.returncode != 0:
        print("skip a block device image is locked: no loop device (%s)" % q.stderr.strip(), flush=True)
        return
    dev = q.stdout.strip()
    try:
        a, b = os.path.join(d, "a"), os.path.join(d, "b")
        for x in (a, b):
            os.makedirs(x)
            os.symlink(dev, image(x))
        first = e2e.Run(a)
        first.read_until(said, 10)
        second = e2e.Run(b)
        second.read_until(lambda o: b"USR_HALT" in o, 10)
        second.stop()
        first.stop()
        C.check(b"IMAGE IS A DEVICE, NOT A FILE" in first.out, "a device: said", first.out[:200])
        C.check(said(first.out), "and used: the guest ran from it")
        C.check(IN_USE in second.out, "a second run on the same device finds it in use", second.out[:300])
    finally:
        subprocess.run(["losetup", "-d", dev])


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-writers-")
