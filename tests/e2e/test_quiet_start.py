#!/usr/bin/env python3
"""A quiet start: without SDL_AUDIODRIVER in the environment the emulator
takes SDL's silent sound driver, so a machine without a sound card gets no
lines about it on standard error; a driver the user names is still taken.
And `make run` shows nothing of its build unless the build fails."""
import os
import shutil
import signal
import subprocess
import time

from lib import e2e

C = e2e.Checker()


def start_and_stop(d, env):
    p = e2e.start(d, env=env)
    time.sleep(1.0)
    p.send_signal(signal.SIGTERM)
    rc = e2e.exit_status(p, 10)
    err = p.stderr.read()
    e2e.kill(p)
    return rc, err


def test_no_sound_lines(d):
    shutil.copy(e2e.built(os.path.join("guest", "image.bin")), os.path.join(d, "image.bin"))
    rc, err = start_and_stop(d, e2e.emulator_env(SDL_AUDIODRIVER=None))
    C.equal(rc, 0, "headless start without SDL_AUDIODRIVER: status 0")
    C.check(b"ALSA" not in err and b"alsa" not in err, "no sound-system lines on standard error", repr(err[:300]))
    # A driver named by the user is the one SDL tries (a made-up one: SDL
    # cannot start sound then, which the emulator does not need).
    rc, err = start_and_stop(d, e2e.emulator_env(SDL_AUDIODRIVER="no-such-driver"))
    C.equal(rc, 0, "a driver named in SDL_AUDIODRIVER: the run still starts and ends, status 0")


def test_make_run_is_quiet(d):
    """`make run` in a copy of the source whose build directory is this
    build's (configured, built): only the emulator's own output."""
    src = e2e.SOURCE
    runs = os.path.join(src, "run")
    if os.path.realpath(e2e.BUILD) != os.path.realpath(os.path.join(src, "build")) or os.path.exists(runs):
        # Not this build, or a run/ of the user's that must not be touched.
        print("skip make run: the build is not the source's build/, or run/ exists", flush=True)
        return
    env = e2e.emulator_env()
    p = subprocess.Popen(["make", "-s", "run"], cwd=src, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=env, start_new_session=True)
    time.sleep(5.0)
    for child in subprocess.run(["pgrep", "-s", str(p.pid), "-x", "tavro"], capture_output=True,
                                text=True).stdout.split():
        os.kill(int(child), signal.SIGTERM)
    try:
        out, _ = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
    shutil.rmtree(runs, ignore_errors=True)
    C.equal(p.returncode, 0, "make run: status 0")
    C.check(out.startswith(b"WINX=640\nWINY=480\nARGC=1\n"), "make run: the emulator's lines come first",
            repr(out[:200]))
    C.check(b"Built target" not in out and b"Scanning" not in out and b"cmake" not in out,
            "make run: no build chatter", repr(out[:200]))


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-quiet-")
