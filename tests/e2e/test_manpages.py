#!/usr/bin/env python3
"""The manual pages: each lints clean (mandoc -T lint at warning level, and
groff -ww renders it without a word), and each names every long option the
program's --help lists, so a new option cannot be left out of its page."""
import os
import re
import shutil
import subprocess

from lib import e2e

C = e2e.Checker()
PROGRAMS = ["tavro", "tavro-as", "tavro-dis", "tavro-disk"]


def packages():
    if not shutil.which("mandoc"):
        subprocess.run(["sh", os.path.join(e2e.SOURCE, "scripts", "install-deps.sh"), "test"], check=True,
                       stdin=subprocess.DEVNULL)


def test_pages():
    for p in PROGRAMS:
        page = os.path.join(e2e.SOURCE, "docs", "man", p + ".1")
        if not C.check(os.path.exists(page), p + ": manual page docs/man/%s.1" % p):
            continue
        r = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page], capture_output=True, text=True)
        C.check(r.returncode == 0 and r.stdout + r.stderr == "", p + ".1: mandoc -T lint", r.stdout + r.stderr)
        r = subprocess.run(["groff", "-ww", "-z", "-mandoc", page], capture_output=True, text=True)
        C.check(r.returncode == 0 and r.stderr == "", p + ".1: groff -ww", r.stderr)
        r = subprocess.run(["man", "-l", page], capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        C.check(r.returncode == 0 and "EXIT STATUS" in r.stdout and "EXAMPLES" in r.stdout and r.stderr == "",
                p + ".1: man -l renders it, with EXIT STATUS and EXAMPLES", r.stderr)
        text = open(page).read().replace("\\-", "-")
        helped = set(re.findall(r"--([a-z][a-z-]*)", e2e.run([e2e.built(p), "--help"], e2e.BUILD).stdout.decode()))
        missing = sorted(o for o in helped if not re.search(r"Fl -%s\b" % re.escape(o), text))
        C.check(helped and not missing, p + ".1: every option of --help", " ".join(missing))
        if p == "tavro":
            envs = set(re.findall(r"\b(TAVRO_[A-Z_]+)", e2e.run([e2e.built(p), "--help"], e2e.BUILD).stdout.decode()))
            missing = sorted(v for v in envs if "Ev %s" % v not in text)
            C.check(envs and not missing, p + ".1: every environment variable of --help", " ".join(missing))


if __name__ == "__main__":
    e2e.main(C, setup=packages)
