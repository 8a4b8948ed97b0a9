// The instructions come from the rows of the instruction set; a word that
// no row names (or, unless asked, that only another model executes) is
// written as .word.
#include "support/disasm.h"

#include "support/isa.h"

namespace {

using isa::Form;

// The row of every word, made from the instruction set at the first call:
// row_count where no row names the word.
struct RowIndex {
    uint8_t of[65536];
    RowIndex() {
        for (uint32_t op = 0; op <= 0177777; op++) {
            const isa::Row* r = isa::find(op);
            of[op] = uint8_t(r ? r - isa::rows : isa::row_count);
        }
    }
};

const isa::Row* find_row(uint16_t op, bool all_models) {
    static const RowIndex index;
    unsigned k = index.of[op];
    if (k == isa::row_count) return nullptr;
    const isa::Row& r = isa::rows[k];
    return all_models || r.set == isa::Set::machine ? &r : nullptr;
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

const char* const ac_names[8] = {"ac0", "ac1", "ac2", "ac3", "ac4", "ac5", "ac6", "ac7"};

// The instruction text of a word the row names; false when the assembler
// has no way to write it (the text is then still the instruction's).
bool instruction(Out& o, const isa::Row& row, uint16_t addr, const uint16_t* w) {
    uint16_t op = w[0];
    int src = (op >> 6) & 077, dst = op & 077, r = (op >> 6) & 7;
    uint16_t a1 = uint16_t(addr + 2), a2 = uint16_t(addr + 4);
    bool writable = true, byte = row.flags & isa::BYTE;
    // The R field names a register, or for the FP11 an accumulator; a
    // floating operand of mode 0 is an accumulator too.
    const char* r_name = isa::has_ac(row.form) ? ac_names[(op >> 6) & 3] : reg_names[r];
    // A floating immediate is written in octal: the assembler takes a
    // number alone there for a decimal float (#1.5).
    auto general = [&](int field) {
        if (isa::is_float_operand(row.form) && field < 010) {
            o.str(ac_names[field]);
        } else if (isa::is_float_operand(row.form) && field == 027) {
            o.str("#^o");
            o.oct(w[1]);
        } else {
            operand(o, field, w[1], a1);
        }
    };
    if (row.form == Form::codes) {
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
    if (row.form != Form::none) mnemonic(o, row.name);
    else o.str(row.name);
    switch (row.form) {
    case Form::none: case Form::codes: break;
    case Form::dop: {
        // The destination's word, when it has one, follows the source's.
        int d = has_word(src) ? 2 : 1;
        operand(o, src, w[1], a1);
        o.put(',');
        operand(o, dst, w[d], d == 2 ? a2 : a1);
        if (byte) writable = byte_immediate_ok(src, w[1]) && byte_immediate_ok(dst, w[d]);
        break;
    }
    case Form::sop: case Form::jmp: case Form::fdst:
        general(dst);
        if (byte) writable = byte_immediate_ok(dst, w[1]);
        if (row.form == Form::jmp && dst < 010) writable = false; // a register has no address
        break;
    case Form::src_reg: case Form::fsrc_ac: case Form::src_ac:
        general(dst);
        o.put(',');
        o.str(r_name);
        break;
    case Form::reg_dst: case Form::jsr: case Form::ac_fdst: case Form::ac_dst:
        o.str(r_name);
        o.put(',');
        general(dst);
        if (row.form == Form::jsr && dst < 010) writable = false; // jsr r,register
        break;
    case Form::reg: o.str(reg_names[op & 7]); break;
    case Form::sob:
        o.str(reg_names[r]);
        o.put(',');
        o.oct(uint16_t(addr + 2 - 2 * (op & 077)));
        break;
    case Form::branch: o.oct(uint16_t(addr + 2 + 2 * int8_t(op & 0377))); break;
    case Form::mark: o.oct(op & 077); break;
    case Form::trap: o.oct(op & 0377); break;
    case Form::spl: o.oct(op & 7); break;
    }
    return writable;
}

int words_of(const isa::Row& row, uint16_t op) {
    int src = (op >> 6) & 077, dst = op & 077;
    switch (row.form) {
    case Form::dop: return 1 + has_word(src) + has_word(dst);
    case Form::sop: case Form::jmp: case Form::src_reg: case Form::reg_dst: case Form::jsr:
    case Form::fsrc_ac: case Form::ac_fdst: case Form::src_ac: case Form::ac_dst: case Form::fdst:
        return 1 + has_word(dst);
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

int disasm(uint16_t addr, const uint16_t* words, size_t count, char* out, size_t n, bool all_models) {
    Out o{out, n};
    const isa::Row* row = count ? find_row(words[0], all_models) : nullptr;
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

int disasm(uint16_t addr, uint16_t (*read_word)(uint16_t), char* out, size_t n, bool all_models) {
    uint16_t w[3] = {read_word(addr), read_word(uint16_t(addr + 2)), read_word(uint16_t(addr + 4))};
    return disasm(addr, w, 3, out, n, all_models);
}
