"""A tiny encoder for the guest programs of the end-to-end tests, and the
pieces of guest code several of them use (an echo, a two-sector write).

Operands are (field, extra word or None) pairs:
    reg(0)          R0
    at(0)           (R0)
    postinc(0)      (R0)+
    predec(0)       -(R0)
    imm(5)          #5
    absolute(a)     @#a
Branches take a label name; labels are placed with label(). words() resolves
the branches and returns the program as 16-bit words from the origin on.
"""
import os

from .e2e import SECTOR, le_words, read_file, write_image

# The console's line and the second serial line; the disk's registers.
RCSR, RBUF, XCSR, XBUF = 0o177560, 0o177562, 0o177564, 0o177566
RCSR2, RBUF2, XCSR2, XBUF2 = 0o176500, 0o176502, 0o176504, 0o176506
RKCS, RKWC, RKBA, RKDA = 0o177404, 0o177406, 0o177410, 0o177412


def reg(n):
    return (n, None)


def at(n):
    return (0o10 | n, None)


def postinc(n):
    return (0o20 | n, None)


def predec(n):
    return (0o40 | n, None)


def imm(v):
    return (0o27, v & 0xFFFF)


def absolute(a):
    return (0o37, a & 0xFFFF)


class Asm:
    def __init__(self, origin=0):
        self.origin = origin
        self.code = []      # words, branch words with offset 0 until resolved
        self.labels = {}
        self.branches = []  # (index, label)

    def here(self):
        return self.origin + 2 * len(self.code)

    def label(self, name):
        if name in self.labels:
            raise ValueError("label %s placed twice" % name)
        self.labels[name] = self.here()

    def _ops(self, op, *operands):
        self.code.append(op)
        self.code.extend(x for _, x in operands if x is not None)

    # double operand: opcode | source << 6 | destination
    def _dop(self, op, s, d):
        self._ops(op | s[0] << 6 | d[0], s, d)

    def mov(self, s, d): self._dop(0o010000, s, d)
    def movb(self, s, d): self._dop(0o110000, s, d)
    def add(self, s, d): self._dop(0o060000, s, d)

    # single operand
    def _sop(self, op, d):
        self._ops(op | d[0], d)

    def clr(self, d): self._sop(0o005000, d)
    def clrb(self, d): self._sop(0o105000, d)
    def inc(self, d): self._sop(0o005200, d)
    def dec(self, d): self._sop(0o005300, d)
    def tst(self, d): self._sop(0o005700, d)
    def tstb(self, d): self._sop(0o105700, d)

    def _branch(self, op, target):
        self.branches.append((len(self.code), target))
        self.code.append(op)

    def br(self, t): self._branch(0o000400, t)
    def bne(self, t): self._branch(0o001000, t)
    def beq(self, t): self._branch(0o001400, t)
    def bpl(self, t): self._branch(0o100000, t)
    def bmi(self, t): self._branch(0o100400, t)

    def halt(self):
        self.code.append(0)

    def wait(self):
        self.code.append(0o000001)

    def words(self):
        out = list(self.code)
        for i, name in self.branches:
            # offset in words from the word after the branch
            off = (self.labels[name] - (self.origin + 2 * i + 2)) // 2
            if not -128 <= off <= 127:
                raise ValueError("branch to %s out of reach" % name)
            out[i] |= off & 0o377
        return out

    def bytes(self):
        return le_words(self.words())


def echo(a, rx=RCSR2, tx=XCSR2, delay=0, mark_high=None):
    """Guest code, for good: each byte the receiver at rx takes in (its
    buffer is the next word) goes out on the transmitter at tx. With
    mark_high, that byte goes out first for a byte with bit 7 set; with a
    delay, a count-down of that many steps comes before each byte sent."""
    a.label("echo_rx")
    a.tstb(absolute(rx))
    a.bpl("echo_rx")
    a.movb(absolute(rx + 2), reg(0))
    if mark_high is not None:
        a.bpl("echo_plain")
        transmit(a, imm(mark_high), "echo_mark", tx)
        a.label("echo_plain")
    if delay:
        a.mov(imm(delay), reg(1))
        a.label("echo_wait")
        a.dec(reg(1))
        a.bne("echo_wait")
    transmit(a, reg(0), "echo_tx", tx)
    a.br("echo_rx")
    return a


def transmit(a, src, name="tx", tx=XCSR2):
    """Guest code: waits (at label name) until the transmitter at tx is
    ready, then puts the byte src (an operand) in its buffer."""
    a.label(name)
    a.tstb(absolute(tx))
    a.bpl(name)
    a.movb(src, absolute(tx + 2))


def wait_forever(a, name="idle"):
    """Guest code: WAIT over and over (with no interrupt enabled, for good)."""
    a.label(name)
    a.wait()
    a.br(name)


def count_down(a, rounds):
    """Guest code: rounds times 65536 turns of an empty loop (R3 and R4),
    to let time pass."""
    a.mov(imm(rounds), reg(3))
    a.label("outer")
    a.clr(reg(4))
    a.label("inner")
    a.dec(reg(4))
    a.bne("inner")
    a.dec(reg(3))
    a.bne("outer")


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


def disk_write(a, ba, sectors, da, fn=0o3, wait="dwait"):
    """Transfers sectors between ba and disk address da (fn 3: write, GO;
    5: read, GO) and waits (at label wait) for RDY; with wait None, goes on
    at once."""
    a.mov(imm(-256 * sectors), absolute(RKWC))
    a.mov(imm(ba), absolute(RKBA))
    a.mov(imm(da), absolute(RKDA))
    a.mov(imm(fn), absolute(RKCS))
    if wait is None:
        return
    a.label(wait)
    a.tstb(absolute(RKCS))
    a.bpl(wait)


def write_two_sectors(a, first_word, da=0o013, buf=0o20000):
    """Guest code: 512 words counting up from first_word at buf, written to
    the two sectors from disk address da (they wait in the write-back cache);
    returns once the disk is done."""
    fill_words(a, buf, first_word, 512)
    disk_write(a, buf, 2, da)


def filler(n):
    """Recognisable contents of sector n of a fresh image."""
    return bytes((n * 29 + i * 3 + 7) & 0xFF for i in range(512))


def make_image(directory, program, sectors=64):
    """Sector 0: the program, padded; sectors 1.. : filler."""
    return write_image(os.path.join(directory, "image.bin"), program.bytes(), sectors, filler)


def image_of(directory):
    return read_file(os.path.join(directory, "image.bin"))


def written_back(d, before, first_word, da=0o013):
    """Whether d/image.bin is `before` (its bytes at the start of the run)
    with the two sectors of write_two_sectors(a, first_word, da) in place."""
    n = ((da >> 5) * 2 + (da >> 4 & 1)) * 12 + (da & 0o17)
    data = le_words(range(first_word, first_word + 512))
    return read_file(os.path.join(d, "image.bin")) == before[:n * SECTOR] + data + before[(n + 2) * SECTOR:]
