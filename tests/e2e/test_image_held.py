#!/usr/bin/env python3
"""The disk image is opened once and held for the run: a file put in its
place under the same name neither feeds the guest nor receives its sectors
(and the write-back says so); a second run on an image in use says so and
runs without a disk; the disk tool refuses to change an image in use; a
one-drive image that the guest writes drive 1 on grows, said once.

The guest writes sectors 11 and 12 (they wait in the write-back cache),
prints D on the second line, then for every byte it receives there reads
sector 20 and prints its first byte.
"""
import os
import signal

from lib.pdp11 import RBUF2, RCSR2, XBUF2, XCSR2, Asm, absolute, imm, write_two_sectors
from lib import e2e

C = e2e.Checker()
RKCS, RKWC, RKBA, RKDA = 0o177404, 0o177406, 0o177410, 0o177412
FIRST_WORD = 0o3333
REPLACED = b"IMAGE image.bin IS NO LONGER THE FILE THIS RUN OPENED: ITS SECTORS GO TO THAT FILE\n"
IN_USE = b"IMAGE image.bin IS IN USE BY ANOTHER RUN: RUNNING WITHOUT A DISK\n"
DISK = e2e.built("tavro-disk")


def sector_of(byte):
    return bytes([byte]) * 512


def disk(a, name, function, sectors, ba, da):
    a.mov(imm(-256 * sectors), absolute(RKWC))
    a.mov(imm(ba), absolute(RKBA))
    a.mov(imm(da), absolute(RKDA))
    a.mov(imm(function), absolute(RKCS))
    a.label(name)
    a.tstb(absolute(RKCS))
    a.bpl(name)


def putc(a, name, src):
    a.label(name)
    a.tstb(absolute(XCSR2))
    a.bpl(name)
    a.movb(src, absolute(XBUF2))


def guest(write_da=0o013):
    a = Asm()
    write_two_sectors(a, FIRST_WORD, write_da)
    putc(a, "dtx", imm(ord("D")))
    a.label("rx")
    a.tstb(absolute(RCSR2))
    a.bpl("rx")
    a.tst(absolute(RBUF2))
    disk(a, "rwait", 0o5, 1, 0o30000, (20 // 12) << 4 | 20 % 12)
    putc(a, "btx", absolute(0o30000))
    a.br("rx")
    return a


def make(d, name="image.bin", sector20=b"A", sectors=32, program=None):
    def rest(n):
        return sector_of(sector20[0]) if n == 20 else bytes((n * 7 + i) & 0xFF for i in range(512))
    return e2e.write_image(os.path.join(d, name), (program or guest()).bytes(), sectors, rest)


def with_written(before, first=11):
    data = e2e.le_words(range(FIRST_WORD, FIRST_WORD + 512))
    return before[:first * 512] + data + before[first * 512 + len(data):]


def started(d):
    rd, wr = os.pipe()
    run = e2e.Run(d, stdin=rd)
    os.close(rd)
    return run, wr, run.read_until(lambda o: b"\0D" in o)


def test_a_file_put_in_the_image_s_place_is_not_used(d):
    before = make(d)
    run, keys, up = started(d)
    C.check(up, "replaced: the guest wrote its sectors and said so", repr(run.out[-60:]))
    # As an editor or a copy does: the old file keeps its data under another
    # name, a new one takes the image's name.
    os.rename(os.path.join(d, "image.bin"), os.path.join(d, "old.bin"))
    new = make(d, sector20=b"B")
    os.write(keys, b"?")
    got = run.read_until(lambda o: o.endswith(b"A") or o.endswith(b"B"), 5)
    C.check(got and run.out.endswith(b"A"), "replaced: the guest still reads the file it booted from",
            repr(run.out[-10:]))
    rc = run.stop()
    os.close(keys)
    C.equal(rc, 0, "replaced: status 0")
    C.check(e2e.read_file(os.path.join(d, "image.bin")) == new, "replaced: the new file is left as it was")
    C.check(e2e.read_file(os.path.join(d, "old.bin")) == with_written(before),
            "replaced: the written sectors are in the file the run opened")
    C.equal(run.out.count(REPLACED), 1, "replaced: said once at the write-back")


def test_an_image_in_use_is_not_shared(d):
    before = make(d, sectors=4872)  # one drive, as the tool takes it
    first, keys, up = started(d)
    C.check(up, "in use: the first run is up")
    second = e2e.Run(d)
    rc2 = second.finish()
    C.check(second.out.startswith(b"WINX=640\nWINY=480\nARGC=1\n" + IN_USE + b"NO IMAGE\n"),
            "in use: the second run says so in one line and finds no disk", repr(second.out[:160]))
    C.check(b"USR_HALT AT 0000" in second.out and rc2 == 0, "in use: the second run halts at 0, status 0",
            "status %s" % rc2)
    data = os.path.join(d, "data.bin")
    with open(data, "wb") as f:
        f.write(b"x" * 512)
    for args in (["write", "image.bin", "0", "5", data], ["boot", "image.bin", data, "1000", "1000"]):
        r = e2e.run([DISK] + args, d)
        C.check(r.returncode == 1 and b"in use" in r.stderr and r.stderr.count(b"\n") == 1,
                "in use: tavro-disk %s refuses, one line" % args[0], r.stderr)
    C.check(e2e.read_file(os.path.join(d, "image.bin")) == before, "in use: the image untouched meanwhile")
    rc = first.stop()
    os.close(keys)
    C.equal(rc, 0, "in use: the first run ends, status 0")
    C.check(e2e.read_file(os.path.join(d, "image.bin")) == with_written(before),
            "in use: the first run's sectors are in the image")
    r = e2e.run([DISK, "write", "image.bin", "0", "5", data], d)
    C.equal(r.returncode, 0, "in use: after the run the tool writes it")


def test_read_only_runs_share_an_image(d):
    """Read-only copies (run as nobody when root, who could write any file)
    share their lock; a run that would write it is kept out meanwhile."""
    make(d)
    os.chmod(os.path.join(d, "image.bin"), 0o444)
    os.chmod(d, 0o755)

    def nobody():
        if os.geteuid() == 0:
            os.setgid(65534)
            os.setuid(65534)
    runs = []
    for _ in range(2):
        rd, wr = os.pipe()
        run = e2e.Run(d, stdin=rd, preexec_fn=nobody)
        os.close(rd)
        runs.append((run, wr, run.read_until(lambda o: b"\0D" in o)))
    C.check(all(up for _, _, up in runs) and not any(IN_USE in r.out for r, _, _ in runs),
            "read-only: two runs boot the same image at once", [r.out[-80:] for r, _, _ in runs])
    if os.geteuid() == 0:
        writer = e2e.Run(d)
        writer.finish()
        C.check(IN_USE in writer.out, "read-only: a run that may write it is told it is in use", writer.out[-120:])
    for run, wr, _ in runs:
        rc = run.stop()
        os.close(wr)
        C.equal(rc, 0, "read-only: status 0")


def test_a_one_drive_image_grows_and_says_so(d):
    """Drive 1 sectors 0 and 1 written to an image of one drive."""
    program = guest(write_da=0o020000)
    path = os.path.join(d, "image.bin")
    e2e.write_image(path, program.bytes(), 4872, lambda n: bytes(512))
    run, keys, up = started(d)
    C.check(up, "grows: the guest wrote drive 1")
    run.proc.send_signal(signal.SIGTERM)
    rc = run.finish()
    os.close(keys)
    said = b"IMAGE image.bin EXTENDED FROM 2494464 BYTES FOR SECTOR 4872 (DRIVE 1)\n"
    C.equal(rc, 0, "grows: status 0")
    C.equal(run.out.count(b"EXTENDED"), 1, "grows: said once")
    C.check(said in run.out, "grows: names the size and the drive", repr(run.out[-200:]))
    C.equal(os.path.getsize(path), 4874 * 512, "grows: the image holds the two sectors")


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.TAVRO], fresh_dir="tavro_held_")
