// Program control: branches, SOB, JSR/RTS, MARK, the software traps, RTI and
// RTT, SPL and the condition-code group.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// A branch at 001000 (pc 001002 when it runs) with offset +3 lands at 001010,
// with -3 at 000774; not taken it goes on at 001002. psw never changes.
struct BranchRow {
    const char* name;
    Insn insn;
    // psw serves as both the starting status word and the expected one, so a branch that disturbed
    // a flag would fail its row. want_pc is the full address expected in register 7 after the
    // instruction, not an offset.
    uint16_t psw, want_pc;
};

// Offsets count words from the updated pc, so the target is 001002 + 2 * offset. The extreme rows
// check the sign and the scaling: -200 octal gives 001002 - 000400 = 000402, and +177 gives 001002
// + 000376 = 001400. Each conditional branch has a taken, a not-taken and a backward row. Many
// rows also set flags the condition must ignore, such as N, V and C for the backward BNE. The
// signed branches compare N with V, so BGE is taken when both are set.
const BranchRow branch_rows[] = {
    {"BR 0 is the next instruction", br(0), 0, 01002},
    {"BR -1 (000777) branches to itself", br(-1), 0, 01000},
    {"BR -200 goes back 256 bytes", br(-0200), 0, 00402},
    {"BR +177", br(0177), 0, 01400},
    {"BR forward", br(3), N | Z | V | C, 01010},
    {"BR back", br(-3), 0, 00774},
    {"BNE Z=0", bne(3), 0, 01010},
    {"BNE Z=1", bne(3), Z, 01002},
    {"BNE back", bne(-3), N | V | C, 00774},
    {"BEQ Z=1", beq(3), Z, 01010},
    {"BEQ Z=0", beq(3), N | V | C, 01002},
    {"BEQ back", beq(-3), Z, 00774},
    {"BGE N=0 V=0", bge(3), 0, 01010},
    {"BGE N=1 V=1", bge(3), N | V, 01010},
    {"BGE N=1 V=0", bge(3), N, 01002},
    {"BGE back", bge(-3), Z | C, 00774},
    {"BLT N=1 V=0", blt(3), N, 01010},
    {"BLT N=0 V=1", blt(3), V, 01010},
    {"BLT N=1 V=1", blt(3), N | V, 01002},
    {"BLT back", blt(-3), V, 00774},
    {"BGT N=1 V=1 Z=0", bgt(3), N | V, 01010},
    {"BGT Z=1", bgt(3), Z, 01002},
    {"BGT N=1 V=0", bgt(3), N, 01002},
    {"BGT back", bgt(-3), C, 00774},
    {"BLE Z=0 N=1 V=1", ble(3), N | V, 01002},
    {"BLE Z=1", ble(3), Z, 01010},
    {"BLE N=0 V=1", ble(3), V, 01010},
    {"BLE back", ble(-3), N, 00774},
    {"BPL N=0", bpl(3), Z | V | C, 01010},
    {"BPL N=1", bpl(3), N, 01002},
    {"BPL back", bpl(-3), 0, 00774},
    {"BMI N=1", bmi(3), N, 01010},
    {"BMI N=0", bmi(3), Z | V | C, 01002},
    {"BMI back", bmi(-3), N, 00774},
    {"BHI C=0 Z=0", bhi(3), N | V, 01010},
    {"BHI C=1", bhi(3), C, 01002},
    {"BHI Z=1", bhi(3), Z, 01002},
    {"BHI back", bhi(-3), 0, 00774},
    {"BLOS C=1", blos(3), C, 01010},
    {"BLOS Z=1", blos(3), Z, 01010},
    {"BLOS C=0 Z=0", blos(3), N | V, 01002},
    {"BLOS back", blos(-3), C | Z, 00774},
    {"BVC V=0", bvc(3), N | Z | C, 01010},
    {"BVC V=1", bvc(3), V, 01002},
    {"BVC back", bvc(-3), 0, 00774},
    {"BVS V=1", bvs(3), V, 01010},
    {"BVS V=0", bvs(3), N | Z | C, 01002},
    {"BVS back", bvs(-3), V, 00774},
    {"BCC C=0", bcc(3), N | Z | V, 01010},
    {"BCC C=1", bcc(3), C, 01002},
    {"BCC back", bcc(-3), 0, 00774},
    {"BCS C=1", bcs(3), C, 01010},
    {"BCS C=0", bcs(3), N | Z | V, 01002},
    {"BCS back", bcs(-3), C, 00774},
};

TEST(ProgramControl, Branches) {
    for (const BranchRow& b : branch_rows)
        run_case({.name = b.name, .prog = {b.insn}, .psw = b.psw, .want = {{7, b.want_pc}}, .want_psw = b.psw});
}

// SOB decrements first and then branches if the result is not zero, so a count of 0 wraps to
// 177777 and still loops. Its offset is unsigned and is only ever subtracted: 001002 - 2 * 3 =
// 000774, and the longest, 077, gives 001002 - 000176 = 000604. Starting with flags set shows that
// the decrement leaves the condition codes alone.
const CpuCase sob_rows[] = {
    {.name = "SOB R0 from 1 falls through", .prog = {sob(R0, 3)}, .regs = {{0, 1}}, .psw = 017,
     .want = {{0, 0}, {7, 01002}}, .want_psw = 017},
    {.name = "SOB R0 from 0 wraps and branches", .prog = {sob(R0, 3)}, .regs = {{0, 0}},
     .want = {{0, 0177777}, {7, 00774}}, .want_psw = 0},
    {.name = "SOB R5 with the longest offset", .prog = {sob(R5, 077)}, .regs = {{5, 5}}, .psw = Z,
     .want = {{5, 4}, {7, 00604}}, .want_psw = Z},
};

TEST(ProgramControl, Sob) {
    for (const CpuCase& c : sob_rows) run_case(c);
}

// The return address depends on the instruction's length: JSR with @#2000 takes two words and
// saves 001004, while the (R1) form takes one and saves 001002. The RTS PC row starts from the
// stack that the first JSR row leaves, sp = 000776 with 001004 on top, so the two must be changed
// together. In the MARK 2 row sp skips two words from 002000 to 002004, pc comes from R5, then R5
// is popped from there and sp ends at 002006.
const CpuCase subroutine_rows[] = {
    {.name = "JSR PC,@#2000 pushes the return address", .prog = {jsr(PC, addr(02000))}, .regs = {{6, 01000}},
     .psw = 017, .want = {{7, 02000}, {6, 0776}}, .want_psw = 017, .want_mem = {{0776, 01004}}},
    {.name = "RTS PC pops it", .prog = {rts(PC)}, .regs = {{6, 0776}}, .psw = 017, .mem = {{0776, 01004}},
     .want = {{7, 01004}, {6, 01000}}, .want_psw = 017},
    {.name = "JSR R5,(R1) saves R5 and leaves the return address in it", .prog = {jsr(R5, at(R1))},
     .regs = {{5, 01234}, {1, 02000}, {6, 01000}},
     .want = {{5, 01002}, {7, 02000}, {6, 0776}}, .want_mem = {{0776, 01234}}},
    {.name = "RTS R5 returns through R5 and restores it", .prog = {rts(R5)},
     .regs = {{5, 03000}, {6, 0776}}, .mem = {{0776, 01234}}, .want = {{7, 03000}, {5, 01234}, {6, 01000}}},
    {.name = "JSR SP pushes sp as it was, then sp = return address", .prog = {jsr(SP, addr(02000))},
     .regs = {{6, 01000}}, .want = {{6, 01004}, {7, 02000}}, .want_mem = {{0776, 01000}}},
    {.name = "RTS SP: pc = sp, sp = the word at the old sp", .prog = {rts(SP)}, .regs = {{6, 03000}},
     .mem = {{03000, 04000}}, .want = {{7, 03000}, {6, 04000}}},
    {.name = "JSR PC,R3 goes to 170024", .prog = {jsr(PC, R3)}, .regs = {{6, 01000}, {3, 02000}},
     .want = {{7, 0170024}, {6, 0776}}, .want_mem = {{0776, 01002}}},
    {.name = "JSR PC,(R1)+ steps R1", .prog = {jsr(PC, ainc(R1))}, .regs = {{1, 02000}, {6, 01000}},
     .want = {{1, 02002}, {7, 02000}}, .want_mem = {{0776, 01002}}},
    // The address -(SP) is taken before R0 is pushed below it.
    {.name = "JSR R0,-(SP): the address comes first", .prog = {jsr(R0, adec(SP))},
     .regs = {{0, 0111}, {6, 01000}}, .want = {{6, 0774}, {0, 01002}, {7, 0776}}, .want_mem = {{0774, 0111}}},
    {.name = "a push at sp = 160002 goes to the I/O page", .prog = {jsr(PC, addr(02000))},
     .regs = {{6, 0160002}}, .want = {{6, 0160000}, {7, 02000}}, .want_mem = {{0160000, 0}}},
    {.name = "MARK 2", .prog = {mark(2)}, .regs = {{6, 02000}, {5, 03000}}, .mem = {{02004, 0777}},
     .want = {{7, 03000}, {5, 0777}, {6, 02006}}},
    {.name = "MARK 0", .prog = {mark(0)}, .regs = {{6, 02000}, {5, 03000}}, .mem = {{02000, 0555}},
     .want = {{7, 03000}, {5, 0555}, {6, 02002}}},
};

TEST(ProgramControl, SubroutinesAndMark) {
    for (const CpuCase& c : subroutine_rows) run_case(c);
}

// Vectors: reserved 010, BPT 014, IOT 020, EMT 030, TRAP 034.
const std::vector<MemVal> vectors = {
    {010, 05000}, {012, 0346}, {014, 04200}, {016, 0343}, {020, 04300}, {022, 0344},
    {030, 04000}, {032, 0341}, {034, 04100}, {036, 0100342},
};

// Builds a case for an instruction that traps through a vector. The whole vector table is loaded
// each time, and every entry has its own pc and psw, so going through the wrong vector shows up in
// both expected values.
CpuCase trap_row(const char* name, Insn insn, uint16_t want_pc, uint16_t want_psw) {
    // The old psw is pushed first, at 000776, and the old pc below it, at 000774. The starting 017
    // differs from every psw in the vectors, so saving the new psw instead of the old one would be
    // caught. The saved pc is 001002, already past the trapping instruction.
    return {.name = name, .prog = {insn}, .regs = {{6, 01000}}, .psw = 017, .mem = vectors,
            .want = {{7, want_pc}, {6, 0774}}, .want_psw = want_psw,
            .want_mem = {{0776, 017}, {0774, 01002}}};
}

TEST(ProgramControl, SoftwareTrapsAndReturns) {
    // The return rows undo the layout trap_row checks: pc is popped from 000774, then psw from
    // 000776, leaving sp at 001000. EMT 377 and TRAP 0 use opposite ends of the code byte, which
    // must not affect the vector chosen.
    const CpuCase rows[] = {
        trap_row("EMT 377", emt(0377), 04000, 0341),
        trap_row("TRAP 0 loads a high byte too", trap(0), 04100, 0100342),
        trap_row("BPT", bpt(), 04200, 0343),
        trap_row("IOT", iot(), 04300, 0344),
        trap_row("000210 is reserved", word(0000210), 05000, 0346),
        trap_row("000227 is reserved", word(0000227), 05000, 0346),
        {.name = "RTI restores psw with its high byte", .prog = {rti()}, .regs = {{6, 0774}},
         .mem = {{0774, 01234}, {0776, 0177417}}, .want = {{7, 01234}, {6, 01000}}, .want_psw = 0177417},
        {.name = "RTT is the same", .prog = {rtt()}, .regs = {{6, 0774}}, .psw = 0340,
         .mem = {{0774, 02222}, {0776, 0000025}}, .want = {{7, 02222}, {6, 01000}}, .want_psw = 0000025},
    };
    for (const CpuCase& c : rows) run_case(c);
}

// SPL and the 000240-000277 group: {instruction, psw before, psw after}.
TEST(ProgramControl, PriorityAndConditionCodes) {
    struct Row {
        const char* name;
        Insn insn;
        // Full status words, so a change outside the bits an instruction owns fails the row too.
        uint16_t psw, want;
    };
    // SPL replaces only the priority bits, mask 000340: level 5 is 000240, which turns 100017 into
    // 100257. The single-flag clears start with all four codes set and the single-flag sets with
    // none, so touching a neighbouring flag is visible. A combined mask acts on several flags at
    // once: clearing N and V, 012, takes 0357 to 0345.
    const Row rows[] = {
        {"SPL 7 keeps T and the codes", spl(7), 0037, 0377},
        {"SPL 0", spl(0), 0377, 0037},
        {"SPL 5 keeps the high byte", spl(5), 0100017, 0100257},
        {"NOP 000240", nop(), 0352, 0352},
        {"000260 does nothing", se(0), 0345, 0345},
        {"CCC", ccc(), 0357, 0340},
        {"CCC keeps T", ccc(), 0037, 0020},
        {"SCC", scc(), 0340, 0357},
        {"CLC", clc(), 0357, 0356},
        {"CLV", clv(), 0357, 0355},
        {"CLZ", clz(), 0357, 0353},
        {"CLN", cln(), 0357, 0347},
        {"SEC", sec(), 0340, 0341},
        {"SEV", sev(), 0340, 0342},
        {"SEZ", sez(), 0340, 0344},
        {"SEN", sen(), 0340, 0350},
        {"000252 clears N and V", cl(N | V), 0357, 0345},
        {"000265 sets Z and C", se(Z | C), 0, 0005},
    };
    // The pc check shows that each of these is a one-word instruction that neither traps nor
    // skips.
    for (const Row& r : rows)
        run_case({.name = r.name, .prog = {r.insn}, .psw = r.psw, .want = {{7, 01002}}, .want_psw = r.want});
}

} // namespace
