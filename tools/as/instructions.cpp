// The instruction table and the encoding of one instruction.
#include <cstring>

#include "tools/as/assembler.h"

namespace tavro_asm {

namespace {

// Register masks for the instructions whose register field is restricted on
// this machine: MUL and ASHC with SP or PC, DIV with an odd register and
// SOB with SP or PC are reserved instructions.
constexpr uint8_t ANY = 0xFF, R0_5 = 0x3F, EVEN_R0_4 = 0x15;
constexpr bool RESERVED = true;

// The second column is the opcode word with its operand fields zero, since instruction() ORs
// registers, modes and offsets into it; lookup() in expressions also gives it out as the value of
// the name. Two names may share a word, as BCC and BHIS do. FADD and its like are K_RTS because
// they too take one register in the low three bits. Names stay within six characters, as
// symbol_key() cuts longer ones when macro11_ is set.
const OpDef op_table[] = {
    {"halt", 0000000, K_NONE}, {"wait", 0000001, K_NONE}, {"rti", 0000002, K_NONE},
    {"bpt", 0000003, K_NONE}, {"iot", 0000004, K_NONE}, {"reset", 0000005, K_NONE},
    {"rtt", 0000006, K_NONE}, {"nop", 0000240, K_NONE},
    {"clc", 0000241, K_NONE}, {"clv", 0000242, K_NONE}, {"clz", 0000244, K_NONE},
    {"cln", 0000250, K_NONE}, {"ccc", 0000257, K_NONE}, {"sec", 0000261, K_NONE},
    {"sev", 0000262, K_NONE}, {"sez", 0000264, K_NONE}, {"sen", 0000270, K_NONE},
    {"scc", 0000277, K_NONE},
    {"mov", 0010000, K_DOUBLE}, {"cmp", 0020000, K_DOUBLE}, {"bit", 0030000, K_DOUBLE},
    {"bic", 0040000, K_DOUBLE}, {"bis", 0050000, K_DOUBLE}, {"add", 0060000, K_DOUBLE},
    {"sub", 0160000, K_DOUBLE},
    {"movb", 0110000, K_DOUBLE, true}, {"cmpb", 0120000, K_DOUBLE, true},
    {"bitb", 0130000, K_DOUBLE, true}, {"bicb", 0140000, K_DOUBLE, true},
    {"bisb", 0150000, K_DOUBLE, true},
    {"clr", 0005000, K_SINGLE}, {"com", 0005100, K_SINGLE}, {"inc", 0005200, K_SINGLE},
    {"dec", 0005300, K_SINGLE}, {"neg", 0005400, K_SINGLE}, {"adc", 0005500, K_SINGLE},
    {"sbc", 0005600, K_SINGLE}, {"tst", 0005700, K_SINGLE}, {"ror", 0006000, K_SINGLE},
    {"rol", 0006100, K_SINGLE}, {"asr", 0006200, K_SINGLE}, {"asl", 0006300, K_SINGLE},
    {"clrb", 0105000, K_SINGLE, true}, {"comb", 0105100, K_SINGLE, true},
    {"incb", 0105200, K_SINGLE, true}, {"decb", 0105300, K_SINGLE, true},
    {"negb", 0105400, K_SINGLE, true}, {"adcb", 0105500, K_SINGLE, true},
    {"sbcb", 0105600, K_SINGLE, true}, {"tstb", 0105700, K_SINGLE, true},
    {"rorb", 0106000, K_SINGLE, true}, {"rolb", 0106100, K_SINGLE, true},
    {"asrb", 0106200, K_SINGLE, true}, {"aslb", 0106300, K_SINGLE, true},
    // MTPS and MFPS move the whole status word on this machine.
    {"swab", 0000300, K_SINGLE}, {"sxt", 0006700, K_SINGLE},
    {"mtps", 0106400, K_SINGLE}, {"mfps", 0106700, K_SINGLE},
    {"jmp", 0000100, K_JUMP},
    {"mul", 0070000, K_SRC_REG, false, R0_5}, {"div", 0071000, K_SRC_REG, false, EVEN_R0_4},
    {"ash", 0072000, K_SRC_REG}, {"ashc", 0073000, K_SRC_REG, false, R0_5},
    {"xor", 0074000, K_REG_DST}, {"jsr", 0004000, K_JSR}, {"rts", 0000200, K_RTS},
    {"sob", 0077000, K_SOB, false, R0_5},
    {"br", 0000400, K_BRANCH}, {"bne", 0001000, K_BRANCH}, {"beq", 0001400, K_BRANCH},
    {"bge", 0002000, K_BRANCH}, {"blt", 0002400, K_BRANCH}, {"bgt", 0003000, K_BRANCH},
    {"ble", 0003400, K_BRANCH}, {"bpl", 0100000, K_BRANCH}, {"bmi", 0100400, K_BRANCH},
    {"bhi", 0101000, K_BRANCH}, {"blos", 0101400, K_BRANCH}, {"bvc", 0102000, K_BRANCH},
    {"bvs", 0102400, K_BRANCH}, {"bcc", 0103000, K_BRANCH}, {"bcs", 0103400, K_BRANCH},
    {"bhis", 0103000, K_BRANCH}, {"blo", 0103400, K_BRANCH},
    {"mark", 0006400, K_MARK}, {"emt", 0104000, K_TRAP}, {"trap", 0104400, K_TRAP},
    {"spl", 0000230, K_SPL},
    // Later models' instructions: assembled, and trapped by this machine.
    {"mfpt", 0000007, K_NONE, false, ANY, RESERVED},
    {"csm", 0007000, K_SINGLE, false, ANY, RESERVED},
    {"tstset", 0007200, K_SINGLE, false, ANY, RESERVED},
    {"wrtlck", 0007300, K_SINGLE, false, ANY, RESERVED},
    {"mfpi", 0006500, K_SINGLE, false, ANY, RESERVED},
    {"mtpi", 0006600, K_SINGLE, false, ANY, RESERVED},
    {"mfpd", 0106500, K_SINGLE, false, ANY, RESERVED},
    {"mtpd", 0106600, K_SINGLE, false, ANY, RESERVED},
    {"fadd", 0075000, K_RTS, false, ANY, RESERVED},
    {"fsub", 0075010, K_RTS, false, ANY, RESERVED},
    {"fmul", 0075020, K_RTS, false, ANY, RESERVED},
    {"fdiv", 0075030, K_RTS, false, ANY, RESERVED},
    {"med", 0076600, K_NONE, false, ANY, RESERVED},
};

// Instructions of the floating-point processor and the commercial
// instruction set, which this assembler refuses by name.
const char* const fp11_names[] = {
    "absd", "absf", "addd", "addf", "cfcc", "clrd", "clrf", "cmpd", "cmpf", "divd", "divf",
    "ldcdf", "ldcfd", "ldcid", "ldcif", "ldcld", "ldclf", "ldd", "ldexp", "ldf", "ldfps",
    "modd", "modf", "muld", "mulf", "negd", "negf", "setd", "setf", "seti", "setl",
    "stcdf", "stcdi", "stcdl", "stcfd", "stcfi", "stcfl", "std", "stexp", "stf", "stfps",
    "stst", "subd", "subf", "tstd", "tstf",
};
const char* const cis_names[] = {
    "addn", "addni", "addp", "addpi", "ashn", "ashni", "ashp", "ashpi", "cmpc", "cmpci",
    "cmpn", "cmpni", "cmpp", "cmppi", "cvtln", "cvtlni", "cvtlp", "cvtlpi", "cvtnl",
    "cvtnli", "cvtnp", "cvtnpi", "cvtpl", "cvtpli", "cvtpn", "cvtpni", "divp", "divpi",
    "l2d0", "l2d1", "l2d2", "l2d3", "l2d4", "l2d5", "l2d6", "l2d7", "l3d0", "l3d1", "l3d2",
    "l3d3", "l3d4", "l3d5", "l3d6", "l3d7", "locc", "locci", "matc", "matci", "movc",
    "movci", "movrc", "movrci", "movtc", "movtci", "mulp", "mulpi", "scanc", "scanci",
    "skpc", "skpci", "spanc", "spanci", "subn", "subni", "subp", "subpi",
};

}  // namespace

// Compares exactly, so the name must already be in lower case. The pointer leads into the static
// table and stays valid for the whole run; null means no such instruction.
const OpDef* find_op(const std::string& name) {
    for (const OpDef& d : op_table)
        if (name == d.name) return &d;
    return nullptr;
}

// Returns a phrase for a message, such as "floating-point instruction 'ADDF'", or an empty string
// when the name is in neither list.
std::string refused_instruction(const std::string& name) {
    for (const char* n : fp11_names)
        if (name == n) return "floating-point instruction '" + upper(name) + "'";
    for (const char* n : cis_names)
        if (name == n) return "commercial instruction '" + upper(name) + "'";
    return "";
}

// Encodes in three steps: check the operand count, build the opcode word, then put it and the
// operands' extra words. A wrong count puts nothing, but later errors still let the words out.
// Whether an operand has an extra word depends on its form and not on its value, so a forward
// reference takes the same room in both passes.
void Assembler::instruction(const OpDef& d, const std::vector<std::string>& ops) {
    // Indexed by the kind, so the entries must keep the order of the kind values. The -1 stands
    // for an operand that may be left out.
    static const int wanted[] = {0, 2, 1, 1, 2, 2, 2, 1, 2, 1, 1, -1, 1};
    int n = wanted[d.kind];
    if (n >= 0 ? int(ops.size()) != n : ops.size() > 1) {
        error("wrong number of operands for " + upper(d.name));
        return;
    }
    need_even("instruction");
    if (list_) list_->reserved = d.reserved;
    uint16_t code = d.code;
    Operand a, b;
    int reg = 0;
    Value v;
    bool ok = true;
    switch (d.kind) {
    case K_NONE: break;
    case K_DOUBLE:
        ok = operand(ops[0], a);
        ok &= operand(ops[1], b); // both, so that both report their errors
        // MOV #5,R0 has source mode 2 with register 7, field 027, and destination field 0, giving
        // 0012700 with 5 in the word after it.
        code |= uint16_t(a.field() << 6 | b.field());
        break;
    case K_SINGLE:
    case K_JUMP:
        ok = operand(ops[0], b);
        code |= b.field();
        break;
    case K_SRC_REG:
        ok = operand(ops[0], b);
        // The register is written second but goes into bits 6 to 8. The mask in d is tested here:
        // DIV with R1 fails because bit 1 of EVEN_R0_4 is clear.
        ok &= register_operand(ops[1], d, reg);
        code |= uint16_t(reg << 6 | b.field());
        break;
    case K_REG_DST:
    case K_JSR:
        ok = register_operand(ops[0], d, reg);
        ok &= operand(ops[1], b);
        code |= uint16_t(reg << 6 | b.field());
        break;
    case K_RTS:
        ok = register_operand(ops[0], d, reg);
        code |= uint16_t(reg);
        break;
    case K_SOB:
        ok = register_operand(ops[0], d, reg);
        ok &= eval(ops[1], v);
        // In pass 1 a forward label still has the value 0, which would raise false range errors,
        // so the offset waits for pass 2.
        if (ok && pass_ == 2 && v.known) code |= uint16_t(reg << 6 | sob_offset(v.v));
        break;
    case K_BRANCH:
        ok = eval(ops[0], v);
        if (ok && pass_ == 2 && v.known) code |= branch_offset(v.v);
        break;
    case K_MARK: code |= small_value(ops, 077, d); break;
    case K_TRAP: code |= small_value(ops, 0377, d); break;
    case K_SPL: code |= small_value(ops, 7, d); break;
    }
    if (ok && (d.kind == K_JUMP || d.kind == K_JSR) && b.mode == 0) {
        // DEC's assembler writes the word and flags the line; the machine
        // takes it as an illegal instruction.
        std::string what = "bad addressing mode '" + trim(ops.back()) + "' for " + upper(d.name) + ": a register has no address";
        if (macro11_) warning(what + " (assembled as " + octal(code) + ")");
        else error(what);
    }
    if (ok && d.byte) {
        // An immediate passes if its high byte is zero (0 to 0377) or if it is a sign-extended
        // negative byte (-128 to -1). So #-1 is accepted, while 0400 and 0177400 are reported.
        for (const Operand* o : {&a, &b})
            if (o->immediate && o->word.known && (o->word.v & 0xFF00) && (o->word.v & 0xFF80) != 0xFF80)
                error("immediate value " + octal(o->word.v) + " does not fit in a byte");
    }
    put_word(code);
    // Source before destination, the order in which the machine fetches them. With MOV A,B at
    // 01000 the extra words lie at 01002 and 01004, so A is counted from 01004 and B from 01006.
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
