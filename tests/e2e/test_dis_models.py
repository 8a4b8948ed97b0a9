#!/usr/bin/python3
"""Other models' instructions from the command line: tavro-dis -a names the
FP11, CIS and memory-management words this machine traps on, its source goes
back through tavro-as --all-models to the same bytes, and without the option
tavro-as refuses the floating-point and commercial ones as before."""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import e2e  # noqa: E402
from e2e import run  # noqa: E402

AS = e2e.built("tavro-as")
DIS = e2e.built("tavro-dis")

C = e2e.Checker()

# Words worked out from DEC's opcode map: LDF 1724AC, STF 1740AC, ADDF
# 1720AC (AC in bits 7-6, fsrc/fdst in 5-0, mode 0 an accumulator).
WORDS = (0o172421, 0o174146, 0o172327, 1, 0o76130, 0o170000, 0o177705, 0o10203, 0o6511, 0o75034)
LISTING = ("001000  172421                ldf   (r1)+,ac0\n"
           "001002  174146                stf   ac1,-(sp)\n"
           "001004  172327 000001         addf  #1,ac3\n"
           "001010  076130                movci\n"
           "001012  170000                cfcc\n"
           "001014  177705                ldcdf ac5,ac3\n"
           "001016  010203                mov   r2,r3\n"
           "001020  006511                mfpi  (r1)\n"
           "001022  075034                fdiv  r4\n")


def test_all_models(d):
    data = struct.pack("<%dH" % len(WORDS), *WORDS)
    with open(os.path.join(d, "fp.bin"), "wb") as f:
        f.write(data)
    r = run([DIS, "-a", "--origin", "1000", "fp.bin"], d)
    C.check(r.returncode == 0 and r.stdout.decode() == LISTING, "dis -a: other models' instructions named",
            r.stdout.decode() + r.stderr.decode())
    r = run([DIS, "--origin", "1000", "fp.bin"], d)
    C.check(r.returncode == 0 and r.stdout.decode().splitlines()[0].endswith(".word 172421"),
            "dis: without -a a word this machine traps on is .word", r.stdout.decode())
    r = run([DIS, "-a", "-s", "--origin", "1000", "-o", "fp.s", "fp.bin"], d)
    r2 = run([AS, "--all-models", "-o", "back.bin", "fp.s"], d)
    back = open(os.path.join(d, "back.bin"), "rb").read() if r2.returncode == 0 else b""
    C.check(r.returncode == 0 and r2.returncode == 0 and back == data, "dis -a -s: assembles back with --all-models",
            r.stderr.decode() + r2.stderr.decode())
    r = run([AS, "-o", "no.bin", "fp.s"], d)
    C.check(r.returncode == 1 and b"fp.s:8: error: floating-point instruction 'LDF' is not supported" in r.stderr
            and b"commercial instruction 'MOVCI' is not supported" in r.stderr
            and not os.path.exists(os.path.join(d, "no.bin")),
            "as: without --all-models the FP11 and CIS instructions are refused", r.stderr.decode())


def main():
    missing = [tool for tool in (AS, DIS) if not os.path.exists(tool)]
    if missing:
        C.check(False, "tool present at " + missing[0])
    else:
        with tempfile.TemporaryDirectory() as d:
            C.run((test_all_models,), d)
    C.finish()


if __name__ == "__main__":
    main()
