#!/usr/bin/python3
"""End-to-end tests of the bundled monitor on the real emulator.

The emulator runs in a temporary directory with a copy of the built
guest/image.bin. Commands go in on standard input (the second serial line)
and the answers come back on standard output. A last part runs the emulator
under Xvfb, looks at the console window and types on the console keyboard.
"""
import datetime
import os
import re
import shutil
import subprocess
import threading
import time

from lib import e2e
from lib.e2e import cpu_share, runnable_share
from lib import tavro_x11 as tx

EMULATOR = e2e.TAVRO
IMAGE = e2e.built(os.path.join("guest", "image.bin"))
PROMPT = b"\n> "  # after "\r\n", or after a line the emulator printed itself

C = e2e.Checker()


class Emulator:
    """The emulator with a pipe on each end of the second line."""

    def __init__(self, workdir, **env):
        self.dir = workdir
        shutil.copy(IMAGE, os.path.join(workdir, "image.bin"))
        self.proc = e2e.start(workdir, stdin=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=e2e.emulator_env(**env))
        self.out = bytearray()
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            with self.cond:
                if not chunk:
                    self.eof = True
                    self.cond.notify_all()
                    return
                self.out += chunk.replace(b"\0", b"")
                self.cond.notify_all()

    def wait_for(self, pattern, start=0, timeout=10.0):
        """Index just past the first `pattern` at or after `start`, or None."""
        end = time.time() + timeout
        with self.cond:
            while True:
                i = self.out.find(pattern, start)
                if i >= 0:
                    return i + len(pattern)
                left = end - time.time()
                if left <= 0 or getattr(self, "eof", False):
                    return None
                self.cond.wait(left)

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def command(self, line, timeout=10.0):
        """Types `line` and a CR; returns the answer between the echo and the
        next prompt without its last line end (or None when no prompt came)."""
        with self.cond:
            start = len(self.out)
        self.send(line.encode("latin-1") + b"\r")
        end = self.wait_for(PROMPT, start, timeout)
        if end is None:
            return None
        text = self.out[start:end - len(PROMPT)].decode("latin-1")
        echo, _, answer = text.partition("\r\n")
        return answer[:-1] if answer.endswith("\r") else answer

    def exit_status(self, timeout=10.0):
        return e2e.exit_status(self.proc, timeout)

    def stop(self):
        e2e.kill(self.proc)


def lines(answer):
    return [l for l in (answer or "").split("\r\n") if l]


def dump_words(answer):
    """{address: word} from rows "aaaaaa: wwwwww wwwwww ...", both in octal."""
    words = {}
    for row in lines(answer):
        m = re.fullmatch(r"([0-7]{6}):((?: [0-7]{6})+)", row)
        if not m:
            return None
        a = int(m.group(1), 8)
        for i, w in enumerate(m.group(2).split()):
            words[a + 2 * i] = int(w, 8)
    return words


sector_words = e2e.sector_words


def monitor_symbol(name):
    """The value of a symbol in the symbol file that the build leaves beside the image."""
    try:
        with open(e2e.built(os.path.join("guest", "monitor.sym"))) as f:
            for line in f:
                part = line.split()
                if part[:2] == ["symbol", name]:
                    return int(part[2], 8)
    except OSError:
        pass
    return None


BOOTSTRAP = [0o012700, 0o177406, 0o012710, 0o177400, 0o012740, 0o000005, 0o105710, 0o100376, 0o005007]


def test_second_line(tmp):
    emu = Emulator(tmp)
    try:
        banner = emu.wait_for(PROMPT, 0, 15.0)
        if not C.check(banner is not None and b"TAVRO MONITOR" in emu.out,
                       "the monitor boots and prompts on the second line", emu.out[:300].decode("latin-1")):
            return
        # Nothing may read the random-number register before this command.
        got = emu.command("RANDOM 4")
        C.check(got == "016654 073573 144042 001515", "RANDOM 4 gives the register's first values", repr(got))

        got = dump_words(emu.command("EXAMINE 1000 11"))
        C.check(got is not None and [got.get(0o1000 + 2 * i) for i in range(9)] == BOOTSTRAP,
                "EXAMINE 1000 11 shows the bootstrap loader", repr(got))
        got = emu.command("examine 1000 9.")
        C.check(dump_words(got) is not None and len(dump_words(got)) == 9,
                "lower case command and a decimal count", repr(got))

        got = emu.command("DATE")
        host = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        m = re.fullmatch(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC", got or "")
        guest = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S") if m else None
        C.check(guest is not None and abs((guest - host).total_seconds()) <= 60,
                "DATE is within a minute of the host's UTC clock", "%r, host %s" % (got, host))

        def uptime():
            got = emu.command("UPTIME")
            m = re.fullmatch(r"UP (\d+) DAYS (\d\d):(\d\d):(\d\d) \((\d+) TICKS\)", got or "")
            return (got, [int(g) for g in m.groups()] if m else None)

        text1, up1 = uptime()
        t1 = time.time()
        time.sleep(1.5)
        text2, up2 = uptime()
        t2 = time.time()
        if C.check(up1 is not None and up2 is not None, "UPTIME answers", "%r %r" % (text1, text2)):
            d, h, mi, s, ticks = up2
            C.check(d * 86400 + h * 3600 + mi * 60 + s == ticks // 60,
                    "UPTIME's clock time is its tick count divided by 60", text2)
            rate = (up2[4] - up1[4]) / (t2 - t1)
            C.check(40 <= rate <= 70, "the line clock interrupt counts about 60 ticks a second",
                    "%.1f ticks/s" % rate)

        errors = ["FOO", "HELPME", "DATE NOW", "EXAMINE", "EXAMINE 9", "EXAMINE 1000 1 2",
                  "DEPOSIT 1000", "DEPOSIT 1000 12X", "READ 0", "READ 3 0", "READ 0 4872.",
                  "WRITE 0 1", "PWM 4 1", "DOUT 400", "RANDOM X", "-",
                  # numbers past 16 bits are refused, not cut down to a
                  # small one (200000 would read drive 0, 65537. is 1)
                  "EXAMINE 1000000", "READ 200000 0", "READ 0 10000000", "DOUT 200000",
                  "RANDOM 65536.", "RANDOM 65537.", "EXAMINE 0 99999."]
        bad = [(e, g) for e, g in ((e, emu.command(e)) for e in errors) if g != "?"]
        C.check(not bad, "wrong commands and arguments answer \"?\"", repr(bad))
        C.check("DATE  UPTIME" in (emu.command("HELP") or ""), "HELP still answers after the errors")

        got = emu.command("EXAMINX\x7fE 100\x0800")
        C.check((got or "").startswith("001000: 012700"), "DEL and BS erase typed characters", repr(got))
        with emu.cond:
            start = len(emu.out)
        got = emu.command("A" * 300)
        echo = emu.out[start:].split(b"\r\n")[0]
        C.check(got == "?" and echo == b"A" * 72, "a long line is cut at 72 characters",
                "echo of %d, answer %r" % (len(echo), got))

        emu.command("DEPOSIT 50000 10. -1 177777 125252 65535.")
        got = dump_words(emu.command("EXAMINE 50001 5"))
        C.check(got == {0o50000: 0o12, 0o50002: 0o177777, 0o50004: 0o177777, 0o50006: 0o125252,
                        0o50010: 0o177777},
                "DEPOSIT of several values, decimal and negative, read back", repr(got))

        got = emu.command("ADC")
        C.check(got == "ADC0 111 ADC1 222 ADC2 333 ADC3 444", "ADC reads the four inputs", repr(got))
        got = emu.command("DIN")
        C.check(got == "DIN 000001", "DIN reads the digital input", repr(got))
        # The emulator prints output values itself, at once, while the echo's
        # line end may still be on its way: look at all of the exchange.
        for line, want, what in (("PWM 1 500.", b"PWM1: 500\n", "PWM 1 500. reaches output 1"),
                                 ("DOUT 132", b"DOUT: 5A\n", "DOUT 132 sets the digital output")):
            with emu.cond:
                start = len(emu.out)
            got = emu.command(line)
            C.check(got is not None and want in emu.out[start:], what, repr(bytes(emu.out[start:])))

        # A reserved instruction (000007) planted at the start of the DIN
        # routine: the monitor reports the trap and takes the next command.
        cdin = monitor_symbol("cdin")
        if C.check(cdin is not None, "the monitor's symbol file names CDIN"):
            emu.command("DEPOSIT %o 7" % cdin)
            got = emu.command("DIN")
            C.check(got == "?TRAP AT %06o" % cdin, "a reserved instruction is reported as a trap", repr(got))
            got = emu.command("EXAMINE 1000")
            C.check((got or "").startswith("001000: 012700"), "the monitor goes on after the trap", repr(got))

        got = emu.command("BENCH", 20.0)
        m = re.fullmatch(r"BENCH\.\.\.\r\n(\d+) INSTRUCTIONS PER SECOND", got or "")
        C.check(m is not None and 10**5 <= int(m.group(1)) <= 10**10,
                "BENCH reports a plausible instruction rate", repr(got))

        got = emu.command("DEMO")
        C.check(got == "DEMO SHOWN ON THE CONSOLE", "DEMO from the second line leaves a note", repr(got))

        # The disk: sector 0 of drive 0 is the boot sector in the image file.
        image = os.path.join(tmp, "image.bin")
        got = dump_words(emu.command("READ 0 0"))
        want = sector_words(image, 0)
        C.check(got is not None and [got.get(0o40000 + 2 * i) for i in range(256)] == want,
                "READ 0 0 shows the boot sector as the image file holds it")
        pattern = [0o123456, 0o7, 0o177777, 0o52525]
        emu.command("DEPOSIT 60000 " + " ".join("%o" % w for w in pattern))
        got = emu.command("WRITE 0 100. 60000")
        C.check(got == "OK", "WRITE 0 100. 60000 answers OK", repr(got))
        got = emu.command("READ 1 0")  # past the end of a one-drive image: the buffer keeps its data
        got = dump_words(emu.command("READ 0 100."))
        C.check(got is not None and [got.get(0o40000 + 2 * i) for i in range(256)] == pattern + [0] * 252,
                "the written sector reads back", repr(got and [got.get(0o40000 + 2 * i) for i in range(6)]))
        got = emu.command("WRITE 2 4871. 60000")
        # The controller reports an overrun after the last sector of a drive
        # (and says so on standard output); the sector has moved all the same.
        C.check((got or "").endswith("OK"), "WRITE to the last sector of drive 2", repr(got))

        with emu.cond:
            start = len(emu.out)
        emu.send(b"POWEROFF\r")
        status = emu.exit_status(10.0)
        C.check(b"POWER OFF\r\n" in emu.out[start:] and status == 0, "POWEROFF ends the emulator with status 0",
                "status %r, %r" % (status, bytes(emu.out[start:])))
        C.check(sector_words(image, 100) == pattern + [0] * 252,
                "after POWEROFF the image file holds the written sector")
        C.check(sector_words(image, 2 * 4872 + 4871) == pattern + [0] * 252,
                "the file grew to take the last sector of drive 2")
    finally:
        emu.stop()


def test_halt(tmp):
    emu = Emulator(tmp)
    try:
        if not C.check(emu.wait_for(PROMPT, 0, 15.0) is not None, "second boot prompts"):
            return
        emu.send(b"HALT\r")
        status = emu.exit_status(10.0)
        C.check(status == 0 and re.search(rb"HALT\r\n.*USR_HALT AT [0-9a-f]{4}", bytes(emu.out), re.S),
                "HALT halts the machine; the emulator ends with status 0", repr(bytes(emu.out[-80:])))
    finally:
        emu.stop()


# ---- the console window under Xvfb ---------------------------------------------------

def packages_ready():
    try:
        tx.ensure_packages()
    except (OSError, subprocess.CalledProcessError):
        pass
    return all(shutil.which(t) for t in ("Xvfb", "xdotool", "import"))


def screenshot(win, tmp, env):
    """The window's 640 x 480 pixels as RGB bytes, or None."""
    shot = tx.grab(win, os.path.join(tmp, "shot.png"), env)
    return shot[2] if shot and shot[:2] == (640, 480) else None


def cell(shot, row, col):
    """The 12 x 20 pixels of a cell as a tuple of lit (green) flags."""
    lit = []
    for y in range(20 * row, 20 * row + 20):
        for x in range(12 * col, 12 * col + 12):
            r, g, b = shot[3 * (640 * y + x):3 * (640 * y + x) + 3]
            lit.append(g > 128 and r < 64 and b < 64)
    return tuple(lit)


def test_idle(tmp):
    """The monitor waits in WAIT between commands: the emulator sleeps then,
    and still answers at once and counts the clock's ticks."""
    emu = Emulator(tmp)
    try:
        if not C.check(emu.wait_for(PROMPT, 0, 15.0) is not None, "the monitor prompts"):
            return
        time.sleep(0.5)
        share = cpu_share(emu.proc.pid, 2.0)
        C.check(share < 0.05, "an idle guest uses under 5 % of a core", "%.1f %%" % (100 * share))
        t0 = time.time()
        got = emu.command("HELP", timeout=5.0)
        C.check(got is not None and time.time() - t0 < 1.0, "a command typed into the idle guest is answered at once",
                "%.2f s" % (time.time() - t0))
        first = emu.command("UPTIME")
        t1 = time.time()
        time.sleep(2.0)
        second = emu.command("UPTIME")
        t2 = time.time()
        ticks = [int(m.group(1)) if m else None for m in
                 (re.search(r"\((\d+) TICKS\)", x or "") for x in (first, second))]
        rate = (ticks[1] - ticks[0]) / (t2 - t1) if None not in ticks else 0
        C.check(50 <= rate <= 70, "the line clock keeps ticking while the emulator sleeps", "%.1f ticks/s" % rate)
    finally:
        emu.stop()
    emu = Emulator(tmp, TAVRO_IDLE="0")
    try:
        if C.check(emu.wait_for(PROMPT, 0, 15.0) is not None, "the monitor prompts with TAVRO_IDLE=0"):
            share = runnable_share(emu.proc.pid, 1.0)
            C.check(share > 0.8, "TAVRO_IDLE=0 keeps the emulator running in WAIT (never sleeping)",
                    "running or ready to run %.1f %% of the time" % (100 * share))
    finally:
        emu.stop()


def test_window(tmp):
    if not C.check(packages_ready(), "Xvfb, xdotool and ImageMagick are available"):
        return
    xvfb, display = tx.start_xvfb()
    emu = None
    try:
        env = dict(os.environ, DISPLAY=display)
        emu = Emulator(tmp, DISPLAY=display, SDL_VIDEODRIVER=None)
        win = None
        for _ in range(100):
            r = subprocess.run(["xdotool", "search", "--name", "^TAVRO-SDL$"], env=env, capture_output=True,
                               text=True)
            if r.stdout.split():
                win = r.stdout.split()[0]
                break
            time.sleep(0.1)
        if not C.check(win is not None and emu.wait_for(PROMPT, 0, 15.0) is not None, "the window opens"):
            return
        time.sleep(1.0)  # the console shows one character per service step; flips every 100 steps
        share = cpu_share(emu.proc.pid, 1.0)
        C.check(share < 0.10, "an idle guest with a window uses little of a core", "%.1f %%" % (100 * share))
        shot = screenshot(win, tmp, env)
        if not C.check(shot is not None, "screenshot of 640 x 480"):
            return
        # Row 0 holds the emulator's "TAVRO V1.74", row 3 the monitor's
        # "TAVRO MONITOR 1.0": the same five letters drawn the same way.
        row3 = [cell(shot, 3, c) for c in range(17)]
        same_start = all(row3[c] == cell(shot, 0, c) and any(row3[c]) for c in range(5))
        letters_repeat = row3[4] == row3[7] == row3[11] and row3[0] == row3[10] and row3[3] == row3[12]
        C.check(same_start and letters_repeat and not any(row3[5]) and len(set(row3[:5])) == 5,
                "the monitor's banner stands in row 3 of the window")
        C.check(any(cell(shot, 5, 0)) and not any(cell(shot, 5, 3)), "the prompt stands in row 5")

        # Type DEMO on the console keyboard; the second line stays at its prompt.
        subprocess.run(["xdotool", "windowfocus", "--sync", win], env=env)
        with emu.cond:
            start = len(emu.out)
        subprocess.run(["xdotool", "type", "--delay", "50", "demo"], env=env)
        subprocess.run(["xdotool", "key", "Return"], env=env)
        got = emu.command("EXAMINE 1000")  # the second line answers meanwhile
        C.check((got or "").startswith("001000: 012700"), "the second line answers while the console is used")
        time.sleep(2.0)
        C.check(b"DEMO SHOWN" not in emu.out[start:], "DEMO typed on the console leaves no note on the second line")
        shot = screenshot(win, tmp, env)
        full = tuple([True] * 240)
        frame = [cell(shot, 4, c) == full for c in range(2, 51)] + [cell(shot, 17, c) == full for c in range(2, 51)]
        frame += [cell(shot, r, c) == full for r in range(5, 17) for c in (2, 50)]
        inside = [not any(cell(shot, 5, c)) for c in range(3, 50)]
        C.check(shot is not None and all(frame) and all(inside),
                "DEMO draws its frame of inverse spaces on the console",
                "%d of %d frame cells, %d of %d inner cells" % (sum(frame), len(frame), sum(inside), len(inside)))
        # The console's own prompt follows the demo at row 22.
        C.check(any(cell(shot, 22, 0)) and any(cell(shot, 22, 2)), "the console prompts again after DEMO")
        emu.send(b"POWEROFF\r")
        C.check(emu.exit_status(10.0) == 0, "POWEROFF ends the windowed emulator with status 0")
    finally:
        if emu:
            emu.stop()
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    e2e.main(C, needs=[EMULATOR, IMAGE], fresh_dir="tavro_guest_")
