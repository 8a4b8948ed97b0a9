#!/usr/bin/python3
"""The machine console through its socket (TAVRO_CONSOLE) on the real
emulator, headless: examine and deposit of memory, registers, psw and I/O
page registers (a receiver buffer examined keeps its byte), step lines equal
to the trace's, breakpoints with counts met after the right number of
instructions, a write watch, TAVRO_HALT=console, a program stepped in pieces
giving the same bytes and registers as run straight, bad commands answered
in one line with nothing changed, and the socket's own rules (0600, a file
that is not a socket refused, removed at the end)."""
import os
import re
import signal
import socket
import stat
import subprocess
import tempfile
import time

from lib import e2e

DISK = e2e.built("tavro-disk")
C = e2e.Checker()
PROMPT = b"tavro> "


class Console:
    """The emulator in d with its console socket, and one client."""

    def __init__(self, d, source, stdin=subprocess.DEVNULL, socket_path=None, args=(), **env):
        with open(os.path.join(d, "p.s"), "w") as f:
            f.write(source)
        r = e2e.run([DISK, "boot", "image.bin", "p.s"], d)
        assert r.returncode == 0, r.stdout + r.stderr
        self.path = socket_path or os.path.join(d, "console.sock")
        env.setdefault("TAVRO_CONSOLE", self.path)
        env.setdefault("TAVRO_HALT", "console")
        self.run = e2e.Run(d, stdin=stdin, env=e2e.emulator_env(**env), args=args)
        end = time.monotonic() + 10
        while not os.path.exists(self.path) and time.monotonic() < end:
            time.sleep(0.02)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.path)
        self.sock.settimeout(30)
        self.pending = b""
        self.greeting = self.reply()

    def reply(self):
        """Up to and with the next prompt, the prompt left off."""
        while PROMPT not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the console closed: %r" % self.pending)
            self.pending += chunk
        i = self.pending.index(PROMPT)
        text, self.pending = self.pending[:i], self.pending[i + len(PROMPT):]
        return text.decode("latin-1")

    def cmd(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.reply()

    def reg(self, name):
        m = re.match(r"\S+ (\d{6})", self.cmd("e " + name))
        return int(m.group(1), 8)

    def executed(self):
        return int(re.search(r"instructions executed (\d+)", self.cmd("show stats")).group(1))

    def end(self):
        """quit; the exit status, standard output."""
        try:
            self.sock.sendall(b"quit\n")
        except OSError:
            pass
        rc = self.run.finish()
        self.sock.close()
        return rc, self.run.out


# The program halts at once (001000), so that the console has it before it
# does anything; the words after the halt are the test's.
HEAD = """
xcsr = 176504
xbuf = 176506
rcsr = 176500
rbuf = 176502
        . = 1000
start:  halt
"""


def test_examine_deposit(d):
    c = Console(d, HEAD + """
        mov     #123456, r0
        mov     r0, @#2000
        halt
        .end    start
""")
    C.check("HALT at 001000, pc 001002" in c.greeting, "the console says the HALT", c.greeting)
    C.equal(c.cmd("d r0 4321"), "", "deposit: a register")
    C.equal(c.cmd("e r0 pc"), "r0 004321\npc 001002\n", "examine: registers")
    C.equal(c.cmd("d 2000 1 2 177777"), "", "deposit: three words, no reply")
    C.equal(c.cmd("e 2000-2004"), "002000: 000001 000002 177777\n", "examine: the words deposited")
    C.equal(c.cmd("e -b 2000-2003"), "002000: 001 000 002 000\n", "examine -b: bytes, low first")
    C.equal(c.cmd("d -b 2001 101"), "", "deposit -b")
    C.equal(c.cmd("e 2000"), "002000: 040401\n", "examine: the byte deposited in the high half")
    c.cmd("d 3000 110 151")
    C.equal(c.cmd("e -a 3000-3003"), "003000: H \\000 i \\000\n", "examine -a: characters")
    C.equal(c.cmd("d psw 17"), "", "deposit psw")
    C.equal(c.cmd("e psw"), "psw 000017  priority 0  NZVC\n", "examine psw: the codes spelled out")
    c.cmd("d psw 344")
    C.equal(c.cmd("e psw"), "psw 000344  priority 7  -Z--\n", "examine psw: priority 7, Z")
    C.equal(c.cmd("e 177776"), "177776: 000344\n", "examine: psw through the I/O page")
    C.equal(c.cmd("d r3 10."), "", "deposit: a decimal value")
    C.equal(c.cmd("e r3"), "r3 000012\n", "examine: 10. is 12 octal")
    C.equal(c.cmd("d -m 4000 mov #1,r0"), "", "deposit -m: one line assembled")
    C.equal(c.cmd("e 4000-4002"), "004000: 012700 000001\n", "deposit -m: its two words")
    C.check("mov" in c.cmd("e -m 4000") and "#1,r0" in c.cmd("e -m 4000"), "examine -m: the instruction back")
    r = c.cmd("d -m 4000 movv r0,r1")
    C.check(r.count("\n") == 1 and "movv" in r.lower(), "deposit -m: the assembler's error in one line", r)
    C.equal(c.cmd("e 4000"), "004000: 012700\n", "deposit -m: a bad line changes nothing")
    c.cmd("step 2")
    C.equal(c.cmd("e 2000"), "002000: 123456\n", "step: the program's write seen")
    rc, _ = c.end()
    C.equal(rc, 0, "quit: status 0")
    C.check(not os.path.exists(c.path), "the socket removed at the end")


def test_io_page_without_side_effects(d):
    # The second line's byte waits in RBUF (DONE set) while the guest spins;
    # examining it leaves it for the guest, which then reads it.
    r, w = os.pipe()
    c = Console(d, HEAD + """
1$:     br      1$
        movb    @#rbuf, r1
        halt
        .end    start
""", stdin=r)
    os.close(r)
    os.write(w, b"A")
    c.cmd("go")
    time.sleep(0.5)
    c.cmd("stop")
    C.equal(c.cmd("e 176500"), "176500: 000200\n", "examine: RCSR with DONE")
    rb = c.cmd("e 176502")
    C.check(rb.startswith("176502: 000101"), "examine: RBUF shows the byte", rb)
    C.check("DONE" in rb, "examine: RBUF says what it leaves out", rb)
    C.check(c.cmd("e 176502").startswith("176502: 000101"), "examine: RBUF again, still there")
    C.equal(c.cmd("e 176500"), "176500: 000200\n", "examine: DONE still set after the examines")
    c.cmd("d pc 1004")
    c.cmd("step 1")
    C.equal(c.reg("r1"), 0o101, "the guest reads the byte the examines left")
    C.equal(c.cmd("e 176500"), "176500: 000000\n", "the guest's read cleared DONE")
    before = c.cmd("e 175420")
    C.equal(c.cmd("e 175420"), before, "examine: the random-number register not stepped")
    os.close(w)
    c.end()


LOOP = HEAD + """
        mov     #20., r2
1$:     inc     r3
        mov     r3, @#5000
        sob     r2, 1$
        halt
        .end    start
"""
# 001002 mov #20.,r2; 001006 inc r3; 001010 mov r3,@#5000; 001014 sob; 001016 halt


def test_breakpoints(d):
    c = Console(d, LOOP)
    C.equal(c.cmd("break 1006 10."), "", "break with a count")
    C.check("1006" in c.cmd("show break"), "show break lists it")
    start = c.executed()
    C.equal(c.cmd("go"), "running\n", "go")
    said = c.reply()
    C.equal(said, "break at 001006\n", "the breakpoint met")
    # mov, then nine passes of inc, mov, sob: 1 + 9 * 3 instructions
    C.equal(c.executed() - start, 28, "met after exactly 28 instructions")
    C.equal(c.reg("r3"), 9, "at the tenth pass: nine incs done")
    C.equal(c.reg("pc"), 0o1006, "pc at the breakpoint")
    c.cmd("go")
    C.equal(c.reply(), "break at 001006\n", "after its count it stops at every pass")
    C.equal(c.reg("r3"), 10, "the next pass")
    c.cmd("nobreak 1006")
    C.equal(c.cmd("break -w 5000"), "", "a write watch")
    c.cmd("go")
    w = c.reply()
    C.check("watch: 005000 written by the instruction at 001010" in w, "the watch names the writing instruction", w)
    C.equal(c.reg("pc"), 0o1014, "stopped after the write")
    C.equal(c.cmd("e 5000"), "005000: 000013\n", "the word written")
    c.cmd("nobreak")
    C.equal(c.cmd("show break"), "no breakpoints\n", "nobreak: all gone")
    c.cmd("go")
    C.check("HALT at 001016" in c.reply(), "runs on to the HALT")
    C.equal(c.reg("r3"), 20, "the loop ran out")
    c.end()


def test_halt_console(d):
    c = Console(d, HEAD + """
        mov     #7, r0
        halt
        mov     #1, r4
        halt
        .end    start
""")
    c.cmd("go")
    C.check("HALT at 001006, pc 001010" in c.reply(), "TAVRO_HALT=console: stopped at the HALT")
    C.equal(c.cmd("e r0"), "r0 000007\n", "e r0 at the HALT")
    C.equal(c.cmd("d pc 1010"), "", "d pc")
    c.cmd("go")
    C.check("HALT at 001014" in c.reply(), "go: on to the next HALT")
    C.equal(c.reg("r4"), 1, "the instructions between ran")
    rc, out = c.end()
    C.equal(out.count(b"USR_HALT AT"), 3, "each HALT still says its line on standard output")


def test_command_line_options(d):
    # the options alone, neither variable set
    path = os.path.join(d, "opt.sock")
    c = Console(d, HEAD + """
        mov     #7, r0
        halt
        .end    start
""", socket_path=path, args=["--console", path, "--halt", "console"], TAVRO_CONSOLE=None, TAVRO_HALT=None)
    C.check("HALT at 001000, pc 001002" in c.greeting, "--console PATH --halt console: the first HALT stops there",
            c.greeting)
    c.cmd("go")
    C.check("HALT at 001006" in c.reply(), "--halt console: on to the next HALT")
    C.equal(c.cmd("e r0"), "r0 000007\n", "--console: e r0")
    c.end()
    C.check(not os.path.exists(path), "--console: the socket removed at the end")
    r = e2e.run([e2e.TAVRO, "--halt", "stop"], d, env=e2e.emulator_env())
    err = r.stderr.decode()
    C.check(r.returncode == 2 and err.count("\n") == 1 and "--halt stop: the value is console" in err,
            "--halt stop: a usage error in one line", err)


def test_halt_without_console(d):
    with open(os.path.join(d, "p.s"), "w") as f:
        f.write(HEAD + "        .end start\n")
    e2e.run([DISK, "boot", "image.bin", "p.s"], d)
    p = e2e.run([e2e.TAVRO], d, env=e2e.emulator_env(TAVRO_HALT="console"))
    C.check(b"USR_HALT AT 0200" in p.stdout and p.returncode == 0,
            "TAVRO_HALT=console without a console: HALT ends the run as always", p.stdout[-200:])


def lines_program(lines, first, end, tally):
    """Prints `lines` lines of the characters from `first` up to before
    `end` (octal, as the source writes them) on the second line, each ended
    by a CR, waiting for READY before every byte, and halts; `tally` is an
    instruction run after each character sent."""
    return HEAD + """
        mov     #%s, r2
1$:     mov     #%s, r0
2$:     tstb    @#xcsr
        bpl     2$
        movb    r0, @#xbuf
        %s
        inc     r0
        cmp     r0, #%s
        bne     2$
        mov     #15, r0
3$:     tstb    @#xcsr
        bpl     3$
        movb    r0, @#xbuf
        sob     r2, 1$
        halt
        .end    start
""" % (lines, first, tally, end)


# 20 lines of the alphabet; r4 counts the characters.
PRINTER = lines_program("20.", "101", "133", "inc     r4")


def test_steps_in_pieces(d):
    c = Console(d, PRINTER, TAVRO_IDLE="0")
    c.cmd("go")
    C.check("HALT at" in c.reply(), "straight: ran to the HALT")
    regs_straight = c.cmd("show regs")
    n_straight = c.executed()
    _, out_straight = c.end()
    c = Console(d, PRINTER, TAVRO_IDLE="0")
    pieces = [1, 7, 1000]
    i = 0
    done = False
    while not done and i < 10000:
        r = c.cmd("step %d" % pieces[i % 3])
        done = "HALT at" in r
        i += 1
    C.check(done, "stepped: reached the HALT in pieces of 1, 7 and 1000", i)
    C.equal(c.cmd("show regs"), regs_straight, "stepped: the same registers as straight")
    C.equal(c.executed(), n_straight, "stepped: the same instruction count")
    _, out_stepped = c.end()
    C.check(out_stepped == out_straight and out_straight.count(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ\r") == 20,
            "stepped: the same bytes on standard output", (len(out_straight), len(out_stepped)))


def test_step_lines_are_the_trace(d):
    trace = os.path.join(d, "trace.txt")
    c = Console(d, LOOP, TAVRO_TRACE=trace)
    stepped = c.cmd("step 40")
    c.cmd("trace off")
    c.end()
    with open(trace) as f:
        lines = f.read().splitlines()
    at = [i for i, l in enumerate(lines) if l.startswith("001000 000000")]
    C.check(len(at) == 1, "the trace has the first HALT", len(at))
    C.equal(stepped.splitlines(), lines[at[0] + 1:at[0] + 41], "step 40: the trace's 40 lines after the HALT")


def test_bad_commands(d):
    c = Console(d, LOOP)
    c.cmd("d 2000 1234")
    state = lambda: (c.cmd("show regs"), c.cmd("e 2000-2010"), c.cmd("show break"), c.executed())
    before = state()
    bad = {
        "examine 9999999": "address out of range 0-177777",
        "deposit r9 1": "no register r9",
        "frobnicate": "unknown command",
        "e 2000-1000": "range ends before it starts",
        "d 2000 200000": "value out of range 0-177777",
        "d -b 2000 400": "value out of range 0-377",
        "d 2000": "an address",
        "e 12x": "not a number",
        "e 19": "not octal",
        "step 0": "step",
        "break 1001": "even address",
        "nobreak 1234": "no breakpoint",
        "go 1 2": "one address",
        "show frogs": "show:",
        "load /nonexistent/tape": "cannot open",
        "restore /nonexistent/snap": "",
        "trace on": "trace on FILE",
        "x" * 5000: "too long",
    }
    for cmd, want in bad.items():
        r = c.cmd(cmd)
        C.check(r.count("\n") == 1 and want in r, "bad command %r: one line" % cmd[:30], r)
    C.equal(state(), before, "bad commands changed nothing")
    c.end()


def test_running_answers(d):
    c = Console(d, HEAD + """
1$:     inc     r1
        br      1$
        .end    start
""")
    c.cmd("go")
    time.sleep(0.2)
    r = c.cmd("e r1")
    C.check(r.startswith("r1 "), "examine while running", r)
    C.check("state running" in c.cmd("show stats"), "show stats while running")
    time.sleep(2.2)
    st = c.cmd("show stats")
    m = re.search(r"rate (\d+) instructions a second", st)
    C.check(m and int(m.group(1)) > 1000000, "show stats: the rate over the last second", st)
    C.check("stop it first" in c.cmd("step"), "step while running: refused in one line")
    a = c.reg("r1")
    time.sleep(0.1)
    C.check(c.reg("r1") != a, "the guest runs on meanwhile")
    s = c.cmd("stop")
    C.check(s.startswith("stopped at pc 00100"), "stop", s)
    a = c.reg("r1")
    time.sleep(0.3)
    C.equal(c.reg("r1"), a, "stopped: the guest stands still")
    # no processor used while stopped
    t0 = os.times()
    with open("/proc/%d/stat" % c.run.proc.pid) as f:
        ticks0 = sum(int(x) for x in f.read().split()[13:15])
    time.sleep(1.0)
    with open("/proc/%d/stat" % c.run.proc.pid) as f:
        ticks1 = sum(int(x) for x in f.read().split()[13:15])
    C.check(ticks1 - ticks0 < 0.1 * os.sysconf("SC_CLK_TCK"), "stopped: under 10 % of a processor",
            ticks1 - ticks0)
    del t0
    # a second client is turned away while the first is there
    s2 = socket.socket(socket.AF_UNIX)
    s2.connect(c.path)
    s2.settimeout(5)
    C.check(b"client already" in s2.recv(200), "one client at a time")
    s2.close()
    # SIGTERM while stopped ends the run in order
    c.run.proc.send_signal(signal.SIGTERM)
    C.equal(c.run.finish(), 0, "SIGTERM while stopped: status 0")
    C.check(not os.path.exists(c.path), "SIGTERM: the socket removed")


def test_socket_rules(d):
    path = os.path.join(d, "plain")
    with open(path, "w") as f:
        f.write("keep")
    with open(os.path.join(d, "p.s"), "w") as f:
        f.write(HEAD + "        .end start\n")
    e2e.run([DISK, "boot", "image.bin", "p.s"], d)
    p = e2e.run([e2e.TAVRO], d, env=e2e.emulator_env(TAVRO_CONSOLE=path))
    C.check(p.stderr.count(b"\n") == 1 and b"not a socket" in p.stderr, "a plain file refused in one line",
            p.stderr)
    C.equal(e2e.read_file(path), b"keep", "the plain file left as it was")
    link = os.path.join(d, "link")
    os.symlink(os.path.join(d, "elsewhere"), link)
    p = e2e.run([e2e.TAVRO], d, env=e2e.emulator_env(TAVRO_CONSOLE=link))
    C.check(b"not a socket" in p.stderr and not os.path.exists(os.path.join(d, "elsewhere")),
            "a symlink not followed", p.stderr)
    c = Console(d, HEAD + "        .end start\n")
    mode = stat.S_IMODE(os.lstat(c.path).st_mode)
    C.equal(oct(mode), oct(0o600), "the socket is the user's own: 0600")
    c.end()


# Prints lines of a counter's characters for over a million instructions,
# then halts.
LONG = lines_program("160.", "41", "100", "add     r2, r3")


def settle(c):
    """Standard output as far as it goes while the guest stands still."""
    c.run.read_until(lambda _: False, 0.5)
    return len(c.run.out)


def test_save_restore(d):
    c = Console(d, LONG, TAVRO_IDLE="0")
    c.cmd("step 5000")
    snap = os.path.join(d, "m.snap")
    C.equal(c.cmd("save " + snap), "saved %s\n" % snap, "save")
    C.check(os.path.isfile(snap) and not [f for f in os.listdir(d) if ".tmp" in f], "save: one file, no temporary left")
    mark = settle(c)
    start = c.executed()
    c.cmd("go")
    C.check("HALT at" in c.reply(), "ran on to the HALT")
    ran = c.executed() - start
    C.check(ran > 1000000, "over a million instructions after the save", ran)
    regs1 = c.cmd("show regs")
    end1 = settle(c)
    out1 = c.run.out[mark:end1]
    C.equal(c.cmd("restore " + snap), "restored %s\n" % snap, "restore")
    C.equal(c.executed(), start, "restore: the instruction count as saved")
    mark2 = settle(c)
    c.cmd("go")
    C.check("HALT at" in c.reply(), "restored: on to the HALT again")
    C.equal(c.cmd("show regs"), regs1, "restored: the same registers at the end")
    C.equal(c.executed() - start, ran, "restored: the same number of instructions")
    end2 = settle(c)
    out2 = c.run.out[mark2:end2]
    C.check(out2 == out1 and len(out1) > 5000, "restored: the same bytes on standard output",
            (len(out1), len(out2), out1[:60], out2[:60], out1[-60:], out2[-60:]))

    # refusals: one line each, nothing changed
    state = lambda: (c.cmd("show regs"), c.cmd("e 1000-1100"), c.executed())
    c.cmd("restore " + snap)
    c.cmd("step 10")
    before = state()
    good = e2e.read_file(snap)
    cases = [
        ("foreign", b"#!/bin/sh\necho hello\n" * 10, "not a snapshot"),
        ("empty", b"", "not a snapshot"),
        ("cut", good[:len(good) // 2], "cut short"),
        ("header only", good[:20], "cut short"),
        ("checksum", good[:5000] + bytes([good[5000] ^ 1]) + good[5001:], "bad checksum"),
        ("version", good[:8] + (99).to_bytes(4, "little") + good[12:], "version 99"),
        ("longer", good + b"x", "past its end"),
    ]
    for name, data, want in cases:
        bad = os.path.join(d, "bad.snap")
        with open(bad, "wb") as f:
            f.write(data)
        r = c.cmd("restore " + bad)
        C.check(r.count("\n") == 1 and want in r, "restore of a %s file refused in one line" % name, r)
    C.equal(state(), before, "the refused restores changed nothing")
    # another image: a sector changed under the run
    with open(os.path.join(d, "image.bin"), "r+b") as f:
        f.seek(512 * 300)
        f.write(b"another image")
    r = c.cmd("restore " + snap)
    C.check(r.count("\n") == 1 and "another disk image" in r, "restore on another image refused", r)
    C.equal(state(), before, "the refusal changed nothing")
    C.equal(c.cmd("restore -f " + snap), "restored %s\n" % snap, "restore -f: restored all the same")
    C.equal(c.executed(), start, "restore -f: the saved count")
    # a save that cannot be written leaves the last good file: its
    # temporary name taken by a directory
    os.mkdir(snap + ".tmp%d" % c.run.proc.pid)
    r = c.cmd("save " + snap)
    C.check(r.count("\n") == 1 and "nothing saved" in r, "a save that cannot be written: one line", r)
    C.check(e2e.read_file(snap) == good, "the last good snapshot kept")
    c.end()


if __name__ == "__main__":
    e2e.main(C, needs=[DISK], fresh_dir="tavro-console-")
