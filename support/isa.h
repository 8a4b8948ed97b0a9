// The instruction set, once: one row per instruction (or per group of words
// that one instruction serves), in the order of the opcode map, in octal.
// The processor's decode table, the disassembler and the assembler's
// instruction lookup are all made from these rows.
//
// A row gives the first word, the mnemonic, the operand form (which fixes
// the bits the operands take, so the row's words run from its first word to
// first | operand bits), the register rule (the registers the R field may
// name on this machine; words with another register are reserved) and,
// for an instruction this machine executes, its family: the processor's
// body for it, which cpu/decode.cpp maps to its templates.
//
// Rows of other models' instructions (memory management, FIS, FP11, CIS)
// have no family: the assembler and the disassembler know them, and the
// processor gives their words the reserved-instruction trap like every word
// no executed row claims. Where such a row covers a word an executed row
// also covers, the executed row wins for every user: the processor runs it
// and the disassembler names what this machine does with the word.
#pragma once

#include <cstdint>

namespace isa {

// How the operands sit in the instruction word.
enum class Form : uint8_t {
    none,      // halt
    dop,       // mov src,dst         bits 11-0
    sop,       // clr dst             bits 5-0
    jmp,       // jmp dst             bits 5-0, a register has no address
    src_reg,   // mul src,r           bits 8-0
    reg_dst,   // xor r,dst           bits 8-0
    jsr,       // jsr r,dst           bits 8-0, a register has no address
    reg,       // rts r               bits 2-0
    sob,       // sob r,target        bits 8-0, 6 bits back
    branch,    // bne target          bits 7-0, signed
    mark,      // mark n              bits 5-0
    trap,      // emt n               bits 7-0, n may be left out
    spl,       // spl n               bits 2-0
    codes,     // the condition-code combinations without a name, bits 3-0
    fsrc_ac,   // ldf fsrc,ac         bits 7-0: ac 7-6 (ac0-ac3), fsrc 5-0
    ac_fdst,   // stf ac,fdst
    src_ac,    // ldexp src,ac        src a general operand
    ac_dst,    // stexp ac,dst        dst a general operand
    fdst,      // clrf fdst           bits 5-0
};

// Which models execute the row's instruction.
enum class Set : uint8_t {
    machine,   // this machine
    later,     // memory management, FIS and the other later models' words
    fp11,      // the floating-point processor
    cis,       // the commercial instruction set
};

// The processor's body for an instruction this machine executes.
enum class Family : uint8_t {
    none,  // not executed here: the reserved-instruction trap
    halt, wait, rti, bpt, iot, reset, rtt, jmp, rts, spl, clear_codes, set_codes, swab,
    br, bne, beq, bge, blt, bgt, ble, jsr,
    clr, com, inc, dec, neg, adc, sbc, tst, ror, rol, asr, asl, mark, sxt,
    mov, cmp, bit, bic, bis, add, mul, div, ash, ashc, xor_, sob,
    bpl, bmi, bhi, blos, bvc, bvs, bcc, bcs, emt, trap,
    clrb, comb, incb, decb, negb, adcb, sbcb, tstb, rorb, rolb, asrb, aslb, mtps, mfps,
    movb, cmpb, bitb, bicb, bisb, sub,
};

// Registers the R field may name: bit n for Rn.
constexpr uint8_t ANY = 0xFF, R0_5 = 0x3F, EVEN = 0x15 /* R0 R2 R4 */;

enum Flags : uint8_t {
    BYTE = 1,   // byte operation: the assembler takes a byte immediate
    // A name for some words of the executed row that follows (nop, clc
    // ... for the condition-code groups): the assembler and disassembler
    // use it, the processor takes those words from the wider row.
    PART = 2,
    // Another name for the row before (bhis, ldd ...): the assembler
    // takes it, the disassembler writes the row before.
    ALIAS = 4,
};

struct Row {
    uint16_t code;     // first word
    const char* name;  // mnemonic, lower case
    Form form;
    Set set = Set::machine;
    Family family = Family::none;
    uint8_t regs = ANY;
    uint8_t flags = 0;
};

constexpr Row row(uint16_t code, const char* name, Form form, Family family, uint8_t regs = ANY, uint8_t flags = 0) {
    return {code, name, form, Set::machine, family, regs, flags};
}
constexpr Row other(Set set, uint16_t code, const char* name, Form form, uint8_t flags = 0) {
    return {code, name, form, set, Family::none, ANY, flags};
}

using F = Form;
using X = Family;
constexpr Set LATER = Set::later, FP = Set::fp11, CIS = Set::cis;

inline constexpr Row rows[] = {
    // ---- 000000-007777: control, branches, single operand ----
    row(0000000, "halt", F::none, X::halt),
    row(0000001, "wait", F::none, X::wait),
    row(0000002, "rti", F::none, X::rti),
    row(0000003, "bpt", F::none, X::bpt),
    row(0000004, "iot", F::none, X::iot),
    row(0000005, "reset", F::none, X::reset),
    row(0000006, "rtt", F::none, X::rtt),
    other(LATER, 0000007, "mfpt", F::none),
    row(0000100, "jmp", F::jmp, X::jmp),
    row(0000200, "rts", F::reg, X::rts),
    row(0000230, "spl", F::spl, X::spl),
    // Bits 3-0 name N Z V C; bit 4 sets them (on) or clears them.
    row(0000240, "nop", F::none, X::clear_codes, ANY, PART),
    row(0000241, "clc", F::none, X::clear_codes, ANY, PART),
    row(0000242, "clv", F::none, X::clear_codes, ANY, PART),
    row(0000244, "clz", F::none, X::clear_codes, ANY, PART),
    row(0000250, "cln", F::none, X::clear_codes, ANY, PART),
    row(0000257, "ccc", F::none, X::clear_codes, ANY, PART),
    row(0000240, "", F::codes, X::clear_codes),
    row(0000261, "sec", F::none, X::set_codes, ANY, PART),
    row(0000262, "sev", F::none, X::set_codes, ANY, PART),
    row(0000264, "sez", F::none, X::set_codes, ANY, PART),
    row(0000270, "sen", F::none, X::set_codes, ANY, PART),
    row(0000277, "scc", F::none, X::set_codes, ANY, PART),
    row(0000260, "", F::codes, X::set_codes),
    row(0000300, "swab", F::sop, X::swab),
    row(0000400, "br", F::branch, X::br),
    row(0001000, "bne", F::branch, X::bne),
    row(0001400, "beq", F::branch, X::beq),
    row(0002000, "bge", F::branch, X::bge),
    row(0002400, "blt", F::branch, X::blt),
    row(0003000, "bgt", F::branch, X::bgt),
    row(0003400, "ble", F::branch, X::ble),
    row(0004000, "jsr", F::jsr, X::jsr),
    row(0005000, "clr", F::sop, X::clr),
    row(0005100, "com", F::sop, X::com),
    row(0005200, "inc", F::sop, X::inc),
    row(0005300, "dec", F::sop, X::dec),
    row(0005400, "neg", F::sop, X::neg),
    row(0005500, "adc", F::sop, X::adc),
    row(0005600, "sbc", F::sop, X::sbc),
    row(0005700, "tst", F::sop, X::tst),
    row(0006000, "ror", F::sop, X::ror),
    row(0006100, "rol", F::sop, X::rol),
    row(0006200, "asr", F::sop, X::asr),
    row(0006300, "asl", F::sop, X::asl),
    row(0006400, "mark", F::mark, X::mark),
    other(LATER, 0006500, "mfpi", F::sop),
    other(LATER, 0006600, "mtpi", F::sop),
    row(0006700, "sxt", F::sop, X::sxt),
    other(LATER, 0007000, "csm", F::sop),
    other(LATER, 0007200, "tstset", F::sop),
    other(LATER, 0007300, "wrtlck", F::sop),

    // ---- double operand, word ----
    row(0010000, "mov", F::dop, X::mov),
    row(0020000, "cmp", F::dop, X::cmp),
    row(0030000, "bit", F::dop, X::bit),
    row(0040000, "bic", F::dop, X::bic),
    row(0050000, "bis", F::dop, X::bis),
    row(0060000, "add", F::dop, X::add),

    // ---- 070000-077777: extended arithmetic, FIS, CIS, SOB ----
    row(0070000, "mul", F::src_reg, X::mul, R0_5),
    row(0071000, "div", F::src_reg, X::div, EVEN),
    row(0072000, "ash", F::src_reg, X::ash),
    row(0073000, "ashc", F::src_reg, X::ashc, R0_5),
    row(0074000, "xor", F::reg_dst, X::xor_),
    other(LATER, 0075000, "fadd", F::reg),
    other(LATER, 0075010, "fsub", F::reg),
    other(LATER, 0075020, "fmul", F::reg),
    other(LATER, 0075030, "fdiv", F::reg),
    // The commercial instructions take their operands in R0-R5, or (the
    // ...I forms) in descriptor words after the instruction, which a source
    // writes with .WORD.
    other(CIS, 0076020, "l2d0", F::none), other(CIS, 0076021, "l2d1", F::none),
    other(CIS, 0076022, "l2d2", F::none), other(CIS, 0076023, "l2d3", F::none),
    other(CIS, 0076024, "l2d4", F::none), other(CIS, 0076025, "l2d5", F::none),
    other(CIS, 0076026, "l2d6", F::none), other(CIS, 0076027, "l2d7", F::none),
    other(CIS, 0076030, "movc", F::none), other(CIS, 0076031, "movrc", F::none),
    other(CIS, 0076032, "movtc", F::none),
    other(CIS, 0076040, "locc", F::none), other(CIS, 0076041, "skpc", F::none),
    other(CIS, 0076042, "scanc", F::none), other(CIS, 0076043, "spanc", F::none),
    other(CIS, 0076044, "cmpc", F::none), other(CIS, 0076045, "matc", F::none),
    other(CIS, 0076050, "addn", F::none), other(CIS, 0076051, "subn", F::none),
    other(CIS, 0076052, "cmpn", F::none), other(CIS, 0076053, "cvtnl", F::none),
    other(CIS, 0076054, "cvtpn", F::none), other(CIS, 0076055, "cvtnp", F::none),
    other(CIS, 0076056, "ashn", F::none), other(CIS, 0076057, "cvtln", F::none),
    other(CIS, 0076060, "l3d0", F::none), other(CIS, 0076061, "l3d1", F::none),
    other(CIS, 0076062, "l3d2", F::none), other(CIS, 0076063, "l3d3", F::none),
    other(CIS, 0076064, "l3d4", F::none), other(CIS, 0076065, "l3d5", F::none),
    other(CIS, 0076066, "l3d6", F::none), other(CIS, 0076067, "l3d7", F::none),
    other(CIS, 0076070, "addp", F::none), other(CIS, 0076071, "subp", F::none),
    other(CIS, 0076072, "cmpp", F::none), other(CIS, 0076073, "cvtpl", F::none),
    other(CIS, 0076074, "mulp", F::none), other(CIS, 0076075, "divp", F::none),
    other(CIS, 0076076, "ashp", F::none), other(CIS, 0076077, "cvtlp", F::none),
    other(CIS, 0076130, "movci", F::none), other(CIS, 0076131, "movrci", F::none),
    other(CIS, 0076132, "movtci", F::none),
    other(CIS, 0076140, "locci", F::none), other(CIS, 0076141, "skpci", F::none),
    other(CIS, 0076142, "scanci", F::none), other(CIS, 0076143, "spanci", F::none),
    other(CIS, 0076144, "cmpci", F::none), other(CIS, 0076145, "matci", F::none),
    other(CIS, 0076150, "addni", F::none), other(CIS, 0076151, "subni", F::none),
    other(CIS, 0076152, "cmpni", F::none), other(CIS, 0076153, "cvtnli", F::none),
    other(CIS, 0076154, "cvtpni", F::none), other(CIS, 0076155, "cvtnpi", F::none),
    other(CIS, 0076156, "ashni", F::none), other(CIS, 0076157, "cvtlni", F::none),
    other(CIS, 0076170, "addpi", F::none), other(CIS, 0076171, "subpi", F::none),
    other(CIS, 0076172, "cmppi", F::none), other(CIS, 0076173, "cvtpli", F::none),
    other(CIS, 0076174, "mulpi", F::none), other(CIS, 0076175, "divpi", F::none),
    other(CIS, 0076176, "ashpi", F::none), other(CIS, 0076177, "cvtlpi", F::none),
    other(LATER, 0076600, "med", F::none),
    other(LATER, 0076700, "xfc", F::mark),
    row(0077000, "sob", F::sob, X::sob, R0_5),

    // ---- 100000-107777: branches, traps, byte single operand ----
    row(0100000, "bpl", F::branch, X::bpl),
    row(0100400, "bmi", F::branch, X::bmi),
    row(0101000, "bhi", F::branch, X::bhi),
    row(0101400, "blos", F::branch, X::blos),
    row(0102000, "bvc", F::branch, X::bvc),
    row(0102400, "bvs", F::branch, X::bvs),
    row(0103000, "bcc", F::branch, X::bcc),
    row(0103000, "bhis", F::branch, X::bcc, ANY, ALIAS),
    row(0103400, "bcs", F::branch, X::bcs),
    row(0103400, "blo", F::branch, X::bcs, ANY, ALIAS),
    row(0104000, "emt", F::trap, X::emt),
    row(0104400, "trap", F::trap, X::trap),
    row(0105000, "clrb", F::sop, X::clrb, ANY, BYTE),
    row(0105100, "comb", F::sop, X::comb, ANY, BYTE),
    row(0105200, "incb", F::sop, X::incb, ANY, BYTE),
    row(0105300, "decb", F::sop, X::decb, ANY, BYTE),
    row(0105400, "negb", F::sop, X::negb, ANY, BYTE),
    row(0105500, "adcb", F::sop, X::adcb, ANY, BYTE),
    row(0105600, "sbcb", F::sop, X::sbcb, ANY, BYTE),
    row(0105700, "tstb", F::sop, X::tstb, ANY, BYTE),
    row(0106000, "rorb", F::sop, X::rorb, ANY, BYTE),
    row(0106100, "rolb", F::sop, X::rolb, ANY, BYTE),
    row(0106200, "asrb", F::sop, X::asrb, ANY, BYTE),
    row(0106300, "aslb", F::sop, X::aslb, ANY, BYTE),
    // MTPS and MFPS move the whole status word here: not byte operations.
    row(0106400, "mtps", F::sop, X::mtps),
    other(LATER, 0106500, "mfpd", F::sop),
    other(LATER, 0106600, "mtpd", F::sop),
    row(0106700, "mfps", F::sop, X::mfps),

    // ---- double operand, byte; SUB ----
    row(0110000, "movb", F::dop, X::movb, ANY, BYTE),
    row(0120000, "cmpb", F::dop, X::cmpb, ANY, BYTE),
    row(0130000, "bitb", F::dop, X::bitb, ANY, BYTE),
    row(0140000, "bicb", F::dop, X::bicb, ANY, BYTE),
    row(0150000, "bisb", F::dop, X::bisb, ANY, BYTE),
    row(0160000, "sub", F::dop, X::sub),

    // ---- 170000-177777: the floating-point processor ----
    // The F and D names of one word are one instruction (the FD bit of the
    // status chooses); the disassembler writes the first name.
    other(FP, 0170000, "cfcc", F::none),
    other(FP, 0170001, "setf", F::none),
    other(FP, 0170002, "seti", F::none),
    other(FP, 0170011, "setd", F::none),
    other(FP, 0170012, "setl", F::none),
    other(FP, 0170100, "ldfps", F::sop),
    other(FP, 0170200, "stfps", F::sop),
    other(FP, 0170300, "stst", F::sop),
    other(FP, 0170400, "clrf", F::fdst), other(FP, 0170400, "clrd", F::fdst, ALIAS),
    other(FP, 0170500, "tstf", F::fdst), other(FP, 0170500, "tstd", F::fdst, ALIAS),
    other(FP, 0170600, "absf", F::fdst), other(FP, 0170600, "absd", F::fdst, ALIAS),
    other(FP, 0170700, "negf", F::fdst), other(FP, 0170700, "negd", F::fdst, ALIAS),
    other(FP, 0171000, "mulf", F::fsrc_ac), other(FP, 0171000, "muld", F::fsrc_ac, ALIAS),
    other(FP, 0171400, "modf", F::fsrc_ac), other(FP, 0171400, "modd", F::fsrc_ac, ALIAS),
    other(FP, 0172000, "addf", F::fsrc_ac), other(FP, 0172000, "addd", F::fsrc_ac, ALIAS),
    other(FP, 0172400, "ldf", F::fsrc_ac), other(FP, 0172400, "ldd", F::fsrc_ac, ALIAS),
    other(FP, 0173000, "subf", F::fsrc_ac), other(FP, 0173000, "subd", F::fsrc_ac, ALIAS),
    other(FP, 0173400, "cmpf", F::fsrc_ac), other(FP, 0173400, "cmpd", F::fsrc_ac, ALIAS),
    other(FP, 0174000, "stf", F::ac_fdst), other(FP, 0174000, "std", F::ac_fdst, ALIAS),
    other(FP, 0174400, "divf", F::fsrc_ac), other(FP, 0174400, "divd", F::fsrc_ac, ALIAS),
    other(FP, 0175000, "stexp", F::ac_dst),
    other(FP, 0175400, "stcfi", F::ac_dst), other(FP, 0175400, "stcfl", F::ac_dst, ALIAS),
    other(FP, 0175400, "stcdi", F::ac_dst, ALIAS), other(FP, 0175400, "stcdl", F::ac_dst, ALIAS),
    other(FP, 0176000, "stcfd", F::ac_fdst), other(FP, 0176000, "stcdf", F::ac_fdst, ALIAS),
    other(FP, 0176400, "ldexp", F::src_ac),
    other(FP, 0177000, "ldcif", F::src_ac), other(FP, 0177000, "ldcid", F::src_ac, ALIAS),
    other(FP, 0177000, "ldclf", F::src_ac, ALIAS), other(FP, 0177000, "ldcld", F::src_ac, ALIAS),
    other(FP, 0177400, "ldcdf", F::fsrc_ac), other(FP, 0177400, "ldcfd", F::fsrc_ac, ALIAS),
};

constexpr unsigned row_count = sizeof rows / sizeof rows[0];
static_assert(row_count < 255, "row numbers are kept in a byte");

// The operand bits of the form: the row's words are code to code | bits.
constexpr uint16_t operand_bits(Form f) {
    switch (f) {
    case Form::none: return 0;
    case Form::dop: return 07777;
    case Form::sop: case Form::jmp: case Form::mark: case Form::fdst: return 077;
    case Form::src_reg: case Form::reg_dst: case Form::jsr: case Form::sob: return 0777;
    case Form::reg: case Form::spl: return 07;
    case Form::branch: case Form::trap: return 0377;
    case Form::codes: return 017;
    case Form::fsrc_ac: case Form::ac_fdst: case Form::src_ac: case Form::ac_dst: return 0377;
    }
    return 0;
}

constexpr bool is_float_operand(Form f) { return f == Form::fsrc_ac || f == Form::ac_fdst || f == Form::fdst; }
constexpr bool has_ac(Form f) { return f == Form::fsrc_ac || f == Form::ac_fdst || f == Form::src_ac || f == Form::ac_dst; }

// The register the R field of op names, or -1 (an accumulator field has
// two bits: every value names one).
constexpr int r_field(Form f, unsigned op) {
    switch (f) {
    case Form::src_reg: case Form::reg_dst: case Form::jsr: case Form::sob: return int(op >> 6 & 7);
    case Form::reg: return int(op & 7);
    default: return -1;
    }
}

// Whether op is one of the row's instruction words: in its range, its
// register allowed, and a floating operand of mode 0 naming ac0-ac5 (there
// is no ac6 or ac7).
constexpr bool covers(const Row& r, unsigned op) {
    if (op < r.code || op > unsigned(r.code | operand_bits(r.form))) return false;
    int reg = r_field(r.form, op);
    if (reg >= 0 && !(r.regs >> reg & 1)) return false;
    if (is_float_operand(r.form) && (op & 070) == 0 && (op & 7) > 5) return false;
    return true;
}

// The processor takes a row's words from it when it executes the row and
// the row is not a name for words of another.
constexpr bool runs_here(const Row& r) { return r.family != Family::none && !(r.flags & (PART | ALIAS)); }

// The row that names op, or nullptr: the executed row (a PART name before
// the group it names), else the other models' row, never an ALIAS.
constexpr const Row* find(unsigned op) {
    const Row* found = nullptr;
    for (const Row& r : rows) {
        if ((r.flags & ALIAS) || !covers(r, op)) continue;
        if (r.flags & PART) return &r;
        if (runs_here(r)) return &r;
        if (!found) found = &r;
    }
    return found;
}

}  // namespace isa
