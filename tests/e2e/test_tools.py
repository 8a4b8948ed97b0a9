#!/usr/bin/python3
"""tavro-as and tavro-disk from the command line, and images they build
booted by the real emulator (SDL dummy video, no stdin)."""
import os
import subprocess
import tempfile

from lib import e2e
from lib.e2e import run, write_file as write

AS = e2e.built("tavro-as")
DISK = e2e.built("tavro-disk")
EMU = e2e.TAVRO
DRIVE = 2494464

C = e2e.Checker()


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def test_assembler(d):
    write(os.path.join(d, "ok.s"), "        . = 1000\nstart:  mov #177406, r0\n        bpl .-2\n        .end start\n")
    r = run([AS, "-o", "ok.bin", "-l", "ok.lst", "--symbols", "ok.sym", "-e", "ok.s"], d)
    C.check(r.returncode == 0, "as: good source exits 0", r.stderr.decode())
    data = open(os.path.join(d, "ok.bin"), "rb").read() if os.path.exists(os.path.join(d, "ok.bin")) else b""
    # 012700 177406 100376, little-endian
    C.check(data == bytes([0o300, 0o25, 0o6, 0o377, 0o376, 0o200]), "as: binary holds the words", repr(data))
    C.check(r.stdout.decode() == "origin 001000\nstart 001000\n", "as: -e prints origin and start", r.stdout.decode())
    sym = open(os.path.join(d, "ok.sym")).read() if os.path.exists(os.path.join(d, "ok.sym")) else ""
    C.check(sym.startswith("origin 001000\nstart 001000\n"), "as: symbol file", sym)
    lst = open(os.path.join(d, "ok.lst")).read() if os.path.exists(os.path.join(d, "ok.lst")) else ""
    C.check("001000 012700 177406" in lst, "as: listing shows address and words", lst)

    write(os.path.join(d, "bad.s"), "start:  nop\n        MOVV r0, r1\n        br nowhere\n")
    r = run([AS, "-o", "bad.bin", "-l", "bad.lst", "bad.s"], d)
    err = r.stderr.decode()
    C.check(r.returncode != 0, "as: errors exit non-zero")
    C.check("bad.s:2: error: unknown mnemonic 'MOVV'" in err and "bad.s:3: error: undefined symbol 'nowhere'" in err,
            "as: error names file and line", err)
    C.check(not os.path.exists(os.path.join(d, "bad.bin")) and not os.path.exists(os.path.join(d, "bad.lst")),
            "as: no output file after errors")


def read_tape(data):
    """Blocks of an absolute loader tape: [(address, bytes)], start; None when a checksum is bad."""
    blocks, p = [], 0
    while True:
        while p < len(data) and data[p] == 0:
            p += 1
        if p + 6 > len(data) or data[p:p + 2] != b"\x01\x00":
            return None, None
        count = data[p + 2] | data[p + 3] << 8
        addr = data[p + 4] | data[p + 5] << 8
        if sum(data[p:p + count + 1]) & 255:
            return None, None
        if count == 6:
            return blocks, addr
        blocks.append((addr, data[p + 6:p + count]))
        p += count + 1


MAC = """        .TITLE  TAPE
        .ASECT
        . = 1000
        .MACRO  LOAD    R,V
        MOV     #V,R
        .ENDM
START:  LOAD    R0,^D10
        LOAD    R1,<^C0>
        HALT
        .END    START
"""


def test_tape(d):
    write(os.path.join(d, "prog.mac"), MAC)
    for name in ("prog.lda", "PROG.LDA"):
        r = run([AS, "-o", name, "-l", "prog.lst", "prog.mac"], d)
        C.check(r.returncode == 0, "as: MACRO-11 source to " + name, r.stderr.decode())
        data = open(os.path.join(d, name), "rb").read() if os.path.exists(os.path.join(d, name)) else b""
        blocks, start = read_tape(data)
        # 012700 000012 012701 177777 000000 at 001000, little-endian
        want = bytes([0o300, 0o25, 0o12, 0, 0o301, 0o25, 0o377, 0o377, 0, 0])
        C.check(blocks == [(0o1000, want)] and start == 0o1000, "as: " + name + " is a tape with the words and start",
                repr((blocks, start)))
    lst = open(os.path.join(d, "prog.lst")).read() if os.path.exists(os.path.join(d, "prog.lst")) else ""
    C.check("Symbol table" in lst and "START      001000" in lst, "as: listing ends with the symbol table", lst)

    for src, words in [
        ("        .MACRO  M\n        NOP\n", "prog.mac:1: error: unterminated .MACRO M (no .ENDM)"),
        ("        NOP\n        .IF NE 0\n        HALT\n", "prog.mac:2: error: unterminated conditional (no .ENDC)"),
        ("        .RESTORE\n", "prog.mac:1: error: .RESTORE without .SAVE"),   # .SAVE was refused before
    ]:
        write(os.path.join(d, "prog.mac"), src)
        out = os.path.join(d, "bad.lda")
        r = run([AS, "-o", "bad.lda", "prog.mac"], d)
        C.check(r.returncode == 1 and words in r.stderr.decode() and not os.path.exists(out),
                "as: refuses with '" + words + "' and writes nothing", r.stderr.decode())


def test_disk(d):
    img = os.path.join(d, "disk.bin")
    r = run([DISK, "create", "disk.bin", "2"], d)
    C.check(r.returncode == 0 and size(img) == 2 * DRIVE, "disk: create 2 drives", r.stderr.decode())
    r = run([DISK, "create", "disk.bin", "1"], d)
    C.check(r.returncode != 0 and size(img) == 2 * DRIVE and b"exists" in r.stderr,
            "disk: create refuses an existing file", r.stderr.decode())
    r = run([DISK, "create", "four.bin", "4"], d)
    C.check(r.returncode != 0 and not os.path.exists(os.path.join(d, "four.bin")), "disk: create refuses 4 drives")

    payload = bytes((i * 13 + 5) & 255 for i in range(1000))
    with open(os.path.join(d, "payload"), "wb") as f:
        f.write(payload)
    r = run([DISK, "write", "disk.bin", "1", "4870", "payload"], d)
    C.check(r.returncode == 0, "disk: write two sectors at the end of drive 1", r.stderr.decode())
    r = run([DISK, "read", "disk.bin", "1", "4870", "2", "back"], d)
    back = open(os.path.join(d, "back"), "rb").read() if os.path.exists(os.path.join(d, "back")) else b""
    C.check(r.returncode == 0 and back == payload + bytes(24), "disk: read back to a file", r.stderr.decode())
    r = run([DISK, "read", "disk.bin", "1", "4870", "1"], d)
    C.check(r.returncode == 0 and r.stdout == payload[:512], "disk: read to stdout")
    with open(img, "rb") as f:
        f.seek((4872 + 4870) * 512)
        C.check(f.read(1000) == payload, "disk: data at drive 1 sector 4870 of the file")
    C.check(size(img) == 2 * DRIVE, "disk: image size unchanged")

    for args, words in [
        (["write", "disk.bin", "1", "4871", "payload"],
         b"'payload' has 1000 bytes, more than the 512 bytes of sector 4871, the drive's last"),
        (["read", "disk.bin", "0", "4872", "1", "-"], b"beyond the drive"),
        (["write", "disk.bin", "3", "0", "payload"], b"drive 3 does not exist"),
        (["read", "disk.bin", "2", "0", "1"], b"drive 2 is not in"),
    ]:
        r = run([DISK] + args, d)
        C.check(r.returncode != 0 and words in r.stderr, "disk: refuses " + " ".join(args[2:4]), r.stderr.decode())
    C.check(size(img) == 2 * DRIVE, "disk: image size unchanged after refusals")

    # Shorter than a sector: no image the emulator could boot either.
    odd = os.path.join(d, "odd.bin")
    with open(odd, "wb") as f:
        f.write(bytes(500))
    for args in (["write", "odd.bin", "0", "0", "payload"], ["read", "odd.bin", "0", "0", "1", "-"],
                 ["boot", "odd.bin", "payload", "1000", "1000"]):
        r = run([DISK] + args, d)
        C.check(r.returncode != 0 and b"shorter than a sector (500 bytes)" in r.stderr and size(odd) == 500,
                "disk: refuses an image shorter than a sector (" + args[0] + ")",
                r.stderr.decode())


# A program that prints the message stored after PAD bytes on the second
# serial line and halts. Offsets from the origin, worked out by hand:
# start 0, 1$ 4, beq 6, 3$ 10, bpl 14, movb 16, br 22, 2$ 24, bpl 30, done 32.
PROGRAM = """
xcsr = 176504
xbuf = 176506
        . = {origin}
start:  mov     #msg, r1
1$:     movb    (r1)+, r0
        beq     2$
3$:     tstb    @#xcsr
        bpl     3$
        movb    r0, @#xbuf
        br      1$
2$:     tstb    @#xcsr          ; until the last character has gone out
        bpl     2$
done:   halt
        .blkb   {pad}.
msg:    .asciz  "{text}\\r\\n"
        .end    start
"""


def test_boot(d):
    if not os.path.exists(EMU):
        C.check(False, "boot: emulator present at " + EMU)
        return
    env = e2e.emulator_env()
    cases = [
        # name, origin, pad, how the origin and start reach tavro-disk, sectors
        ("origin 001000, three sectors", "1000", 1100, "numbers", 3),
        ("origin 000000, over the boot sector", "0", 1100, "symbols", 3),
        ("origin 001000, up to 157777", "1000", 56400, "source", 111),
    ]
    for name, origin, pad, how, sectors in cases:
        sub = tempfile.mkdtemp(dir=d)
        text = "loaded " + name.replace(",", "")
        write(os.path.join(sub, "prog.s"), PROGRAM.format(origin=origin, pad=pad, text=text))
        r = run([AS, "-o", "prog.bin", "--symbols", "prog.sym", "prog.s"], sub)
        if r.returncode != 0:
            C.check(False, "boot: assemble " + name, r.stderr.decode())
            continue
        if how == "numbers":
            args = ["prog.bin", origin, origin]
        elif how == "symbols":
            args = ["prog.bin", "prog.sym"]
        else:
            args = ["prog.s"]
        r = run([DISK, "boot", "image.bin"] + args, sub)
        C.check(r.returncode == 0 and size(os.path.join(sub, "image.bin")) == DRIVE
                and ("and %d program sectors" % sectors).encode() in r.stdout,
                "boot: image for " + name,
                r.stdout.decode() + r.stderr.decode())
        try:
            r = run([EMU], sub, timeout=60, env=env)
            out = r.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode("latin-1") + " [timed out]"
        halt = "USR_HALT AT %04x" % (int(origin, 8) + 0o32)
        C.check((text + "\r\n") in out and halt in out,
                "boot: " + name + " prints and halts", out[-600:])


if __name__ == "__main__":
    e2e.main(C, needs=[AS, DISK], context=tempfile.TemporaryDirectory)
