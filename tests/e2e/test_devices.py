#!/usr/bin/env python3
"""The devices on the real binary: guest programs booted from sector 0 of an
image drive the second serial line and the disk; the test looks at standard
output and at the image file afterwards.

Each run has its own temporary working directory, the dummy SDL video
driver, and standard input from a pipe or /dev/null.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devices_pdp11 import Asm, absolute, at, imm, postinc, predec, reg  # noqa: E402

SOURCE = os.environ.get("TAVRO_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TAVRO_BUILD", os.path.join(SOURCE, "build"))
TAVRO = os.path.join(BUILD, "tavro")

HEADER = b"WINX=640\nWINY=480\nARGC=1\n"
CLEANUP = b"\r\nCleanup cache "
RKCS, RKWC, RKBA, RKDA = 0o177404, 0o177406, 0o177410, 0o177412
RCSR2, RBUF2, XCSR2, XBUF2 = 0o176500, 0o176502, 0o176504, 0o176506
POWER_OFF, POWER_OFF_KEY = 0o175274, 0o123456

passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok   " + name)
    else:
        failed += 1
        print("FAIL " + name + (": " + detail if detail else ""))


# ---- images --------------------------------------------------------------------

def filler(n):
    """Recognisable contents of sector n of a fresh image."""
    return bytes((n * 29 + i * 3 + 7) & 0xFF for i in range(512))


def make_image(directory, program, sectors=64):
    """Sector 0: the program, padded; sectors 1.. : filler."""
    code = program.bytes()
    assert len(code) <= 512, "program longer than a sector"
    data = code + bytes(512 - len(code)) + b"".join(filler(n) for n in range(1, sectors))
    with open(os.path.join(directory, "image.bin"), "wb") as f:
        f.write(data)
    return data


def image_of(directory):
    with open(os.path.join(directory, "image.bin"), "rb") as f:
        return f.read()


def check_image(name, directory, before, first, data):
    """The image is the one made, with data written from sector first on."""
    after = image_of(directory)
    expected = before[:first * 512] + data + before[first * 512 + len(data):]
    check(name, after == expected, "image differs" if len(after) == len(expected) else "size %d" % len(after))


def words_le(first, count):
    """The words first, first + 1, ... as little-endian bytes."""
    return b"".join(((first + i) & 0xFFFF).to_bytes(2, "little") for i in range(count))


# ---- running the emulator ---------------------------------------------------------

class Run:
    def __init__(self, directory, stdin=subprocess.DEVNULL):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen([TAVRO], cwd=directory, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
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


def in_temp_dir(test):
    def wrapper():
        d = tempfile.mkdtemp(prefix="tavro_devices_")
        try:
            test(d)
        except Exception as e:  # a broken run counts as a failure, the others still run
            check(test.__name__, False, "exception %r" % e)
        finally:
            shutil.rmtree(d, ignore_errors=True)
    wrapper.__name__ = test.__name__
    return wrapper


# ---- guest program pieces ------------------------------------------------------------

def fill_words(a, start, first, count):
    """Words first, first + 1, ... into count words from address start."""
    a.mov(imm(start), reg(0))
    a.mov(imm(first), reg(1))
    a.mov(imm(count), reg(2))
    a.label("fill")
    a.mov(reg(1), postinc(0))
    a.inc(reg(1))
    a.dec(reg(2))
    a.bne("fill")


def disk_write(a, ba, sectors, da):
    """Writes sectors from ba to disk address da and waits for RDY."""
    a.mov(imm(-256 * sectors), absolute(RKWC))
    a.mov(imm(ba), absolute(RKBA))
    a.mov(imm(da), absolute(RKDA))
    a.mov(imm(0o3), absolute(RKCS))  # write, GO
    a.label("dwait")
    a.tstb(absolute(RKCS))
    a.bpl("dwait")


def put_char(a, c, name):
    a.label(name)
    a.tstb(absolute(XCSR2))
    a.bpl(name)
    a.movb(imm(c), absolute(XBUF2))


# ---- the tests ---------------------------------------------------------------------------

def test_encoder_matches_the_bootstrap_loader():
    # The controller's own bootstrap loader, as a check of the encoder.
    a = Asm(0o1000)
    a.mov(imm(0o177406), reg(0))
    a.mov(imm(0o177400), at(0))
    a.mov(imm(5), predec(0))
    a.label("w")
    a.tstb(at(0))
    a.bpl("w")
    a.clr(reg(7))
    expected = [0o012700, 0o177406, 0o012710, 0o177400, 0o012740, 0o000005, 0o105710, 0o100376, 0o005007]
    check("encoder", a.words() == expected, " ".join("%06o" % w for w in a.words()))


@in_temp_dir
def test_second_line_echo(d):
    a = Asm()
    a.label("loop")
    a.tstb(absolute(RCSR2))
    a.bpl("loop")
    a.movb(absolute(RBUF2), reg(0))
    a.label("tx")
    a.tstb(absolute(XCSR2))
    a.bpl("tx")
    a.movb(reg(0), absolute(XBUF2))
    a.br("loop")
    make_image(d, a)
    text = b"Hello, TAVRO! 0123456789\n"
    run = Run(d, stdin=subprocess.PIPE)
    run.read_until(lambda o: o.startswith(HEADER + b"\0"), 10)
    run.proc.stdin.write(text)
    run.proc.stdin.flush()
    echoed = run.read_until(lambda o: text in o, 10)
    rc = run.stop()
    check("echo: what goes in on the second line comes back", echoed, repr(run.out))
    check("echo: nothing else on standard output",
          run.out == HEADER + b"\0" + text + CLEANUP + b"\r\n", repr(run.out))
    check("echo: exit status 0 after SIGTERM", rc == 0, "status %s" % rc)


@in_temp_dir
def test_written_sectors_reach_the_image_at_halt(d):
    a = Asm()
    fill_words(a, 0o10000, 0o4321, 3 * 256)
    disk_write(a, 0o10000, 3, 5)
    a.label("halt")
    a.halt()
    before = make_image(d, a)
    run = Run(d)
    rc = run.finish()
    check_image("halt: sectors 5-7 written, the rest of the image unchanged", d, before, 5,
                words_le(0o4321, 3 * 256))
    halt = ("\r\nUSR_HALT AT %04x\r\n" % a.labels["halt"]).encode()
    # The fill loop outlasts the first service step: its zero byte comes first.
    check("halt: halt message, then the cache flush without dots",
          run.out == HEADER + b"\0" + halt + CLEANUP + b"\r\n", repr(run.out))
    check("halt: exit status 0", rc == 0, "status %s" % rc)


@in_temp_dir
def test_more_sectors_than_the_cache_then_power_off(d):
    a = Asm()
    fill_words(a, 0o10000, 0o70000, 25 * 256)
    # 25 sectors from absolute sector 20 (track 1, sector 8): the cache
    # holds 20, so five go to the file on the way and the rest at power-off.
    disk_write(a, 0o10000, 25, 0o030)
    a.mov(imm(POWER_OFF_KEY), absolute(POWER_OFF))
    a.label("spin")
    a.br("spin")
    before = make_image(d, a, sectors=64)
    run = Run(d)
    rc = run.finish()
    check_image("power-off: all 25 sectors in the image, nothing else changed", d, before, 20,
                words_le(0o70000, 25 * 256))
    check("power-off: flush of a full cache shows five dots", run.out.endswith(CLEANUP + b".....\r\n"),
          repr(run.out[-40:]))
    check("power-off: exit status 0", rc == 0, "status %s" % rc)


@in_temp_dir
def test_no_image(d):
    run = Run(d)
    rc = run.finish()
    check("no image: NO IMAGE, then the halt at 0000 of empty memory",
          run.out == HEADER + b"NO IMAGE\n\r\nUSR_HALT AT 0000\r\n" + CLEANUP + b"\r\n", repr(run.out))
    check("no image: no image file created", not os.path.exists(os.path.join(d, "image.bin")))
    check("no image: exit status 0", rc == 0, "status %s" % rc)


@in_temp_dir
def test_sigterm_writes_the_cache_back(d):
    a = Asm()
    fill_words(a, 0o20000, 0o1111, 2 * 256)
    disk_write(a, 0o20000, 2, 0o013)  # sectors 11 and 12
    put_char(a, ord("D"), "tx")
    a.label("spin")
    a.br("spin")
    before = make_image(d, a)
    run = Run(d)
    signalled = run.read_until(lambda o: b"D" in o[len(HEADER):], 10)
    while_running = image_of(d)
    rc = run.stop()
    check("sigterm: the guest finished its writes", signalled, repr(run.out))
    check("sigterm: written sectors wait in the cache while running", while_running == before)
    check_image("sigterm: the sectors are in the image after the signal", d, before, 11,
                words_le(0o1111, 2 * 256))
    check("sigterm: exit status 0", rc == 0, "status %s" % rc)


@in_temp_dir
def test_standard_output_begins_with_the_window_lines_and_a_zero(d):
    a = Asm()
    a.label("spin")
    a.br("spin")
    make_image(d, a)
    run = Run(d)
    run.read_until(lambda o: len(o) >= len(HEADER) + 1, 10)
    rc = run.stop()
    check("start: WINX, WINY, ARGC, then the zero byte of the first transmit step",
          run.out == HEADER + b"\0" + CLEANUP + b"\r\n", repr(run.out))
    check("start: exit status 0 after SIGTERM", rc == 0, "status %s" % rc)


def main():
    if not os.access(TAVRO, os.X_OK):
        print("no emulator at " + TAVRO)
        print("0 passed, 1 failed")
        return 1
    for t in (test_encoder_matches_the_bootstrap_loader, test_second_line_echo,
              test_written_sectors_reach_the_image_at_halt, test_more_sectors_than_the_cache_then_power_off,
              test_no_image, test_sigterm_writes_the_cache_back,
              test_standard_output_begins_with_the_window_lines_and_a_zero):
        t()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
