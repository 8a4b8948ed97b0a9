#!/usr/bin/python3
"""README.md and docs/*.md as a CommonMark renderer (cmark, the reference
implementation) reads them: every code fence closes on a line of its own, no
fence has text after its backticks, and no code block swallows what follows
(a line inside one that reads as a heading)."""
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

from lib import e2e

C = e2e.Checker()
NS = "{http://commonmark.org/xml/1.0}"
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}#{1,6} \S")


def documents():
    return [os.path.join(e2e.SOURCE, "README.md")] + sorted(glob.glob(os.path.join(e2e.SOURCE, "docs", "*.md")))


def problems(path):
    """What is wrong with the code blocks of one file, as lines naming where."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    r = subprocess.run(["cmark", "--to", "xml", "--sourcepos", path], capture_output=True, timeout=30)
    if r.returncode != 0:
        return ["cmark failed: " + r.stderr.decode(errors="replace")]
    tree = ET.fromstring(r.stdout)
    found = []
    headings = [int(h.get("sourcepos").split(":")[0]) for h in tree.iter(NS + "heading")]
    if not headings:
        found.append("no heading at all")
    for block in tree.iter(NS + "code_block"):
        first, last = (int(p.split(":")[0]) for p in block.get("sourcepos").split("-"))
        opening = FENCE.match(lines[first - 1])
        if not opening:
            found.append("line %d: an indented code block (text indented by four spaces?)" % first)
            continue
        fence = opening.group(1)
        closing = lines[last - 1].strip() if last > first else ""
        if not (closing and set(closing) == {fence[0]} and len(closing) >= len(fence)):
            found.append("line %d: the code fence opened here does not close (the block runs to line %d)"
                         % (first, last))
        for n in range(first + 1, last):
            text = lines[n - 1]
            if text.lstrip().startswith(fence):
                found.append("line %d: text after a fence's %s, so it does not close the block of line %d"
                             % (n, fence, first))
            elif HEADING.match(text) and headings and first > headings[0]:
                found.append("line %d: a heading inside the code block of line %d" % (n, first))
    return found


def test_every_fence_closes():
    for path in documents():
        found = problems(path)
        C.check(not found, os.path.relpath(path, e2e.SOURCE) + ": renders with its code blocks closed",
                "\n".join(found))


def cmark_or_skip():
    if not shutil.which("cmark"):
        subprocess.run(["sh", os.path.join(e2e.SOURCE, "scripts", "install-deps.sh"), "test"],
                       stdin=subprocess.DEVNULL)
    if not shutil.which("cmark"):
        print("skip: cmark (Debian's package cmark) is not installed and could not be", flush=True)
        sys.exit(0)


if __name__ == "__main__":
    e2e.main(C, setup=cmark_or_skip)
