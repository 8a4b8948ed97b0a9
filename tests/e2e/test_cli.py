#!/usr/bin/env python3
"""The command line of the emulator and the tools, on the real binaries:
--help and --version, the usage errors (one line on standard error naming
the argument and "Try 'PROGRAM --help'", status 2, no window), an image named
on the command line (booted, held and written back instead of ./image.bin),
each setting option beside its environment variable (the option wins), and
tavro-disk on the images the emulator boots and on a boot with no start."""
import os
import re
import signal
import subprocess
import time

from lib import e2e
from lib.pdp11 import Asm, imm, transmit, wait_forever, write_two_sectors

C = e2e.Checker()
PROGRAMS = ["tavro", "tavro-as", "tavro-dis", "tavro-disk"]
FIRST_WORD = 0o4444
DRIVE = 2494464
RK05_PACK = 2462208  # 4809 sectors: 2462208 / 512


def prog(name):
    return e2e.built(name)


def run(args, d, env=None, timeout=30):
    return e2e.run(args, d, timeout=timeout, env=env or e2e.emulator_env())


def test_help_and_version(d):
    in_checkout = os.path.exists(os.path.join(e2e.SOURCE, ".git"))
    for p in PROGRAMS:
        r = run([prog(p), "--help"], d)
        out = r.stdout.decode()
        C.check(r.returncode == 0 and out.startswith("Usage:") and "--version" in out and r.stderr == b""
                and "WINX=" not in out, p + " --help: usage on standard output, status 0", out + r.stderr.decode())
        r = run([prog(p), "--version"], d)
        out = r.stdout.decode()
        m = re.fullmatch(re.escape(p) + r" (\d+\.\d+)(?: \(git ([0-9a-f]{12})(\+changes)?\))?\n", out)
        C.check(r.returncode == 0 and m is not None and r.stderr == b"", p + " --version: one line, status 0",
                repr(out) + r.stderr.decode())
        if m and in_checkout:
            known = m.group(2) and subprocess.run(["git", "-C", e2e.SOURCE, "cat-file", "-e", m.group(2) + "^{commit}"],
                                                  capture_output=True).returncode == 0
            C.check(bool(known), p + " --version: the commit of the checkout it was built from", out)


# (program, arguments, words the one line holds)
USAGE_ERRORS = [
    ("tavro", ["--frob"], "unknown option '--frob'"),
    ("tavro", ["--frob=3"], "unknown option '--frob'"),
    ("tavro", ["-x"], "unknown option '-x'"),
    ("tavro", ["--scale"], "option '--scale' needs a value"),
    ("tavro", ["--trace"], "option '--trace' needs a value"),
    ("tavro", ["--scale", "5"], "--scale 5: the values are 1 to 4"),
    ("tavro", ["--keyboard", "fr"], "--keyboard fr: the values are de and host"),
    ("tavro", ["--trace-from", "9"], "--trace-from 9: an octal address"),
    ("tavro", ["one.img", "two.img"], "more than one image or port: 'one.img' and 'two.img'"),
    ("tavro", ["one.img", "/dev/null"], "more than one image or port"),
    ("tavro", ["--image", "missing.img"], "no image 'missing.img'"),
    ("tavro-as", ["--frob", "x.s"], "unknown option '--frob'"),
    ("tavro-as", ["x.s", "-o"], "option '-o' needs a value"),
    ("tavro-dis", ["--frob", "x.bin"], "unknown option '--frob'"),
    ("tavro-dis", ["-q", "x.bin"], "unknown option '-q'"),
    ("tavro-disk", ["--frob", "info", "x.img"], "unknown option '--frob'"),
    ("tavro-disk", ["boot", "x.img", "x.s", "--start"], "option '--start' needs a value"),
    ("tavro-disk", ["frob", "x.img"], "unknown command 'frob'"),
]


def test_usage_errors(d):
    for name in ("one.img", "two.img"):
        with open(os.path.join(d, name), "wb") as f:
            f.write(bytes(512))
    for p, args, words in USAGE_ERRORS:
        what = "%s %s" % (p, " ".join(args))
        r = run([prog(p)] + args, d, timeout=10)
        err = r.stderr.decode()
        line = "%s: %s" % (p, words)
        C.check(r.returncode == 2 and err.count("\n") == 1 and err.startswith(line)
                and err.endswith(". Try '%s --help'.\n" % p) and r.stdout == b"",
                what + ": one line, status 2, nothing on standard output (no window)", repr(err) + repr(r.stdout[:80]))


def guest_writes_and_waits():
    """Sectors 11 and 12 written (they wait in the cache), D on the second
    line, then WAIT for good."""
    a = Asm()
    write_two_sectors(a, FIRST_WORD)
    transmit(a, imm(ord("D")))
    wait_forever(a)  # no interrupt is enabled: for good
    return a.bytes()


def filler(n):
    return bytes((n * 7 + i) & 0xFF for i in range(512))


def test_image_argument(d):
    """`tavro pack.img`: that image boots, is locked while the run holds it,
    gets the guest's sectors at the end; ./image.bin is never touched."""
    pack = os.path.join(d, "pack.img")
    before = e2e.write_image(pack, guest_writes_and_waits(), 32, filler)
    # ./image.bin is a different disk: its boot sector would halt at once.
    other = e2e.write_image(os.path.join(d, "image.bin"), e2e.le_words([0]), 32, lambda n: bytes([n]) * 512)
    for what, args in (("positional", ["pack.img"]), ("--image", ["--image", "pack.img"])):
        e2e.write_image(pack, guest_writes_and_waits(), 32, filler)
        run_ = e2e.Run(d, args=args)
        booted = run_.read_until(lambda o: o.endswith(b"D"), timeout=20)
        C.check(booted, what + ": the named image boots (its guest prints D)", repr(run_.out[-200:]))
        r = run([prog("tavro-disk"), "write", "pack.img", "0", "30", "pack.img"], d)
        C.check(r.returncode == 1 and b"in use by a running emulator" in r.stderr,
                what + ": the image is locked while the run holds it", r.stderr.decode())
        rc = run_.stop()
        C.equal(rc, 0, what + ": status 0 after SIGTERM")
        data = e2e.le_words(range(FIRST_WORD, FIRST_WORD + 512))
        after = e2e.read_file(pack)
        C.check(after == before[:11 * 512] + data + before[13 * 512:],
                what + ": the guest's sectors written back to the named image, the rest unchanged")
        C.check(e2e.read_file(os.path.join(d, "image.bin")) == other, what + ": ./image.bin left alone")
        C.check(b"tavro: booting pack.img, 16384 bytes, 1 drive (32 of its 4872 sectors)\n" in run_.err,
                what + ": the start says which image it boots", run_.err.decode())


def test_no_image(d):
    """No ./image.bin and none named: the run says so on standard error and
    where the bundled monitor image is, and still runs (NO IMAGE) as ever."""
    p = e2e.start(d)
    time.sleep(1.5)
    p.send_signal(signal.SIGTERM)
    rc = e2e.exit_status(p, 10)
    out, err = p.stdout.read(), p.stderr.read().decode()
    e2e.kill(p)
    bundled = os.path.realpath(e2e.built(os.path.join("guest", "image.bin")))
    C.check(rc == 0 and b"NO IMAGE" in out, "no image: the emulator runs as before", repr(out[:200]))
    C.check("./image.bin does not exist" in err and ("cp %s image.bin && tavro" % bundled) in err,
            "no image: where the bundled monitor image is and how to boot it", err)


def run_briefly(d, args, env):
    p = e2e.start(d, args, env=env)
    time.sleep(1.5)
    p.send_signal(signal.SIGTERM)
    e2e.exit_status(p, 10)
    out, err = p.stdout.read().decode("latin-1"), p.stderr.read().decode()
    e2e.kill(p)
    return out, err


def test_options_beside_variables(d):
    """Each option means what its variable means; given both, the option wins."""
    e2e.write_image(os.path.join(d, "image.bin"), e2e.le_words([0o000777]), 2)  # BR . for good
    # (what, variables, arguments, check(stdout, stderr, directory))
    cases = [
        ("TAVRO_SCALE=2", {"TAVRO_SCALE": "2"}, [], lambda o, e: "WINX=1280\nWINY=960\n" in o),
        ("--scale 3", {}, ["--scale", "3"], lambda o, e: "WINX=1920\nWINY=1440\n" in o),
        ("--scale 2 over TAVRO_SCALE=4", {"TAVRO_SCALE": "4"}, ["--scale", "2"],
         lambda o, e: "WINX=1280\nWINY=960\n" in o),
        ("--scale=2 over a bad TAVRO_SCALE", {"TAVRO_SCALE": "x"}, ["--scale=2"],
         lambda o, e: "WINX=1280\n" in o and "TAVRO_SCALE" not in e),
        ("TAVRO_KEYBOARD=fr said", {"TAVRO_KEYBOARD": "fr"}, [], lambda o, e: "TAVRO_KEYBOARD=fr is not known" in e),
        ("--keyboard host over TAVRO_KEYBOARD=fr", {"TAVRO_KEYBOARD": "fr"}, ["--keyboard", "host"],
         lambda o, e: "TAVRO_KEYBOARD" not in e),
        ("TAVRO_TRACE_FROM=9 said", {"TAVRO_TRACE": "t.txt", "TAVRO_TRACE_FROM": "9"}, [],
         lambda o, e: "TAVRO_TRACE_FROM=9 is not an octal address" in e),
        ("--trace-from 0 over TAVRO_TRACE_FROM=9", {"TAVRO_TRACE": "t.txt", "TAVRO_TRACE_FROM": "9"},
         ["--trace-from", "0"], lambda o, e: "TAVRO_TRACE_FROM" not in e),
    ]
    for what, env, args, ok in cases:
        out, err = run_briefly(d, args, e2e.emulator_env(**env))
        C.check(ok(out, err), "settings: " + what, repr(out[:60]) + err)
    # --trace FILE over TAVRO_TRACE=other: the option's file gets the lines.
    for f in ("opt.txt", "var.txt"):
        if os.path.exists(os.path.join(d, f)):
            os.remove(os.path.join(d, f))
    run_briefly(d, ["--trace", "opt.txt"], e2e.emulator_env(TAVRO_TRACE="var.txt"))
    opt = os.path.join(d, "opt.txt")
    C.check(os.path.exists(opt) and os.path.getsize(opt) > 0 and not os.path.exists(os.path.join(d, "var.txt")),
            "settings: --trace FILE over TAVRO_TRACE: the option's file has the trace, the variable's is not made")
    run_briefly(d, [], e2e.emulator_env(TAVRO_TRACE="var.txt"))
    C.check(os.path.exists(os.path.join(d, "var.txt")), "settings: TAVRO_TRACE alone still traces")


def test_disk_takes_what_the_emulator_boots(d):
    """A 2,462,208-byte RK05 pack (4809 sectors, hand-counted: 2462208 / 512):
    info, write, read back, boot a program onto it, its size kept; the
    emulator boots the result."""
    disk = prog("tavro-disk")
    pack = os.path.join(d, "pack.rk05")
    with open(pack, "wb") as f:
        f.truncate(RK05_PACK)
    r = run([disk, "info", "pack.rk05"], d)
    C.equal(r.stdout.decode(), "pack.rk05: 2462208 bytes, 1 drive (4809 of its 4872 sectors)\n",
            "disk info: the RK05 pack's size")
    with open(os.path.join(d, "data"), "wb") as f:
        f.write(bytes(range(256)) * 4)
    r = run([disk, "write", "pack.rk05", "0", "4807", "data"], d)
    C.check(r.returncode == 0 and os.path.getsize(pack) == RK05_PACK,
            "disk write: the pack's last two sectors, its size kept", r.stderr.decode())
    r = run([disk, "read", "pack.rk05", "0", "4807", "2", "back"], d)
    C.check(r.returncode == 0 and e2e.read_file(os.path.join(d, "back")) == bytes(range(256)) * 4,
            "disk read: the two sectors back", r.stderr.decode())
    r = run([disk, "read", "pack.rk05", "0", "4808", "3", "-"], d)
    C.check(r.returncode == 0 and r.stdout == bytes(range(256)) * 2 + bytes(1024)
            and "ends before sector 4810 of drive 0 (2462208 bytes, 1 drive (4809 of its 4872 sectors))"
            in r.stderr.decode(), "disk read past the pack's end: zeros, said", r.stderr.decode())
    r = run([disk, "read", "pack.rk05", "1", "0", "1", "-"], d)
    C.check(r.returncode == 1 and "drive 1 is not in 'pack.rk05', 2462208 bytes, 1 drive" in r.stderr.decode(),
            "disk read of drive 1: refused with the pack's size", r.stderr.decode())
    with open(os.path.join(d, "hello.s"), "w") as f:
        f.write("        . = 1000\nstart:  mov #msg, r1\n1$:     movb (r1)+, r0\n        beq 3$\n"
                "2$:     tstb @#176504\n        bpl 2$\n        movb r0, @#176506\n        br 1$\n"
                "3$:     tstb @#176504\n        bpl 3$\n        halt\nmsg:    .asciz \"HELLO PACK\"\n"
                "        .end start\n")
    r = run([disk, "boot", "pack.rk05", "hello.s"], d)
    C.check(r.returncode == 0 and os.path.getsize(pack) == RK05_PACK, "disk boot onto the pack: its size kept",
            r.stderr.decode())
    r = run([e2e.TAVRO, "pack.rk05"], d, timeout=30)
    C.check(b"HELLO PACK" in r.stdout and b"USR_HALT" in r.stdout, "the emulator boots the pack tavro-disk made",
            repr(r.stdout[-200:]))
    with open(pack, "wb") as f:
        f.write(bytes(100))
    r = run([disk, "info", "pack.rk05"], d)
    C.check(r.returncode == 1 and "shorter than a sector (100 bytes)" in r.stderr.decode(),
            "disk info: a file shorter than a sector is refused", r.stderr.decode())


def test_boot_without_start(d):
    """A source, symbol file or tape that names no start: refused in one line
    naming --start, the image not made; with --start it boots."""
    disk = prog("tavro-disk")
    with open(os.path.join(d, "nostart.s"), "w") as f:
        f.write("        . = 1000\n        halt\n        .end\n")
    r = run([prog("tavro-as"), "--symbols", "nostart.sym", "nostart.s"], d)
    C.check(r.returncode == 0, "as: a source without a start assembles", r.stderr.decode())
    for what, args in (("source", ["nostart.s"]), ("symbol file", ["nostart.bin", "nostart.sym"])):
        r = run([disk, "boot", "img", *args], d)
        err = r.stderr.decode()
        C.check(r.returncode == 1 and err.count("\n") == 1 and "names no start address" in err and "--start ADDR" in err
                and not os.path.exists(os.path.join(d, "img")),
                "disk boot, " + what + " without a start: refused in one line naming --start, no image", err)
        r = run([disk, "boot", "--start", "1000", "img", *args], d)
        C.check(r.returncode == 0 and "start 001000" in r.stdout.decode(), "disk boot, " + what + " with --start",
                r.stdout.decode() + r.stderr.decode())
        r = run([e2e.TAVRO, "img"], d, timeout=30)
        # The HALT at 001000, hexadecimal 0200.
        C.check(b"USR_HALT AT 0200" in r.stdout,
                "disk boot, " + what + ": the program runs from --start and halts", repr(r.stdout[-120:]))
        os.remove(os.path.join(d, "img"))


if __name__ == "__main__":
    e2e.main(C, needs=[prog(p) for p in PROGRAMS], fresh_dir="tavro-cli-")
