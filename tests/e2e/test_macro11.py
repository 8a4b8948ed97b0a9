#!/usr/bin/python3
"""tavro-as on a source written the way DEC's diagnostics are (data/cpudg.mac):
assembled to a paper tape, booted through tavro-disk boot and run by the real
emulator to its own end message; encodings written with a warning; bad input
refused with one line, status 1 and no output file."""
import os
import subprocess

from lib import e2e
from lib.e2e import boot_and_run, run, write_file as write

AS = e2e.built("tavro-as")
DISK = e2e.built("tavro-disk")
EMU = e2e.TAVRO
DIAG = os.path.join(e2e.SOURCE, "tests", "e2e", "data", "cpudg.mac")
FPDG = os.path.join(e2e.SOURCE, "tests", "e2e", "data", "fpdg.mac")

C = e2e.Checker()


def test_diagnostic_runs_to_its_end(d):
    with open(DIAG, "rb") as f:
        source = f.read()
    write(os.path.join(d, "cpudg.mac"), source)
    r = run([AS, "-l", "cpudg.lst", "-o", "cpudg.lda", "cpudg.mac"], d)
    if not C.check(r.returncode == 0 and r.stderr == b"", "diag: the diagnostic assembles, nothing said",
                   r.stderr.decode()):
        return
    lst = open(os.path.join(d, "cpudg.lst"), encoding="latin-1").read()
    # Three lines checked by hand: TYPE ,MSG is two implicit words (TRAP 1 and
    # the address), +SEC!SEV is 000263, MOV R0+1,R2 is MOV R1,R2.
    C.check(" 104401 " in lst and " 000263 " in lst and " 010102 " in lst, "diag: implicit words and register expressions in the listing")
    C.check("$PASSC " in lst and "$PASSCOUNT" not in lst.split("Symbol table")[-1].upper(),
            "diag: the symbol table has six-character names")
    r, out = boot_and_run(d, "cpudg.lda")
    C.check(r.returncode == 0 and "start 001000" in r.stdout.decode(), "diag: tavro-disk boot takes the tape",
            r.stdout.decode() + r.stderr.decode())
    # 12 tests a pass, two passes: 24. = 030 scopes.
    C.check("CPUDG BASIC INSTRUCTION TEST\r\nCPUDG END PASS 000001\r\nCPUDG END PASS 000002\r\n"
            "CPUDG DONE, 000030 TESTS\r\n" in out and "ERROR" not in out and "USR_HALT" in out,
            "diag: the diagnostic runs every test and types its end message", repr(out[-400:]))

    # The same source with one check made to fail: its error handler says so.
    bad = source.replace(b"CKEQ\tR1,#240,1", b"CKEQ\tR1,#241,1")
    C.check(bad != source, "diag: the check to break is in the source")
    write(os.path.join(d, "bad.mac"), bad)
    r = run([AS, "-o", "bad.lda", "bad.mac"], d)
    r, out = boot_and_run(d, "bad.lda")
    C.check("CPUDG ERROR 000001 AT PC " in out and "DONE" not in out, "diag: a failing check is reported",
            repr(out[-300:]))


def tape_blocks(tape):
    """The data blocks of an absolute loader tape, in tape order, and its start."""
    blocks, p = [], 0
    while p < len(tape):
        if tape[p] == 0:
            p += 1
            continue
        count = tape[p + 2] | tape[p + 3] << 8
        address = tape[p + 4] | tape[p + 5] << 8
        data = tape[p + 6:p + count]
        if count == 6:
            return blocks, address
        blocks.append((address, data))
        p += count + 1
    return blocks, None


def words_at(address, words):
    return {address + 2 * i + k: (w >> 8 * k) & 0o377 for i, w in enumerate(words) for k in (0, 1)}


def text_at(address, text):
    return {address + i: b for i, b in enumerate(text)}


# data/fpdg.mac as the absolute loader leaves memory, worked out by hand from
# the opcode map: MOV 01SSDD, CMP 02SSDD, MOVB 11SSDD, CMPB 12SSDD, mode 27
# immediate, 37 absolute, 46 -(SP), 26 (SP)+, 21 (R1)+; a branch's offset
# is (target - its address - 2) / 2 in the low byte; LDF 1724AC, STF 1740AC
# and ADDF 1720AC with the accumulator in bits 7-6 (AC1: 100, AC3: 300),
# ADDF %4,AC3 the source AC4 in mode 0; SETD 170011, MOVCI 076130; 1.5 is
# 0.11 (binary) times 2^1: exponent 129 in bits 14-7, then the fraction
# after the hidden bit, 040300. $FAIL is 001126, $BYTE 001134, $F2 001136,
# $FBUF 001142 (.BLKW, not loaded), $MSG 001146, $MBAD 001204.
FPDG_MEMORY = {}
FPDG_MEMORY.update(words_at(0o4, [0o1126, 0o340, 0o1126, 0o340]))   # the later fill of the vectors
FPDG_MEMORY.update(words_at(0o1000, [
    0o12706, 0o1000,                     # MOV #1000,SP
    0o23727, 0o10, 0o1126,               # CMP @#10,#$FAIL
    0o1045,                              # BNE $FAIL: (1126 - 1014) / 2 = 045
    0o112737, 0o525, 0o1134,             # MOVB #525,@#$BYTE: the whole word
    0o123727, 0o1134, 0o125,             # CMPB @#$BYTE,#125
    0o1036,                              # BNE $FAIL from 1030
    0o23727, 0o1136, 0o40300,            # CMP @#$F2,#^F1.5
    0o1032,                              # BNE $FAIL from 1040
    0o12746, 0o1146,                     # MOV #$MSG,-(6)
    0o12601,                             # MOV (6)+,R1
    0o412,                               # BR $TYPE: (1076 - 1052) / 2 = 012
    0o172527, 0o40300,                   # LDF #1.5,AC1
    0o174137, 0o1142,                    # STF AC1,@#$FBUF
    0o172304,                            # ADDF %4,AC3
    0o170011,                            # SETD
    0o76130, 0o1146, 0o1142, 0,          # MOVCI and its descriptors
    0o112100,                            # $TYPE: MOVB (1)+,R0
    0o1406,                              # BEQ $DONE: (1116 - 1102) / 2 = 6
    0o105737, 0o176504,                  # $WAIT: TSTB @#$XCSR
    0o100375,                            # BPL $WAIT: -3
    0o110037, 0o176506,                  # MOVB R0,@#$XBUF
    0o770,                               # BR $TYPE from 1114: -8
    0o105737, 0o176504,                  # $DONE: TSTB @#$XCSR
    0o100375,                            # BPL $DONE
    0,                                   # HALT
    0o12701, 0o1204,                     # $FAIL: MOV #$MBAD,R1
    0o761,                               # BR $TYPE from 1132: -15
]))
FPDG_MEMORY.update(text_at(0o1134, b"\0\0"))                          # $BYTE, and the .EVEN after it
FPDG_MEMORY.update(words_at(0o1136, [0o40300, 0]))                     # .FLT2 1.5
FPDG_MEMORY.update(text_at(0o1146, b"\r\nFPDG end, lower case kept\r\n\0"))
FPDG_MEMORY.update(text_at(0o1204, b"\r\nFPDG error\r\n\0"))


def test_floating_point_diagnostic(d):
    with open(FPDG, "rb") as f:
        write(os.path.join(d, "fpdg.mac"), f.read())
    r = run([AS, "-o", "fpdg.lda", "fpdg.mac"], d)
    if not C.check(r.returncode == 0 and r.stderr == b"", "fpdg: assembles, nothing said", r.stderr.decode()):
        return
    blocks, start = tape_blocks(open(os.path.join(d, "fpdg.lda"), "rb").read())
    memory = {}
    for address, data in blocks:   # as the absolute loader does: in tape order
        for i, b in enumerate(data):
            memory[address + i] = b
    # .EVEN's pad byte is not on the tape: the byte after $BYTE is left out
    # of the comparison when it is.
    want = dict(FPDG_MEMORY)
    if 0o1135 not in memory:
        del want[0o1135]
    diff = sorted(a for a in set(memory) | set(want) if memory.get(a) != want.get(a))
    C.check(start == 0o1000 and not diff, "fpdg: the loaded memory is the words worked out by hand",
            "start %s, differing at %s" % (start and oct(start), [oct(a) for a in diff[:8]]))
    C.check(len(blocks) > 2 and blocks[0] == (0o4, bytes([1, 0] * 4)) and blocks[-1][0] == 0o4,
            "fpdg: the tape keeps the blocks in source order, the first fill of the vectors first",
            repr([(oct(a), len(b)) for a, b in blocks]))
    r, out = boot_and_run(d, "fpdg.lda")
    C.check(r.returncode == 0 and "\r\nFPDG end, lower case kept\r\n" in out and "error" not in out
            and "USR_HALT" in out, "fpdg: boots through tavro-disk boot and types its end message", repr(out[-300:]))


def test_flagged_encodings(d):
    write(os.path.join(d, "w.mac"), "        .=1000\nstart:  jmp r0\n        jsr r0,r0\n        .end start\n")
    r = run([AS, "-l", "w.lst", "-o", "w.bin", "w.mac"], d)
    err = r.stderr.decode()
    data = open(os.path.join(d, "w.bin"), "rb").read() if os.path.exists(os.path.join(d, "w.bin")) else b""
    C.check(r.returncode == 0 and data == bytes([0o100, 0, 0, 0o10]), "flagged: jmp r0 and jsr r0,r0 written",
            err + repr(data))
    C.check(err.count("warning:") == 2 and "w.mac:2: warning:" in err and "w.mac:3: warning:" in err,
            "flagged: one warning line each", err)
    lst = open(os.path.join(d, "w.lst")).read() if os.path.exists(os.path.join(d, "w.lst")) else ""
    C.check(lst.count("; ** warning:") == 2, "flagged: the listing marks both lines", lst)
    r = run([DISK, "boot", "image.bin", "w.mac"], d)
    C.check(r.returncode == 0 and r.stderr.decode().count("warning:") == 2 and os.path.exists(os.path.join(d, "image.bin")),
            "flagged: tavro-disk boot says the warnings and writes the image", r.stderr.decode())


def test_bad_input(d):
    cases = [
        ("undefined.mac", "        mov #1,r0\n        mov nosuch,r1\n",
         "undefined.mac:2: error: undefined symbol 'nosuch'"),
        ("register.mac", "        .word r0+1\n", "register.mac:1: error: register in expression 'r0+1'"),
        ("radix.mac", "        .radix 2\n        .word 1012\n", "radix.mac:2: error: bad binary number '1012' (digit 2)"),
        ("macro.mac", "        nop\n        .macro m a\n        .word a\n",
         "macro.mac:2: error: unterminated .MACRO M (no .ENDM)"),
        ("acc.mac", "        ldf (r1),%4\n",
         "acc.mac:1: error: bad accumulator '%4' for LDF: AC0 to AC3 (%0 to %3 or a register symbol)"),
        ("reg.mac", "        nop\n        mov (10)+,r0\n",
         "reg.mac:2: error: register expression '10' is 000010, not a register 0 to 7"),
        ("irp.mac", "        nop\n        .irp x,<1,2>\n        .word x\n",
         "irp.mac:2: error: unterminated .IRP (no .ENDR)"),
    ]
    for name, source, message in cases:
        write(os.path.join(d, name), source)
        out = name.replace(".mac", ".lda")
        r = run([AS, "-o", out, name], d)
        lines = r.stderr.decode().splitlines()
        C.check(r.returncode == 1 and lines == [message]
                and not os.path.exists(os.path.join(d, out)),
                "bad input: " + message, r.stderr.decode())


def bounded_run(args, d):
    """A tool that must end by itself, soon: None when it had to be killed."""
    try:
        return run(args, d, timeout=30)
    except subprocess.TimeoutExpired:
        return None


def test_hostile_input(d):
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    os.mkdir(os.path.join(d, "dir"))
    write(os.path.join(d, "big.s"), ("; " + "x" * 77 + "\n") * 60000)   # 4.8 MB
    deep = ".word " + "<" * 50000 + "1" + ">" * 50000 + "\n"
    minus = ".word " + "-" * 100000 + "1\n"
    cases = [
        # (source name, its text or None for a path given as it is, the one line said)
        ("zero.mac", '        .include "/dev/zero"\n', "zero.mac:1: error: include file '/dev/zero' is not a regular file"),
        ("random.mac", '        .include "/dev/urandom"\n',
         "random.mac:1: error: include file '/dev/urandom' is not a regular file"),
        ("incdir.mac", "        nop\n        .include /dir/\n",
         "incdir.mac:2: error: include file 'dir' is a directory, not a source file"),
        ("incfifo.mac", '        .include "fifo"\n', "incfifo.mac:1: error: include file 'fifo' is not a regular file"),
        ("/dev/zero", None, "tavro-as: '/dev/zero' is not a regular file"),
        ("fifo", None, "tavro-as: 'fifo' is not a regular file"),
        ("dir", None, "tavro-as: 'dir' is a directory, not a source file"),
        ("big.s", None, "tavro-as: 'big.s' is larger than 4 MB (4194304 bytes)"),
        ("deep.s", deep, "deep.s:1: error: line is longer than 8192 characters"),
        ("minus.s", minus, "minus.s:1: error: line is longer than 8192 characters"),
        ("nest.s", ".word " + "<" * 1001 + "1" + ">" * 1001 + "\n",
         "nest.s:1: error: expression nested more than 1000 levels deep"),
        ("double.mac", "        .macro d a\n        d <a'a>\n        .endm\n        d x\n",
         "double.mac:4: error: macro D makes a line longer than 8192 characters (in macro D)"),
    ]
    for name, text, message in cases:
        if text is not None:
            write(os.path.join(d, name), text)
        r = bounded_run([AS, "-o", "out.bin", name], d)
        if not C.check(r is not None, "hostile: tavro-as " + name + " ends by itself"):
            continue
        lines = r.stderr.decode().splitlines()
        C.check(r.returncode == 1 and lines == [message] and not os.path.exists(os.path.join(d, "out.bin")),
                "hostile: tavro-as " + name + ": " + message, "status %d\n%s" % (r.returncode, r.stderr.decode()[:500]))
    # The disk tool assembles a source itself: the same bounds hold there.
    for name in ("deep.s", "minus.s", "double.mac"):
        r = bounded_run([DISK, "boot", "image.bin", name], d)
        C.check(r is not None and r.returncode == 1 and b"longer than 8192 characters" in r.stderr,
                "hostile: tavro-disk boot " + name + " refuses it",
                "status %s\n%s" % (r and r.returncode, r and r.stderr.decode()[:300]))
        C.check(not os.path.exists(os.path.join(d, "image.bin")), "hostile: tavro-disk boot " + name + " makes no image")


if __name__ == "__main__":
    e2e.main(C, needs=[AS, DISK, EMU], fresh_dir="tavro-macro11-")
