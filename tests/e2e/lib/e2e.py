"""What the end-to-end scripts share: where the build is, the pass/fail count
with its closing line, running the programs (the emulator headless in a
directory of its own), and disk images as files of 512-byte sectors.
"""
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


def built(name):
    """A program or file of the build directory."""
    return os.path.join(BUILD, name)


# ---- results -----------------------------------------------------------------

class Checker:
    """Counts checks; finish() prints "N passed, N failed" and ends the script,
    non-zero when a check failed or none ran."""

    def __init__(self):
        self.passed = self.failed = 0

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
        temporary directory of its own); an exception fails that test only."""
        for test in tests:
            d = tempfile.mkdtemp(prefix=fresh_dir) if fresh_dir else None
            try:
                test(*args, *([d] if d else []))
            except Exception as e:
                self.check(False, test.__name__, "exception %r" % e)
            finally:
                if d:
                    shutil.rmtree(d, ignore_errors=True)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed), flush=True)
        sys.exit(0 if self.failed == 0 and self.passed > 0 else 1)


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


def read_sector(path, n):
    with open(path, "rb") as f:
        f.seek(SECTOR * n)
        return f.read(SECTOR)


def sector_words(path, n):
    data = read_sector(path, n)
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data) - 1, 2)]
