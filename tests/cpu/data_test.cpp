// Data-handling instructions run one at a time through the cycle.
// Expected values are worked out by hand from the instruction definitions.
#include "tests/cpu/data_rows.h"

using namespace tasm;
using namespace rows;

namespace {

// Rows pass this address as an ordinary operand. The odd address 0177777 above it is the high byte
// of the same word.
constexpr uint16_t PSW = 0177776; // the status register in the I/O page

// CMP and SUB subtract in opposite directions. CMP #1,#2 forms source minus destination, 1 - 2,
// which borrows and gives N and C; SUB R1,R0 forms destination minus source. V marks a signed
// result that does not fit: 0100000 - 1 = 077777 sets V without C, while 077777 + 1 = 0100000 sets
// N and V.
TEST(DataWord, DoubleOperand) {
    // An empty list of expected registers is still a check, because run_row wants every unnamed
    // register unchanged; that is how the CMP and BIT rows show that nothing is stored. Memory is
    // compared only at the addresses a row lists, so a word that must survive has to be named,
    // like the source word 02000 in MOV (R0)+,(R0).
    run_rows({
        {"MOV #0,R0 sets Z, clears N and V, keeps C", mov(imm(0), R0), N | V | C, {{0, 5}}, {}, Z | C, {{0, 0}}, {}},
        {"MOV R1,R0 negative", mov(R1, R0), 0340, {{1, 0100000}}, {}, 0340 | N, {{0, 0100000}}, {}},
        {"MOV (R1)+,-(R2)", mov(ainc(R1), adec(R2)), 0, {{1, 02000}, {2, 03002}}, {{02000, 0123}}, 0,
         {{1, 02002}, {2, 03000}}, {{03000, 0123}}},
        // the source's autoincrement is done before the destination is evaluated
        {"MOV (R0)+,(R0)", mov(ainc(R0), at(R0)), 0, {{0, 02000}}, {{02000, 7}, {02002, 0}}, 0, {{0, 02002}},
         {{02000, 7}, {02002, 7}}},
        {"CMP #1,#2", cmp(imm(1), imm(2)), 0, {}, {}, N | C, {}, {}},
        {"CMP #100000,#1", cmp(imm(0100000), imm(1)), 0, {}, {}, V, {}, {}},
        {"CMP #1,#100000", cmp(imm(1), imm(0100000)), 0, {}, {}, N | V | C, {}, {}},
        {"CMP equal", cmp(R0, R1), 0340 | N | C, {{0, 012345}, {1, 012345}}, {}, 0344, {}, {}},
        {"BIT #1,R0 keeps C", bit(imm(1), R0), N | V | C, {{0, 2}}, {}, Z | C, {}, {}},
        {"BIT #100000,R0", bit(imm(0100000), R0), 0, {{0, 0177777}}, {}, N, {}, {}},
        {"BIC R1,R0", bic(R1, R0), V, {{0, 0177777}, {1, 0377}}, {}, N, {{0, 0177400}}, {}},
        {"BIS R1,(R2)", bis(R1, at(R2)), C, {{1, 0107}, {2, 02000}}, {{02000, 070000}}, C, {}, {{02000, 070107}}},
        {"ADD to 100000: overflow", add(R1, R0), 0, {{0, 077777}, {1, 1}}, {}, N | V, {{0, 0100000}}, {}},
        {"ADD carry to 0", add(R1, R0), 0, {{0, 0177777}, {1, 1}}, {}, Z | C, {{0, 0}}, {}},
        {"ADD 100000+100000", add(R1, R0), 0, {{0, 0100000}, {1, 0100000}}, {}, Z | V | C, {{0, 0}}, {}},
        {"ADD -1 + -1", add(R1, R0), 0, {{0, 0177777}, {1, 0177777}}, {}, N | C, {{0, 0177776}}, {}},
        // extension words: the source's first, then the destination's
        {"ADD #5,2(R1)", add(imm(5), idx(2, R1)), 0, {{1, 02000}}, {{02002, 3}}, 0, {}, {{02002, 010}}},
        {"SUB 2 from 1", sub(R1, R0), 0, {{0, 1}, {1, 2}}, {}, N | C, {{0, 0177777}}, {}},
        {"SUB 1 from 100000", sub(R1, R0), 0, {{0, 0100000}, {1, 1}}, {}, V, {{0, 077777}}, {}},
        {"SUB 100000 from 1", sub(R1, R0), 0, {{0, 1}, {1, 0100000}}, {}, N | V | C, {{0, 0100001}}, {}},
        {"SUB equal", sub(R1, R0), N | C, {{0, 0765}, {1, 0765}}, {}, Z, {{0, 0}}, {}},
    });
}

// MOVB into a register is the exception here: it sign-extends, so 0200 becomes 0177600, while BICB
// and BISB leave the register's high byte alone. An odd address selects the high byte of its word:
// storing 0200 at 02001 turns 012345 into 0100345. The codes follow bit 7 rather than bit 15. CMPB
// 020,220 gives 0200 with a borrow and a signed overflow, hence N, V and C.
TEST(DataByte, DoubleOperand) {
    run_rows({
        {"MOVB #200,R0 sign-extends", movb(imm(0200), R0), 0, {{0, 012345}}, {}, N, {{0, 0177600}}, {}},
        {"MOVB #200 to an odd memory byte", movb(imm(0200), at(R1)), 0, {{1, 02001}}, {{02000, 012345}}, N, {},
         {{02000, 0100345}}},
        {"MOVB R1,R0 of 0", movb(R1, R0), N | C, {{0, 0177777}, {1, 0}}, {}, Z | C, {{0, 0}}, {}},
        {"MOVB R1,R0 takes the low byte only", movb(R1, R0), 0, {{0, 0177777}, {1, 0177401}}, {}, 0, {{0, 1}}, {}},
        {"MOVB (R1)+,R0 steps by 1", movb(ainc(R1), R0), 0, {{1, 02001}}, {{02000, 0177}}, Z, {{0, 0}, {1, 02002}},
         {}},
        {"CMPB 220,020", cmpb(imm(0220), imm(020)), 0, {}, {}, N, {}, {}},
        {"CMPB 020,220", cmpb(imm(020), imm(0220)), 0, {}, {}, N | V | C, {}, {}},
        {"CMPB ignores high bytes", cmpb(R1, R0), 0, {{0, 000001}, {1, 0177001}}, {}, Z, {}, {}},
        {"BITB ignores the high byte", bitb(imm(0200), R0), C, {{0, 0100000}}, {}, Z | C, {}, {}},
        {"BICB R1,R0 keeps the high byte", bicb(R1, R0), 0, {{0, 0177777}, {1, 017}}, {}, N, {{0, 0177760}}, {}},
        {"BISB R1,R0 keeps the high byte", bisb(R1, R0), 0, {{0, 0125000}, {1, 0201}}, {}, N, {{0, 0125201}}, {}},
        {"BISB to an odd memory byte", bisb(imm(1), at(R1)), Z, {{1, 02001}}, {{02000, 0}}, 0, {}, {{02000, 0400}}},
    });
}

// INC and DEC leave C as it was, so those rows start with C set to show it. For shifts and rotates
// V is N exclusive-or C after the operation: ASR of 0100001 gives 0140000 with N and C both set,
// so V is clear, while ROR of 1 with no carry in gives 0 with C alone, so V is set. SWAB takes N
// and Z from the new low byte: 0377 becomes 0177400 and sets Z. SBC of 0100000 wants V even with
// no carry to subtract, unlike ADC of the same value.
TEST(DataWord, SingleOperand) {
    run_rows({
        {"CLR R0", clr(R0), 0340 | N | V | C, {{0, 012345}}, {}, 0344, {{0, 0}}, {}},
        {"COM 0", com(R0), 0, {{0, 0}}, {}, N | C, {{0, 0177777}}, {}},
        {"COM 177777", com(R0), 0, {{0, 0177777}}, {}, Z | C, {{0, 0}}, {}},
        {"INC 077777 keeps C", inc(R0), C, {{0, 077777}}, {}, N | V | C, {{0, 0100000}}, {}},
        {"INC 177777", inc(R0), 0, {{0, 0177777}}, {}, Z, {{0, 0}}, {}},
        {"DEC 100000 keeps C", dec(R0), C, {{0, 0100000}}, {}, V | C, {{0, 077777}}, {}},
        {"DEC 1", dec(R0), 0, {{0, 1}}, {}, Z, {{0, 0}}, {}},
        {"DEC 0", dec(R0), 0, {{0, 0}}, {}, N, {{0, 0177777}}, {}},
        {"NEG 100000", neg(R0), 0, {{0, 0100000}}, {}, N | V | C, {{0, 0100000}}, {}},
        {"NEG 0", neg(R0), C, {{0, 0}}, {}, Z, {{0, 0}}, {}},
        {"NEG 1", neg(R0), 0, {{0, 1}}, {}, N | C, {{0, 0177777}}, {}},
        {"ADC cin 1 of 177777", adc(R0), C, {{0, 0177777}}, {}, Z | C, {{0, 0}}, {}},
        {"ADC cin 1 of 077777", adc(R0), C, {{0, 077777}}, {}, N | V, {{0, 0100000}}, {}},
        {"ADC cin 0 of 177777", adc(R0), N | Z | V, {{0, 0177777}}, {}, N, {}, {}},
        {"ADC cin 0 of 100000: no V", adc(R0), V, {{0, 0100000}}, {}, N, {}, {}},
        {"SBC cin 0 of 100000", sbc(R0), 0, {{0, 0100000}}, {}, N | V, {}, {}},
        {"SBC cin 1 of 0", sbc(R0), C, {{0, 0}}, {}, N | C, {{0, 0177777}}, {}},
        {"SBC cin 1 of 100000", sbc(R0), C, {{0, 0100000}}, {}, V, {{0, 077777}}, {}},
        {"SBC cin 1 of 1", sbc(R0), C, {{0, 1}}, {}, Z, {{0, 0}}, {}},
        {"TST 0 clears N V C", tst(R0), N | V | C, {{0, 0}}, {}, Z, {}, {}},
        {"TST 100000", tst(R0), Z, {{0, 0100000}}, {}, N, {}, {}},
        {"ROR cin 1 of 1", ror(R0), C, {{0, 1}}, {}, N | C, {{0, 0100000}}, {}},
        {"ROR cin 0 of 1", ror(R0), 0, {{0, 1}}, {}, Z | V | C, {{0, 0}}, {}},
        {"ROL cin 1 of 100000", rol(R0), C, {{0, 0100000}}, {}, V | C, {{0, 1}}, {}},
        {"ROL cin 0 of 040000", rol(R0), 0, {{0, 040000}}, {}, N | V, {{0, 0100000}}, {}},
        {"ASR 100001", asr(R0), 0, {{0, 0100001}}, {}, N | C, {{0, 0140000}}, {}},
        {"ASR 1", asr(R0), N, {{0, 1}}, {}, Z | V | C, {{0, 0}}, {}},
        {"ASL 040000", asl(R0), C, {{0, 040000}}, {}, N | V, {{0, 0100000}}, {}},
        {"ASL 100000", asl(R0), 0, {{0, 0100000}}, {}, Z | V | C, {{0, 0}}, {}},
        {"ASL 140000", asl(R0), 0, {{0, 0140000}}, {}, N | C, {{0, 0100000}}, {}},
        {"SWAB 000377", swab(R0), 0, {{0, 0377}}, {}, Z, {{0, 0177400}}, {}},
        {"SWAB 100000", swab(R0), 0, {{0, 0100000}}, {}, N, {{0, 0200}}, {}},
        {"SWAB clears V and C", swab(R0), V | C, {{0, 0402}}, {}, 0, {{0, 01001}}, {}},
        {"SXT with N set", sxt(R0), N | Z | V, {{0, 5}}, {}, N | V, {{0, 0177777}}, {}},
        {"SXT with N clear", sxt(R0), C, {{0, 5}}, {}, Z | C, {{0, 0}}, {}},
        {"SXT to memory", sxt(at(R1)), N, {{1, 02000}}, {{02000, 0}}, N, {}, {{02000, 0177777}}},
    });
}

// The high byte holds a pattern in several rows so that a carry or shift leaking out of the low
// byte would show. INCB of 01377 must give 01000, not 01400, and ROLB of 0177600 moves bit 7 into
// C and leaves 0177400. NEGB of 0200 is its own negative, so the row expects no register change
// but wants N, V and C.
TEST(DataByte, SingleOperand) {
    run_rows({
        {"CLRB R0 keeps the high byte", clrb(R0), N | C, {{0, 012345}}, {}, Z, {{0, 012000}}, {}},
        {"CLRB odd memory byte", clrb(at(R1)), 0, {{1, 02001}}, {{02000, 0177777}}, Z, {}, {{02000, 0377}}},
        {"COMB", comb(R0), 0, {{0, 0125000}}, {}, N | C, {{0, 0125377}}, {}},
        {"INCB 177", incb(R0), 0, {{0, 0177}}, {}, N | V, {{0, 0200}}, {}},
        {"INCB 001377: no carry into the high byte", incb(R0), 0, {{0, 01377}}, {}, Z, {{0, 01000}}, {}},
        {"DECB 200", decb(R0), 0, {{0, 0200}}, {}, V, {{0, 0177}}, {}},
        {"NEGB 200", negb(R0), 0, {{0, 0200}}, {}, N | V | C, {}, {}},
        {"NEGB 0", negb(R0), C, {{0, 0177400}}, {}, Z, {}, {}},
        {"ADCB cin 1 of 377", adcb(R0), C, {{0, 0177777}}, {}, Z | C, {{0, 0177400}}, {}},
        {"ADCB cin 1 of 177", adcb(R0), C, {{0, 0177}}, {}, N | V, {{0, 0200}}, {}},
        {"SBCB cin 0 of 200", sbcb(R0), 0, {{0, 0200}}, {}, N | V, {}, {}},
        {"SBCB cin 1 of 0", sbcb(R0), C, {{0, 0400}}, {}, N | C, {{0, 0777}}, {}},
        {"TSTB 200", tstb(R0), C, {{0, 0200}}, {}, N, {}, {}},
        {"TSTB of a zero low byte", tstb(R0), 0, {{0, 0177400}}, {}, Z, {}, {}},
        {"RORB cin 1 of 1", rorb(R0), C, {{0, 1}}, {}, N | C, {{0, 0200}}, {}},
        {"ROLB cin 0 of 200", rolb(R0), 0, {{0, 0177600}}, {}, Z | V | C, {{0, 0177400}}, {}},
        {"ROLB cin 1 of 100", rolb(R0), C, {{0, 0100}}, {}, N | V, {{0, 0201}}, {}},
        {"ASRB 201", asrb(R0), 0, {{0, 0201}}, {}, N | C, {{0, 0300}}, {}},
        {"ASLB 100", aslb(R0), 0, {{0, 0100}}, {}, N | V, {{0, 0200}}, {}},
        {"ASLB 200 keeps the high byte", aslb(R0), 0, {{0, 0400 | 0200}}, {}, Z | V | C, {{0, 0400}}, {}},
    });
}

// A read-modify-write instruction must work out its address once. INC (R0)+ lists the neighbouring
// word 02002 as still 0, so a second step before the write would be caught there as well as in R0.
// Byte operations step a general register by 1 but sp by 2, which keeps the stack on word
// addresses. ROL shifts in the carry that was set before the instruction, so 0100000 becomes 1.
TEST(DataWord, OperandSteps) {
    run_rows({
        {"INC (R0)+ reads and writes one word, R0 advances once", inc(ainc(R0)), 0, {{0, 02000}},
         {{02000, 5}, {02002, 0}}, 0, {{0, 02002}}, {{02000, 6}, {02002, 0}}},
        {"INC -(R0)", inc(adec(R0)), 0, {{0, 02002}}, {{02000, 0177777}}, Z, {{0, 02000}}, {{02000, 0}}},
        {"INCB (R0)+ steps by 1", incb(ainc(R0)), 0, {{0, 02001}}, {{02000, 0177777}}, Z, {{0, 02002}},
         {{02000, 0377}}},
        {"INCB (SP)+ steps by 2", incb(ainc(SP)), 0, {{6, 02000}}, {{02000, 0}}, 0, {{6, 02002}}, {{02000, 1}}},
        {"ROL @#2000 takes cin before the read", rol(addr(02000)), C, {}, {{02000, 0100000}}, V | C, {},
         {{02000, 1}}},
    });
}

// The status register as an operand: the order of the condition-code update
// and the write decides the final psw.
TEST(DataWord, StatusWordDestination) {
    // Where the codes are set before the write, the written value wins: MOV #0 leaves 0, with no
    // Z. Where the write comes first, the codes are then changed in the new word: CLR writes 0 and
    // sets Z, leaving 4. SXT writes 0177777 and then clears Z, giving 0177773. INCB @#177777
    // raises the high byte from 0 to 1, making 0744, and the nonzero result then clears Z, leaving
    // 0740.
    run_rows({
        {"CLR @#177776 writes first", clr(addr(PSW)), 0340, {}, {}, 0000004, {}, {}},
        {"MOV #0,@#177776 writes last", mov(imm(0), addr(PSW)), 0340, {}, {}, 0, {}, {}},
        {"COM @#177776 sets codes, then writes", com(addr(PSW)), 0340, {}, {}, 0177437, {}, {}},
        {"ADD #1,@#177776 sets codes, then writes", add(imm(1), addr(PSW)), 0340, {}, {}, 0341, {}, {}},
        {"SXT @#177776 with N writes, then clears Z", sxt(addr(PSW)), N, {}, {}, 0177773, {}, {}},
        {"INCB @#177777 adds to the high byte", incb(addr(0177777)), 0344, {}, {}, 0740, {}, {}},
        {"CLRB @#177776 clears the low byte only", clrb(addr(PSW)), 0100357, {}, {}, 0100004, {}, {}},
    });
}

TEST(DataWord, StatusTransfers) {
    // These rows move whole words in both directions. MFPS overwrites all of 0177777 in memory
    // with 017 and leaves the codes alone. MTPS replaces the entire psw, high byte included, so
    // 0100020 arrives complete, and its autoincrement steps by 2. With the odd address 02001 the
    // low address bit is ignored and the word at 02000 is read.
    run_rows({
        {"MFPS R0", mfps(R0), 0344, {{0, 0177777}}, {}, 0344, {{0, 0344}}, {}},
        {"MFPS R0 of 340: no sign extension", mfps(R0), 0340, {}, {}, 0340, {{0, 0340}}, {}},
        {"MFPS R0 moves the high byte too", mfps(R0), 0100031, {}, {}, 0100031, {{0, 0100031}}, {}},
        {"MFPS (R1) writes a word", mfps(at(R1)), 0017, {{1, 02000}}, {{02000, 0177777}}, 0017, {}, {{02000, 017}}},
        {"MTPS R0", mtps(R0), 0344, {{0, 017}}, {}, 017, {}, {}},
        {"MTPS (R1)+ reads a whole word, steps by 2", mtps(ainc(R1)), 0, {{1, 02000}}, {{02000, 0100020}}, 0100020,
         {{1, 02002}}, {}},
        {"MTPS @#2001 reads the word at 2000", mtps(addr(02001)), 0344, {}, {{02000, 0351}}, 0351, {}, {}},
    });
}

// A device register whose read has a side effect: counts the reads and writes
// that reach it.
int dev_reads, dev_writes;
// What the register holds. Each case presets it, reads return it and writes replace it, so after
// the step it shows what the instruction stored.
uint16_t dev_value;
uint16_t dev_read() {
    ++dev_reads;
    return dev_value;
}
// Takes a full 16-bit word. No byte counterpart is installed, so the cases that write to the
// register use word instructions.
void dev_write(uint16_t v) {
    ++dev_writes;
    dev_value = v;
}
// Returns the low byte, which is the one at the even address. It shares dev_reads with the word
// read, so a byte instruction that also did a word read would count 2.
uint8_t dev_read_byte() {
    ++dev_reads;
    return uint8_t(dev_value);
}

// Plain memory cannot show a surplus access, but a device whose read has an effect would suffer
// from one. Counting the calls shows that an operand is read once, written once, or left unread as
// the instruction demands.
TEST(DataDevice, OperandTouchesTheRegisterOnce) {
    // The first address of the I/O page, which corresponds to entry 0 of the handler tables filled
    // in below.
    constexpr uint16_t DEV = 0160000;
    struct Case {
        const char* text;
        Insn insn;
        uint16_t value_in;
        // Calls expected during the single step; reads covers the word and byte handlers together.
        int reads, writes;
        uint16_t value_out, psw_out;
    };
    // TST and CMP must read without writing back, and INC and BIS read once and write once. MOV
    // only writes: a read of its destination would be counted and fail. The immediate operands
    // come from ordinary memory, so CMP #5 still counts one read.
    const Case cases[] = {
        {"TST", tst(addr(DEV)), 0100000, 1, 0, 0100000, N},
        {"TSTB", tstb(addr(DEV)), 0, 1, 0, 0, Z},
        {"INC", inc(addr(DEV)), 077777, 1, 1, 0100000, N | V},
        {"BIS", bis(imm(1), addr(DEV)), 2, 1, 1, 3, 0},
        {"CMP", cmp(imm(5), addr(DEV)), 5, 1, 0, 5, Z},
        {"MOV to the register", mov(imm(7), addr(DEV)), 0, 0, 1, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        machine_reset();
        // The handlers go in after machine_reset, so nothing the reset does to the tables can
        // displace them.
        read_iow[0] = dev_read;
        write_iow[0] = dev_write;
        read_iob[0] = dev_read_byte;
        // The counters live outside the loop and would carry over from the previous case if they
        // were not cleared before the step.
        dev_reads = dev_writes = 0;
        // Set directly rather than through dev_write, so the preparation is not counted as a
        // write.
        dev_value = c.value_in;
        load(01000, {c.insn});
        pc = 01000;
        // Starting with no codes set means psw_out shows just what this instruction sets, as in
        // INC of 077777, which leaves N and V.
        psw = 0;
        step();
        EXPECT_EQ(dev_reads, c.reads);
        EXPECT_EQ(dev_writes, c.writes);
        // The variable is examined directly, since looking at the register through its address
        // could run a read handler. oct makes a mismatch print as six octal digits.
        EXPECT_EQ(oct(dev_value), oct(c.value_out));
        EXPECT_EQ(oct(psw), oct(c.psw_out));
    }
}

} // namespace
