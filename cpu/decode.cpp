// The decode table: one handler for every one of the 65536 instruction
// words, built at compile time from the rows of the instruction set
// (support/isa.h). Each row this machine executes names its family; the
// list below gives each family its body, and each word of the row gets the
// family's handler made for its addressing modes (and register, where the
// family is made per register). Every word no executed row claims is the
// reserved-instruction trap. A row that overlaps another, has operand bits
// in its first word or names a family without a body stops the build.
#include "cpu/blocks.h"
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

using namespace control;
using namespace data;
using namespace eis;

// The chain's handler of family F for instruction word op, under machine
// rules R; the block handler of family F for op, and whether a block ends
// after it: after a jump, a return, a trap, HALT, WAIT and RESET, a branch
// always, and an instruction that writes pc as a register.
template <class R> struct ChainPick {
    template <class F> static constexpr insn_fn pick(unsigned op) {
        if constexpr (!R::dec && data_family<F>)
            if (fields_leave_pc<F>(op)) return pc_free_family_handlers<R, F>[F::key(op)];
        return family_handlers<R, F>[F::key(op)];
    }
};
template <class F> constexpr bool is_branch_always = false;
template <> constexpr bool is_branch_always<Branch<c_always>> = true;
struct BlockPick {
    template <class F> static BlockSlot pick(unsigned op) {
        constexpr bool transfer = transfer_family<F> || is_branch_always<F>;
        static_assert(transfer_family<Jmp> && transfer_family<Jsr> && transfer_family<Rts> && !transfer_family<Div>);
        unsigned key = F::key(op);
        if constexpr (data_family<F>)
            if (fields_leave_pc<F>(op)) return {pc_free_block_family_handlers<F>[key], nullptr, 0, false, 0};
        if constexpr (F::relative) {
            return {block_family_handlers<F>[key], loop_block_family_handlers<F>[key], F::displacement(op), transfer,
                    0};
        }
        return {block_family_handlers<F>[key], nullptr, 0, transfer || (op & 077) == 007, 0};
    }
};


// Each executed family's body, in the order of the opcode map. Both
// machines and the blocks take the same list; P picks the handler.
template <class P>
constexpr auto body(isa::Family f) {
    using pick_fn = decltype(&P::template pick<Reserved>);
    using enum isa::Family;
    switch (f) {
    case none:        return P::template pick<Reserved>;
    case halt:        return P::template pick<Plain<insn_halt>>;
    case wait:        return P::template pick<Plain<insn_wait>>;
    case rti:         return P::template pick<Rti>;
    case bpt:         return P::template pick<Trap<014>>;
    case iot:         return P::template pick<Trap<020>>;
    case reset:       return P::template pick<Plain<insn_reset>>;
    case rtt:         return P::template pick<Rti>;
    case jmp:         return P::template pick<Jmp>;
    case rts:         return P::template pick<Rts>;
    case spl:         return P::template pick<Spl>;
    case clear_codes: return P::template pick<Ccc>;
    case set_codes:   return P::template pick<Scc>;
    case swab:        return P::template pick<SopModify<W, op_swab>>;
    case br:          return P::template pick<Branch<c_always>>;
    case bne:         return P::template pick<Branch<c_ne>>;
    case beq:         return P::template pick<Branch<c_eq>>;
    case bge:         return P::template pick<Branch<c_ge>>;
    case blt:         return P::template pick<Branch<c_lt>>;
    case bgt:         return P::template pick<Branch<c_gt>>;
    case ble:         return P::template pick<Branch<c_le>>;
    case jsr:         return P::template pick<Jsr>;
    case clr:         return P::template pick<SopClear<W>>;
    case com:         return P::template pick<SopModify<W, op_com>>;
    case inc:         return P::template pick<SopModify<W, op_inc>>;
    case dec:         return P::template pick<SopModify<W, op_dec>>;
    case neg:         return P::template pick<SopModify<W, op_neg>>;
    case adc:         return P::template pick<SopModify<W, op_adc>>;
    case sbc:         return P::template pick<SopModify<W, op_sbc>>;
    case tst:         return P::template pick<SopTest<W>>;
    case ror:         return P::template pick<SopModify<W, op_ror>>;
    case rol:         return P::template pick<SopModify<W, op_rol>>;
    case asr:         return P::template pick<SopModify<W, op_asr>>;
    case asl:         return P::template pick<SopModify<W, op_asl>>;
    case mark:        return P::template pick<Mark>;
    case sxt:         return P::template pick<Sxt>;
    case mov:         return P::template pick<DopMove<W>>;
    case cmp:         return P::template pick<DopTest<W, op_cmp>>;
    case bit:         return P::template pick<DopTest<W, op_bit>>;
    case bic:         return P::template pick<DopModify<W, op_bic>>;
    case bis:         return P::template pick<DopModify<W, op_bis>>;
    case add:         return P::template pick<DopModify<W, op_add>>;
    case mul:         return P::template pick<Mul>;
    case div:         return P::template pick<Div>;
    case ash:         return P::template pick<Ash>;
    case ashc:        return P::template pick<Ashc>;
    case xor_:        return P::template pick<Xor>;
    case sob:         return P::template pick<Sob>;
    case bpl:         return P::template pick<Branch<c_pl>>;
    case bmi:         return P::template pick<Branch<c_mi>>;
    case bhi:         return P::template pick<Branch<c_hi>>;
    case blos:        return P::template pick<Branch<c_los>>;
    case bvc:         return P::template pick<Branch<c_vc>>;
    case bvs:         return P::template pick<Branch<c_vs>>;
    case bcc:         return P::template pick<Branch<c_cc>>;
    case bcs:         return P::template pick<Branch<c_cs>>;
    case emt:         return P::template pick<Trap<030>>;
    case trap:        return P::template pick<Trap<034>>;
    case clrb:        return P::template pick<SopClear<B>>;
    case comb:        return P::template pick<SopModify<B, op_com>>;
    case incb:        return P::template pick<SopModify<B, op_inc>>;
    case decb:        return P::template pick<SopModify<B, op_dec>>;
    case negb:        return P::template pick<SopModify<B, op_neg>>;
    case adcb:        return P::template pick<SopModify<B, op_adc>>;
    case sbcb:        return P::template pick<SopModify<B, op_sbc>>;
    case tstb:        return P::template pick<SopTest<B>>;
    case rorb:        return P::template pick<SopModify<B, op_ror>>;
    case rolb:        return P::template pick<SopModify<B, op_rol>>;
    case asrb:        return P::template pick<SopModify<B, op_asr>>;
    case aslb:        return P::template pick<SopModify<B, op_asl>>;
    case mtps:        return P::template pick<Mtps>;
    case mfps:        return P::template pick<Mfps>;
    case movb:        return P::template pick<DopMove<B>>;
    case cmpb:        return P::template pick<DopTest<B, op_cmp>>;
    case bitb:        return P::template pick<DopTest<B, op_bit>>;
    case bicb:        return P::template pick<DopModify<B, op_bic>>;
    case bisb:        return P::template pick<DopModify<B, op_bis>>;
    case sub:         return P::template pick<DopModify<W, op_sub>>;
    }
    return pick_fn{};
}

// Every word of every row this machine executes, with its row.
template <class Visit>
consteval void each_word(Visit visit) {
    std::array<bool, 65536> filled{};
    for (const isa::Row& r : isa::rows) {
        if (!isa::runs_here(r)) continue;
        if (!body<ChainPick<Specified>>(r.family)) decode_family_without_body();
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
            visit(op, r);
        }
    }
}

template <class R>
consteval std::array<insn_fn, 65536> build() {
    std::array<insn_fn, 65536> t{};
    for (auto& h : t) h = family_handlers<R, Reserved>[0];
    each_word([&](uint32_t op, const isa::Row& r) { t[op] = body<ChainPick<R>>(r.family)(op); });
    return t;
}

// The row of every word, for the decoder of blocks: its family and its
// words after the first (a field of mode 6 or 7, or of mode 2 or 3 on pc,
// takes one).
struct WordRow {
    isa::Family family;
    uint8_t words;
};
constexpr unsigned field_words_of(unsigned f) {
    unsigned m = (f >> 3) & 7, r = f & 7;
    return m >= 6 || ((m == 2 || m == 3) && r == 7) ? 1 : 0;
}
constexpr uint8_t words_of(isa::Form f, unsigned op) {
    using enum isa::Form;
    switch (f) {
    case dop: return uint8_t(field_words_of(op >> 6) + field_words_of(op));
    case sop: case jmp: case src_reg: case reg_dst: case jsr: return uint8_t(field_words_of(op));
    default: return 0;
    }
}
constexpr std::array<WordRow, 65536> word_rows = []() consteval {
    std::array<WordRow, 65536> t{};
    each_word([&](uint32_t op, const isa::Row& r) { t[op] = {r.family, words_of(r.form, op)}; });
    return t;
}();

} // namespace

constexpr std::array<insn_fn, 65536> insn_table = build<Specified>();
constexpr std::array<insn_fn, 65536> insn_table_dec = build<Dec>();

insn_fn decode_handler(isa::Family f, unsigned op, bool dec) {
    auto family = dec ? body<ChainPick<Dec>>(f) : body<ChainPick<Specified>>(f);
    return family ? family(op & 0177777) : nullptr;
}

BlockSlot block_slot(unsigned op) {
    op &= 0177777;
    BlockSlot s = body<BlockPick>(word_rows[op].family)(op);
    s.words = word_rows[op].words;
    return s;
}
