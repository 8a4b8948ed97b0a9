"""What the end-to-end scripts share: where the build is, the pass/fail count
with its closing line, the running of a script's tests (main), running the
programs (the emulator headless in a directory of its own), and disk images
as files of 512-byte sectors.

A script in tests/e2e imports this as `from lib import e2e` (Python puts the
script's own directory first on the path); its tests are its functions named
test_*, found by main().
"""
import contextlib
import inspect
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("TAVRO_SOURCE") or os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.environ.get("TAVRO_BUILD") or os.path.join(SOURCE, "build")
TAVRO = os.path.join(BUILD, "tavro")
SECTOR = 512
HEADER = b"WINX=640\nWINY=480\nARGC=1\n"  # the emulator's first lines on standard output
CLEANUP = b"\r\nCleanup cache "            # the write-back of the disk's cache at the end


def built(name):
    """A program or file of the build directory."""
    return os.path.join(BUILD, name)


# ---- results -----------------------------------------------------------------

class Checker:
    """Counts checks; finish() names the tests with a failed check, prints
    "N passed, N failed" last and ends the script, non-zero when a check
    failed or none ran."""

    def __init__(self):
        self.passed = self.failed = 0
        self.failing = []  # the tests, by name, with a failed check

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("ok   " + what, flush=True)
        else:
            self.failed += 1
            detail = str(detail)
            if "\n" in detail:  # tool output: indented lines under the name
                print("FAIL " + what + "\n     " + detail.replace("\n", "\n     "), flush=True)
            else:
                print("FAIL " + what + (": " + detail if detail else ""), flush=True)
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, what, "got %r, want %r" % (got, want))

    def run(self, tests, *args, fresh_dir=None):
        """Calls each test with `args` (and, given a prefix in fresh_dir, a new
        temporary directory of its own), or with none if it takes none; an
        exception fails that test only."""
        for test in tests:
            d = tempfile.mkdtemp(prefix=fresh_dir) if fresh_dir else None
            given = list(args) + ([d] if d else [])
            failed = self.failed
            try:
                test(*given[:len(inspect.signature(test).parameters)])
            except Exception as e:
                self.check(False, test.__name__, "exception %r" % e)
            finally:
                if d:
                    shutil.rmtree(d, ignore_errors=True)
            if self.failed > failed:
                self.failing.append(test.__name__)

    def finish(self):
        if self.failing:
            print("failed: " + " ".join(self.failing), flush=True)
        print("%d passed, %d failed" % (self.passed, self.failed), flush=True)
        sys.exit(0 if self.failed == 0 and self.passed > 0 else 1)


def tests_of(module):
    """The functions named test_* defined in a module, in the order written."""
    return [f for name, f in vars(module).items()
            if name.startswith("test_") and inspect.isfunction(f) and f.__module__ == module.__name__]


def main(checker, needs=(), fresh_dir=None, context=None, setup=None, argv=None):
    """Runs the calling script's tests and ends the script with their count.

    The tests are every test_* function of the script run as __main__, in the
    order written, or only those named on the command line. `needs` are files
    the tests cannot do without (a missing one fails the script at once);
    setup() runs first; a test that takes a parameter gets a new temporary
    directory whose name starts with fresh_dir, or else the value of the
    context manager context() makes (entered once, around all the tests)."""
    tests = tests_of(sys.modules["__main__"])
    names = sys.argv[1:] if argv is None else argv
    if names:
        by_name = {t.__name__: t for t in tests}
        for name in names:
            if name not in by_name:
                checker.check(False, "a test named " + name)
        tests = [by_name[n] for n in names if n in by_name]
    missing = [path for path in needs if not os.path.exists(path)]
    if missing:
        checker.check(False, "built: " + missing[0])
    elif not tests:
        checker.check(False, "tests found in " + sys.modules["__main__"].__file__)
    else:
        if setup:
            setup()
        with (context() if context else contextlib.nullcontext()) as value:
            checker.run(tests, *([value] if context else []), fresh_dir=fresh_dir)
    checker.finish()


# ---- running programs ------------------------------------------------------------

def emulator_env(**overrides):
    """The environment for the emulator without a display (SDL's dummy video
    and audio); an override of None removes the variable."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    for k, v in overrides.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def run(args, cwd, timeout=30, env=None):
    """A program to its end, standard input /dev/null, output captured."""
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, env=env)


def boot_and_run(d, tape_name, *extra):
    """tavro-disk boot of a tape (or source) into d/image.bin, then the
    emulator headless in d: (the boot's result, what the emulator printed,
    ending in " [timed out]" if it ran for a minute)."""
    r = run([built("tavro-disk"), "boot", "image.bin", tape_name, *extra], d)
    if r.returncode != 0:
        return r, ""
    try:
        out = run([TAVRO], d, timeout=60, env=emulator_env()).stdout.decode("latin-1")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("latin-1") + " [timed out]"
    return r, out


def boot_source(checker, d, source, what):
    """A MACRO-11 source of the tests assembled by tavro-as and booted by
    tavro-disk into d/image.bin, each step checked with `checker`; True when
    it is booted. `what` names the program in the checks."""
    name = os.path.splitext(os.path.basename(source))[0]
    write_file(os.path.join(d, name + ".mac"), read_file(source))
    r = run([built("tavro-as"), "-o", name + ".lda", name + ".mac"], d)
    if not checker.check(r.returncode == 0 and r.stderr == b"", what + " assembles, nothing said", r.stderr.decode()):
        return False
    r = run([built("tavro-disk"), "boot", "image.bin", name + ".lda"], d)
    return checker.check(r.returncode == 0, "tavro-disk boot takes " + what + "'s tape", r.stderr.decode())


def start(cwd, args=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
          env=None, preexec_fn=None, program=None):
    """The emulator in `cwd` (where it finds image.bin, unless `args` name
    another), headless unless `env` says otherwise; `program` another
    tavro than the build's (an installed one)."""
    return subprocess.Popen([program or TAVRO] + list(args), cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                            env=env if env is not None else emulator_env(), preexec_fn=preexec_fn)


def exit_status(proc, timeout=10.0):
    """The exit status, or None if it is still running after `timeout`."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def kill(proc):
    """Ends a program that is still running, and reaps it."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


class Run:
    """The headless emulator with its standard output read as it comes."""

    def __init__(self, directory, stdin=subprocess.DEVNULL, env=None, preexec_fn=None, args=(), program=None):
        self.proc = start(directory, args, stdin=stdin, env=env, preexec_fn=preexec_fn, program=program)
        self.out = b""

    def read_until(self, done, timeout=10.0):
        """Reads standard output until done(output) or the timeout."""
        end = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not done(self.out):
            left = end - time.monotonic()
            if left <= 0:
                return False
            r, _, _ = select.select([fd], [], [], left)
            if r:
                chunk = os.read(fd, 4096)
                if not chunk:
                    return done(self.out)
                self.out += chunk
        return True

    def finish(self, timeout=10.0):
        """Waits for the end; the rest of standard output; the exit status."""
        self.read_until(lambda _: False, timeout)
        try:
            rc = self.proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self.err = self.proc.stderr.read()
        return rc

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.finish()


# ---- the emulator's use of the host ----------------------------------------------

def cpu_share(pid, seconds):
    """The share of one core the process used over the next `seconds`."""
    def used():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    a, t0 = used(), time.time()
    time.sleep(seconds)
    return (used() - a) / (time.time() - t0)


def runnable_share(pid, seconds):
    """The share of the next `seconds` the process's main thread was running
    or ready to run (waiting for a core): near 1 for a thread that never
    sleeps, however busy the machine."""
    def used():
        with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
            run_ns, wait_ns = f.read().split()[:2]
        return (int(run_ns) + int(wait_ns)) / 1e9
    a, t0 = used(), time.time()
    time.sleep(seconds)
    return (used() - a) / (time.time() - t0)


# ---- disk images ---------------------------------------------------------------------

def le_words(words):
    """16-bit words as little-endian bytes, the machine's order in memory and on disk."""
    return b"".join((w & 0xFFFF).to_bytes(2, "little") for w in words)


def write_image(path, sector0, sectors, rest=lambda n: bytes(SECTOR)):
    """An image of `sectors` sectors: sector0 (the boot sector) padded with
    zeros, then rest(n) for sectors 1 on. Returns the bytes written."""
    assert len(sector0) <= SECTOR, "boot sector program longer than a sector"
    data = sector0 + bytes(SECTOR - len(sector0)) + b"".join(rest(n) for n in range(1, sectors))
    with open(path, "wb") as f:
        f.write(data)
    return data


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    """Bytes as they are, or text."""
    with open(path, "wb" if isinstance(data, (bytes, bytearray)) else "w") as f:
        f.write(data)


def read_sector(path, n):
    with open(path, "rb") as f:
        f.seek(SECTOR * n)
        return f.read(SECTOR)


def sector_words(path, n):
    data = read_sector(path, n)
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data) - 1, 2)]
