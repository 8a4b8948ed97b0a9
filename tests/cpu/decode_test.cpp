// Decoding: every one of the 65536 opcodes reaches a handler, and exactly the
// reserved ones take the trap through 000010. HALT ends the process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/machine.h"

using namespace tasm;

namespace {

// The reserved opcodes of the opcode map, written out independently of the
// decode tables.
bool reserved(uint32_t op) {
    struct Range {
        uint32_t lo, hi;
    };
    static const Range ranges[] = {
        {0000007, 0000077}, // after RTT
        {0000210, 0000227}, // between RTS and SPL
        {0006500, 0006677}, // MFPI, MTPI, MFPD, MTPD of bigger machines
        {0007000, 0007777},
        {0070600, 0070777}, // MUL with SP, PC
        {0071100, 0071177}, // DIV with odd registers, SP
        {0071300, 0071377}, {0071500, 0071577}, {0071600, 0071777},
        {0073600, 0073777}, // ASHC with SP, PC
        {0075000, 0076777},
        {0077600, 0077777}, // SOB with SP, PC
        {0106500, 0106677},
        {0107000, 0107777},
        {0170000, 0177777}, // no floating point
    };
    for (const Range& r : ranges)
        if (op >= r.lo && op <= r.hi) return true;
    return false;
}

TEST(Decode, EveryOpcodeReachesItsHandler) {
    constexpr uint16_t origin = 04000, reserved_handler = 03000, reserved_psw = 0123;
    for (uint32_t op = 1; op <= 0177777; ++op) { // 000000 is HALT, tested below
        machine_reset();
        poke(010, {reserved_handler, reserved_psw});
        poke(014, {03500, 0, 03500, 0}); // BPT, IOT
        poke(030, {03500, 0, 03500, 0}); // EMT, TRAP
        poke(origin, uint16_t(op));
        for (int r = 0; r < 6; ++r) reg(r) = uint16_t(02000 + 0100 * r);
        sp = 01000;
        pc = origin;
        psw = 0;
        step();
        bool trapped = pc == reserved_handler && psw == reserved_psw;
        if (reserved(op)) {
            if (!trapped || sp != 0774 || peek(0774) != origin + 2 || peek(0776) != 0) {
                ADD_FAILURE() << "reserved opcode " << std::oct << op << " did not trap through 000010: pc " << pc
                              << " psw " << psw << " sp " << sp << " pushed pc " << peek(0774);
                return;
            }
        } else if (trapped) {
            ADD_FAILURE() << "opcode " << std::oct << op << " took the reserved-instruction trap";
            return;
        }
    }
}

// Runs in the death-test child: the halt message goes to stdout, so stdout is
// sent to stderr where the matcher looks, and system_state is reported after
// the message at exit.
void report_at_exit() {
    dup2(2, 1);
    atexit([] {
        fflush(stdout);
        fprintf(stderr, "system_state=%d\n", system_state);
    });
}

TEST(HaltDeathTest, PrintsTheAddressFlushesAndExits) {
    EXPECT_EXIT(
        {
            report_at_exit();
            machine_reset();
            load(01000, {halt()});
            pc = 01000;
            step();
        },
        testing::ExitedWithCode(0), "^\r\nUSR_HALT AT 0200\r\n.*system_state=2");
}

// JMP R3 lands at 170024 in the I/O page; the fetch there reads 0, HALT.
TEST(HaltDeathTest, JumpToRegisterHaltsAtF014) {
    EXPECT_EXIT(
        {
            report_at_exit();
            machine_reset();
            load(01000, {jmp(R3)});
            pc = 01000;
            step();
            if (pc != 0170024) exit(1);
            step();
        },
        testing::ExitedWithCode(0), "^\r\nUSR_HALT AT f014\r\n");
}

} // namespace
