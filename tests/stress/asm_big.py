#!/usr/bin/python3
"""Writes a MACRO-11 source of about 12,000 lines to standard output, for
timing tavro-as (README, "Writing guest software"): the definitions and macros
of tests/e2e/data/cpudg.mac, then blocks of code that call them, each in a
block of temporary labels of its own, until the lines are counted."""
import os
import sys

LINES = int(sys.argv[1]) if len(sys.argv) > 1 else 12000
here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, "..", "e2e", "data", "cpudg.mac"), encoding="utf-8").read()
head = src[:src.index("\t.SBTTL\tVECTORS")]
out = [head, "\t.ASECT\n\t.=1000\n"]
n = head.count("\n")
i = 0
while n < LINES:
    block = f"""; block {i}: с комментарием
\t.ENABL\tLSB
B{i:05d}:\tMOV\t#{i % 512:o},R1
\tCKEQ\tR1,#{i % 512:o},{i % 64:o}
\tMOV\tR0+1,R2
1$:\tADD\t#3,R2
\tDELAY\t2
\tSOB\tR1,1$
\t+SEC!SEV
\tTYPE\t,B{i:05d}
\t.DSABL\tLSB
"""
    out.append(block)
    n += block.count("\n")
    i += 1
out.append("\t.END\n")
sys.stdout.write("".join(out))
