#!/usr/bin/env python3
"""tavro-disk and tavro-dis given input they cannot use: a file far larger
than a drive, RAM or a tape; an endless device; an endless pipe; a
directory; an output that cannot be written (/dev/full). Each is refused in
one line naming the file and the limit, with status 1, within a second and
a bounded amount of memory, leaving the image as it was and no output file.

Also run by `make stress` on the sanitizer build (TAVRO_BUILD=build-asan)."""
import os
import subprocess
import time

from lib import e2e

C = e2e.Checker()
DISK = e2e.built("tavro-disk")
DIS = e2e.built("tavro-dis")
GB = 1 << 30
# Far below what reading a gigabyte takes, above a sanitizer build's own needs.
RSS_LIMIT_KB = 300 * 1024
ENDLESS = "endless"  # standard input: a pipe that never ends


def run_measured(args, cwd, stdin=None, stdout=None):
    """(status, stderr, seconds, peak resident KB) of one run; stdin may be
    ENDLESS, stdout a path to write to."""
    feeder = None
    if stdin == ENDLESS:
        feeder = subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    t0 = time.monotonic()
    p = subprocess.Popen(args, cwd=cwd, stdin=stdin or subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
    err = p.stderr.read()
    # The kernel's accounting of the child: its peak resident size.
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    took = time.monotonic() - t0
    if feeder:
        feeder.kill()
        feeder.wait()
    if stdout:
        out.close()
    return p.returncode, err, took, usage.ru_maxrss


def test_refusals(d):
    image = os.path.join(d, "image.bin")
    r = e2e.run([DISK, "create", image, "1"], d)
    C.equal(r.returncode, 0, "an image to work on")
    before = e2e.read_file(image)
    big = os.path.join(d, "big.bin")
    with open(big, "wb") as f:
        f.truncate(GB)  # a sparse gigabyte
    os.mkdir(os.path.join(d, "dir"))
    with open(os.path.join(d, "prog.bin"), "wb") as f:
        f.write(bytes(64))
    cases = [
        # (what, args, standard input or output, the line on standard error)
        ("disk write, 1 GB", [DISK, "write", image, "0", "0", big], None,
         "'%s' has 1073741824 bytes, more than the 2494464 bytes of sectors 0 to 4871 of a drive" % big),
        ("disk write from sector 4000, 1 GB", [DISK, "write", image, "0", "4000", big], None,
         "'%s' has 1073741824 bytes, more than the 446464 bytes of sectors 4000 to 4871 of a drive" % big),
        ("disk write, /dev/zero", [DISK, "write", image, "0", "0", "/dev/zero"], None,
         "'/dev/zero' is a device, not a file"),
        ("disk write, an endless pipe", [DISK, "write", image, "0", "0", "/dev/stdin"], ENDLESS,
         "'/dev/stdin' holds more than the 2494464 bytes of sectors 0 to 4871 of a drive"),
        ("disk write, a directory", [DISK, "write", image, "0", "0", "dir"], None, "'dir' is a directory, not a file"),
        ("disk write, sector past the drive", [DISK, "write", image, "0", "4872", "prog.bin"], None,
         "sector 4872 does not exist (sectors are 0 to 4871)"),
        ("disk boot, 1 GB source or tape", [DISK, "boot", image, big], None,
         "'%s' has 1073741824 bytes, more than the 4194304 bytes a source may have (a tape: 2493440 bytes)" % big),
        ("disk boot, 1 GB program", [DISK, "boot", image, big, "1000", "1000"], None,
         "'%s' has 1073741824 bytes, more than the 57344 bytes of RAM (000000-157777)" % big),
        ("disk boot, 1 GB symbol file", [DISK, "boot", image, "prog.bin", big], None,
         "'%s' has 1073741824 bytes, more than the 1048576 bytes a symbol file may have" % big),
        ("disk boot, /dev/urandom", [DISK, "boot", image, "/dev/urandom"], None,
         "'/dev/urandom' is a device, not a file"),
        ("disk read to a full standard output", [DISK, "read", image, "0", "0", "2"], "/dev/full",
         "cannot write standard output: No space left on device"),
        ("disk read to /dev/full", [DISK, "read", image, "0", "0", "2", "/dev/full"], None,
         "cannot write '/dev/full': No space left on device"),
        ("dis, 1 GB", [DIS, "-o", "out.s", big], None,
         "'%s' has 1073741824 bytes, more than the 2493440 bytes of a tape (a binary: 65536 bytes from 000000 "
         "to 177777)" % big),
        ("dis binary at 1000, 1 GB", [DIS, "-o", "out.s", "--binary", "--origin", "1000", big], None,
         "'%s' has 1073741824 bytes, more than the 65024 bytes from 001000 to 177777" % big),
        ("dis, /dev/zero", [DIS, "-o", "out.s", "/dev/zero"], None, "'/dev/zero' is a device, not a file"),
        ("dis, an endless pipe", [DIS, "-o", "out.s", "--binary", "/dev/stdin"], ENDLESS,
         "'/dev/stdin' holds more than the 65536 bytes from 000000 to 177777"),
        ("dis, a directory", [DIS, "-o", "out.s", "dir"], None, "'dir' is a directory, not a file"),
        ("dis to /dev/full", [DIS, "-o", "/dev/full", "prog.bin"], None,
         "cannot write '/dev/full': No space left on device"),
    ]
    for what, args, io, line in cases:
        tool = os.path.basename(args[0])
        rc, err, took, kb = run_measured(args, d, stdin=io if io == ENDLESS else None,
                                         stdout=io if io not in (None, ENDLESS) else None)
        want = ("%s: %s\n" % (tool, line)).encode()
        C.check(rc == 1 and err == want, what + ": one line, status 1", "status %s, %r" % (rc, err))
        C.check(took < 5, what + ": at once", "%.1f s" % took)
        C.check(kb < RSS_LIMIT_KB, what + ": bounded memory", "%d KB" % kb)
        C.check(not os.path.exists(os.path.join(d, "out.s")), what + ": no output file")
        C.check(e2e.read_file(image) == before, what + ": the image as it was")


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-tool-inputs-")
