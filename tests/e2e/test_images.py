#!/usr/bin/env python3
"""Disk images the user got wrong, on the real binary: a read-only copy boots
and its writes are reported as failed; an image that is empty, shorter than a
sector or not a regular file at all gets one line saying so, and the run never
waits on it (a fifo is never opened for a reader that is not there).

Each run has its own temporary working directory and the dummy SDL drivers.
"""
import os
import subprocess

from lib.pdp11 import Asm, disk_write, fill_words, image_of, make_image
from lib import e2e

C = e2e.Checker()
HALT_AT_0 = b"\r\nUSR_HALT AT 0000\r\n"
NOBODY = 65534


def run_restricted(d, mode):
    """The emulator in d with the image's permissions set to mode: root may
    read and write any file, so as root it runs as nobody."""
    os.chmod(os.path.join(d, "image.bin"), mode)
    os.chmod(d, 0o755)
    root = os.geteuid() == 0

    def drop():
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    proc = subprocess.Popen([e2e.TAVRO], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=e2e.emulator_env(),
                            preexec_fn=drop if root else None)
    try:
        out, _ = proc.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    return out, proc.returncode


def test_read_only_image_boots_and_reports_its_writes(d):
    def halt(a):
        a.label("halt")
        a.halt()
    a = Asm()
    fill_words(a, 0o10000, 0o4321, 3 * 256)
    disk_write(a, 0o10000, 3, 5)
    halt(a)
    before = make_image(d, a)
    out, rc = run_restricted(d, 0o444)
    halt_line = ("\r\nUSR_HALT AT %04x\r\n" % a.labels["halt"]).encode()
    failed = b"".join(b"IMAGE WRITE FAILED, SECTOR %d\n" % n for n in (5, 6, 7))
    C.check(out == e2e.HEADER + b"IMAGE IS READ-ONLY, WRITES WILL FAIL\n\0" + halt_line + e2e.CLEANUP
            + b"\r\n" + failed,
            "read-only: said at the start, booted and ran to its halt, each lost sector named", repr(out))
    C.check(image_of(d) == before, "read-only: the image is unchanged")
    C.check(rc == 0, "read-only: exit status 0", "status %s" % rc)


def test_unusable_image_is_named_and_the_run_ends(d):
    def regular(contents):
        def make(path):
            with open(path, "wb") as f:
                f.write(contents)
        return make
    cases = [
        ("empty", regular(b""), b"IMAGE IS EMPTY\n"),
        ("100 bytes", regular(bytes(100)), b"IMAGE IS SHORTER THAN A SECTOR (100 BYTES)\n"),
        ("directory", os.mkdir, b"IMAGE IS A DIRECTORY, NOT A FILE\n"),
        ("fifo", os.mkfifo, b"IMAGE IS A FIFO, NOT A FILE\n"),
        ("device", lambda p: os.symlink("/dev/null", p), b"IMAGE IS A DEVICE, NOT A FILE\n"),
    ]
    for what, make, line in cases:
        w = os.path.join(d, what.replace(" ", "_"))
        os.mkdir(w)
        make(os.path.join(w, "image.bin"))
        run = e2e.Run(w)
        rc = run.finish()
        C.check(run.out == e2e.HEADER + line + HALT_AT_0 + e2e.CLEANUP + b"\r\n",
                "%s: one line naming it, then the halt at 0000 of empty memory" % what, repr(run.out))
        C.check(rc == 0, "%s: the run ended, exit status 0" % what, "status %s" % rc)


def test_unreadable_image_is_named(d):
    make_image(d, Asm(), sectors=4)
    out, rc = run_restricted(d, 0o200)
    C.check(out == e2e.HEADER + b"IMAGE CANNOT BE READ\nNO IMAGE\n" + HALT_AT_0 + e2e.CLEANUP + b"\r\n",
            "unreadable: said at the start, then the bootstrap's read finds no image", repr(out))
    C.check(rc == 0, "unreadable: exit status 0", "status %s" % rc)


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.TAVRO], fresh_dir="tavro_images_")
