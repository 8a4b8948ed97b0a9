// The hardware machine (TAVRO_MACHINE=hardware): the processor and devices
// where they behave as DEC's PDP-11/34-class hardware and the specified
// machine departs from it. Every expected value is worked out from the
// processor and peripheral handbooks' descriptions, not from the code; a few
// rows run on both machines to show the difference.
#include "platform/platform.h"
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// Trap vectors: 4 (bus error, illegal instruction) to 002000, 10 (reserved
// instruction) to 003000, both with psw 000340; NOPs there. The stack starts
// at 157776 (cpu_init), so a trap leaves the old pc at 157772 and the old psw
// at 157774.
constexpr uint16_t TRAP4 = 02000, TRAP10 = 03000, SP0 = 0157776;
const std::vector<MemVal> vectors = {{04, TRAP4}, {06, 0340}, {010, TRAP10}, {012, 0340},
                                     {TRAP4, 0240}, {TRAP10, 0240}};

std::vector<MemVal> with_vectors(std::vector<MemVal> more) {
    std::vector<MemVal> m = vectors;
    m.insert(m.end(), more.begin(), more.end());
    return m;
}

// A trap taken through vector at: pc there, psw from the vector, and the
// pushed pc and psw.
CpuCase trap_case(const char* name, std::vector<Insn> prog, uint16_t vector_pc, uint16_t pushed_pc,
                  std::vector<RegVal> regs = {}, std::vector<RegVal> want = {}, std::vector<MemVal> mem = {},
                  std::vector<MemVal> want_mem = {}, int steps = 1, uint16_t psw0 = 0) {
    CpuCase c{name, std::move(prog)};
    c.regs = std::move(regs);
    c.psw = psw0;
    c.mem = with_vectors(std::move(mem));
    c.want = std::move(want);
    c.want.push_back({7, vector_pc});
    c.want.push_back({6, uint16_t(SP0 - 4)});
    c.want_psw = 0340;
    c.want_mem = std::move(want_mem);
    c.want_mem.push_back({uint16_t(SP0 - 4), pushed_pc});
    c.want_mem.push_back({uint16_t(SP0 - 2), psw0});
    c.steps = steps;
    return c;
}

using HardwareCpu = HardwareTest;

// JMP and JSR with a register operand are illegal instructions: trap to 4,
// pc pushed past the instruction, nothing else changed (JSR pushes nothing
// of its register).
TEST_F(HardwareCpu, JumpToARegisterTrapsTo4) {
    run_cases({
        trap_case("JMP R0", {jmp(R0)}, TRAP4, 01002),
        trap_case("JMP PC", {jmp(PC)}, TRAP4, 01002),
        trap_case("JMP R5 with codes set", {jmp(R5)}, TRAP4, 01002, {}, {}, {}, {}, 1, N | C),
        trap_case("JSR PC,R1", {jsr(PC, R1)}, TRAP4, 01002),
        trap_case("JSR R5,R0 leaves R5", {jsr(R5, R0)}, TRAP4, 01002, {{5, 01234}}, {{5, 01234}}),
    });
}

// An I/O page address no device answers times out: trap to 4, the
// instruction ends at the failed access (no write after it, no result), pc
// pushed past the words fetched so far, the status word pushed as it was
// before the instruction (CLR's codes, set before its write, are not).
TEST_F(HardwareCpu, BusTimeoutTrapsTo4AndEndsTheInstruction) {
    run_cases({
        trap_case("MOV @#160000,R0 keeps R0", {mov(addr(0160000), R0)}, TRAP4, 01004, {{0, 0777}}, {{0, 0777}}),
        trap_case("MOV R0,@#160000", {mov(R0, addr(0160000))}, TRAP4, 01004, {{0, 1}}),
        trap_case("TST @#177570 (no switch register)", {tst(addr(0177570))}, TRAP4, 01004),
        trap_case("CLR @#172000", {clr(addr(0172000))}, TRAP4, 01004),
        trap_case("MOVB @#160001,R0", {movb(addr(0160001), R0)}, TRAP4, 01004, {{0, 0777}}, {{0, 0777}}),
        trap_case("MOV @#160000,@#1500: the destination word is not fetched, 1500 not written",
                  {mov(addr(0160000), addr(01500))}, TRAP4, 01004, {}, {}, {{01500, 0123}}, {{01500, 0123}}),
        trap_case("MOV (R1)+,(R2)+: R1 stepped before the read, R2 untouched", {mov(ainc(R1), ainc(R2))}, TRAP4,
                  01002, {{1, 0160000}, {2, 01500}}, {{1, 0160002}, {2, 01500}}, {{01500, 0123}},
                  {{01500, 0123}}),
        trap_case("INC @#176000: no write back", {inc(addr(0176000))}, TRAP4, 01004),
    });
    // What a device claims answers every access, even one it ignores.
    run_cases({
        {"MOV R0,@#175420: the read-only random register takes a write", {mov(R0, addr(0175420))}, {{0, 1}}, 0,
         with_vectors({}), {{7, 01004}, {6, SP0}}},
        {"TSTB @#177565: the console status's high byte", {tstb(addr(0177565))}, {}, 0, with_vectors({}),
         {{7, 01004}, {6, SP0}}, Z},
    });
}

// A word access at an odd address traps to 4 the same way; a byte access
// there is an ordinary one.
TEST_F(HardwareCpu, OddWordAddressTrapsTo4) {
    run_cases({
        trap_case("MOV @#1001,R0", {mov(addr(01001), R0)}, TRAP4, 01004, {{0, 0777}}, {{0, 0777}}),
        trap_case("MOV R0,(R1) with R1 odd", {mov(R0, at(R1))}, TRAP4, 01002, {{1, 01501}}, {{1, 01501}},
                  {{01500, 0123}}, {{01500, 0123}}),
        trap_case("TST (R1)+ with R1 odd: stepped, then the trap", {tst(ainc(R1))}, TRAP4, 01002, {{1, 01501}},
                  {{1, 01503}}),
        trap_case("an instruction at an odd address: the fetch traps, pc pushed as it was",
                  {jmp(addr(01001))}, TRAP4, 01001, {}, {}, {}, {}, 2),
    });
    CpuCase byte{"MOVB @#1501,R0 reads the high byte", {movb(addr(01501), R0)}};
    byte.mem = with_vectors({{01500, 0100400}});
    byte.want = {{0, 0177601}, {7, 01004}, {6, SP0}};
    run_case(byte);
}

// The instruction stream reaches the I/O page: a fetch there reads the
// device register (here the line clock's status, set to 000240, NOP) or
// times out; there is no halt.
TEST_F(HardwareCpu, FetchFromTheIoPageReadsTheDevice) {
    for (const MemVal& m : vectors) poke(m.a, m.v);
    lks = 0240;
    load(01000, {jmp(addr(0177546))});
    pc = 01000;
    psw = 0;
    step(2); // the JMP, the NOP read from 177546
    EXPECT_EQ(oct(pc), oct(0177550));
    EXPECT_EQ(oct(sp), oct(SP0));
    step(1); // 177550: no device
    EXPECT_EQ(oct(pc), oct(TRAP4));
    EXPECT_EQ(oct(peek(SP0 - 4)), oct(0177550));
}

// A bus error in the middle of a run of handlers counts the failed
// instruction as run and goes on from the trap: three NOPs, the failing TST,
// and one NOP at 002000 make five.
TEST_F(HardwareCpu, BusErrorInARunKeepsTheCount) {
    for (const MemVal& m : vectors) poke(m.a, m.v);
    load(01000, {nop(), nop(), nop(), tst(addr(0160000)), nop()});
    load(TRAP4, {nop(), nop(), nop()});
    pc = 01000;
    psw = 0;
    EXPECT_TRUE(cpu_run(5));
    EXPECT_EQ(oct(pc), oct(TRAP4 + 2));
    EXPECT_EQ(oct(peek(SP0 - 4)), oct(01012));
}

// The traced run takes the same trap, and reports it as an entry through 4.
uint16_t traced_vector;
void note_vector(uint16_t v) { traced_vector = v; }

TEST_F(HardwareCpu, TheTracedRunTrapsTheSameWay) {
    for (const MemVal& m : vectors) poke(m.a, m.v);
    load(01000, {tst(addr(0160000)), nop()});
    pc = 01000;
    psw = 0;
    traced_vector = 0;
    CpuTraceHooks kept = cpu_trace_hooks;
    cpu_trace_hooks.interrupt = note_vector;
    EXPECT_TRUE(cpu_run_traced(2)); // the TST, then the NOP at 002000
    cpu_trace_hooks = kept;
    EXPECT_EQ(oct(traced_vector), oct(04));
    EXPECT_EQ(oct(pc), oct(TRAP4 + 2));
    EXPECT_EQ(oct(peek(SP0 - 4)), oct(01004));
}

// A bus error in the trap's own pushes (a stack where nothing answers) is a
// double bus error: the processor halts, and the run ends as at HALT.
TEST_F(HardwareCpu, DoubleBusErrorHalts) {
    EXPECT_EXIT(
        {
            for (const MemVal& m : vectors) poke(m.a, m.v);
            load(01000, {tst(addr(0160000))});
            pc = 01000;
            sp = 0160004;
            cpu_run(1);
            exit(3); // not reached: the halt ends the process with status 0
        },
        testing::ExitedWithCode(0), "");
}

// With TAVRO_HALT=console the double bus error stops in the console: the
// run ends with the failing instruction counted, pc past its two words.
TEST_F(HardwareCpu, DoubleBusErrorStopsInTheConsoleWithHaltConsole) {
    for (const MemVal& m : vectors) poke(m.a, m.v);
    load(01000, {tst(addr(0160000)), inc(R1)});
    pc = 01000;
    sp = 0160004;
    cpu_halt_stops = true;
    bool all = cpu_run(5);
    cpu_halt_stops = false;
    EXPECT_FALSE(all);
    EXPECT_EQ(cpu_run_left, 4);
    EXPECT_EQ(system_state, SS_CONSOLE);
    EXPECT_EQ(cpu_halted_at, 01004);
    EXPECT_EQ(pc, 01004);
    EXPECT_EQ(reg(1), 0);
    cpu_halted_at = -1;
    system_state = 1;
}

// MARK nn: sp = pc + 2 * nn, pc = R5, R5 popped (the handbook's order).
// SXT clears V. SBC sets V only when 100000 (200) becomes 077777 (177).
TEST_F(HardwareCpu, MarkSxtAndSbcFollowTheHandbook) {
    run_cases({
        {"MARK 2: sp = 1002 + 4, R5 from 1006", {mark(2)}, {{5, 03000}}, 0, {{01006, 04444}},
         {{5, 04444}, {6, 01010}, {7, 03000}}},
        {"MARK 0: sp = 1002", {mark(0)}, {{5, 03000}}, 0, {{01002, 05555}}, {{5, 05555}, {6, 01004}, {7, 03000}}},
        {"SXT R0, N and V set: V cleared", {sxt(R0)}, {}, N | V, {}, {{0, 0177777}}, N},
        {"SXT R0, N clear: Z set, V cleared, C kept", {sxt(R0)}, {{0, 0123}}, V | C, {}, {{0, 0}}, Z | C},
        {"SBC of 100000 with C clear: no overflow", {sbc(R0)}, {{0, 0100000}}, 0, {}, {{0, 0100000}}, N},
        {"SBC of 100000 with C set: 077777, V", {sbc(R0)}, {{0, 0100000}}, C, {}, {{0, 077777}}, V},
        {"SBC of 0 with C set: borrow", {sbc(R0)}, {{0, 0}}, C, {}, {{0, 0177777}}, N | C},
        {"SBCB of 200 with C clear: no overflow", {sbcb(R0)}, {{0, 0200}}, 0, {}, {{0, 0200}}, N},
        {"SBCB of 200 with C set: 177, V", {sbcb(R0)}, {{0, 0200}}, C, {}, {{0, 0177}}, V},
    });
}

// MTPS and MFPS are byte instructions. MTPS loads the low byte except T;
// MFPS writes the low byte (a register gets it sign-extended), N from bit 7,
// Z when it is 0, V cleared, C kept.
TEST_F(HardwareCpu, MtpsAndMfpsMoveAByte) {
    run_cases({
        {"MTPS R0 with 177777: low byte but T", {mtps(R0)}, {{0, 0177777}}, 0, {}, {}, 0357},
        {"MTPS R0 keeps T", {mtps(R0)}, {{0, 0}}, 020, {}, {}, 020},
        {"MTPS (R1)+ takes the byte at 1501 and steps R1 by 1", {mtps(ainc(R1))}, {{1, 01501}}, 0,
         {{01500, 0100017}}, {{1, 01502}}, 0200},
        {"MFPS R0 with psw 344: sign-extended, N", {mfps(R0)}, {{0, 0}}, 0344, {}, {{0, 0177744}}, 0350},
        {"MFPS R0 with psw 001: C kept, Z clear", {mfps(R0)}, {{0, 0177777}}, C, {}, {{0, 1}}, C},
        {"MFPS @#1500 with psw 0: one byte written, Z", {mfps(addr(01500))}, {}, 0, {{01500, 0177777}}, {}, Z,
         {{01500, 0177400}}},
    });
}

// A write of the status word by an instruction leaves T alone, and the
// written value stays: the codes the instruction would set do not replace it.
TEST_F(HardwareCpu, StatusWordWritesKeepTAndTheWrittenValue) {
    run_cases({
        {"MOV #17,@#177776", {mov(imm(017), addr(0177776))}, {}, 0, {}, {}, 017},
        {"MOV #20,@#177776 cannot set T", {mov(imm(020), addr(0177776))}, {}, 0, {}, {}, 0},
        {"MOV #0,@#177776 keeps T", {mov(imm(0), addr(0177776))}, {}, 020, {}, {}, 020},
        {"CLR @#177776 leaves 0", {clr(addr(0177776))}, {}, 017, {}, {}, 0},
        {"BIS #21,@#177776 leaves C alone set", {bis(imm(021), addr(0177776))}, {}, 0, {}, {}, 1},
        {"CLRB @#177776 with T set", {clrb(addr(0177776))}, {}, 037, {}, {}, 020},
        {"SXT @#177776 with N: 177777 less T", {sxt(addr(0177776))}, {}, N, {}, {}, 0177757},
    });
}

// Words a PDP-11/34 without the FIS and FP11 options does not execute take
// the reserved-instruction trap through 10, as on the specified machine.
TEST_F(HardwareCpu, ReservedWordsTrapTo10) {
    run_cases({
        trap_case("FADD R0 (FIS)", {word(0075000)}, TRAP10, 01002),
        trap_case("170000 (FP11)", {word(0170000)}, TRAP10, 01002),
        trap_case("177777 (FP11)", {word(0177777)}, TRAP10, 01002),
        trap_case("MFPT (later models)", {word(0000007)}, TRAP10, 01002),
        trap_case("000210", {word(0000210)}, TRAP10, 01002),
    });
}

// The same words on the specified machine, as designed: JMP R0 goes to
// 170024, a read no device answers is 0, an odd word address is the word
// below it, MARK counts from sp.
TEST(SpecifiedCpu, KeepsItsOwnRules) {
    ASSERT_EQ(machine_kind, MachineKind::specified);
    run_cases({
        {"JMP R0 goes to 170024", {jmp(R0)}, {}, 0, with_vectors({}), {{7, 0170024}, {6, SP0}}},
        {"MOV @#160000,R0 reads 0", {mov(addr(0160000), R0)}, {{0, 0777}}, 0, with_vectors({}),
         {{0, 0}, {7, 01004}, {6, SP0}}},
        {"MOV @#1001,R0 reads the word at 1000", {mov(addr(01001), R0)}, {}, 0, with_vectors({}),
         {{0, 013700}, {7, 01004}, {6, SP0}}},
        {"SBC of 100000 with C clear sets V", {sbc(R0)}, {{0, 0100000}}, 0, {}, {{0, 0100000}}, N | V},
        {"CLR @#177776 leaves Z", {clr(addr(0177776))}, {}, 017, {}, {}, Z},
    });
}

// ---- devices ------------------------------------------------------------------

// A serial line's request is a level: IE and READY (DONE) both set.
// Console transmitter vector 064 -> 006100, a NOP there.
void console_vectors() {
    poke(064, {06100, 0});
    load(06100, {nop()});
}

TEST_F(HardwareCpu, SettingIeWithReadyUpInterruptsAtOnce) {
    console_vectors();
    tps8 = LINE_READY;
    load(01000, {mov(imm(LINE_IE), addr(0177564)), nop(), nop()});
    pc = 01000;
    psw = 0;
    step(2); // the MOV, then the interrupt entry and the NOP at 006100
    EXPECT_EQ(oct(pc), oct(06102));
    EXPECT_EQ(oct(peek(SP0 - 4)), oct(01006));
}

TEST(SpecifiedDevices, SettingIeWithReadyUpDoesNotInterrupt) {
    machine_reset();
    console_vectors();
    tps8 = LINE_READY;
    load(01000, {mov(imm(LINE_IE), addr(0177564)), nop(), nop()});
    pc = 01000;
    psw = 0;
    step(2);
    EXPECT_EQ(oct(pc), oct(01010));
    EXPECT_EQ(oct(sp), oct(SP0));
}

// A request raised while the processor is at priority 7 and IE cleared
// before the priority drops is never taken; on the specified machine it is.
void request_then_clear_ie() {
    console_vectors();
    tps8 = LINE_IE;
    tpb8 = 'A';
    tx_cap8 = 255;
    line_tx_step(1); // the character leaves: READY, and the request
    load(01000, {clr(addr(0177564)), mtps(imm(0)), nop(), nop()});
    pc = 01000;
    psw = 0340;
    step(3);
}

TEST_F(HardwareCpu, ClearingIeWithdrawsTheRequest) {
    request_then_clear_ie();
    EXPECT_EQ(oct(pc), oct(01012));
    EXPECT_EQ(cycle_type & CT_TX, 0);
    EXPECT_EQ(oct(sp), oct(SP0));
}

TEST(SpecifiedDevices, ClearingIeKeepsTheRequest) {
    machine_reset();
    request_then_clear_ie();
    EXPECT_EQ(oct(pc), oct(06102));
}

// Writing the transmitter's buffer drops READY and the request with it;
// reading the receiver's buffer drops DONE and its request, and the buffer
// keeps its character after that.
TEST_F(HardwareCpu, ReadyOrDoneGoingDownWithdrawsAndTheBufferKeepsItsCharacter) {
    tps8 = LINE_IE;
    tpb8 = 'A';
    tx_cap8 = 255;
    line_tx_step(1);
    ASSERT_NE(cycle_type & CT_TX, 0);
    bus_write_word(0177566, 'B');
    EXPECT_EQ(cycle_type & CT_TX, 0);

    tks8 = LINE_IE;
    rxbuffer8[rx_rptr8 & 0377] = 'x';
    rx_cap8 = 1;
    line_rx_step(1);
    ASSERT_NE(cycle_type & CT_RX, 0);
    EXPECT_EQ(bus_read_word(0177562), 'x');
    EXPECT_EQ(cycle_type & CT_RX, 0);
    EXPECT_EQ(tks8 & LINE_DONE, 0);
    EXPECT_EQ(bus_read_word(0177562), 'x'); // DONE clear: still the last character
    EXPECT_EQ(bus_read_byte(0177562), 'x');
}

TEST(SpecifiedDevices, TheReceiverBufferReadsZeroWhenDoneIsClear) {
    machine_reset();
    tks8 = 0;
    tkb8 = 'x';
    EXPECT_EQ(bus_read_word(0177562), 0);
}

// The line clock requests at priority 6: held off at 6, taken at 5.
TEST_F(HardwareCpu, LineClockAtPriority6) {
    poke(0100, {06200, 0});
    load(06200, {nop()});
    load(01000, {nop(), nop()});
    for (uint16_t p : {0300, 0240}) {
        pc = 01000;
        sp = SP0;
        psw = p;
        cycle_type = CT_CLOCK;
        step(1);
        EXPECT_EQ(oct(pc), oct(p == 0300 ? 01002 : 06202)) << "priority " << (p >> 5);
    }
}

// RESET is INIT: the interrupt enables of the lines and the clock cleared,
// the disk controller reset, the requests not yet taken withdrawn.
TEST_F(HardwareCpu, ResetClearsTheDevices) {
    tks8 = LINE_IE;
    tps8 = LINE_IE | LINE_READY;
    tks9 = LINE_IE;
    lks = 0300;
    rkcs = RKCS_IE | 016;
    rker = RKER_SECTOR;
    rkda = 01234;
    cycle_type = CT_TX | CT_CLOCK;
    txint_queue = 1;
    load(01000, {reset(), nop()});
    pc = 01000;
    psw = 0340;
    step(1);
    EXPECT_EQ(tks8 & LINE_IE, 0);
    EXPECT_EQ(oct(tps8), oct(LINE_READY));
    EXPECT_EQ(tks9 & LINE_IE, 0);
    EXPECT_EQ(oct(lks), oct(0200));
    EXPECT_EQ(oct(rkcs), oct(RKCS_RDY));
    EXPECT_EQ(rker, 0);
    EXPECT_EQ(rkda, 0);
    EXPECT_EQ(cycle_type, 0);
}

TEST(SpecifiedDevices, ResetLeavesTheDevices) {
    machine_reset();
    tks8 = LINE_IE;
    lks = 0300;
    load(01000, {reset(), nop()});
    pc = 01000;
    step(1);
    EXPECT_EQ(oct(tks8), oct(LINE_IE));
    EXPECT_EQ(oct(lks), oct(0300));
}

// The disk starts only on GO; a bad address ends with RDY, RKCS bits 15 and
// 14 and the RK11's RKER bit (bit 5, nonexistent sector).
TEST_F(HardwareCpu, DiskStartsOnGoAndReportsErrorsInRkcs) {
    rk11_init_reset(); // ready, as at power-up
    bus_write_word(0177404, 04); // read, no GO
    EXPECT_EQ(cycle_type & CT_DISK_ACTIVE, 0);
    EXPECT_EQ(oct(rkcs & 0377), oct(0204));
    bus_write_word(0177412, 014); // sector 12: none such
    bus_write_word(0177406, uint16_t(-256));
    bus_write_word(0177404, 0105); // read, GO, IE
    EXPECT_NE(cycle_type & CT_DISK_ACTIVE, 0);
    for (int i = 0; i < 4 && (cycle_type & CT_DISK_ACTIVE); ++i) rk11_task();
    EXPECT_EQ(cycle_type & CT_DISK_ACTIVE, 0);
    EXPECT_EQ(oct(rker), oct(040));
    EXPECT_EQ(oct(bus_read_word(0177404)), oct(0140304)); // ERR, HE, RDY, IE, read
    EXPECT_NE(cycle_type & CT_DISK, 0);
    // A new GO clears the error bits as it starts; function 0 with GO is the
    // control reset.
    bus_write_word(0177404, 1);
    EXPECT_EQ(oct(rkcs), oct(RKCS_RDY));
    EXPECT_EQ(rker, 0);
}

// ---- the line clock's ticks -----------------------------------------------------

// A clock driven by hand: ns nanoseconds after the start.
int64_t clock_ns;
void hand_clock(timespec* t) {
    t->tv_sec = time_t(1000 + clock_ns / 1000000000);
    t->tv_nsec = long(clock_ns % 1000000000);
}
constexpr int64_t TICK_NS = 16666667;

struct HandClock {
    HandClock() {
        clock_ns = 0;
        kl11_clock_source = hand_clock;
        kl11_init();
        lks = 0100; // IE
    }
    ~HandClock() { kl11_clock_source = plat_clock_realtime; }
    // Service steps with the clock where it is, each request taken at once:
    // how many were raised.
    int delivered(int steps) {
        int n = 0;
        for (int i = 0; i < steps; ++i) {
            serve_kl11();
            if (cycle_type & CT_CLOCK) {
                ++n;
                cycle_type &= uint16_t(~CT_CLOCK);
            }
        }
        return n;
    }
};

TEST_F(HardwareCpu, NoTickIsLostWhileTheGuestIsBusy) {
    HandClock clock;
    clock_ns = 5 * TICK_NS + 1000; // five ticks due at the next service step
    EXPECT_EQ(clock.delivered(20), 5);
    // A request not yet taken holds the next one back, which still comes.
    clock_ns += 2 * TICK_NS;
    serve_kl11();
    EXPECT_NE(cycle_type & CT_CLOCK, 0);
    serve_kl11();
    EXPECT_EQ(clock.delivered(1), 1); // the one already raised
    EXPECT_EQ(clock.delivered(5), 1); // and the second
    // At most a second's worth is caught up.
    clock_ns += 90 * TICK_NS;
    EXPECT_EQ(clock.delivered(200), 60);
}

TEST(SpecifiedDevices, ATickDueWhileBusyIsOneTick) {
    machine_reset();
    HandClock clock;
    clock_ns = 5 * TICK_NS + 1000;
    EXPECT_EQ(clock.delivered(20), 1);
}

} // namespace
