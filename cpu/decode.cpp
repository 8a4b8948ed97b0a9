// The decode tables. One registration place per table, written as opcode
// ranges in octal like the opcode map; every slot starts as the reserved-
// instruction trap. The tables are built at compile time: a range that
// overlaps another, leaves its table or splits a slot stops the build.
#include <cstddef>
#include <initializer_list>

#include "cpu/ops.h"

// Declared only, never constexpr: reaching one of these while a table is
// built makes its initialiser ill-formed, so the mistake does not compile.
void decode_slot_filled_twice();
void decode_slot_range_bad();

namespace {

struct Slot {
    uint32_t lo, hi; // first and last opcode of the range
    insn_fn h;
};

// N slots of 2^SHIFT opcodes each, from opcode BASE on.
template <std::size_t N, int SHIFT, uint32_t BASE>
consteval std::array<insn_fn, N> build(insn_fn reserved, std::initializer_list<Slot> slots) {
    constexpr uint32_t size = 1u << SHIFT, end = BASE + N * size;
    std::array<insn_fn, N> t{};
    std::array<bool, N> filled{};
    for (auto& h : t) h = reserved;
    for (const Slot& s : slots) {
        if (s.lo < BASE || s.hi >= end || s.lo > s.hi || (s.lo - BASE) % size || (s.hi + 1 - BASE) % size)
            decode_slot_range_bad();
        for (uint32_t i = (s.lo - BASE) / size; i <= (s.hi - BASE) / size; ++i) {
            if (filled[i]) decode_slot_filled_twice();
            filled[i] = true;
            t[i] = s.h;
        }
    }
    return t;
}

} // namespace

constexpr std::array<insn_fn, 16> decode_estage1 = build<16, 12, 0>(stage2_undf, {
    {0000000, 0007777, stage1_00}, // control, branches, single operand
    {0010000, 0017777, stage1_01}, // MOV
    {0020000, 0027777, stage1_02}, // CMP
    {0030000, 0037777, stage1_03}, // BIT
    {0040000, 0047777, stage1_04}, // BIC
    {0050000, 0057777, stage1_05}, // BIS
    {0060000, 0067777, stage1_06}, // ADD
    {0070000, 0077777, stage1_07}, // extended arithmetic, SOB
    {0100000, 0107777, stage1_10}, // branches, traps, byte single operand
    {0110000, 0117777, stage1_11}, // MOVB
    {0120000, 0127777, stage1_12}, // CMPB
    {0130000, 0137777, stage1_13}, // BITB
    {0140000, 0147777, stage1_14}, // BICB
    {0150000, 0157777, stage1_15}, // BISB
    {0160000, 0167777, stage1_16}, // SUB
    {0170000, 0177777, stage1_17}, // reserved
});

constexpr std::array<insn_fn, 64> decode_stage2_00 = build<64, 6, 0>(stage2_undf, {
    {0000000, 0000077, stage2_0000}, // HALT WAIT RTI BPT IOT RESET RTT
    {0000100, 0000177, stage2_0001}, // JMP
    {0000200, 0000277, stage2_0002}, // RTS, SPL, clear and set condition codes
    {0000300, 0000377, stage2_0003}, // SWAB
    {0000400, 0000577, stage2_0004}, {0000600, 0000777, stage2_0006}, // BR
    {0001000, 0001177, stage2_0010}, {0001200, 0001377, stage2_0012}, // BNE
    {0001400, 0001577, stage2_0014}, {0001600, 0001777, stage2_0016}, // BEQ
    {0002000, 0002177, stage2_0020}, {0002200, 0002377, stage2_0022}, // BGE
    {0002400, 0002577, stage2_0024}, {0002600, 0002777, stage2_0026}, // BLT
    {0003000, 0003177, stage2_0030}, {0003200, 0003377, stage2_0032}, // BGT
    {0003400, 0003577, stage2_0034}, {0003600, 0003777, stage2_0036}, // BLE
    {0004000, 0004077, stage2_0040}, {0004100, 0004177, stage2_0041}, // JSR R0, R1
    {0004200, 0004277, stage2_0042}, {0004300, 0004377, stage2_0043}, // JSR R2, R3
    {0004400, 0004477, stage2_0044}, {0004500, 0004577, stage2_0045}, // JSR R4, R5
    {0004600, 0004677, stage2_0046}, {0004700, 0004777, stage2_0047}, // JSR SP, PC
    {0005000, 0005077, stage2_0050}, // CLR
    {0005100, 0005177, stage2_0051}, // COM
    {0005200, 0005277, stage2_0052}, // INC
    {0005300, 0005377, stage2_0053}, // DEC
    {0005400, 0005477, stage2_0054}, // NEG
    {0005500, 0005577, stage2_0055}, // ADC
    {0005600, 0005677, stage2_0056}, // SBC
    {0005700, 0005777, stage2_0057}, // TST
    {0006000, 0006077, stage2_0060}, // ROR
    {0006100, 0006177, stage2_0061}, // ROL
    {0006200, 0006277, stage2_0062}, // ASR
    {0006300, 0006377, stage2_0063}, // ASL
    {0006400, 0006477, stage2_0064}, // MARK
    {0006700, 0006777, stage2_0067}, // SXT
    // 006500-006677 and 007000-007777 reserved
});

constexpr std::array<insn_fn, 64> decode_stage2_07 = build<64, 6, 070000>(stage2_undf, {
    {0070000, 0070077, stage2_0700}, {0070100, 0070177, stage2_0701}, // MUL R0, R1
    {0070200, 0070277, stage2_0702}, {0070300, 0070377, stage2_0703}, // MUL R2, R3
    {0070400, 0070477, stage2_0704}, {0070500, 0070577, stage2_0705}, // MUL R4, R5
    {0070600, 0070677, stage2_0706}, {0070700, 0070777, stage2_0707}, // MUL SP, PC: reserved
    {0071000, 0071077, stage2_0710}, // DIV R0 (071100 with R1 reserved)
    {0071200, 0071277, stage2_0712}, // DIV R2 (071300 with R3 reserved)
    {0071400, 0071477, stage2_0714}, // DIV R4 (071500 with R5 reserved)
    {0071600, 0071677, stage2_0716}, // DIV SP: reserved (071700 with PC reserved)
    {0072000, 0072077, stage2_0720}, {0072100, 0072177, stage2_0721}, // ASH R0, R1
    {0072200, 0072277, stage2_0722}, {0072300, 0072377, stage2_0723}, // ASH R2, R3
    {0072400, 0072477, stage2_0724}, {0072500, 0072577, stage2_0725}, // ASH R4, R5
    {0072600, 0072677, stage2_0726}, {0072700, 0072777, stage2_0727}, // ASH SP, PC
    {0073000, 0073077, stage2_0730}, {0073100, 0073177, stage2_0731}, // ASHC R0, R1
    {0073200, 0073277, stage2_0732}, {0073300, 0073377, stage2_0733}, // ASHC R2, R3
    {0073400, 0073477, stage2_0734}, {0073500, 0073577, stage2_0735}, // ASHC R4, R5
    // 073600-073777 (ASHC SP, PC) reserved
    {0074000, 0074077, stage2_0740}, {0074100, 0074177, stage2_0741}, // XOR R0, R1
    {0074200, 0074277, stage2_0742}, {0074300, 0074377, stage2_0743}, // XOR R2, R3
    {0074400, 0074477, stage2_0744}, {0074500, 0074577, stage2_0745}, // XOR R4, R5
    {0074600, 0074677, stage2_0746}, {0074700, 0074777, stage2_0747}, // XOR SP, PC
    // 075000-076777 reserved
    {0077000, 0077077, stage2_0770}, {0077100, 0077177, stage2_0771}, // SOB R0, R1
    {0077200, 0077277, stage2_0772}, {0077300, 0077377, stage2_0773}, // SOB R2, R3
    {0077400, 0077477, stage2_0774}, {0077500, 0077577, stage2_0775}, // SOB R4, R5
    // 077600-077777 (SOB SP, PC) reserved
});

constexpr std::array<insn_fn, 64> decode_stage2_10 = build<64, 6, 0100000>(stage2_undf, {
    {0100000, 0100177, stage2_1000}, {0100200, 0100377, stage2_1002}, // BPL
    {0100400, 0100577, stage2_1004}, {0100600, 0100777, stage2_1006}, // BMI
    {0101000, 0101177, stage2_1010}, {0101200, 0101377, stage2_1012}, // BHI
    {0101400, 0101577, stage2_1014}, {0101600, 0101777, stage2_1016}, // BLOS
    {0102000, 0102177, stage2_1020}, {0102200, 0102377, stage2_1022}, // BVC
    {0102400, 0102577, stage2_1024}, {0102600, 0102777, stage2_1026}, // BVS
    {0103000, 0103177, stage2_1030}, {0103200, 0103377, stage2_1032}, // BCC
    {0103400, 0103577, stage2_1034}, {0103600, 0103777, stage2_1036}, // BCS
    {0104000, 0104377, stage2_1040}, // EMT
    {0104400, 0104777, stage2_1044}, // TRAP
    {0105000, 0105077, stage2_1050}, // CLRB
    {0105100, 0105177, stage2_1051}, // COMB
    {0105200, 0105277, stage2_1052}, // INCB
    {0105300, 0105377, stage2_1053}, // DECB
    {0105400, 0105477, stage2_1054}, // NEGB
    {0105500, 0105577, stage2_1055}, // ADCB
    {0105600, 0105677, stage2_1056}, // SBCB
    {0105700, 0105777, stage2_1057}, // TSTB
    {0106000, 0106077, stage2_1060}, // RORB
    {0106100, 0106177, stage2_1061}, // ROLB
    {0106200, 0106277, stage2_1062}, // ASRB
    {0106300, 0106377, stage2_1063}, // ASLB
    {0106400, 0106477, stage2_1064}, // MTPS
    {0106700, 0106777, stage2_1067}, // MFPS
    // 106500-106677 and 107000-107777 reserved
});

// 170000-177777: no floating point, every slot reserved.
constexpr std::array<insn_fn, 64> decode_stage2_17 = build<64, 6, 0170000>(stage2_undf, {});

constexpr std::array<insn_fn, 64> decode_stage3_ctrl = build<64, 0, 0>(stage3_undef, {
    {0000000, 0000000, stage3_ctrl00}, // HALT
    {0000001, 0000001, stage3_ctrl01}, // WAIT
    {0000002, 0000002, stage3_ctrl02}, // RTI
    {0000003, 0000003, stage3_ctrl03}, // BPT
    {0000004, 0000004, stage3_ctrl04}, // IOT
    {0000005, 0000005, stage3_ctrl05}, // RESET
    {0000006, 0000006, stage3_ctrl06}, // RTT
    // 000007-000077 reserved
});

constexpr std::array<insn_fn, 8> decode_stage3_rts = build<8, 0, 0200>(stage3_undef, {
    {0000200, 0000200, stage3_rts00}, {0000201, 0000201, stage3_rts01}, // RTS R0, R1
    {0000202, 0000202, stage3_rts02}, {0000203, 0000203, stage3_rts03}, // RTS R2, R3
    {0000204, 0000204, stage3_rts04}, {0000205, 0000205, stage3_rts05}, // RTS R4, R5
    {0000206, 0000206, stage3_rts06}, {0000207, 0000207, stage3_rts07}, // RTS SP, PC
});

// Dispatch: one lookup and a tail call per stage.
void stage1_00() { decode_stage2_00[(this_cmd >> 6) & 077](); }
void stage1_07() { decode_stage2_07[(this_cmd >> 6) & 077](); }
void stage1_10() { decode_stage2_10[(this_cmd >> 6) & 077](); }
void stage1_17() { decode_stage2_17[(this_cmd >> 6) & 077](); }
void stage2_0000() { decode_stage3_ctrl[this_cmd & 077](); }

// Reserved instructions trap through 000010; the pushed pc is past the word.
void stage2_undf() { trap_entry_inline(010); }
void stage3_undef() { trap_entry_inline(010); }
void stage2_0706() { trap_entry_inline(010); } // MUL SP
void stage2_0707() { trap_entry_inline(010); } // MUL PC
void stage2_0716() { trap_entry_inline(010); } // DIV SP
