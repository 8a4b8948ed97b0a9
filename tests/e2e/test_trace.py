#!/usr/bin/python3
"""The instruction trace on the real emulator: the bundled monitor run with
TAVRO_TRACE gives the same standard output and the same disk image as without,
whether it ends by power-off, HALT or SIGTERM, and its trace holds what the
guest did; TAVRO_TRACE_FROM starts it at an address; a file that cannot be
opened or an address that is not octal gets a message and the run goes on
untraced."""
import os
import re
import shutil
import signal
import subprocess
import time

from lib import e2e

IMAGE = e2e.built(os.path.join("guest", "image.bin"))
C = e2e.Checker()

# EXAMINE and READ show memory and the disk, DEPOSIT and WRITE change them
# (sector 100 of drive 0 is written from 040000).
SESSION = b"EXAMINE 4000 4\rDEPOSIT 40000 1 2 3 177777\rWRITE 0 100 40000\rREAD 0 100\r"
LINE = re.compile(r"^(\d{6}( \d{6}){1,3} +\S.*|interrupt \d{6} +) r0=\d{6} r1=\d{6} r2=\d{6} r3=\d{6} "
                  r"r4=\d{6} r5=\d{6} sp=\d{6} pc=\d{6} psw=\d{6} nzvc=[01]{4}$")


def run_monitor(d, commands, timeout=120, **env):
    """The monitor in `d` on a fresh copy of the image, the commands on
    standard input; returns (standard output, standard error, image, status)."""
    shutil.copy(IMAGE, os.path.join(d, "image.bin"))
    p = subprocess.run([e2e.TAVRO], cwd=d, input=commands, capture_output=True, timeout=timeout,
                       env=e2e.emulator_env(**env))
    return p.stdout, p.stderr, e2e.read_file(os.path.join(d, "image.bin")), p.returncode


def trace_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def same_run(name, plain, traced):
    C.equal(traced[3], 0, name + ": exit status")
    C.check(traced[0] == plain[0], name + ": the same standard output as untraced",
            "%r\n%r" % (plain[0][-200:], traced[0][-200:]))
    C.check(traced[2] == plain[2], name + ": the same image as untraced")


def test_power_off(d):
    plain = run_monitor(d, SESSION + b"POWEROFF\r")
    original = e2e.read_file(IMAGE)
    C.check(plain[2] != original and b"000001 000002 000003 177777" in plain[0],
            "power-off: the session wrote the disk and read it back", plain[0][-300:])
    trace = os.path.join(d, "trace.txt")
    traced = run_monitor(d, SESSION + b"POWEROFF\r", TAVRO_TRACE=trace)
    same_run("power-off", plain, traced)
    C.equal(traced[1], b"", "power-off: nothing on standard error")
    lines = trace_lines(trace)
    bad = [s for s in lines if not LINE.match(s)]
    C.check(lines and not bad, "power-off: every trace line in the layout (%d lines)" % len(lines),
            bad[:3])
    C.check(lines and lines[0].startswith("001000 "), "power-off: the trace begins with the bootstrap at 001000",
            lines[:1])
    C.check(any(s.startswith("interrupt 000060 ") for s in lines)
            and any(s.startswith("interrupt 000100 ") for s in lines),
            "power-off: the receiver and clock interrupt entries are in the trace")
    C.check(lines and re.match(r"^\d{6} 012737 123456 175274 +mov +#123456,@#175274 ", lines[-1]),
            "power-off: the last line is the write of the power-off key", lines[-1:])
    waits = [i for i, s in enumerate(lines) if re.match(r"^\d{6} 000001 +wait ", s)]
    C.check(waits and all(not re.match(r"^\d{6} 000001 +wait ", lines[i + 1]) for i in waits if i + 1 < len(lines)),
            "power-off: a waiting WAIT has one line, no run of them", len(waits))


def test_halt(d):
    plain = run_monitor(d, SESSION + b"HALT\r")
    trace = os.path.join(d, "trace.txt")
    traced = run_monitor(d, SESSION + b"HALT\r", TAVRO_TRACE=trace)
    C.check(b"USR_HALT AT" in plain[0], "halt: the monitor executed HALT", plain[0][-200:])
    same_run("halt", plain, traced)
    lines = trace_lines(trace)
    C.check(lines and re.match(r"^\d{6} 000000 +halt ", lines[-1]) and LINE.match(lines[-1]),
            "halt: the HALT's line is the last, written although the process ends inside it", lines[-1:])


def test_from(d):
    plain = run_monitor(d, SESSION + b"POWEROFF\r")
    trace = os.path.join(d, "trace.txt")
    traced = run_monitor(d, SESSION + b"POWEROFF\r", TAVRO_TRACE=trace, TAVRO_TRACE_FROM="4000")
    same_run("from 4000", plain, traced)
    lines = trace_lines(trace)
    C.check(lines and lines[0].startswith("004000 106427 000340 "),
            "from 4000: the trace begins at the monitor's first instruction", lines[:1])
    C.check(not any(s.startswith("001000 ") for s in lines), "from 4000: nothing of the bootstrap before it")


def test_sigterm(d):
    shutil.copy(IMAGE, os.path.join(d, "image.bin"))
    trace = os.path.join(d, "trace.txt")
    run = e2e.Run(d, stdin=subprocess.PIPE, env=e2e.emulator_env(TAVRO_TRACE=trace))
    up = run.read_until(lambda o: b"\n> " in o, 30)
    time.sleep(0.3)  # idle in WAIT for a while
    rc = run.stop()
    C.check(up and rc == 0, "sigterm: the monitor came up and the run ended with status 0", run.out[-200:])
    with open(trace) as f:
        text = f.read()
    lines = text.splitlines()
    C.check(text.endswith("\n") and lines and all(LINE.match(s) for s in lines[-100:]),
            "sigterm: the trace is written to its last whole line", lines[-1:])
    C.check(any(" wait " in s for s in lines[-100:]), "sigterm: the trace ends in the monitor's idle loop")


def test_no_trace(d):
    plain = run_monitor(d, b"EXAMINE 4000 4\rPOWEROFF\r")
    cases = [
        ({"TAVRO_TRACE": os.path.join(d, "no-such-dir", "t.txt")}, b"cannot open"),
        ({"TAVRO_TRACE": d}, b"cannot open"),
        ({"TAVRO_TRACE": os.path.join(d, "t.txt"), "TAVRO_TRACE_FROM": "4008"}, b"is not an octal address"),
    ]
    for env, message in cases:
        name = "no trace with %s" % env
        got = run_monitor(d, b"EXAMINE 4000 4\rPOWEROFF\r", **env)
        same_run(name, plain, got)
        C.check(message in got[1] and got[1].count(b"\n") == 1 and b"running without a trace" in got[1],
                name + ": one line on standard error", got[1])
        C.check(not os.path.exists(os.path.join(d, "t.txt")), name + ": no trace file")


def test_fifo_without_reader(d):
    plain = run_monitor(d, b"EXAMINE 4000 4\rPOWEROFF\r")
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    got = run_monitor(d, b"EXAMINE 4000 4\rPOWEROFF\r", timeout=20, TAVRO_TRACE=fifo)
    same_run("fifo without a reader", plain, got)
    C.equal(got[1], ("TAVRO_TRACE: %s is a fifo that nobody reads; running without a trace\n" % fifo).encode(),
            "fifo without a reader: refused at once in one line")


def busy_guest(d):
    """Writes sector 3 (it waits in the cache), then counts for good."""
    from lib.pdp11 import Asm, absolute, imm, reg
    a = Asm()
    a.mov(imm(-256), absolute(0o177406))
    a.mov(imm(0o1000), absolute(0o177410))
    a.mov(imm(3), absolute(0o177412))
    a.mov(imm(3), absolute(0o177404))
    a.label("wait")
    a.tstb(absolute(0o177404))
    a.bpl("wait")
    a.label("loop")
    a.inc(reg(1))
    a.br("loop")
    return e2e.write_image(os.path.join(d, "image.bin"), a.bytes(), 8)


def test_stalled_reader(d):
    """A reader that opens the fifo and never reads: the stop is not held up."""
    busy_guest(d)
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    p = e2e.start(d, env=e2e.emulator_env(TAVRO_TRACE=fifo))
    time.sleep(1.0)  # the pipe and the trace's buffer fill, then the run waits for the reader
    C.check(p.poll() is None, "stalled reader: the run is held, not ended")
    t0 = time.monotonic()
    p.send_signal(signal.SIGTERM)
    rc = e2e.exit_status(p, 10)
    took = time.monotonic() - t0
    e2e.kill(p)
    err = p.stderr.read()
    os.close(reader)
    C.equal(rc, 0, "stalled reader: SIGTERM ends the run, status 0")
    C.check(took < 1.5, "stalled reader: within a second or so", "%.2f s" % took)
    # Memory 001000-001777 as the guest wrote it: the machine's bootstrap loader, then zeros.
    loader = e2e.le_words([0o12700, 0o177406, 0o12710, 0o177400, 0o12740, 0o5, 0o105710, 0o100376, 0o5007])
    C.check(e2e.read_sector(os.path.join(d, "image.bin"), 3) == loader + bytes(512 - len(loader)),
            "stalled reader: the written sector reached the image")
    m = re.match(rb"TAVRO_TRACE: .* took no more within half a second of the end: (\d+) lines written, "
                 rb"(\d+) dropped\n$", err)
    C.check(m and int(m.group(2)) > 0, "stalled reader: the lines dropped are said", err)


def test_full_device(d):
    plain = run_monitor(d, SESSION + b"POWEROFF\r")
    got = run_monitor(d, SESSION + b"POWEROFF\r", TAVRO_TRACE="/dev/full")
    same_run("/dev/full", plain, got)
    C.equal(got[1], b"TAVRO_TRACE: writing /dev/full failed after 0 lines: No space left on device; "
                    b"running on without a trace\n", "/dev/full: said once with the lines written")


def test_full_file_system(d):
    """A 64 KB tmpfs, where root may mount one."""
    small = os.path.join(d, "small")
    os.mkdir(small)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small], capture_output=True).returncode:
        print("skip full file system: no tmpfs could be mounted here")
        return
    try:
        plain = run_monitor(d, SESSION + b"POWEROFF\r")
        trace = os.path.join(small, "trace.txt")
        got = run_monitor(d, SESSION + b"POWEROFF\r", TAVRO_TRACE=trace)
        same_run("full file system", plain, got)
        m = re.match(rb"TAVRO_TRACE: writing .* failed after (\d+) lines: No space left on device; "
                     rb"running on without a trace\n$", got[1])
        with open(trace) as f:
            text = f.read()
        lines = text.splitlines()
        C.check(m and int(m.group(1)) == len(lines) > 0, "full file system: said once with the lines written",
                "%r, %d lines in the file" % (got[1], len(lines)))
        C.check(text.endswith("\n") and all(LINE.match(s) for s in lines),
                "full file system: the file holds whole lines only", lines[-1:])
    finally:
        subprocess.run(["umount", small])


if __name__ == "__main__":
    e2e.main(C, needs=[IMAGE], fresh_dir="tavro_trace_")
