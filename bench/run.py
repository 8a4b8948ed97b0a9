#!/usr/bin/env python3
"""Runs the benchmark programs on TAVRO and on simh's pdp11 in turn and prints,
per program, the guest instruction count, the median seconds of each, millions
of guest instructions per second and the ratio.

TAVRO runs each program twice: the complete program (booted from an image,
service step every 201 instructions), headless with SDL's dummy driver and in a
real window under Xvfb; and the instruction cycle alone (tavro-bench-cycle).
simh runs as an 11/34 with idling off (it does not throttle unless told to).

kernel and unixlike take the line clock's interrupts, 60 a second of real
time, so their counts differ between runs and emulators by the few
instructions of their handler (the cycle alone has no clock at all); their
counts need only agree to within 0.1 %. kernel's disk reads go to the image
it was booted from (the cycle alone is given that image too); simh's disk has
no drive attached, so its reads end at once with an error that the program
does not look at.

usage: bench/run.py [BUILD_DIR] [--runs N]
"""
import os, re, shutil, statistics, struct, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
build = os.path.abspath(args[0] if args else os.path.join(here, "..", "build"))
runs = 5
if "--runs" in sys.argv:
    runs = int(sys.argv[sys.argv.index("--runs") + 1])
PROGRAMS = ["regloop", "memmix", "sieve", "kernel", "unixlike"]
TIMED = {"kernel", "unixlike"}  # counts differ by the clock interrupts' handler
DISK = {"kernel"}  # reads the image it was booted from


def ensure(cmd, package):
    if shutil.which(cmd):
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", package], check=True, env=env,
                   stdout=subprocess.DEVNULL)


def symbols(prog):
    origin = start = None
    for line in open(os.path.join(build, "bench", prog + ".sym")):
        f = line.split()
        if len(f) >= 2 and f[0] == "origin":
            origin = f[1]
        if len(f) >= 2 and f[0] == "start":
            start = f[1]
    return origin, start


def timed(cmd, **kw):
    t0 = time.monotonic()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - t0, p


def simh(prog, origin, start):
    data = open(os.path.join(build, "bench", prog + ".bin"), "rb").read()
    lines = ["set cpu 11/34", "set cpu noidle", "set throttle off", "set rk enabled"]
    base = int(origin, 8)
    for i in range(0, len(data) - 1, 2):
        lines.append("d %o %o" % (base + i, struct.unpack_from("<H", data, i)[0]))
    lines += ["run %s" % start, "show time", "exit"]
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    times, count = [], None
    for _ in range(runs):
        t, p = timed(["pdp11", f.name], stdin=subprocess.DEVNULL)
        m = re.search(rb"Time:\s*(\d+)", p.stdout)
        if not m or b"HALT instruction" not in p.stdout:
            sys.exit("simh did not reach the HALT of %s:\n%s" % (prog, p.stdout.decode()))
        count = int(m.group(1))
        times.append(t)
    os.unlink(f.name)
    return count, statistics.median(times)


def tavro_full(prog, env):
    times = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(os.path.join(build, "bench", prog + ".img"), os.path.join(d, "image.bin"))
            t, p = timed([os.path.join(build, "tavro")], cwd=d, env=env, stdin=subprocess.DEVNULL)
            if b"USR_HALT" not in p.stdout:
                sys.exit("tavro did not reach the HALT of %s" % prog)
            times.append(t)
    return statistics.median(times)


def tavro_cycle(prog, origin, start):
    binf = os.path.join(build, "bench", prog + ".bin")
    tool = os.path.join(build, "tavro-bench-cycle")
    with tempfile.TemporaryDirectory() as d:
        image = []
        if prog in DISK:
            image = [os.path.join(d, "image.bin")]
            shutil.copy(os.path.join(build, "bench", prog + ".img"), image[0])
        count = int(subprocess.run([tool, "count", binf, origin, start] + image, check=True,
                                   stdout=subprocess.PIPE).stdout)
        times = []
        for _ in range(runs):
            p = subprocess.run([tool, "run", binf, origin, start, str(count)] + image, check=True,
                               stdout=subprocess.PIPE)
            times.append(float(p.stdout))
    return count, statistics.median(times)


def start_xvfb():
    ensure("Xvfb", "xvfb")
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0",
                          "800x600x24"], pass_fds=[w], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    os.close(w)
    display = os.read(r, 16).decode().strip()
    os.close(r)
    return x, ":" + display


def main():
    ensure("pdp11", "simh")
    base_env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    headless = dict(base_env, SDL_VIDEODRIVER="dummy")
    xvfb, display = start_xvfb()
    window = dict(base_env, DISPLAY=display)
    window.pop("SDL_VIDEODRIVER", None)
    rows = []
    try:
        for prog in PROGRAMS:
            origin, start = symbols(prog)
            n_simh, t_simh = simh(prog, origin, start)
            n, t_cycle = tavro_cycle(prog, origin, start)
            if n != n_simh and not (prog in TIMED and abs(n - n_simh) <= n_simh / 1000):
                sys.exit("%s: TAVRO counts %d instructions, simh %d" % (prog, n, n_simh))
            t_head = tavro_full(prog, headless)
            t_win = tavro_full(prog, window)
            rows.append((prog, n, t_simh, t_head, t_win, t_cycle))
    finally:
        xvfb.terminate()
        xvfb.wait()
    mips = lambda n, t: n / t / 1e6
    print("median of %d runs; M = millions of guest instructions per second" % runs)
    print("%-8s %11s | %6s %6s | %6s %6s %5s | %6s %6s %5s | %6s %6s" % (
        "program", "instrs", "simh s", "M", "head s", "M", "x", "win s", "M", "x", "cycle", "M"))
    for prog, n, ts, th, tw, tc in rows:
        print("%-8s %11d | %6.3f %6.1f | %6.3f %6.1f %5.2f | %6.3f %6.1f %5.2f | %6.3f %6.1f" % (
            prog, n, ts, mips(n, ts), th, mips(n, th), ts / th, tw, mips(n, tw), ts / tw,
            tc, mips(n, tc)))


if __name__ == "__main__":
    main()
