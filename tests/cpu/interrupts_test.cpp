// Interrupt arbitration through cycle_type and the request queues, the
// interrupt entry, and WAIT.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// Service routines at 006000 (receiver), 006100 (transmitter), 006200 (line
// clock), 006300 (disk), each starting with a NOP; the vectors' psw words
// are 0. The interrupted program is NOPs at 001000, sp = 001000.
void set_up_vectors() {
    poke(060, {06000, 0, 06100, 0});
    poke(0100, {06200, 0});
    poke(0220, {06300, 0});
    for (uint16_t a : {06000, 06100, 06200, 06300}) load(a, {nop()});
    load(01000, {nop(), nop()});
    pc = 01000;
    sp = 01000;
}

struct ArbitrationRow {
    const char* name;
    uint16_t cycle_type, psw;
    uint32_t rxq, txq;
    uint16_t want_pc; // 001002: not taken; handler + 2: taken in this cycle
    uint16_t want_cycle_type;
};

const ArbitrationRow arbitration_rows[] = {
    {"clock at priority 7 waits", CT_CLOCK, 0340, 0, 0, 01002, CT_CLOCK},
    {"clock below priority 7", CT_CLOCK, 0337, 0, 0, 06202, 0},
    {"clock at priority 6", CT_CLOCK, 0300, 0, 0, 06202, 0},
    {"disk at priority 6 waits", CT_DISK, 0300, 0, 0, 01002, CT_DISK},
    {"disk below priority 5", CT_DISK, 0237, 0, 0, 06302, 0},
    {"disk at priority 5 waits", CT_DISK, 0240, 0, 0, 01002, CT_DISK},
    {"disk at priority 4", CT_DISK, 0200, 0, 0, 06302, 0},
    {"receiver at priority 4 waits", CT_RX, 0200, 1, 0, 01002, CT_RX},
    {"receiver below priority 4", CT_RX, 0177, 1, 0, 06002, 0},
    {"transmitter at priority 0", CT_TX, 0, 0, 1, 06102, 0},
    {"transmitter at priority 4 waits", CT_TX, 0200, 0, 1, 01002, CT_TX},
    {"a high psw byte blocks the clock", CT_CLOCK, 0100000, 0, 0, 01002, CT_CLOCK},
    {"a high psw byte blocks the receiver", CT_RX, 0000400, 1, 0, 01002, CT_RX},
    {"receiver before transmitter", CT_RX | CT_TX, 0, 1, 1, 06002, CT_TX},
    {"clock before disk", CT_CLOCK | CT_DISK, 0, 0, 0, 06202, CT_DISK},
    {"disk before the serial lines", CT_DISK | CT_RX | CT_TX, 0, 1, 1, 06302, CT_RX | CT_TX},
    {"clock and disk both wait at priority 7", CT_CLOCK | CT_DISK, 0340, 0, 0, 01002, CT_CLOCK | CT_DISK},
};

TEST(Interrupts, ArbitrationByPriority) {
    for (const ArbitrationRow& r : arbitration_rows) {
        SCOPED_TRACE(r.name);
        machine_reset();
        set_up_vectors();
        psw = r.psw;
        cycle_type = r.cycle_type;
        rxint_queue = r.rxq;
        txint_queue = r.txq;
        step();
        EXPECT_EQ(pc, r.want_pc);
        EXPECT_EQ(cycle_type, r.want_cycle_type);
        if (r.want_pc != 01002) {
            EXPECT_EQ(sp, 0774);
            EXPECT_EQ(peek(0776), r.psw) << "pushed psw";
            EXPECT_EQ(peek(0774), 01000) << "pushed pc: the instruction not yet fetched";
        } else {
            EXPECT_EQ(sp, 01000);
            EXPECT_EQ(psw, r.psw);
        }
    }
}

// With the disk transfer active the cycle first runs the disk task, then
// arbitrates as its twin does.
TEST(Interrupts, DiskActiveVariantStillArbitrates) {
    machine_reset();
    set_up_vectors();
    psw = 0;
    cycle_type = CT_DISK_ACTIVE | CT_CLOCK;
    step();
    EXPECT_EQ(pc, 06202);
    EXPECT_EQ(cycle_type & CT_CLOCK, 0);
}

// Each service routine records the psw it starts with (the vector's word
// plus the line number minus 1) at (R4)+ and returns.
void set_up_recording_handlers(uint16_t rx_psw, uint16_t tx_psw) {
    poke(060, {06000, rx_psw, 06100, tx_psw});
    load(06000, {mov(addr(0177776), ainc(R4)), rti()});
    load(06100, {mov(addr(0177776), ainc(R4)), rti()});
    load(01000, {br(-1)});
    pc = 01000;
    sp = 01000;
    psw = 0;
    register4 = 02000;
}

TEST(Interrupts, TwoQueuedTransmitterRequestsServedInOrder) {
    machine_reset();
    set_up_recording_handlers(0, 0340);
    txint_queue = 0x0201; // console first, then the second line
    cycle_type = CT_TX;

    step(); // entry for the console line, then the MOV
    EXPECT_EQ(txint_queue, 0x02u);
    EXPECT_EQ(cycle_type, CT_TX) << "a request is still queued";
    step(); // priority 7 now: no entry; RTI
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(psw, 0);
    step(); // entry for the second line
    EXPECT_EQ(txint_queue, 0u);
    EXPECT_EQ(cycle_type, 0);
    step(); // RTI

    EXPECT_EQ(peek(02000), 0340) << "console: the vector's psw unchanged";
    EXPECT_EQ(peek(02002), 0341) << "second line: 1 in the condition codes";
    EXPECT_EQ(register4, 02004);
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(sp, 01000);
}

TEST(Interrupts, ReceiverThenTransmitter) {
    machine_reset();
    set_up_recording_handlers(0200, 0300);
    rxint_queue = 1;
    txint_queue = 2;
    cycle_type = CT_RX | CT_TX;
    step(4);
    EXPECT_EQ(peek(02000), 0200) << "receiver, console line";
    EXPECT_EQ(peek(02002), 0301) << "transmitter, second line";
    EXPECT_EQ(cycle_type, 0);
    EXPECT_EQ(rxint_queue | txint_queue, 0u);
}

// sp = 2: psw goes to 000000, pc to 177776 (into the status register, which
// the vector's psw then replaces); nothing lands in RAM above 157777.
TEST(Interrupts, EntryPushesWrapIntoTheIoPage) {
    machine_reset();
    set_up_vectors();
    poke(0102, 0340);
    sp = 2;
    psw = 017;
    cycle_type = CT_CLOCK;
    step();
    EXPECT_EQ(peek(0), 017);
    EXPECT_EQ(sp, 0177776);
    EXPECT_EQ(psw, 0340);
    EXPECT_EQ(peek(0177776), 0) << "RAM behind the status register";
    EXPECT_EQ(pc, 06202);
}

// A guest program waits for the line clock; the test raises it after a few
// cycles. The interrupt pushes the WAIT's own address; after RTI the WAIT runs
// once more, completes, and the program goes on.
TEST(Interrupts, WaitWokenByTheLineClock) {
    machine_reset();
    poke(0100, {06200, 0340});
    load(06200, {inc(R2), rti()});
    load(01000, {wait(), inc(R0), halt()});
    pc = 01000;
    psw = 0;

    step(5);
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(do_wait, 1);
    EXPECT_EQ(register0, 0);

    cycle_type |= CT_CLOCK;
    step();
    EXPECT_EQ(do_wait, 2);
    EXPECT_EQ(peek(sp), 01000) << "the WAIT's own address";
    EXPECT_EQ(register2, 1) << "the handler's first instruction ran in the same cycle";

    ASSERT_TRUE(run_to_halt(20));
    EXPECT_EQ(pc, 01004);
    EXPECT_EQ(register0, 1);
    EXPECT_EQ(register2, 1);
    EXPECT_EQ(do_wait, 0);
    EXPECT_EQ(cycle_type, 0);
}

TEST(Interrupts, WaitWithInterruptsMaskedKeepsWaiting) {
    machine_reset();
    poke(0100, {06200, 0});
    load(01000, {wait(), halt()});
    pc = 01000;
    psw = 0340;
    cycle_type = CT_CLOCK;
    step(50);
    EXPECT_EQ(pc, 01000);
    EXPECT_EQ(do_wait, 1);
    EXPECT_EQ(cycle_type, CT_CLOCK);
    EXPECT_EQ(sp, 0157776);
}

} // namespace
