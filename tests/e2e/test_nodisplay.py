#!/usr/bin/env python3
"""Without any display: no X server, no SDL driver named. The emulator says
once why there is no window and runs the bundled monitor on with its second
line on standard input and output, which nothing else may write into; SIGTERM
ends the run with the disk written back."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("TAVRO_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TAVRO_BUILD", os.path.join(SOURCE, "build"))

passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    passed, failed = passed + ok, failed + (not ok)
    print(("ok   " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + detail))


def run(commands, end):
    """Boots the monitor, types commands on stdin, ends the run with `end`
    ("signal" or the last command's own exit) and returns (status, stdout)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(BUILD, "guest", "image.bin"), os.path.join(d, "image.bin"))
        p = subprocess.Popen([os.path.join(BUILD, "tavro")], cwd=d, env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        for c in commands:
            p.stdin.write(c.encode() + b"\r")
            p.stdin.flush()
            time.sleep(0.5)
        if end == "signal":
            p.send_signal(signal.SIGTERM)
        try:
            out, _ = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            return None, out
        return p.returncode, out


status, out = run(["random 2"], "signal")
lines = out.split(b"\n")
check("the three start-up lines come first, after SDL's reason",
      lines[1:4] == [b"WINX=640", b"WINY=480", b"ARGC=1"], repr(lines[:5]))
check("SDL's reason is printed once", out.count(b"No available video device") == 1, repr(out[:300]))
check("the monitor answers on the second line", b"016654 073573" in out, repr(out[-300:]))
check("nothing but the guest writes escape sequences to stdout", b"\x1b" not in out, repr(out[:200]))
check("SIGTERM writes the disk back", b"Cleanup cache" in out, repr(out[-100:]))
check("SIGTERM ends with status 0", status == 0, str(status))

status, out = run(["halt"], "halt")
check("HALT still ends the run without a window", b"USR_HALT AT" in out and status == 0,
      "%s %r" % (status, out[-200:]))

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
