#!/usr/bin/env python3
"""Without any display: no X server, no SDL driver named. The emulator says
once why there is no window and runs the bundled monitor on with its second
line on standard input and output, which nothing else may write into; SIGTERM
ends the run with the disk written back."""
import os
import shutil
import signal
import subprocess
import time

from lib import e2e

R = e2e.Checker()


def monitor(directory, commands, signal_at_end):
    """Boots the monitor with no display, types commands on stdin; returns
    (exit status, standard output)."""
    shutil.copy(e2e.built(os.path.join("guest", "image.bin")), os.path.join(directory, "image.bin"))
    env = e2e.emulator_env(DISPLAY=None, WAYLAND_DISPLAY=None, SDL_VIDEODRIVER=None)
    p = e2e.start(directory, stdin=subprocess.PIPE, env=env)
    time.sleep(1.0)
    for c in commands:
        p.stdin.write(c.encode() + b"\r")
        p.stdin.flush()
        time.sleep(0.5)
    if signal_at_end:
        p.send_signal(signal.SIGTERM)
    try:
        out, _ = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        e2e.kill(p)
        return None, p.stdout.read()
    return p.returncode, out


def test_runs_on_without_a_window(d):
    status, out = monitor(d, ["random 2"], True)
    lines = out.split(b"\n")
    R.equal(lines[1:4], [b"WINX=640", b"WINY=480", b"ARGC=1"], "the three start-up lines, after SDL's reason")
    R.check(out.count(b"No available video device") == 1, "SDL's reason is printed once", repr(out[:300]))
    R.check(b"016654 073573" in out, "the monitor answers on the second line", repr(out[-300:]))
    R.check(b"\x1b" not in out, "nothing draws into standard output", repr(out[:200]))
    R.check(b"Cleanup cache" in out, "SIGTERM writes the disk back", repr(out[-100:]))
    R.equal(status, 0, "SIGTERM ends with status 0")


def test_halt_without_a_window(d):
    status, out = monitor(d, ["halt"], False)
    R.check(b"USR_HALT AT" in out, "HALT ends the run", repr(out[-200:]))
    R.equal(status, 0, "HALT ends with status 0")


if __name__ == "__main__":
    e2e.main(R, fresh_dir="tavro-nodisplay-")
