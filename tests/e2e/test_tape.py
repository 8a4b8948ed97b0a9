#!/usr/bin/python3
"""Paper tapes in absolute loader format booted through tavro-disk boot and
run by the real emulator (SDL dummy video, no stdin); tapes that must be
refused leave the image as it was."""
import os
import struct

from lib import e2e
from lib.e2e import boot_and_run, run, read_file as read, write_file as write

AS = e2e.built("tavro-as")
DISK = e2e.built("tavro-disk")
EMU = e2e.TAVRO

C = e2e.Checker()


def block(address, data):
    b = bytes([1, 0]) + struct.pack("<HH", len(data) + 6, address) + data
    return b + bytes([-sum(b) & 0o377])


def tape(blocks, start=1, size=0o20):
    """Blocks of (address, bytes), cut into pieces of `size` bytes, with
    leader, null frames between blocks and trailer, written here from the
    format's definition."""
    out = bytearray(b"\0" * 10)
    for address, data in blocks:
        for i in range(0, len(data), size):
            out += block(address + i, data[i:i + size]) + b"\0"
    return bytes(out + block(start, b"") + b"\0" * 10)


# Prints the text at `first` and then the text at `second` on the second
# serial line, then halts at 001040 (addresses worked out by hand: 1$ 001010,
# 3$ 001024, 4$ 001040).
PROGRAM = """
xcsr = 176504
xbuf = 176506
        . = 1000
start:  mov     #{first}, r1
        mov     #2, r2
1$:     movb    (r1)+, r0
        bne     3$
        mov     #{second}, r1
        sob     r2, 1$
        br      4$
3$:     tstb    @#xcsr
        bpl     3$
        movb    r0, @#xbuf
        br      1$
4$:     halt
        .end    start
"""


def program(d, first, second):
    write(os.path.join(d, "p.s"), PROGRAM.format(first=first, second=second))
    r = run([AS, "-o", "p.bin", "p.s"], d)
    C.check(r.returncode == 0, "tape: program assembles", r.stderr.decode())
    return read(os.path.join(d, "p.bin"))


# The same printing loop written for DEC's assembler: a macro, .ASECT and a
# section placed with ". =", .ASCIZ texts; assembled by tavro-as to a tape.
MACRO_SOURCE = """
        .TITLE  TAPE
        .NLIST  CND,MC,MD
        .MACRO  SHOW    TEXT, ?L1, ?L2, ?L3
        MOV     #TEXT, R1
L1:     MOVB    (R1)+, R0
        BEQ     L3
L2:     TSTB    @#176504
        BPL     L2
        MOVB    R0, @#176506
        BR      L1
L3:
        .ENDM
        .ASECT
        . = 1000
START:  SHOW    T1
        SHOW    T2
        HALT
        . = 2000
T1:     .ASCIZ  /FROM A TAPE, /
T2:     .ASCIZ  <15><12>/MADE BY TAVRO-AS/<15><12>
        .END    START
"""


def test_assembled_tape(d):
    write(os.path.join(d, "p.mac"), MACRO_SOURCE)
    r = run([AS, "-o", "p.lda", "p.mac"], d)
    if not C.check(r.returncode == 0, "tape: a MACRO-11 source assembles to p.lda", r.stderr.decode()):
        return
    r, out = boot_and_run(d, "p.lda")
    C.check(r.returncode == 0 and "start 001000" in r.stdout.decode(), "tape: boot takes tavro-as's tape",
            r.stdout.decode() + r.stderr.decode())
    # HALT comes before the last character (LF) leaves the transmitter
    C.check("FROM A TAPE, \r\nMADE BY TAVRO-AS\r" in out and "USR_HALT" in out,
            "tape: the program from tavro-as's tape runs", repr(out[-300:]))


def test_boots_and_runs(d):
    # The texts lie over the boot sector's first place (000400) and near the
    # top of RAM (157700), so the loader has to move out of both ways.
    code = program(d, "400", "157700")
    blocks = [(0o1000, code), (0o400, b"first text at 400, \0"), (0o157700, b"second at 157700\r\n\0")]
    write(os.path.join(d, "p.lda"), tape(blocks, 0o1000))
    r, out = boot_and_run(d, "p.lda")
    info = r.stdout.decode()
    C.check(r.returncode == 0 and "start 001000" in info and "loader at" in info,
            "tape: boot accepts the tape", info + r.stderr.decode())
    C.check("first text at 400, second at 157700" in out and "USR_HALT AT 0220" in out,
            "tape: every block loaded where it says, the program runs and halts", out[-400:])
    loader = info.split("loader at ")[1].split(",")[0] if "loader at " in info else "0-0"
    lo, hi = (int(x, 8) for x in loader.split("-"))
    C.check(hi < 0o157700 and lo > 0o1000 + len(code), "tape: the loader keeps clear of every block", info)

    # No start address: refused in one line that names --start, no image
    # made; with --start the same tape runs. The .LDA name is not needed.
    write(os.path.join(d, "nostart"), tape(blocks))
    os.remove(os.path.join(d, "image.bin"))
    r = run([DISK, "boot", "image.bin", "nostart"], d)
    err = r.stderr.decode()
    C.check(r.returncode == 1 and err.count("\n") == 1 and "names no start address" in err and "--start ADDR" in err
            and not os.path.exists(os.path.join(d, "image.bin")),
            "tape: a tape without a start is refused, naming --start, no image made", err)
    r, out = boot_and_run(d, "nostart", "--start", "1000")
    C.check(r.returncode == 0 and "first text at 400, second at 157700" in out,
            "tape: --start starts a tape that has none", repr(out[-400:]) + r.stderr.decode())


def test_refused(d):
    code = program(d, "400", "400")
    good = tape([(0o1000, code), (0o400, b"x\0")], 0o1000)
    write(os.path.join(d, "good.lda"), good)
    r = run([DISK, "boot", "image.bin", "good.lda"], d)
    C.check(r.returncode == 0, "tape: a first image", r.stderr.decode())
    before = read(os.path.join(d, "image.bin"))

    bad = bytearray(good)
    bad[10 + 6] ^= 0o40  # a data byte of the first block
    write(os.path.join(d, "bad.lda"), bytes(bad))
    # Every byte of RAM loaded: nowhere for the loader.
    write(os.path.join(d, "full.lda"), tape([(0, bytes(0o160000))], 0o1000, size=0o10000))
    cases = [
        (["bad.lda"], "block 1 at byte 10: bad checksum"),
        (["full.lda"], "leave no room for the loader"),
        (["good.lda", "--start", "1001"], "start 001001 is odd"),
        (["good.lda", "--start", "9"], "--start takes an octal address"),
        (["good.lda", "--start"], "option '--start' needs a value"),
    ]
    for args, words in cases:
        r = run([DISK, "boot", "image.bin"] + args, d)
        C.check(r.returncode != 0 and words.encode() in r.stderr and read(os.path.join(d, "image.bin")) == before,
                "tape: refuses " + " ".join(args) + ", image unchanged", r.stderr.decode())


if __name__ == "__main__":
    e2e.main(C, needs=[AS, DISK, EMU], fresh_dir="tavro-tape-")
