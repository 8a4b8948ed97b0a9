// The condition codes a chain of handlers keeps in host registers, where
// they become psw again: at the end of a run slice before an interrupt
// entry, at a read of the status register through the bus, after MTPS; and
// the chain's fetch from the I/O page after the disk stored words there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "tests/support/machine.h"

using namespace tasm;

namespace {

constexpr uint16_t N = 010, Z = 4, V = 2, C = 1;

// A flag-setting instruction ends a slice; the line clock's interrupt comes
// before the next one, its handler is only RTI, and then a branch reads the
// codes: the psw the interrupt pushed and the branch's way both follow from
// the instruction.
TEST(KeptCodes, BranchAfterAnInterruptEntry) {
    struct Row {
        const char* name;
        Insn setter;
        std::vector<RegVal> regs;
        Insn branch; // offset 1: taken skips the INC R4 after it
        bool taken;
        uint16_t pushed;
    };
    const Row rows[] = {
        {"CMP #1,#2: N and the borrow", cmp(imm(1), imm(2)), {}, bcs(1), true, N | C},
        {"CMP #100000,#1: V alone, so BLT", cmp(imm(0100000), imm(1)), {}, blt(1), true, V},
        {"INC of 077777: N and V, so BGE", inc(R0), {{0, 077777}}, bge(1), true, N | V},
        {"TST of 0: Z", tst(R0), {}, beq(1), true, Z},
        {"ADD to 0 with a carry: BHI falls through", add(R1, R2), {{1, 0177777}, {2, 1}}, bhi(1), false, Z | C},
        {"ASL of 040000: N and V without C", asl(R0), {{0, 040000}}, bcs(1), false, N | V},
        {"DIV by 0: Z V C", div(imm(0), R0), {}, bvs(1), true, Z | V | C},
        {"MUL to 100000 (+32768): C alone, BPL", mul(imm(0177777), R0), {{0, 0100000}}, bpl(1), true, C},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        machine_reset();
        uint16_t at_branch = load(01000, {nop(), r.setter});
        load(at_branch, {r.branch, inc(R4), halt()});
        load(02000, {rti()});
        poke(0100, {02000, 0340});
        for (const RegVal& v : r.regs) reg(v.r) = v.v;
        sp = 01000;
        pc = 01000;
        psw = 0;
        ASSERT_TRUE(cpu_run(2)); // NOP and the setter, chained
        EXPECT_EQ(psw, r.pushed) << "psw at the end of the slice";
        cycle_type |= CT_CLOCK;
        ASSERT_TRUE(cpu_run(2)); // the interrupt entry and RTI, then the branch
        EXPECT_EQ(peek(0776), r.pushed) << "psw pushed by the interrupt";
        EXPECT_EQ(peek(0774), at_branch) << "pc pushed";
        EXPECT_EQ(pc, at_branch + (r.taken ? 4 : 2));
        EXPECT_EQ(psw, r.pushed) << "psw after RTI";
        EXPECT_EQ(cycle_type, 0);
    }
}

// The instruction after a flag-setting one reads the status register
// through the bus, in the same chain.
TEST(KeptCodes, StatusRegisterReadRightAfterTheCodesAreSet) {
    struct Row {
        const char* name;
        Insn setter, reader;
        std::vector<RegVal> regs;
        uint16_t want_r0, want_psw;
    };
    const Row rows[] = {
        // MOV then sets N and Z from the word it moved and keeps C.
        {"CMP #1,#2 then MOV @#177776,R0", cmp(imm(1), imm(2)), mov(addr(0177776), R0), {}, 0351, 0341},
        {"INC then MOVB @#177776,R0 (sign-extended)", inc(R1), movb(addr(0177776), R0), {{1, 077777}}, 0177752,
         0350},
        {"TST of 0 then MFPS R0", tst(R1), mfps(R0), {}, 0344, 0344},
        {"SUB to a borrow then MOVB @#177777,R0", sub(imm(1), R1), movb(addr(0177777), R0), {}, 0, 0345},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        machine_reset();
        load(01000, {nop(), r.setter, r.reader, halt()});
        for (const RegVal& v : r.regs) reg(v.r) = v.v;
        pc = 01000;
        psw = 0340;
        ASSERT_TRUE(cpu_run(3));
        EXPECT_EQ(register0, r.want_r0);
        EXPECT_EQ(psw, r.want_psw);
    }
}

// MTPS loads all four codes, N and Z together too, and the next branch in
// the chain reads them.
TEST(KeptCodes, MtpsThenABranch) {
    struct Row {
        uint16_t loaded;
        Insn branch;
        bool taken;
    };
    const Row rows[] = {
        {N | Z, beq(1), true},  {N | Z, bmi(1), true},  {N | Z, bgt(1), false}, {N | Z | V | C, bvs(1), true},
        {N | Z | V | C, bcs(1), true}, {N | Z | V | C, bge(1), true}, {C, bhi(1), false}, {C, blos(1), true},
        {V, bge(1), false},     {V, blt(1), true},      {0, bne(1), true},      {0, bpl(1), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "MTPS #" << std::oct << r.loaded << ", branch " << r.branch.w[0]);
        machine_reset();
        uint16_t at_branch = load(01000, {nop(), mtps(imm(r.loaded))});
        load(at_branch, {r.branch, inc(R4), halt()});
        pc = 01000;
        psw = 0340;
        ASSERT_TRUE(cpu_run(3));
        EXPECT_EQ(pc, at_branch + (r.taken ? 4 : 2));
        EXPECT_EQ(psw, r.loaded);
    }
}

// The disk's transfers reach 160000-177777, where the processor sees the I/O
// page: an instruction fetched there is 0, HALT, whatever the disk left. If
// the chain fetched the word stored there, BPT, its handler would power the
// machine off instead.
TEST(KeptCodesDeathTest, FetchFromTheIoPageAfterTheDiskStoredWordsThere) {
    struct Row {
        const char* name;
        uint16_t origin;
        std::vector<Insn> prog;
    };
    const Row rows[] = {
        {"a jump to 160000", 01000, {nop(), jmp(addr(0160000))}},
        {"running past the last word of RAM", 0157774, {nop(), nop()}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto run = [&r] {
            machine_reset();
            poke(0160000, 0000003); // BPT, in the disk's part of memory
            load(03000, {mov(imm(0123456), addr(0175274))});
            poke(014, {03000, 0340});
            load(r.origin, r.prog);
            pc = r.origin;
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            cpu_run(10);
            _exit(1); // not halted
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

} // namespace
