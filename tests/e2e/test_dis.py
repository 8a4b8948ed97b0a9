#!/usr/bin/python3
"""tavro-dis from the command line: every first word through tavro-dis and
back through tavro-as, disk sectors and absolute loader tapes."""
import os
import struct
import tempfile

from lib import e2e
from lib.e2e import run, read_file as read, write_file as write

AS = e2e.built("tavro-as")
DIS = e2e.built("tavro-dis")
DISK = e2e.built("tavro-disk")

C = e2e.Checker()


def tape(blocks, start=1):
    """An absolute loader tape written here, independently of the tools:
    blocks of (address, bytes), then the last block with the start."""
    out = bytearray(b"\0" * 8)  # leader
    for address, data in list(blocks) + [(start, b"")]:
        block = bytes([1, 0]) + struct.pack("<HH", len(data) + 6, address) + data
        out += block + bytes([-sum(block) & 0o377]) + b"\0\0"
    return bytes(out)


# Operand words 000124 (JMP (R4)+, one word) and 177602 (reserved, one word)
# bring a stream decoded from its start back in step at every third word,
# so each first word is disassembled as an instruction.
OPERANDS = (0o124, 0o177602)
PER_PROGRAM = 0o10000  # 8192 first words, 6 bytes each, from 001000 to 061000


def test_every_first_word(d):
    failures = []
    for first in range(0, 0o200000, PER_PROGRAM):
        words = []
        for op in range(first, first + PER_PROGRAM):
            words += [op, *OPERANDS]
        data = struct.pack("<%dH" % len(words), *words)
        write(os.path.join(d, "all.bin"), data)
        r = run([DIS, "--origin", "1000", "-o", "all.lst", "all.bin"], d)
        r2 = run([DIS, "--origin", "1000", "-s", "-o", "all.s", "all.bin"], d)
        if r.returncode or r2.returncode:
            failures.append("tavro-dis failed from %06o: %s" % (first, (r.stderr + r2.stderr).decode()))
            break
        starts = {int(line[:6], 8) for line in open(os.path.join(d, "all.lst"))}
        missing = [a for a in range(0o1000, 0o1000 + 6 * PER_PROGRAM, 6) if a not in starts]
        if missing:
            failures.append("first word at %06o not decoded as one" % missing[0])
            break
        r = run([AS, "-o", "back.bin", "all.s"], d)
        if r.returncode:
            failures.append("tavro-as refused the source from %06o: %s" % (first, r.stderr.decode()[:400]))
            break
        if read(os.path.join(d, "back.bin")) != data:
            failures.append("words from %06o differ after the round trip" % first)
            break
    C.check(not failures, "dis: all 65536 first words assemble back to the same words", "; ".join(failures))


def test_listing_disk_and_tape(d):
    write(os.path.join(d, "p.bin"), struct.pack("<4H", 0o12737, 5, 0o177566, 0o170000) + b"\x41")
    r = run([DIS, "--origin", "2000", "p.bin"], d)
    want = ("002000  012737 000005 177566  mov   #5,@#177566\n"
            "002006  170000                cfcc\n"
            "002010  101                   .byte 101\n")
    C.check(r.returncode == 0 and r.stdout.decode() == want, "dis: listing of a flat binary",
            r.stdout.decode() + r.stderr.decode())

    r = run([DISK, "create", "img.bin"], d)
    r = run([DISK, "write", "img.bin", "0", "7", "p.bin"], d)
    r = run([DIS, "--disk", "0", "7", "1", "img.bin"], d)
    lines = r.stdout.decode().splitlines()
    C.check(r.returncode == 0 and len(lines) == 254 and lines[0].endswith("mov   #5,@#177566")
            and lines[2] == "000010  000101                .word 000101 ; jmp   r1" and lines[3].startswith("000012  000000"),
            "dis: a sector of a disk image", "\n".join(lines[:5]) + r.stderr.decode())

    # Two blocks of one program (an instruction across the block boundary),
    # one block elsewhere, start 001000.
    prog = struct.pack("<4H", 0o12737, 0o101, 0o177566, 0o0)
    write(os.path.join(d, "t.lda"), tape([(0o1000, prog[:4]), (0o1004, prog[4:]), (0o30000, b"\x05\x00")], 0o1000))
    r = run([DIS, "t.lda"], d)
    want = ("001000  012737 000101 177566  mov   #101,@#177566\n"
            "001006  000000                halt\n"
            "030000  000005                reset\n"
            "start  001000\n")
    C.check(r.returncode == 0 and r.stdout.decode() == want, "dis: a tape, blocks where they load",
            r.stdout.decode() + r.stderr.decode())
    r = run([DIS, "-s", "t.lda"], d)
    src = r.stdout.decode()
    write(os.path.join(d, "t.s"), r.stdout)
    r2 = run([AS, "--symbols", "t.sym", "-o", "t.bin", "t.s"], d)
    C.check(r.returncode == 0 and r2.returncode == 0 and ". = 030000" in src and ".end 001000" in src
            and read(os.path.join(d, "t.bin"))[:8] == prog
            and "start 001000" in open(os.path.join(d, "t.sym")).read(),
            "dis: a tape's source assembles back with its start", src + r2.stderr.decode())

    write(os.path.join(d, "big.bin"), bytes(0o1002))
    bad = bytearray(tape([(0o1000, prog)]))
    bad[8 + 6] ^= 1
    write(os.path.join(d, "bad.lda"), bytes(bad))
    for args, words in [(["bad.lda"], b"block 1 at byte 8: bad checksum"),
                        (["--origin", "1001", "p.bin"], b"odd"),
                        (["--origin", "177000", "big.bin"],
                         b"'big.bin' has 514 bytes, more than the 512 bytes from 177000 to 177777"),
                        (["--disk", "0", "4872", "1", "img.bin"], b"beyond the drive"),
                        (["missing.bin"], b"cannot read"),
                        (["--frob", "p.bin"], b"unknown option '--frob'. Try 'tavro-dis --help'.")]:
        r = run([DIS] + args, d)
        C.check(r.returncode != 0 and words in r.stderr, "dis: refuses " + " ".join(args), r.stderr.decode())


if __name__ == "__main__":
    e2e.main(C, needs=[AS, DIS, DISK], context=tempfile.TemporaryDirectory)
