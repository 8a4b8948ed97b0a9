// The opcode table is the machine's opcode map in octal ranges, one row per
// instruction (or per register range where some registers are reserved);
// every opcode that no row covers is reserved. Rows are searched in order,
// so the named condition-code instructions come before the group they sit in.
#include "support/disasm.h"

namespace {

enum Form : uint8_t {
    F_NONE,     // halt
    F_DOUBLE,   // mov src,dst
    F_SINGLE,   // clr dst
    F_JUMP,     // jmp dst (a register operand has no address)
    F_SRC_REG,  // mul src,r
    F_REG_DST,  // xor r,dst; jsr r,dst
    F_RTS,      // rts r
    F_SOB,      // sob r,target
    F_BRANCH,   // bne target
    F_MARK,     // mark n (6 bits)
    F_TRAP,     // emt n (8 bits)
    F_SPL,      // spl n (3 bits)
    F_CC,       // unnamed condition-code combinations
};

struct Row {
    uint16_t lo, hi;
    const char* name;
    Form form;
    bool byte = false;  // byte operation: an immediate must be a byte
};

constexpr Row rows[] = {
    {0000000, 0000000, "halt", F_NONE}, {0000001, 0000001, "wait", F_NONE},
    {0000002, 0000002, "rti", F_NONE}, {0000003, 0000003, "bpt", F_NONE},
    {0000004, 0000004, "iot", F_NONE}, {0000005, 0000005, "reset", F_NONE},
    {0000006, 0000006, "rtt", F_NONE},
    // 000007-000077 reserved
    {0000100, 0000177, "jmp", F_JUMP},
    {0000200, 0000207, "rts", F_RTS},
    // 000210-000227 reserved
    {0000230, 0000237, "spl", F_SPL},
    {0000240, 0000240, "nop", F_NONE}, {0000241, 0000241, "clc", F_NONE},
    {0000242, 0000242, "clv", F_NONE}, {0000244, 0000244, "clz", F_NONE},
    {0000250, 0000250, "cln", F_NONE}, {0000257, 0000257, "ccc", F_NONE},
    {0000261, 0000261, "sec", F_NONE}, {0000262, 0000262, "sev", F_NONE},
    {0000264, 0000264, "sez", F_NONE}, {0000270, 0000270, "sen", F_NONE},
    {0000277, 0000277, "scc", F_NONE},
    {0000240, 0000277, "", F_CC},
    {0000300, 0000377, "swab", F_SINGLE},
    {0000400, 0000777, "br", F_BRANCH}, {0001000, 0001377, "bne", F_BRANCH},
    {0001400, 0001777, "beq", F_BRANCH}, {0002000, 0002377, "bge", F_BRANCH},
    {0002400, 0002777, "blt", F_BRANCH}, {0003000, 0003377, "bgt", F_BRANCH},
    {0003400, 0003777, "ble", F_BRANCH},
    {0004000, 0004777, "jsr", F_REG_DST},
    {0005000, 0005077, "clr", F_SINGLE}, {0005100, 0005177, "com", F_SINGLE},
    {0005200, 0005277, "inc", F_SINGLE}, {0005300, 0005377, "dec", F_SINGLE},
    {0005400, 0005477, "neg", F_SINGLE}, {0005500, 0005577, "adc", F_SINGLE},
    {0005600, 0005677, "sbc", F_SINGLE}, {0005700, 0005777, "tst", F_SINGLE},
    {0006000, 0006077, "ror", F_SINGLE}, {0006100, 0006177, "rol", F_SINGLE},
    {0006200, 0006277, "asr", F_SINGLE}, {0006300, 0006377, "asl", F_SINGLE},
    {0006400, 0006477, "mark", F_MARK},
    // 006500-006677 reserved
    {0006700, 0006777, "sxt", F_SINGLE},
    // 007000-007777 reserved
    {0010000, 0017777, "mov", F_DOUBLE}, {0020000, 0027777, "cmp", F_DOUBLE},
    {0030000, 0037777, "bit", F_DOUBLE}, {0040000, 0047777, "bic", F_DOUBLE},
    {0050000, 0057777, "bis", F_DOUBLE}, {0060000, 0067777, "add", F_DOUBLE},
    {0070000, 0070577, "mul", F_SRC_REG},  // with SP, PC reserved
    {0071000, 0071077, "div", F_SRC_REG},  // R0, R2, R4 only
    {0071200, 0071277, "div", F_SRC_REG},
    {0071400, 0071477, "div", F_SRC_REG},
    {0072000, 0072777, "ash", F_SRC_REG},
    {0073000, 0073577, "ashc", F_SRC_REG}, // with SP, PC reserved
    {0074000, 0074777, "xor", F_REG_DST},
    // 075000-076777 reserved
    {0077000, 0077577, "sob", F_SOB},      // with SP, PC reserved
    {0100000, 0100377, "bpl", F_BRANCH}, {0100400, 0100777, "bmi", F_BRANCH},
    {0101000, 0101377, "bhi", F_BRANCH}, {0101400, 0101777, "blos", F_BRANCH},
    {0102000, 0102377, "bvc", F_BRANCH}, {0102400, 0102777, "bvs", F_BRANCH},
    {0103000, 0103377, "bcc", F_BRANCH}, {0103400, 0103777, "bcs", F_BRANCH},
    {0104000, 0104377, "emt", F_TRAP}, {0104400, 0104777, "trap", F_TRAP},
    {0105000, 0105077, "clrb", F_SINGLE, true}, {0105100, 0105177, "comb", F_SINGLE, true},
    {0105200, 0105277, "incb", F_SINGLE, true}, {0105300, 0105377, "decb", F_SINGLE, true},
    {0105400, 0105477, "negb", F_SINGLE, true}, {0105500, 0105577, "adcb", F_SINGLE, true},
    {0105600, 0105677, "sbcb", F_SINGLE, true}, {0105700, 0105777, "tstb", F_SINGLE, true},
    {0106000, 0106077, "rorb", F_SINGLE, true}, {0106100, 0106177, "rolb", F_SINGLE, true},
    {0106200, 0106277, "asrb", F_SINGLE, true}, {0106300, 0106377, "aslb", F_SINGLE, true},
    {0106400, 0106477, "mtps", F_SINGLE},  // the whole status word: not a byte operation here
    // 106500-106677 reserved
    {0106700, 0106777, "mfps", F_SINGLE},
    // 107000-107777 reserved
    {0110000, 0117777, "movb", F_DOUBLE, true}, {0120000, 0127777, "cmpb", F_DOUBLE, true},
    {0130000, 0137777, "bitb", F_DOUBLE, true}, {0140000, 0147777, "bicb", F_DOUBLE, true},
    {0150000, 0157777, "bisb", F_DOUBLE, true}, {0160000, 0167777, "sub", F_DOUBLE},
    // 170000-177777 reserved: no floating point
};

const Row* find_row(uint16_t op) {
    for (const Row& r : rows)
        if (op >= r.lo && op <= r.hi) return &r;
    return nullptr;
}

// Text into a fixed buffer; past its end characters are dropped.
struct Out {
    char* p;
    size_t n, len = 0;
    void put(char c) {
        if (len + 1 < n) p[len++] = c;
    }
    void str(const char* s) {
        while (*s) put(*s++);
    }
    void oct(uint16_t v, int digits = 1) {
        char d[6];
        int k = 0;
        do {
            d[k++] = char('0' + (v & 7));
            v >>= 3;
        } while (v || k < digits);
        while (k) put(d[--k]);
    }
    void end() {
        if (n) p[len < n ? len : n - 1] = 0;
    }
};

const char* const reg_names[8] = {"r0", "r1", "r2", "r3", "r4", "r5", "sp", "pc"};

// Whether the 6-bit operand field takes a word after the instruction.
bool has_word(int field) { return (field >> 3) >= 6 || field == 027 || field == 037; }

// One operand. w is its word and wa that word's address when it has one.
void operand(Out& o, int field, uint16_t w, uint16_t wa) {
    int mode = field >> 3, r = field & 7;
    const char* rn = reg_names[r];
    if (r == 7 && mode >= 6) { // relative: the target address
        if (mode == 7) o.put('@');
        o.oct(uint16_t(wa + 2 + w));
        return;
    }
    if (r == 7 && (mode == 2 || mode == 3)) { // immediate, absolute
        o.str(mode == 2 ? "#" : "@#");
        o.oct(w);
        return;
    }
    if (mode & 1 && mode != 1) o.put('@');
    switch (mode) {
    case 0: o.str(rn); return;
    case 1: o.put('('); o.str(rn); o.put(')'); return;
    case 2: case 3: o.put('('); o.str(rn); o.str(")+"); return;
    case 4: case 5: o.str("-("); o.str(rn); o.put(')'); return;
    default: o.oct(w); o.put('('); o.str(rn); o.put(')'); return;
    }
}

// The mnemonic padded to six columns (at least one blank before operands).
void mnemonic(Out& o, const char* name) {
    size_t k = 0;
    for (; name[k]; k++) o.put(name[k]);
    do o.put(' ');
    while (++k < 6);
}

// The assembler takes an immediate of a byte instruction only when it is a
// byte, or a negative byte extended to a word.
bool byte_immediate_ok(int field, uint16_t w) { return field != 027 || !(w & 0177400) || (w & 0177600) == 0177600; }

// The instruction text of a non-reserved word; false when the assembler has
// no way to write it (the text is then still the instruction's).
bool instruction(Out& o, const Row& row, uint16_t addr, const uint16_t* w) {
    uint16_t op = w[0];
    int src = (op >> 6) & 077, dst = op & 077, r = (op >> 6) & 7;
    uint16_t a1 = uint16_t(addr + 2), a2 = uint16_t(addr + 4);
    bool writable = true;
    if (row.form == F_CC) {
        // Bits 3-0 name N Z V C; bit 4 chooses set or clear.
        static const char* const clear[4] = {"clc", "clv", "clz", "cln"};
        static const char* const set[4] = {"sec", "sev", "sez", "sen"};
        bool first = true;
        for (int b = 0; b < 4; b++) {
            if (!(op >> b & 1)) continue;
            if (!first) o.put('!');
            o.str((op & 020 ? set : clear)[b]);
            first = false;
        }
        if (first) o.str("sets no code"); // 000260
        return false;
    }
    if (row.form != F_NONE) mnemonic(o, row.name);
    else o.str(row.name);
    switch (row.form) {
    case F_NONE: case F_CC: break;
    case F_DOUBLE: {
        // The destination's word, when it has one, follows the source's.
        int d = has_word(src) ? 2 : 1;
        operand(o, src, w[1], a1);
        o.put(',');
        operand(o, dst, w[d], d == 2 ? a2 : a1);
        if (row.byte) writable = byte_immediate_ok(src, w[1]) && byte_immediate_ok(dst, w[d]);
        break;
    }
    case F_SINGLE: case F_JUMP:
        operand(o, dst, w[1], a1);
        if (row.byte) writable = byte_immediate_ok(dst, w[1]);
        if (row.form == F_JUMP && dst < 010) writable = false; // a register has no address
        break;
    case F_SRC_REG:
        operand(o, dst, w[1], a1);
        o.put(',');
        o.str(reg_names[r]);
        break;
    case F_REG_DST:
        o.str(reg_names[r]);
        o.put(',');
        operand(o, dst, w[1], a1);
        if (row.lo == 0004000 && dst < 010) writable = false; // jsr r,register
        break;
    case F_RTS: o.str(reg_names[op & 7]); break;
    case F_SOB:
        o.str(reg_names[r]);
        o.put(',');
        o.oct(uint16_t(addr + 2 - 2 * (op & 077)));
        break;
    case F_BRANCH: o.oct(uint16_t(addr + 2 + 2 * int8_t(op & 0377))); break;
    case F_MARK: o.oct(op & 077); break;
    case F_TRAP: o.oct(op & 0377); break;
    case F_SPL: o.oct(op & 7); break;
    }
    return writable;
}

int words_of(const Row& row, uint16_t op) {
    int src = (op >> 6) & 077, dst = op & 077;
    switch (row.form) {
    case F_DOUBLE: return 1 + has_word(src) + has_word(dst);
    case F_SINGLE: case F_JUMP: case F_SRC_REG: case F_REG_DST: return 1 + has_word(dst);
    default: return 1;
    }
}

void dot_word(Out& o, const uint16_t* w, int n) {
    o.str(".word ");
    for (int i = 0; i < n; i++) {
        if (i) o.put(',');
        o.oct(w[i], 6);
    }
}

}  // namespace

int disasm(uint16_t addr, const uint16_t* words, size_t count, char* out, size_t n) {
    Out o{out, n};
    const Row* row = count ? find_row(words[0]) : nullptr;
    int used = row ? words_of(*row, words[0]) : 1;
    if (!row || size_t(used) > count) {
        used = 1;
        if (count) dot_word(o, words, 1);
        o.end();
        return 1;
    }
    // The formatter reads three words; those past the instruction are 0.
    uint16_t w[3] = {words[0], used > 1 ? words[1] : uint16_t(0), used > 2 ? words[2] : uint16_t(0)};
    char text[DISASM_TEXT_MAX];
    Out t{text, sizeof text};
    bool writable = instruction(t, *row, addr, w);
    t.end();
    if (!writable) {
        dot_word(o, words, used);
        o.str(" ; ");
    }
    o.str(text);
    o.end();
    return used;
}

int disasm(uint16_t addr, uint16_t (*read_word)(uint16_t), char* out, size_t n) {
    uint16_t w[3] = {read_word(addr), read_word(uint16_t(addr + 2)), read_word(uint16_t(addr + 4))};
    return disasm(addr, w, 3, out, n);
}
