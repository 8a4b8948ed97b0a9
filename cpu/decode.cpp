// The decode table: one handler for every one of the 65536 instruction
// words, built at compile time from the rows of the instruction set
// (support/isa.h). Each row this machine executes names its family; the
// list below gives each family its body, and each word of the row gets the
// family's handler made for its addressing modes (and register, where the
// family is made per register). Every word no executed row claims is the
// reserved-instruction trap. A row that overlaps another, has operand bits
// in its first word or names a family without a body stops the build.
#include "cpu/control.h"
#include "cpu/data.h"
#include "cpu/eis.h"
#include "support/isa.h"

// Declared only, never constexpr: reaching one of these while the table is
// built makes its initialiser ill-formed, so the mistake does not compile.
void decode_slot_filled_twice();
void decode_row_code_bad();
void decode_family_without_body();

namespace {

// The handler of family F for instruction word op.
using pick_fn = insn_fn (*)(unsigned op);
template <class F>
constexpr insn_fn pick(unsigned op) { return family_handlers<F>[F::key(op)]; }

using namespace control;
using namespace data;
using namespace eis;

// Each executed family's body, in the order of the opcode map.
constexpr pick_fn body(isa::Family f) {
    using enum isa::Family;
    switch (f) {
    case none:        return pick<Reserved>;
    case halt:        return pick<Plain<insn_halt>>;
    case wait:        return pick<Plain<insn_wait>>;
    case rti:         return pick<Rti>;
    case bpt:         return pick<Trap<014>>;
    case iot:         return pick<Trap<020>>;
    case reset:       return pick<Plain<insn_reset>>;
    case rtt:         return pick<Rti>;
    case jmp:         return pick<Jmp>;
    case rts:         return pick<Rts>;
    case spl:         return pick<Spl>;
    case clear_codes: return pick<Ccc>;
    case set_codes:   return pick<Scc>;
    case swab:        return pick<SopModify<W, op_swab>>;
    case br:          return pick<Branch<c_always>>;
    case bne:         return pick<Branch<c_ne>>;
    case beq:         return pick<Branch<c_eq>>;
    case bge:         return pick<Branch<c_ge>>;
    case blt:         return pick<Branch<c_lt>>;
    case bgt:         return pick<Branch<c_gt>>;
    case ble:         return pick<Branch<c_le>>;
    case jsr:         return pick<Jsr>;
    case clr:         return pick<SopClear<W>>;
    case com:         return pick<SopModify<W, op_com>>;
    case inc:         return pick<SopModify<W, op_inc>>;
    case dec:         return pick<SopModify<W, op_dec>>;
    case neg:         return pick<SopModify<W, op_neg>>;
    case adc:         return pick<SopModify<W, op_adc>>;
    case sbc:         return pick<SopModify<W, op_sbc>>;
    case tst:         return pick<SopTest<W>>;
    case ror:         return pick<SopModify<W, op_ror>>;
    case rol:         return pick<SopModify<W, op_rol>>;
    case asr:         return pick<SopModify<W, op_asr>>;
    case asl:         return pick<SopModify<W, op_asl>>;
    case mark:        return pick<Mark>;
    case sxt:         return pick<Sxt>;
    case mov:         return pick<DopMove<W>>;
    case cmp:         return pick<DopTest<W, op_cmp>>;
    case bit:         return pick<DopTest<W, op_bit>>;
    case bic:         return pick<DopModify<W, op_bic>>;
    case bis:         return pick<DopModify<W, op_bis>>;
    case add:         return pick<DopModify<W, op_add>>;
    case mul:         return pick<Mul>;
    case div:         return pick<Div>;
    case ash:         return pick<Ash>;
    case ashc:        return pick<Ashc>;
    case xor_:        return pick<Xor>;
    case sob:         return pick<Sob>;
    case bpl:         return pick<Branch<c_pl>>;
    case bmi:         return pick<Branch<c_mi>>;
    case bhi:         return pick<Branch<c_hi>>;
    case blos:        return pick<Branch<c_los>>;
    case bvc:         return pick<Branch<c_vc>>;
    case bvs:         return pick<Branch<c_vs>>;
    case bcc:         return pick<Branch<c_cc>>;
    case bcs:         return pick<Branch<c_cs>>;
    case emt:         return pick<Trap<030>>;
    case trap:        return pick<Trap<034>>;
    case clrb:        return pick<SopClear<B>>;
    case comb:        return pick<SopModify<B, op_com>>;
    case incb:        return pick<SopModify<B, op_inc>>;
    case decb:        return pick<SopModify<B, op_dec>>;
    case negb:        return pick<SopModify<B, op_neg>>;
    case adcb:        return pick<SopModify<B, op_adc>>;
    case sbcb:        return pick<SopModify<B, op_sbc>>;
    case tstb:        return pick<SopTest<B>>;
    case rorb:        return pick<SopModify<B, op_ror>>;
    case rolb:        return pick<SopModify<B, op_rol>>;
    case asrb:        return pick<SopModify<B, op_asr>>;
    case aslb:        return pick<SopModify<B, op_asl>>;
    case mtps:        return pick<Mtps>;
    case mfps:        return pick<Mfps>;
    case movb:        return pick<DopMove<B>>;
    case cmpb:        return pick<DopTest<B, op_cmp>>;
    case bitb:        return pick<DopTest<B, op_bit>>;
    case bicb:        return pick<DopModify<B, op_bic>>;
    case bisb:        return pick<DopModify<B, op_bis>>;
    case sub:         return pick<DopModify<W, op_sub>>;
    }
    return nullptr;
}

consteval std::array<insn_fn, 65536> build() {
    std::array<insn_fn, 65536> t{};
    std::array<bool, 65536> filled{};
    for (auto& h : t) h = family_handlers<Reserved>[0];
    for (const isa::Row& r : isa::rows) {
        if (!isa::runs_here(r)) continue;
        pick_fn family = body(r.family);
        if (!family) decode_family_without_body();
        // The first word has the operand bits clear: the row's words are
        // code to code | bits.
        if (r.code & isa::operand_bits(r.form)) decode_row_code_bad();
        uint32_t hi = uint32_t(r.code) | isa::operand_bits(r.form);
        // Without a register rule the row has every word of its range.
        bool every_word = r.regs == isa::ANY && !isa::is_float_operand(r.form);
        for (uint32_t op = r.code; op <= hi; ++op) {
            if (!every_word && !isa::covers(r, op)) continue;
            if (filled[op]) decode_slot_filled_twice();
            filled[op] = true;
            t[op] = family(op);
        }
    }
    return t;
}

} // namespace

constexpr std::array<insn_fn, 65536> insn_table = build();

insn_fn decode_handler(isa::Family f, unsigned op) {
    pick_fn family = body(f);
    return family ? family(op & 0177777) : nullptr;
}
