#!/usr/bin/python3
"""Other models' instructions from the command line: tavro-dis names the
FP11, CIS and memory-management words this machine traps on (-a, once needed
for that, is still accepted), and its source goes back through tavro-as to
the same bytes, with or without the --all-models it once needed."""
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
           "001004  172327 000001         addf  #^o1,ac3\n"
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
    for opts in ([], ["-a"]):
        r = run([DIS] + opts + ["--origin", "1000", "fp.bin"], d)
        C.check(r.returncode == 0 and r.stdout.decode() == LISTING,
                "dis %s: other models' instructions named" % " ".join(opts), r.stdout.decode() + r.stderr.decode())
    r = run([DIS, "-s", "--origin", "1000", "-o", "fp.s", "fp.bin"], d)
    for opts in ([], ["--all-models"]):
        r2 = run([AS] + opts + ["-o", "back.bin", "fp.s"], d)
        back = open(os.path.join(d, "back.bin"), "rb").read() if r2.returncode == 0 else b""
        C.check(r.returncode == 0 and r2.returncode == 0 and back == data,
                "dis -s: assembles back with tavro-as %s" % " ".join(opts), r.stderr.decode() + r2.stderr.decode())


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
