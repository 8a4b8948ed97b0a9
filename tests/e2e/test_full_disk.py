#!/usr/bin/env python3
"""Tool outputs on a full file system (a small tmpfs; root only): every
output is written aside, synced and renamed (or linked) into place only when
complete, so a failed `tavro-disk create` leaves no image and `tavro-as -o`
leaves the binary that was there; a `tavro-disk boot` onto an existing
image that fails part way says with the real error exactly what it changed.
No temporary file is left behind."""
import contextlib
import errno
import os
import shutil
import subprocess
import sys
import tempfile

from lib import e2e

C = e2e.Checker()
DISK, AS = e2e.built("tavro-disk"), e2e.built("tavro-as")
DRIVE = 4872 * 512


def fill(d, name="filler"):
    """Writes a file until the file system is full."""
    with open(os.path.join(d, name), "ab", buffering=0) as f:
        block = b"\xff" * 4096
        try:
            while True:
                f.write(block)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise


def program(words):
    return ".TITLE T\nSTART: MOV #1, R0\nHALT\n.BLKW %d\n.END START\n" % words


def leftovers(d):
    return [n for n in os.listdir(d) if ".tmp" in n]


def tool(d, *args):
    r = e2e.run(list(args), d)
    return r.returncode, r.stderr.decode("latin-1")


def test_tool_outputs_on_a_full_file_system(d):
    # create: 2.5 MB does not fit in the 1 MB left
    with open(os.path.join(d, "filler"), "wb") as f:
        f.write(b"\xff" * (2 << 20))
    rc, err = tool(d, DISK, "create", "image.bin", "1")
    C.check(rc != 0 and "No space left on device" in err, "create on a full disk fails with the reason", err)
    C.check(not os.path.exists(os.path.join(d, "image.bin")), "and leaves no image")
    C.equal(leftovers(d), [], "nor a temporary file")
    os.remove(os.path.join(d, "filler"))
    rc, err = tool(d, DISK, "create", "image.bin", "1")
    C.check(rc == 0 and os.path.getsize(os.path.join(d, "image.bin")) == DRIVE, "with room, the next create works",
            err)
    os.remove(os.path.join(d, "image.bin"))

    # tavro-as -o over a good binary
    with open(os.path.join(d, "small.s"), "w") as f:
        f.write(program(4))
    with open(os.path.join(d, "big.s"), "w") as f:
        f.write(program(20000))
    rc, err = tool(d, AS, "-o", "prog.bin", "small.s")
    good = e2e.read_file(os.path.join(d, "prog.bin"))
    C.check(rc == 0 and len(good) > 0, "tavro-as writes the small binary", err)
    fill(d)
    rc, err = tool(d, AS, "-o", "prog.bin", "big.s")
    C.check(rc != 0 and "No space left on device" in err, "tavro-as -o on a full disk fails with the reason", err)
    C.check(e2e.read_file(os.path.join(d, "prog.bin")) == good, "and the binary that was there is unchanged")
    C.equal(leftovers(d), [], "no temporary file")
    os.remove(os.path.join(d, "filler"))

    # boot onto a sparse image on a full disk
    with open(os.path.join(d, "image.bin"), "wb") as f:
        f.truncate(DRIVE)
    fill(d)
    os.remove(os.path.join(d, "filler"))
    with open(os.path.join(d, "filler"), "wb") as f:  # leave about 8 KB
        pass
    fill(d)
    os.truncate(os.path.join(d, "filler"), os.path.getsize(os.path.join(d, "filler")) - 8192)
    rc, err = tool(d, DISK, "boot", "image.bin", "big.s")
    data = e2e.read_file(os.path.join(d, "image.bin"))
    changed = data != bytes(DRIVE)
    C.check(rc != 0 and "Success" not in err and "No space left on device" in err,
            "boot onto a sparse image on a full disk fails with the real error", err)
    C.check(("not changed" in err) == (not changed) and (not changed or "changed" in err),
            "and says whether, and what, it changed", "changed=%s: %s" % (changed, err))
    C.equal(leftovers(d), [], "no temporary file")


@contextlib.contextmanager
def small_tmpfs():
    """A 3 MB tmpfs of the test's own; where none can be mounted the script
    says why and ends (status 0)."""
    if os.geteuid() != 0:
        print("skip tool outputs on a full file system: needs root to mount a small tmpfs", flush=True)
        sys.exit(0)
    d = tempfile.mkdtemp(prefix="tavro-full-")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", d], capture_output=True, text=True)
    if r.returncode != 0:
        print("skip tool outputs on a full file system: cannot mount a tmpfs (%s)" % r.stderr.strip(), flush=True)
        shutil.rmtree(d, ignore_errors=True)
        sys.exit(0)
    try:
        yield d
    finally:
        subprocess.run(["umount", d])
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    e2e.main(C, context=small_tmpfs)
