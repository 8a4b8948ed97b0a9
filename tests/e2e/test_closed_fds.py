#!/usr/bin/env python3
"""A program started with standard input, output or error closed finds
/dev/null there: the first file it opens (the disk image, an output) does
not take descriptor 0, 1 or 2, so no message, no guest output and no typed
byte goes into that file or comes out of it.

Each case runs a program twice in directories of their own, once with the
three descriptors open and once with one of them closed, and compares every
file the two runs leave."""
import os

from lib.pdp11 import RCSR2, XCSR2, Asm, absolute, count_down, disk_write, imm, reg, transmit, write_two_sectors
from lib import e2e

C = e2e.Checker()


def guest():
    """Writes sectors 11 and 12, waits a few million instructions, then says
    in sector 9 and on the second line whether a byte came in there (G) or
    not (N), and halts."""
    a = Asm()
    write_two_sectors(a, 0o5555)
    count_down(a, 100)
    a.mov(imm(ord("N")), reg(5))
    a.tstb(absolute(RCSR2))
    a.bpl("say")
    a.mov(imm(ord("G")), reg(5))
    a.label("say")
    a.mov(reg(5), absolute(0o20000))
    disk_write(a, 0o20000, 1, 0o011, wait="dw")
    transmit(a, reg(5))
    a.label("tx2")
    a.tstb(absolute(XCSR2))
    a.bpl("tx2")
    a.halt()
    return a


SOURCE = ".TITLE T\n.PRINT ; assembled\nSTART: MOV #1, R0\nHALT\n.END START\n"


def prepare(d):
    e2e.write_image(os.path.join(d, "image.bin"), guest().bytes(), 4872)
    with open(os.path.join(d, "prog.s"), "w") as f:
        f.write(SOURCE)
    with open(os.path.join(d, "data.bin"), "wb") as f:
        f.write(bytes(range(256)) * 2)


CASES = [
    # (what, program and arguments, environment)
    ("tavro", [e2e.TAVRO], e2e.emulator_env(TAVRO_TRACE="no-such-dir/trace.txt")),
    ("tavro-disk boot", [e2e.built("tavro-disk"), "boot", "image.bin", "prog.s"], None),
    ("tavro-disk write", [e2e.built("tavro-disk"), "write", "image.bin", "0", "3", "data.bin"], None),
    ("tavro-disk read", [e2e.built("tavro-disk"), "read", "image.bin", "0", "0", "2", "out.bin"], None),
    ("tavro-disk create", [e2e.built("tavro-disk"), "create", "new.bin", "1"], None),
    ("tavro-as", [e2e.built("tavro-as"), "-o", "prog.bin", "-l", "prog.lst", "prog.s"], None),
    ("tavro-dis", [e2e.built("tavro-dis"), "-o", "dis.txt", "--disk", "0", "0", "1", "image.bin"], None),
]


def files_after(base, args, env, closed):
    d = os.path.join(base, "closed%d" % closed if closed is not None else "open")
    os.makedirs(d)
    prepare(d)

    def close():
        if closed is not None:
            os.close(closed)
    try:
        r = e2e.subprocess.run(args, cwd=d, stdin=e2e.subprocess.DEVNULL, stdout=e2e.subprocess.DEVNULL,
                               stderr=e2e.subprocess.DEVNULL, env=env, timeout=30, preexec_fn=close)
        rc = r.returncode
    except e2e.subprocess.TimeoutExpired:
        rc = "timed out"
    return rc, {n: e2e.read_file(os.path.join(d, n)) for n in sorted(os.listdir(d))}


def test_a_closed_descriptor_changes_no_file(base):
    for what, args, env in CASES:
        want_rc, want = files_after(base, args, env, None)
        for fd in (0, 1, 2):
            rc, got = files_after(base, args, env, fd)
            differ = [n for n in set(want) | set(got) if want.get(n) != got.get(n)]
            C.check(rc == want_rc and not differ, "%s with descriptor %d closed: the same files, status %r"
                    % (what, fd, want_rc), "status %r, files that differ: %s" % (rc, differ))
        for n in list(os.listdir(base)):
            e2e.shutil.rmtree(os.path.join(base, n))


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-fds-")
