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

// The handler of family F for instruction word op, under machine rules R.
using pick_fn = insn_fn (*)(unsigned op);
template <class R, class F>
constexpr insn_fn pick(unsigned op) { return family_handlers<R, F>[F::key(op)]; }

using namespace control;
using namespace data;
using namespace eis;

// Each executed family's body, in the order of the opcode map. Both
// machines take the same list; the rules pick the handlers made for them.
template <class R>
constexpr pick_fn body(isa::Family f) {
    using enum isa::Family;
    switch (f) {
    case none:        return pick<R, Reserved>;
    case halt:        return pick<R, Plain<insn_halt>>;
    case wait:        return pick<R, Plain<insn_wait>>;
    case rti:         return pick<R, Rti>;
    case bpt:         return pick<R, Trap<014>>;
    case iot:         return pick<R, Trap<020>>;
    case reset:       return pick<R, Plain<insn_reset>>;
    case rtt:         return pick<R, Rti>;
    case jmp:         return pick<R, Jmp>;
    case rts:         return pick<R, Rts>;
    case spl:         return pick<R, Spl>;
    case clear_codes: return pick<R, Ccc>;
    case set_codes:   return pick<R, Scc>;
    case swab:        return pick<R, SopModify<W, op_swab>>;
    case br:          return pick<R, Branch<c_always>>;
    case bne:         return pick<R, Branch<c_ne>>;
    case beq:         return pick<R, Branch<c_eq>>;
    case bge:         return pick<R, Branch<c_ge>>;
    case blt:         return pick<R, Branch<c_lt>>;
    case bgt:         return pick<R, Branch<c_gt>>;
    case ble:         return pick<R, Branch<c_le>>;
    case jsr:         return pick<R, Jsr>;
    case clr:         return pick<R, SopClear<W>>;
    case com:         return pick<R, SopModify<W, op_com>>;
    case inc:         return pick<R, SopModify<W, op_inc>>;
    case dec:         return pick<R, SopModify<W, op_dec>>;
    case neg:         return pick<R, SopModify<W, op_neg>>;
    case adc:         return pick<R, SopModify<W, op_adc>>;
    case sbc:         return pick<R, SopModify<W, op_sbc>>;
    case tst:         return pick<R, SopTest<W>>;
    case ror:         return pick<R, SopModify<W, op_ror>>;
    case rol:         return pick<R, SopModify<W, op_rol>>;
    case asr:         return pick<R, SopModify<W, op_asr>>;
    case asl:         return pick<R, SopModify<W, op_asl>>;
    case mark:        return pick<R, Mark>;
    case sxt:         return pick<R, Sxt>;
    case mov:         return pick<R, DopMove<W>>;
    case cmp:         return pick<R, DopTest<W, op_cmp>>;
    case bit:         return pick<R, DopTest<W, op_bit>>;
    case bic:         return pick<R, DopModify<W, op_bic>>;
    case bis:         return pick<R, DopModify<W, op_bis>>;
    case add:         return pick<R, DopModify<W, op_add>>;
    case mul:         return pick<R, Mul>;
    case div:         return pick<R, Div>;
    case ash:         return pick<R, Ash>;
    case ashc:        return pick<R, Ashc>;
    case xor_:        return pick<R, Xor>;
    case sob:         return pick<R, Sob>;
    case bpl:         return pick<R, Branch<c_pl>>;
    case bmi:         return pick<R, Branch<c_mi>>;
    case bhi:         return pick<R, Branch<c_hi>>;
    case blos:        return pick<R, Branch<c_los>>;
    case bvc:         return pick<R, Branch<c_vc>>;
    case bvs:         return pick<R, Branch<c_vs>>;
    case bcc:         return pick<R, Branch<c_cc>>;
    case bcs:         return pick<R, Branch<c_cs>>;
    case emt:         return pick<R, Trap<030>>;
    case trap:        return pick<R, Trap<034>>;
    case clrb:        return pick<R, SopClear<B>>;
    case comb:        return pick<R, SopModify<B, op_com>>;
    case incb:        return pick<R, SopModify<B, op_inc>>;
    case decb:        return pick<R, SopModify<B, op_dec>>;
    case negb:        return pick<R, SopModify<B, op_neg>>;
    case adcb:        return pick<R, SopModify<B, op_adc>>;
    case sbcb:        return pick<R, SopModify<B, op_sbc>>;
    case tstb:        return pick<R, SopTest<B>>;
    case rorb:        return pick<R, SopModify<B, op_ror>>;
    case rolb:        return pick<R, SopModify<B, op_rol>>;
    case asrb:        return pick<R, SopModify<B, op_asr>>;
    case aslb:        return pick<R, SopModify<B, op_asl>>;
    case mtps:        return pick<R, Mtps>;
    case mfps:        return pick<R, Mfps>;
    case movb:        return pick<R, DopMove<B>>;
    case cmpb:        return pick<R, DopTest<B, op_cmp>>;
    case bitb:        return pick<R, DopTest<B, op_bit>>;
    case bicb:        return pick<R, DopModify<B, op_bic>>;
    case bisb:        return pick<R, DopModify<B, op_bis>>;
    case sub:         return pick<R, DopModify<W, op_sub>>;
    }
    return nullptr;
}

template <class R>
consteval std::array<insn_fn, 65536> build() {
    std::array<insn_fn, 65536> t{};
    std::array<bool, 65536> filled{};
    for (auto& h : t) h = family_handlers<R, Reserved>[0];
    for (const isa::Row& r : isa::rows) {
        if (!isa::runs_here(r)) continue;
        pick_fn family = body<R>(r.family);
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

constexpr std::array<insn_fn, 65536> insn_table = build<Specified>();
constexpr std::array<insn_fn, 65536> insn_table_dec = build<Dec>();

insn_fn decode_handler(isa::Family f, unsigned op, bool dec) {
    pick_fn family = dec ? body<Dec>(f) : body<Specified>(f);
    return family ? family(op & 0177777) : nullptr;
}
