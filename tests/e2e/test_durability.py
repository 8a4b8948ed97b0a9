#!/usr/bin/env python3
"""What the guest writes is in the image file within a second of the write
and synced within two, however the run ends after that (SIGKILL included);
the end syncs before it says "Cleanup cache"; a transfer the guest started
completes before the end's write-back at HALT and at power-off; a write the
host's disk refuses keeps the sector (the guest reads back what it wrote),
is tried again, is said on standard error, and at the end what could not be
written is in image.bin.unsaved with the commands that put it back, and the
status is 1.

The host's disk is watched and made to fail by tests/host_faults.so (see
tests/e2e/helpers/host_faults.c)."""
import os
import re
import signal
import subprocess
import time

from lib.pdp11 import Asm, absolute, disk_write, fill_words, imm, postinc, reg, transmit, wait_forever, write_two_sectors
from lib import e2e

C = e2e.Checker()
POWER = 0o177674
FAULTS = os.path.join(e2e.BUILD, "tests", "host_faults.so")
SECTORS = 30          # more than the cache's 20 entries: some are evicted during the transfer
FIRST_SECTOR = 40     # disk address of sector 40: track 3, sector 4
SEED = 0o1234


def da(sector):
    return (sector // 12) << 4 | sector % 12


def putc(a, name, ch):
    transmit(a, imm(ord(ch)), name)


def cmp(a, s, d):
    a._dop(0o020000, s, d)


def big_write_guest():
    """Fills 30 sectors' worth of words counting from SEED at 20000, writes
    them from sector 40 on in one transfer, reads them back to 100000 and
    compares: says "D" then "K" (all alike) or "X" on the second line, and waits."""
    a = Asm()
    words = SECTORS * 256
    fill_words(a, 0o20000, SEED, words)
    for fn, ba, name in ((0o3, 0o20000, "w"), (0o5, 0o100000, "r")):
        disk_write(a, ba, SECTORS, da(FIRST_SECTOR), fn=fn, wait=name)
    putc(a, "td", "D")
    a.mov(imm(0o20000), reg(0))
    a.mov(imm(0o100000), reg(3))
    a.mov(imm(words), reg(2))
    a.label("cmp")
    cmp(a, postinc(0), postinc(3))
    a.bne("bad")
    a.dec(reg(2))
    a.bne("cmp")
    putc(a, "tk", "K")
    a.br("idle")
    a.label("bad")
    putc(a, "tx", "X")
    wait_forever(a)
    return a


def written_data():
    return e2e.le_words(range(SEED, SEED + SECTORS * 256))


def small_write_guest():
    """Sectors 11 and 12 written (they stay in the write-back cache), D said, then WAIT."""
    a = Asm()
    write_two_sectors(a, SEED)
    putc(a, "td", "D")
    wait_forever(a)
    return a


def start(d, fail=False):
    e2e.write_image(os.path.join(d, "image.bin"), (big_write_guest() if fail else small_write_guest()).bytes(),
                    4872)
    if fail:
        open(os.path.join(d, "fail-writes"), "w").close()
    log = os.path.join(d, "faults.log")
    env = e2e.emulator_env(LD_PRELOAD=FAULTS, TAVRO_FAULT_LOG=log)
    return e2e.Run(d, env=env), log


def log_lines(log):
    try:
        with open(log) as f:
            return [line.split() for line in f]
    except FileNotFoundError:
        return []


def sectors(d, first, n):
    with open(os.path.join(d, "image.bin"), "rb") as f:
        f.seek(512 * first)
        return f.read(512 * n)


def test_a_written_sector_is_in_the_image_within_a_second_and_survives_sigkill(d):
    r, log = start(d)
    up = r.read_until(lambda o: b"\0D" in o or b"D" in o.split(b"ARGC=1\n")[-1], 10)
    seen = time.monotonic()
    want = e2e.le_words(range(SEED, SEED + 512))
    got_at = None
    while time.monotonic() - seen < 3:
        if sectors(d, 11, 2) == want:
            got_at = time.monotonic() - seen
            break
        time.sleep(0.02)
    synced_at = None
    while time.monotonic() - seen < 3:
        kinds = [x[1] for x in log_lines(log)]
        if "write" in kinds and "sync" in kinds[kinds.index("write"):]:
            synced_at = time.monotonic() - seen
            break
        time.sleep(0.02)
    r.proc.send_signal(signal.SIGKILL)
    r.proc.wait()
    C.check(up, "the guest wrote its sectors", r.out[-200:])
    C.check(got_at is not None and got_at < 1.0, "the sectors are in the image within a second",
            "after %s s" % got_at)
    C.check(synced_at is not None and synced_at < 2.0, "and synced within two", "after %s s" % synced_at)
    C.check(sectors(d, 11, 2) == want, "a SIGKILL after that loses nothing")


def test_the_end_syncs_before_it_says_cleanup_cache(d):
    r, log = start(d)
    r.read_until(lambda o: b"D" in o.split(b"ARGC=1\n")[-1], 10)
    rc = r.stop()
    kinds = [x[1] for x in log_lines(log)]
    last_write = max((i for i, k in enumerate(kinds) if k == "write"), default=None)
    cleanup = kinds.index("cleanup") if "cleanup" in kinds else None
    C.equal(rc, 0, "SIGTERM: status 0")
    C.check(last_write is not None and cleanup is not None and "sync" in kinds[last_write:cleanup],
            "a sync after the last write and before \"Cleanup cache\"", kinds)


def halting_write_guest(end):
    """A one-sector write of sector 5 started, then at once HALT or the power-off key."""
    a = Asm()
    fill_words(a, 0o20000, SEED, 256)
    disk_write(a, 0o20000, 1, da(5), wait=None)
    if end == "halt":
        a.halt()
    else:
        a.mov(imm(0o123456), absolute(POWER))
        wait_forever(a)
    return a


def test_a_transfer_started_completes_before_the_end(d):
    for end in ("halt", "power-off"):
        e2e.write_image(os.path.join(d, "image.bin"), halting_write_guest(end).bytes(), 4872)
        r = e2e.run([e2e.TAVRO], d, timeout=20, env=e2e.emulator_env())
        C.equal(r.returncode, 0, end + ": status 0")
        C.check(sectors(d, 5, 1) == e2e.le_words(range(SEED, SEED + 256)),
                end + " right after the write command: the sector is in the image")


def run_dd_lines(d, text):
    for line in re.findall(r"^dd .*$", text, re.M):
        subprocess.run(line.split() + ["status=none"], cwd=d, check=True)


def test_a_refused_write_is_kept_tried_again_and_saved_aside(d):
    # The disk refuses every write for the whole run.
    r, log = start(d, fail=True)
    done = r.read_until(lambda o: re.search(rb"D[KX]", o) is not None, 15)
    C.check(done and b"DK" in r.out, "the guest reads back what it wrote though the image refused it",
            r.out[-100:])
    time.sleep(1.5)  # a retry or two
    rc = r.stop()
    err = r.err.decode("latin-1")
    side = os.path.join(d, "image.bin.unsaved")
    C.equal(rc, 1, "status 1 when sectors could not be written")
    C.check("cannot write sector" in err and "tried again" in err, "the first failure is said on standard error",
            err)
    C.equal(err.count("cannot write sector"), 1, "once")
    C.check("image.bin.unsaved" in err, "the end names the side file on standard error", err)
    lost_lines = re.findall(rb"IMAGE WRITE FAILED, SECTOR (\d+)", r.out)
    C.equal(sorted(int(x) for x in lost_lines), list(range(FIRST_SECTOR, FIRST_SECTOR + SECTORS)),
            "each sector not written is named on standard output")
    C.check(os.path.exists(side), "the side file is there")
    if not os.path.exists(side):
        return
    C.check(sectors(d, FIRST_SECTOR, SECTORS) == bytes(512 * SECTORS), "the image was not written")
    os.remove(os.path.join(d, "fail-writes"))
    run_dd_lines(d, e2e.read_file(side)[:4096].decode("latin-1"))
    C.check(sectors(d, FIRST_SECTOR, SECTORS) == written_data(),
            "the side file's own commands put the sectors back")

    # The disk refuses for a while, then takes them again.
    for n in os.listdir(d):
        os.remove(os.path.join(d, n))
    r, log = start(d, fail=True)
    r.read_until(lambda o: re.search(rb"D[KX]", o) is not None, 15)
    time.sleep(0.5)
    os.remove(os.path.join(d, "fail-writes"))
    t = time.monotonic()
    while time.monotonic() - t < 4 and sectors(d, FIRST_SECTOR, SECTORS) != written_data():
        time.sleep(0.05)
    C.check(sectors(d, FIRST_SECTOR, SECTORS) == written_data(), "once the disk takes writes again, the sectors are written")
    rc = r.stop()
    err = r.err.decode("latin-1")
    C.equal(rc, 0, "then status 0")
    C.check("written again" in err, "and standard error says the image is written again", err)
    C.check(not os.path.exists(os.path.join(d, "image.bin.unsaved")), "no side file")


if __name__ == "__main__":
    e2e.main(C, fresh_dir="tavro-durable-")
