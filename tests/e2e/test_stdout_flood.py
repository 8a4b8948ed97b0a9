#!/usr/bin/env python3
"""A guest that writes the second line as fast as it can: every byte reaches
standard output in order, and the thread that writes standard output sleeps
while bytes gather, taking a small part of what the emulator's own thread
takes (one that waited by spinning, or woke for every byte, took as much)."""
import os
import signal
import time

from lib import e2e
from lib.pdp11 import Asm, absolute, reg

C = e2e.Checker()
XCSR2, XBUF2 = 0o176504, 0o176506


def flood_guest(path):
    """Bytes 0, 1, 2, ... (the line keeps 7 bits) for ever."""
    a = Asm()
    a.clr(reg(0))
    a.label("tx")
    a.tstb(absolute(XCSR2))
    a.bpl("tx")
    a.movb(reg(0), absolute(XBUF2))
    a.inc(reg(0))
    a.br("tx")
    e2e.write_image(path, a.bytes(), 2)


def thread_seconds(pid):
    """Processor seconds by thread: {tid: seconds}."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[int(tid)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return out


def test_flood(d):
    flood_guest(os.path.join(d, "image.bin"))
    out_path = os.path.join(d, "out.bin")
    with open(out_path, "wb") as out:
        p = e2e.start(d, stdout=out)
        try:
            time.sleep(1.0)  # started and flooding
            before = thread_seconds(p.pid)
            time.sleep(3.0)
            after = thread_seconds(p.pid)
            p.send_signal(signal.SIGTERM)
            C.equal(e2e.exit_status(p, 10), 0, "flood: status 0 after SIGTERM")
        finally:
            e2e.kill(p)
    used = {t: after[t] - before.get(t, 0.0) for t in after}
    main = used.get(p.pid, 0.0)
    others = sum(s for t, s in used.items() if t != p.pid)
    C.check(main > 0.5, "flood: the emulator's thread ran", "%.2f s" % main)
    C.check(others < 0.2 * main, "flood: the other threads take under a fifth of the emulator's time",
            "emulator %.2f s, others %.2f s in 3 s" % (main, others))
    data = open(out_path, "rb").read()
    start = data.find(b"ARGC=1\n")
    C.check(start >= 0, "flood: the start lines", repr(data[:80]))
    body = data[start + len(b"ARGC=1\n"):]
    # Before the guest's first byte comes the one the transmitter holds at
    # power-up; the guest's start 0, 1, 2, ...
    first = body.find(bytes(range(8)))
    C.check(first >= 0, "flood: the guest's bytes begin", repr(body[:20]))
    flood = body[first:]
    end = flood.find(b"\r\nCleanup cache")
    if end >= 0:
        flood = flood[:end]
    # Some hundred thousand bytes at the least, however busy the machine.
    C.check(len(flood) > 100000, "flood: bytes written", "%d bytes" % len(flood))
    want = (bytes(range(128)) * (len(flood) // 128 + 1))[:len(flood)]
    bad = None
    if flood != want:
        bad = next(i for i in range(len(flood)) if flood[i] != want[i])
    C.check(bad is None, "flood: every byte in order, none lost or doubled",
            "first wrong byte at %s of %d" % (bad, len(flood)))


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-flood-")
