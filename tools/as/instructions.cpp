// The instruction lookup, from the rows of the instruction set, and the
// encoding of one instruction.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tools/as/assembler.h"

namespace tavro_asm {

using isa::Form;

namespace {

// Operands each form takes; -1: none or one.
int operands_of(Form f) {
    switch (f) {
    case Form::none: case Form::codes: return 0;
    case Form::sop: case Form::jmp: case Form::reg: case Form::branch: case Form::mark: case Form::spl:
    case Form::fdst: return 1;
    case Form::trap: return -1;
    default: return 2;
    }
}

}  // namespace

// DEC's assembler has two more names for words of the rows: CALL dst is
// JSR PC,dst and RETURN is RTS PC. Only the assembler takes them; the
// disassembler writes the JSR and the RTS.
constexpr OpDef synonyms[] = {
    {004700, "call", Form::jmp, isa::Set::machine, isa::Family::jsr},
    {000207, "return", Form::none, isa::Set::machine, isa::Family::rts},
};

// Every row's name, those of the instructions this machine traps on too:
// DEC's permanent symbol table has them all.
const OpDef* find_op(const std::string& name) {
    static const std::unordered_map<std::string_view, const OpDef*> by_name = [] {
        std::unordered_map<std::string_view, const OpDef*> m;
        for (const OpDef& d : isa::rows)
            if (d.name[0]) m.emplace(d.name, &d);
        for (const OpDef& d : synonyms) m.emplace(d.name, &d);
        return m;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

// An accumulator where the instruction's AC field is: AC0-AC3.
bool Assembler::accumulator(const std::string& text, const OpDef& d, int& ac) {
    int k = required_register(text, ac);
    if (k < 0) return false;
    if (k == 0 || ac > 3) {
        error("bad accumulator '" + trim(text) + "' for " + upper(d.name) + ": AC0 to AC3 (%0 to %3 or a register symbol)");
        return false;
    }
    return true;
}

// A floating source or destination: mode 0 names AC0-AC5, and an
// immediate written as a number alone (#1.5, #-2, #1E3) is that decimal
// number as a one-word float, rounded (DEC's rule: the word is the high
// word of the number); any other immediate (#^O40300, #sym) is the
// expression's value.
bool Assembler::float_operand(const std::string& text, const OpDef& d, Operand& o) {
    std::string t = trim(text);
    if (!t.empty() && t[0] == '#') {
        size_t p = 1;
        while (p < t.size() && blank(t[p])) p++;
        uint16_t w[4];
        std::string err;
        size_t n = float_literal(t, p, 1, fpt_, w, err);
        if (n && p + n == t.size()) {
            if (!err.empty()) {
                error(err);
                return false;
            }
            o.mode = 2;
            o.reg = 7;
            o.immediate = true;
            o.has_word = true;
            o.word = {w[0], true};
            return true;
        }
    }
    if (!operand(text, o)) return false;
    if (o.mode == 0 && o.reg > 5) {
        error("bad accumulator '" + trim(text) + "' for " + upper(d.name) + ": AC0 to AC5");
        return false;
    }
    return true;
}

void Assembler::instruction(const OpDef& d, const std::vector<std::string>& ops) {
    int n = operands_of(d.form);
    if (d.set == isa::Set::cis && !ops.empty()) {
        error("commercial instruction '" + upper(d.name) +
              "' takes no operands: its operands are in R0-R5, or (the ...I forms) in the words after it, written with .WORD");
        return;
    }
    if (n >= 0 ? int(ops.size()) != n : ops.size() > 1) {
        error("wrong number of operands for " + upper(d.name));
        return;
    }
    need_even("instruction");
    if (list_) list_->reserved = d.set != isa::Set::machine;
    uint16_t code = d.code;
    Operand a, b;
    int reg = 0;
    Value v;
    bool ok = true;
    // The operand of the R field is a register, or for the FP11 an
    // accumulator; a floating source or destination of mode 0 is one too.
    auto general = [&](const std::string& t) {
        return isa::is_float_operand(d.form) ? float_operand(t, d, b) : operand(t, b);
    };
    auto r_operand = [&](const std::string& t) {
        return isa::has_ac(d.form) ? accumulator(t, d, reg) : register_operand(t, d, reg);
    };
    switch (d.form) {
    case Form::none: case Form::codes: break;
    case Form::dop:
        ok = operand(ops[0], a);
        ok &= operand(ops[1], b); // both, so that both report their errors
        code |= uint16_t(a.field() << 6 | b.field());
        break;
    case Form::sop: case Form::jmp: case Form::fdst:
        ok = general(ops[0]);
        code |= b.field();
        break;
    case Form::src_reg: case Form::fsrc_ac: case Form::src_ac:
        ok = general(ops[0]);
        ok &= r_operand(ops[1]);
        code |= uint16_t(reg << 6 | b.field());
        break;
    case Form::reg_dst: case Form::jsr: case Form::ac_fdst: case Form::ac_dst:
        ok = r_operand(ops[0]);
        ok &= general(ops[1]);
        code |= uint16_t(reg << 6 | b.field());
        break;
    case Form::reg:
        ok = register_operand(ops[0], d, reg);
        code |= uint16_t(reg);
        break;
    case Form::sob:
        ok = register_operand(ops[0], d, reg);
        ok &= eval(ops[1], v);
        if (ok && pass_ == 2 && v.known) code |= uint16_t(reg << 6 | sob_offset(v.v));
        break;
    case Form::branch:
        ok = eval(ops[0], v);
        if (ok && pass_ == 2 && v.known) code |= branch_offset(v.v);
        break;
    case Form::mark: code |= small_value(ops, 077, d); break;
    case Form::trap: code |= small_value(ops, 0377, d); break;
    case Form::spl: code |= small_value(ops, 7, d); break;
    }
    if (ok && (d.form == Form::jmp || d.form == Form::jsr) && b.mode == 0) {
        // DEC's assembler writes the word and flags the line; the machine
        // takes it as an illegal instruction.
        std::string what = "bad addressing mode '" + trim(ops.back()) + "' for " + upper(d.name) + ": a register has no address";
        if (macro11_) warning(what + " (assembled as " + octal(code) + ")");
        else error(what);
    }
    // DEC's assembler writes a byte instruction's immediate as the whole
    // word (the processor uses its low byte); the older dialect refuses a
    // value that is no byte.
    if (ok && (d.flags & isa::BYTE) && !macro11_) {
        for (const Operand* o : {&a, &b})
            if (o->immediate && o->word.known && (o->word.v & 0xFF00) && (o->word.v & 0xFF80) != 0xFF80)
                error("immediate value " + octal(o->word.v) + " does not fit in a byte");
    }
    put_word(code);
    for (Operand* o : {&a, &b}) {
        if (!o->has_word) continue;
        // Relative operands count from the address after their own word.
        uint16_t w = o->relative ? uint16_t(o->word.v - (loc_ + 2)) : o->word.v;
        put_word(w);
    }
}

// Must run before the opcode is put, while loc_ is still the address of the branch. The distance
// is taken modulo 64K and then as signed, so a branch may wrap around the ends of memory. BR to
// itself gives -2 bytes, -1 word, offset 0377 and the word 0000777.
uint16_t Assembler::branch_offset(uint16_t target) {
    int diff = int16_t(uint16_t(target - (loc_ + 2)));
    if (diff & 1) {
        error("branch to odd address " + octal(target));
        return 0;
    }
    if (diff < -256 || diff > 254) {
        error("branch out of range (target " + octal(target) + ")");
        return 0;
    }
    return uint16_t((diff / 2) & 0377);
}

// SOB only goes backwards, so the distance is unsigned: a target beyond the next instruction wraps
// to a large number and fails the range test. From 01010 to 01000 it is 012 bytes, offset 5. The
// limit of 126 keeps the result within six bits, below the register field.
uint16_t Assembler::sob_offset(uint16_t target) {
    int back = int(uint16_t(loc_ + 2 - target));
    if (back & 1) {
        error("branch to odd address " + octal(target));
        return 0;
    }
    if (back > 126) {
        error("SOB target out of range (target " + octal(target) + ", 0 to 126 bytes back)");
        return 0;
    }
    return uint16_t(back / 2);
}

uint16_t Assembler::small_value(const std::vector<std::string>& ops, uint16_t max, const OpDef& d) {
    if (ops.empty()) return 0;
    Value v;
    // A symbol not yet defined in pass 1 gives 0 silently; in pass 2 lookup() has already reported
    // it.
    if (!eval(ops[0], v) || !v.known) return 0;
    // Values are unsigned, so a negative one such as -1 is 0177777 here and is out of range.
    if (v.v > max) {
        error("value " + octal(v.v) + " out of range for " + upper(d.name) + " (0 to " + octal(max) + ")");
        return 0;
    }
    return v.v;
}

}  // namespace tavro_asm
