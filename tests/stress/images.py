#!/usr/bin/env python3
"""Random guest memory in the real (sanitizer) binary.

Each image is bootable by tavro-disk: random bytes from 000000 up to a random
length (at most 150000), started at a random even address inside them, with a
few random sectors elsewhere on drive 0; standard input gives random bytes to
the second line. A run gets a slice of wall time and is then sent SIGTERM; a
run that halts earlier leaves its time to the next image, until the budget of
instructions is used. Instructions are counted by the binary's own rate,
measured first with a loop of known length (so the total is an estimate).
Every run must end with status 0, the disk written back ("Cleanup cache"),
within 10 s of the signal, and without a sanitizer report on standard error.
Under Xvfb (when there is one) every other image runs in a real X11 window.

Usage: images.py BUILD_DIR INSTRUCTIONS SEED WORK_DIR
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import time

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SUPPRESSIONS = os.path.join(SOURCE, "tests", "stress", "lsan.supp")
SLICE = 0.5          # seconds of guest time per image at most
MAX_IMAGES = 400
REPORT_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:", b"SUMMARY:")


def sanitizer_env(display=None):
    env = dict(os.environ,
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=99",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=98",
               LSAN_OPTIONS="suppressions=" + SUPPRESSIONS + ":print_suppressions=0",
               SDL_AUDIODRIVER="dummy")
    if display:
        env.update(SDL_VIDEODRIVER="x11", DISPLAY=display)
    else:
        env.update(SDL_VIDEODRIVER="dummy")
        env.pop("DISPLAY", None)
    return env


def start_xvfb():
    """An Xvfb of our own on a free display, or (None, None)."""
    if not shutil.which("Xvfb"):
        return None, None
    for n in range(91, 120):
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return proc, ":%d" % n
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return None, None


def run_one(build, d, env, stdin_path, slice_s):
    """Runs the emulator in d for slice_s seconds, then SIGTERM: (status,
    seconds it ran, halted by itself, stdout, stderr, ended after the signal)."""
    with open(stdin_path, "rb") as stdin, open(os.path.join(d, "out"), "wb") as out, \
            open(os.path.join(d, "err"), "wb") as err:
        t0 = time.monotonic()
        proc = subprocess.Popen([os.path.join(build, "tavro")], cwd=d, stdin=stdin, stdout=out, stderr=err,
                                env=env)
        try:
            proc.wait(slice_s)
            halted = True
        except subprocess.TimeoutExpired:
            halted = False
            proc.send_signal(signal.SIGTERM)
        ran = time.monotonic() - t0
        ended = True
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            ended = False
            proc.kill()
            proc.wait()
    with open(os.path.join(d, "out"), "rb") as f:
        o = f.read()
    with open(os.path.join(d, "err"), "rb") as f:
        e = f.read()
    return proc.returncode, ran, halted, o, e, ended


def boot(build, d, program_path, origin, start):
    subprocess.run([os.path.join(build, "tavro-disk"), "boot", "image.bin", program_path, "%o" % origin,
                    "%o" % start], cwd=d, check=True, stdout=subprocess.DEVNULL, env=sanitizer_env())


def calibrate(build, work):
    """Instructions per second of this binary, and its start-up seconds, from
    two runs of a loop of known length that halts."""
    times = {}
    for outer in (20, 120):
        d = os.path.join(work, "calibrate%d" % outer)
        os.makedirs(d, exist_ok=True)
        src = os.path.join(d, "loop.s")
        with open(src, "w") as f:
            f.write("start:\tmov #%d., r1\nouter:\tclr r0\ninner:\tsob r0, inner\n\tsob r1, outer\n\thalt\n"
                    ".end start\n" % outer)
        subprocess.run([os.path.join(build, "tavro-disk"), "boot", "image.bin", src], cwd=d, check=True,
                       stdout=subprocess.DEVNULL, env=sanitizer_env())
        rc, ran, halted, _, _, _ = run_one(build, d, sanitizer_env(), os.devnull, 300)
        if not halted or rc != 0:
            sys.exit("calibration loop did not halt (status %s)" % rc)
        times[outer] = (ran, 2 + outer * 65538 + 1)
    (t1, n1), (t2, n2) = times[20], times[120]
    rate = (n2 - n1) / max(t2 - t1, 1e-3)
    return rate, max(t1 - n1 / rate, 0.0)


def main():
    build, budget, seed, work = os.path.abspath(sys.argv[1]), int(float(sys.argv[2])), int(sys.argv[3], 0), os.path.abspath(sys.argv[4])
    os.makedirs(work, exist_ok=True)
    rate, startup = calibrate(build, work)
    print("images: %.1f million instructions/s, %.2f s start-up; budget %d instructions, first seed %d"
          % (rate / 1e6, startup, budget, seed), flush=True)
    xvfb, display = start_xvfb()
    print("images: " + ("X11 window on Xvfb %s for every other image" % display if display
                        else "no Xvfb: all headless"), flush=True)
    done_instr, images, halts, failures = 0.0, 0, 0, []
    try:
        while done_instr < budget and images < MAX_IMAGES:
            s = seed + images
            rnd = random.Random(s)
            d = os.path.join(work, "image%04d" % images)
            os.makedirs(d)
            length = rnd.randrange(512, 0o150000 + 1, 2)
            prog = os.path.join(d, "memory.bin")
            with open(prog, "wb") as f:
                f.write(rnd.randbytes(length))
            boot(build, d, prog, 0, rnd.randrange(0, length, 2))
            with open(os.path.join(d, "image.bin"), "r+b") as f:
                for _ in range(rnd.randrange(8)):
                    f.seek(512 * rnd.randrange(1 + (length + 511) // 512, 4872))
                    f.write(rnd.randbytes(512))
            stdin_path = os.path.join(d, "stdin")
            with open(stdin_path, "wb") as f:
                f.write(rnd.randbytes(rnd.randrange(4096)))
            left = (budget - done_instr) / rate + startup
            window = display if images % 2 else None
            rc, ran, halted, out, err, ended = run_one(build, d, sanitizer_env(window), stdin_path,
                                                       min(SLICE + startup, left))
            done_instr += max(ran - startup, 0.0) * rate
            images += 1
            halts += halted
            problems = []
            if rc != 0:
                problems.append("status %s" % rc)
            if not ended:
                problems.append("still running 10 s after SIGTERM")
            if b"Cleanup cache" not in out:
                problems.append("no write-back")
            if any(m in err for m in REPORT_MARKS):
                problems.append("sanitizer report")
            if problems:
                failures.append(s)
                print("images: FAIL seed %d (%s, %s): %s; kept in %s" % (s, "window" if window else "headless",
                      "halted" if halted else "SIGTERM", ", ".join(problems), d), flush=True)
                sys.stdout.write(err.decode(errors="replace")[-3000:])
            else:
                shutil.rmtree(d)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    print("images: %d images (seeds %d-%d), %d halted by themselves, %d ended by SIGTERM, about %.3g "
          "instructions; %d failed" % (images, seed, seed + images - 1, halts, images - halts, done_instr,
                                       len(failures)), flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
