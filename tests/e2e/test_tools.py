#!/usr/bin/python3
"""tavro-as and tavro-disk from the command line, and images they build
booted by the real emulator (SDL dummy video, no stdin)."""
import os
import subprocess
import sys
import tempfile

BUILD = os.environ.get("TAVRO_BUILD") or os.path.join(os.path.dirname(__file__), "../../build")
AS = os.path.join(BUILD, "tavro-as")
DISK = os.path.join(BUILD, "tavro-disk")
EMU = os.path.join(BUILD, "tavro")
DRIVE = 2494464

passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok   " + name)
    else:
        failed += 1
        print("FAIL " + name + ("\n     " + detail.replace("\n", "\n     ") if detail else ""))


def run(args, cwd, timeout=30, env=None):
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, env=env)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else -1


def test_assembler(d):
    write(os.path.join(d, "ok.s"), "        . = 1000\nstart:  mov #177406, r0\n        bpl .-2\n        .end start\n")
    r = run([AS, "-o", "ok.bin", "-l", "ok.lst", "--symbols", "ok.sym", "-e", "ok.s"], d)
    check("as: good source exits 0", r.returncode == 0, r.stderr.decode())
    data = open(os.path.join(d, "ok.bin"), "rb").read() if os.path.exists(os.path.join(d, "ok.bin")) else b""
    # 012700 177406 100376, little-endian
    check("as: binary holds the words", data == bytes([0o300, 0o25, 0o6, 0o377, 0o376, 0o200]), repr(data))
    check("as: -e prints origin and start", r.stdout.decode() == "origin 001000\nstart 001000\n", r.stdout.decode())
    sym = open(os.path.join(d, "ok.sym")).read() if os.path.exists(os.path.join(d, "ok.sym")) else ""
    check("as: symbol file", sym.startswith("origin 001000\nstart 001000\n"), sym)
    lst = open(os.path.join(d, "ok.lst")).read() if os.path.exists(os.path.join(d, "ok.lst")) else ""
    check("as: listing shows address and words", "001000 012700 177406" in lst, lst)

    write(os.path.join(d, "bad.s"), "start:  nop\n        MOVV r0, r1\n        br nowhere\n")
    r = run([AS, "-o", "bad.bin", "-l", "bad.lst", "bad.s"], d)
    err = r.stderr.decode()
    check("as: errors exit non-zero", r.returncode != 0)
    check("as: error names file and line",
          "bad.s:2: error: unknown mnemonic 'MOVV'" in err and "bad.s:3: error: undefined symbol 'nowhere'" in err, err)
    check("as: no output file after errors",
          not os.path.exists(os.path.join(d, "bad.bin")) and not os.path.exists(os.path.join(d, "bad.lst")))


def test_disk(d):
    img = os.path.join(d, "disk.bin")
    r = run([DISK, "create", "disk.bin", "2"], d)
    check("disk: create 2 drives", r.returncode == 0 and size(img) == 2 * DRIVE, r.stderr.decode())
    r = run([DISK, "create", "disk.bin", "1"], d)
    check("disk: create refuses an existing file",
          r.returncode != 0 and size(img) == 2 * DRIVE and b"exists" in r.stderr, r.stderr.decode())
    r = run([DISK, "create", "four.bin", "4"], d)
    check("disk: create refuses 4 drives", r.returncode != 0 and not os.path.exists(os.path.join(d, "four.bin")))

    payload = bytes((i * 13 + 5) & 255 for i in range(1000))
    with open(os.path.join(d, "payload"), "wb") as f:
        f.write(payload)
    r = run([DISK, "write", "disk.bin", "1", "4870", "payload"], d)
    check("disk: write two sectors at the end of drive 1", r.returncode == 0, r.stderr.decode())
    r = run([DISK, "read", "disk.bin", "1", "4870", "2", "back"], d)
    back = open(os.path.join(d, "back"), "rb").read() if os.path.exists(os.path.join(d, "back")) else b""
    check("disk: read back to a file", r.returncode == 0 and back == payload + bytes(24), r.stderr.decode())
    r = run([DISK, "read", "disk.bin", "1", "4870", "1"], d)
    check("disk: read to stdout", r.returncode == 0 and r.stdout == payload[:512])
    with open(img, "rb") as f:
        f.seek((4872 + 4870) * 512)
        check("disk: data at drive 1 sector 4870 of the file", f.read(1000) == payload)
    check("disk: image size unchanged", size(img) == 2 * DRIVE)

    for args, words in [
        (["write", "disk.bin", "1", "4871", "payload"], b"beyond the drive"),
        (["read", "disk.bin", "0", "4872", "1", "-"], b"beyond the drive"),
        (["write", "disk.bin", "3", "0", "payload"], b"drive 3 does not exist"),
        (["read", "disk.bin", "2", "0", "1"], b"drive 2 is not in"),
    ]:
        r = run([DISK] + args, d)
        check("disk: refuses " + " ".join(args[2:4]), r.returncode != 0 and words in r.stderr, r.stderr.decode())
    check("disk: image size unchanged after refusals", size(img) == 2 * DRIVE)

    odd = os.path.join(d, "odd.bin")
    with open(odd, "wb") as f:
        f.write(bytes(DRIVE + 512))
    for args in (["write", "odd.bin", "0", "0", "payload"], ["read", "odd.bin", "0", "0", "1", "-"],
                 ["boot", "odd.bin", "payload", "1000", "1000"]):
        r = run([DISK] + args, d)
        check("disk: refuses a wrong-size image (" + args[0] + ")",
              r.returncode != 0 and b"not a whole number of drives" in r.stderr and size(odd) == DRIVE + 512,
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
        check("boot: emulator present at " + EMU, False)
        return
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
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
            check("boot: assemble " + name, False, r.stderr.decode())
            continue
        if how == "numbers":
            args = ["prog.bin", origin, origin]
        elif how == "symbols":
            args = ["prog.bin", "prog.sym"]
        else:
            args = ["prog.s"]
        r = run([DISK, "boot", "image.bin"] + args, sub)
        check("boot: image for " + name,
              r.returncode == 0 and size(os.path.join(sub, "image.bin")) == DRIVE
              and ("and %d program sectors" % sectors).encode() in r.stdout,
              r.stdout.decode() + r.stderr.decode())
        try:
            r = run([EMU], sub, timeout=60, env=env)
            out = r.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode("latin-1") + " [timed out]"
        halt = "USR_HALT AT %04x" % (int(origin, 8) + 0o32)
        check("boot: " + name + " prints and halts",
              (text + "\r\n") in out and halt in out, out[-600:])


def main():
    for tool in (AS, DISK):
        if not os.path.exists(tool):
            check("tool present at " + tool, False)
            print("%d passed, %d failed" % (passed, failed))
            return 1
    with tempfile.TemporaryDirectory() as d:
        test_assembler(d)
        test_disk(d)
        test_boot(d)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
