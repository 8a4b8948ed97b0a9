"""A tiny encoder for the guest programs of the device tests.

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
from e2e import le_words  # lib/ is on the path of the scripts that use this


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


RKCS, RKWC, RKBA, RKDA = 0o177404, 0o177406, 0o177410, 0o177412


def write_two_sectors(a, first_word, da=0o013, buf=0o20000):
    """Guest code: 512 words counting up from first_word at buf, written to
    the two sectors from disk address da (they wait in the write-back cache);
    returns once the disk is done."""
    a.mov(imm(buf), reg(0))
    a.mov(imm(first_word), reg(1))
    a.mov(imm(512), reg(2))
    a.label("fill")
    a.mov(reg(1), postinc(0))
    a.inc(reg(1))
    a.dec(reg(2))
    a.bne("fill")
    a.mov(imm(-512), absolute(RKWC))
    a.mov(imm(buf), absolute(RKBA))
    a.mov(imm(da), absolute(RKDA))
    a.mov(imm(0o3), absolute(RKCS))
    a.label("dwait")
    a.tstb(absolute(RKCS))
    a.bpl("dwait")
