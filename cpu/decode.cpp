// The decode table: one handler for every one of the 65536 instruction
// words. One registration list, written as opcode ranges in octal like the
// opcode map, names the family that serves each range; the table is built
// from it at compile time, each word getting the family's handler made for
// its addressing modes (and register, where the family is made per
// register). Every word no range claims is the reserved-instruction trap. A
// range that overlaps another or leaves the opcode space stops the build.
#include <initializer_list>

#include "cpu/control.h"
#include "cpu/data.h"
#include "cpu/eis.h"

// Declared only, never constexpr: reaching one of these while the table is
// built makes its initialiser ill-formed, so the mistake does not compile.
void decode_slot_filled_twice();
void decode_slot_range_bad();

namespace {

// The handler of family F for instruction word op.
using pick_fn = insn_fn (*)(unsigned op);
template <class F>
constexpr insn_fn pick(unsigned op) { return family_handlers<F>[F::key(op)]; }

struct Slot {
    uint32_t lo, hi; // first and last opcode of the range
    pick_fn family;
};

consteval std::array<insn_fn, 65536> build(std::initializer_list<Slot> slots) {
    std::array<insn_fn, 65536> t{};
    std::array<bool, 65536> filled{};
    for (auto& h : t) h = family_handlers<control::Reserved>[0];
    for (const Slot& s : slots) {
        if (s.lo > s.hi || s.hi > 0177777) decode_slot_range_bad();
        for (uint32_t op = s.lo; op <= s.hi; ++op) {
            if (filled[op]) decode_slot_filled_twice();
            filled[op] = true;
            t[op] = s.family(op);
        }
    }
    return t;
}

using namespace control;
using namespace data;
using namespace eis;

} // namespace

constexpr std::array<insn_fn, 65536> insn_table = build({
    // ---- 000000-007777: control, branches, single operand ----
    {0000000, 0000000, pick<Plain<insn_halt>>},               // HALT
    {0000001, 0000001, pick<Plain<insn_wait>>},               // WAIT
    {0000002, 0000002, pick<Rti>},                      // RTI
    {0000003, 0000003, pick<Trap<014>>},                // BPT
    {0000004, 0000004, pick<Trap<020>>},                // IOT
    {0000005, 0000005, pick<Plain<insn_reset>>},              // RESET
    {0000006, 0000006, pick<Rti>},                      // RTT
    // 000007-000077 reserved
    {0000100, 0000177, pick<Jmp>},                      // JMP dst
    {0000200, 0000207, pick<Rts>},                      // RTS R
    // 000210-000227 reserved
    {0000230, 0000237, pick<Spl>},                      // SPL n
    {0000240, 0000257, pick<Ccc>},                      // CLC CLV CLZ CLN CCC, NOP
    {0000260, 0000277, pick<Scc>},                      // SEC SEV SEZ SEN SCC
    {0000300, 0000377, pick<SopModify<W, op_swab>>},    // SWAB dst
    {0000400, 0000777, pick<Branch<c_always>>},         // BR
    {0001000, 0001377, pick<Branch<c_ne>>},             // BNE
    {0001400, 0001777, pick<Branch<c_eq>>},             // BEQ
    {0002000, 0002377, pick<Branch<c_ge>>},             // BGE
    {0002400, 0002777, pick<Branch<c_lt>>},             // BLT
    {0003000, 0003377, pick<Branch<c_gt>>},             // BGT
    {0003400, 0003777, pick<Branch<c_le>>},             // BLE
    {0004000, 0004777, pick<Jsr>},                      // JSR R,dst
    {0005000, 0005077, pick<SopClear<W>>},              // CLR dst
    {0005100, 0005177, pick<SopModify<W, op_com>>},     // COM dst
    {0005200, 0005277, pick<SopModify<W, op_inc>>},     // INC dst
    {0005300, 0005377, pick<SopModify<W, op_dec>>},     // DEC dst
    {0005400, 0005477, pick<SopModify<W, op_neg>>},     // NEG dst
    {0005500, 0005577, pick<SopModify<W, op_adc>>},     // ADC dst
    {0005600, 0005677, pick<SopModify<W, op_sbc>>},     // SBC dst
    {0005700, 0005777, pick<SopTest<W>>},               // TST dst
    {0006000, 0006077, pick<SopModify<W, op_ror>>},     // ROR dst
    {0006100, 0006177, pick<SopModify<W, op_rol>>},     // ROL dst
    {0006200, 0006277, pick<SopModify<W, op_asr>>},     // ASR dst
    {0006300, 0006377, pick<SopModify<W, op_asl>>},     // ASL dst
    {0006400, 0006477, pick<Mark>},                     // MARK nn
    // 006500-006677 reserved (MFPI, MTPI, MFPD, MTPD of bigger machines)
    {0006700, 0006777, pick<Sxt>},                      // SXT dst
    // 007000-007777 reserved

    // ---- double operand, word ----
    {0010000, 0017777, pick<DopMove<W>>},               // MOV src,dst
    {0020000, 0027777, pick<DopTest<W, op_cmp>>},       // CMP src,dst
    {0030000, 0037777, pick<DopTest<W, op_bit>>},       // BIT src,dst
    {0040000, 0047777, pick<DopModify<W, op_bic>>},     // BIC src,dst
    {0050000, 0057777, pick<DopModify<W, op_bis>>},     // BIS src,dst
    {0060000, 0067777, pick<DopModify<W, op_add>>},     // ADD src,dst

    // ---- 070000-077777: extended arithmetic, SOB ----
    {0070000, 0070577, pick<Mul>},                      // MUL src,R0-R5 (SP, PC reserved)
    {0071000, 0071077, pick<Div>},                      // DIV src,R0
    {0071200, 0071277, pick<Div>},                      // DIV src,R2
    {0071400, 0071477, pick<Div>},                      // DIV src,R4
    // DIV with R1, R3, R5, SP, PC reserved
    {0072000, 0072777, pick<Ash>},                      // ASH src,R
    {0073000, 0073577, pick<Ashc>},                     // ASHC src,R0-R5 (SP, PC reserved)
    {0074000, 0074777, pick<Xor>},                      // XOR R,dst
    // 075000-076777 reserved
    {0077000, 0077577, pick<Sob>},                      // SOB R0-R5,label (SP, PC reserved)

    // ---- 100000-107777: branches, traps, byte single operand ----
    {0100000, 0100377, pick<Branch<c_pl>>},             // BPL
    {0100400, 0100777, pick<Branch<c_mi>>},             // BMI
    {0101000, 0101377, pick<Branch<c_hi>>},             // BHI
    {0101400, 0101777, pick<Branch<c_los>>},            // BLOS
    {0102000, 0102377, pick<Branch<c_vc>>},             // BVC
    {0102400, 0102777, pick<Branch<c_vs>>},             // BVS
    {0103000, 0103377, pick<Branch<c_cc>>},             // BCC
    {0103400, 0103777, pick<Branch<c_cs>>},             // BCS
    {0104000, 0104377, pick<Trap<030>>},                // EMT
    {0104400, 0104777, pick<Trap<034>>},                // TRAP
    {0105000, 0105077, pick<SopClear<B>>},              // CLRB dst
    {0105100, 0105177, pick<SopModify<B, op_com>>},     // COMB dst
    {0105200, 0105277, pick<SopModify<B, op_inc>>},     // INCB dst
    {0105300, 0105377, pick<SopModify<B, op_dec>>},     // DECB dst
    {0105400, 0105477, pick<SopModify<B, op_neg>>},     // NEGB dst
    {0105500, 0105577, pick<SopModify<B, op_adc>>},     // ADCB dst
    {0105600, 0105677, pick<SopModify<B, op_sbc>>},     // SBCB dst
    {0105700, 0105777, pick<SopTest<B>>},               // TSTB dst
    {0106000, 0106077, pick<SopModify<B, op_ror>>},     // RORB dst
    {0106100, 0106177, pick<SopModify<B, op_rol>>},     // ROLB dst
    {0106200, 0106277, pick<SopModify<B, op_asr>>},     // ASRB dst
    {0106300, 0106377, pick<SopModify<B, op_asl>>},     // ASLB dst
    {0106400, 0106477, pick<Mtps>},                     // MTPS src
    // 106500-106677 reserved
    {0106700, 0106777, pick<Mfps>},                     // MFPS dst
    // 107000-107777 reserved

    // ---- double operand, byte; SUB ----
    {0110000, 0117777, pick<DopMove<B>>},               // MOVB src,dst
    {0120000, 0127777, pick<DopTest<B, op_cmp>>},       // CMPB src,dst
    {0130000, 0137777, pick<DopTest<B, op_bit>>},       // BITB src,dst
    {0140000, 0147777, pick<DopModify<B, op_bic>>},     // BICB src,dst
    {0150000, 0157777, pick<DopModify<B, op_bis>>},     // BISB src,dst
    {0160000, 0167777, pick<DopModify<W, op_sub>>},     // SUB src,dst
    // 170000-177777 reserved: no floating point
});
