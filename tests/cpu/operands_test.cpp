// Operand access through real instructions: the eight addressing modes with
// their register side effects, the byte step rules, last_addr, registers as
// byte operands, the I/O page (status register, unassigned addresses) and
// the jump addresses.
#include "tests/support/machine.h"

using namespace tasm;

namespace {

// Each row runs one MOV or MOVB placed at 001000, so a plain instruction leaves pc at 001002 and
// one with an extension word at 001004. want_last_addr is the address of the operand itself, not
// of a pointer on the way to it: @(R1)+ fetches its pointer from 002000 but expects 002010, and
// #777 expects 001002, where the constant lies. In the odd-address byte rows the two halves of the
// word differ, so reading the wrong half shows: 0052001 holds 0124 in its high byte and 1 in its
// low byte.
const CpuCase source_modes[] = {
    {.name = "R1", .prog = {mov(R1, R0)}, .regs = {{1, 012345}}, .want = {{0, 012345}, {7, 01002}}},
    {.name = "(R1)", .prog = {mov(at(R1), R0)}, .regs = {{1, 02000}}, .mem = {{02000, 0111}},
     .want = {{0, 0111}, {1, 02000}}, .want_last_addr = 02000},
    {.name = "(R1)+ word steps 2", .prog = {mov(ainc(R1), R0)}, .regs = {{1, 02000}}, .mem = {{02000, 0111}},
     .want = {{0, 0111}, {1, 02002}}, .want_last_addr = 02000},
    {.name = "(R1)+ byte steps 1", .prog = {movb(ainc(R1), R0)}, .regs = {{1, 02000}}, .mem = {{02000, 0177001}},
     .want = {{0, 1}, {1, 02001}}, .want_last_addr = 02000},
    {.name = "(R1)+ byte at odd address is the high half", .prog = {movb(ainc(R1), R0)}, .regs = {{1, 02001}},
     .mem = {{02000, 0052001}}, .want = {{0, 0124}, {1, 02002}}, .want_last_addr = 02001},
    {.name = "(SP)+ byte steps 2", .prog = {movb(ainc(SP), R0)}, .regs = {{6, 02000}}, .mem = {{02000, 7}},
     .want = {{0, 7}, {6, 02002}}, .want_last_addr = 02000},
    {.name = "#200 byte: pc steps 2, MOVB sign-extends", .prog = {movb(imm(0200), R0)},
     .want = {{0, 0177600}, {7, 01004}}, .want_last_addr = 01002},
    {.name = "@(R1)+", .prog = {mov(ainc_d(R1), R0)}, .regs = {{1, 02000}}, .mem = {{02000, 02010}, {02010, 0222}},
     .want = {{0, 0222}, {1, 02002}}, .want_last_addr = 02010},
    {.name = "@(R1)+ byte still steps 2", .prog = {movb(ainc_d(R1), R0)}, .regs = {{1, 02000}},
     .mem = {{02000, 02011}, {02010, 0031000}}, .want = {{0, 062}, {1, 02002}}, .want_last_addr = 02011},
    {.name = "-(R1) word", .prog = {mov(adec(R1), R0)}, .regs = {{1, 02002}}, .mem = {{02000, 0333}},
     .want = {{0, 0333}, {1, 02000}}, .want_last_addr = 02000},
    {.name = "-(R1) byte steps 1", .prog = {movb(adec(R1), R0)}, .regs = {{1, 02002}}, .mem = {{02000, 0041000}},
     .want = {{0, 0102}, {1, 02001}}, .want_last_addr = 02001},
    {.name = "-(SP) byte steps 2", .prog = {movb(adec(SP), R0)}, .regs = {{6, 02002}}, .mem = {{02000, 5}},
     .want = {{0, 5}, {6, 02000}}, .want_last_addr = 02000},
    // MOVB -(PC),R0 is 114700: pc goes back onto the instruction, whose low
    // byte 300 is read and sign-extended.
    {.name = "-(PC) byte moves pc back 2", .prog = {movb(adec(PC), R0)},
     .want = {{0, 0177700}, {7, 01000}}, .want_last_addr = 01000},
    {.name = "@-(R1)", .prog = {mov(adec_d(R1), R0)}, .regs = {{1, 02002}}, .mem = {{02000, 02010}, {02010, 0444}},
     .want = {{0, 0444}, {1, 02000}}, .want_last_addr = 02010},
    {.name = "4(R1)", .prog = {mov(idx(4, R1), R0)}, .regs = {{1, 02000}}, .mem = {{02004, 0555}},
     .want = {{0, 0555}, {1, 02000}, {7, 01004}}, .want_last_addr = 02004},
    {.name = "-2(R1) wraps", .prog = {mov(idx(0177776, R1), R0)}, .regs = {{1, 02002}}, .mem = {{02000, 0556}},
     .want = {{0, 0556}}, .want_last_addr = 02000},
    {.name = "@4(R1)", .prog = {mov(idx_d(4, R1), R0)}, .regs = {{1, 02000}}, .mem = {{02004, 02010}, {02010, 0666}},
     .want = {{0, 0666}, {7, 01004}}, .want_last_addr = 02010},
    {.name = "#777", .prog = {mov(imm(0777), R0)}, .want = {{0, 0777}, {7, 01004}}, .want_last_addr = 01002},
    {.name = "@#2000", .prog = {mov(addr(02000), R0)}, .mem = {{02000, 0123}},
     .want = {{0, 0123}, {7, 01004}}, .want_last_addr = 02000},
    // MOV 10(PC),R0 at 001000: 10 + 001004, the address after the index word.
    {.name = "10(PC) is relative to the word after the index", .prog = {mov(rel(010), R0)}, .mem = {{01014, 0765}},
     .want = {{0, 0765}, {7, 01004}}, .want_last_addr = 01014},
    {.name = "@10(PC)", .prog = {mov(rel_d(010), R0)}, .mem = {{01014, 02000}, {02000, 0321}},
     .want = {{0, 0321}}, .want_last_addr = 02000},
};

TEST(OperandModes, SourceModes) {
    for (const CpuCase& c : source_modes) run_case(c);
}

// Byte writes must merge into the word already there. MOVB of 0252 to 002001 turns 0177777 into
// 0125377, leaving the low 0377 as it was, and the low byte 1 of R0 stored through -(R2) at 002001
// gives 0000400. Registers follow two rules: CLRB and INCB keep the high byte, so 012345 becomes
// 012000 and 001377 becomes 001000, while MOVB sign-extends over the whole register, so 0377
// becomes 0177777.
const CpuCase destination_modes[] = {
    {.name = "R0 to (R1)+", .prog = {mov(R0, ainc(R1))}, .regs = {{0, 0707}, {1, 02000}},
     .want = {{1, 02002}}, .want_mem = {{02000, 0707}}},
    {.name = "byte R0 to -(R2) steps 1", .prog = {movb(R0, adec(R2))}, .regs = {{0, 0177401}, {2, 02002}},
     .want = {{2, 02001}}, .want_mem = {{02000, 0000400}}},
    {.name = "R0 to 6(R3)", .prog = {mov(R0, idx(6, R3))}, .regs = {{0, 0123}, {3, 02000}},
     .want = {{3, 02000}, {7, 01004}}, .want_mem = {{02006, 0123}}},
    {.name = "#246 to @#2000", .prog = {mov(imm(0246), addr(02000))}, .want = {{7, 01006}},
     .want_mem = {{02000, 0246}}},
    {.name = "R0 to @-(SP)", .prog = {mov(R0, adec_d(SP))}, .regs = {{0, 0135}, {6, 02002}},
     .mem = {{02000, 02010}}, .want = {{6, 02000}}, .want_mem = {{02010, 0135}}},
    {.name = "byte at odd address changes only the high half", .prog = {movb(R0, addr(02001))},
     .regs = {{0, 0252}}, .mem = {{02000, 0177777}}, .want_mem = {{02000, 0125377}}},
    {.name = "CLRB R0 keeps the high byte", .prog = {clrb(R0)}, .regs = {{0, 012345}}, .want = {{0, 012000}}},
    {.name = "INCB R0: no carry into the high byte", .prog = {incb(R0)}, .regs = {{0, 001377}},
     .want = {{0, 001000}}},
    {.name = "MOVB to a register fills it", .prog = {movb(R1, R0)}, .regs = {{0, 012345}, {1, 0377}},
     .want = {{0, 0177777}}},
    // pc is 001002 (0x202) when CLRB runs; its low byte goes.
    {.name = "CLRB PC replaces the low byte of pc", .prog = {clrb(PC)}, .want = {{7, 01000}}},
};

TEST(OperandModes, DestinationsAndByteRules) {
    for (const CpuCase& c : destination_modes) run_case(c);
}

// Operands at 177776 and 177777 are the psw itself, so a result stored there overrides the codes
// the instruction sets: INC of 0340 stores 0341, and its low bit then reads as C although INC does
// not touch C. Byte reads sign-extend as from RAM: low byte 0345 gives 0177745, high byte 0125
// stays positive. The two rows that read 0 start R0 at 0177777, so a load that never happened
// cannot pass, and the lost write is checked in the RAM word behind 160000.
const CpuCase io_page_operands[] = {
    // read through g_FFFE, write back through p_FFFE at last_addr: the stored
    // word replaces the codes INC has just set.
    {.name = "INC @#177776", .prog = {inc(addr(0177776))}, .psw = 0340, .want = {{7, 01004}}, .want_psw = 0341,
     .want_last_addr = 0177776},
    // 377 + 1 = 0: INCB sets Z in the low byte, then writes 0 to the high byte.
    {.name = "INCB @#177777 through the odd byte handlers", .prog = {incb(addr(0177777))}, .psw = 0177400,
     .want_psw = 0000004, .want_last_addr = 0177777},
    {.name = "MOV #340,@#177776 sets priority and clears codes at once", .prog = {mov(imm(0340), addr(0177776))},
     .psw = 017, .want_psw = 0340},
    {.name = "a word write at 177777 sets the whole psw", .prog = {mov(imm(0123), addr(0177777))},
     .want_psw = 0123},
    {.name = "MOVB @#177776 reads the low byte of psw", .prog = {movb(addr(0177776), R0)}, .psw = 0345,
     .want = {{0, 0177745}}},
    {.name = "MOVB @#177777 reads the high byte of psw", .prog = {movb(addr(0177777), R0)}, .psw = 0052400,
     .want = {{0, 0125}}},
    {.name = "unassigned 160000 reads 0", .prog = {mov(addr(0160000), R0)}, .regs = {{0, 0177777}},
     .want = {{0, 0}}, .want_last_addr = 0160000},
    {.name = "a write to unassigned 160000 is lost", .prog = {mov(R1, addr(0160000))}, .regs = {{1, 0777}},
     .want_mem = {{0160000, 0}}},
    {.name = "the odd byte of the console receiver status reads 0", .prog = {movb(addr(0177561), R0)},
     .regs = {{0, 0177777}}, .want = {{0, 0}}},
};

TEST(OperandModes, IoPageOperands) {
    for (const CpuCase& c : io_page_operands) run_case(c);
}

// A jump goes to the operand's address and does not read the word there, so one level of
// indirection is used up compared with MOV: (R3) goes to 002000 itself, and only the @ modes fetch
// a pointer from memory. Autoincrement and autodecrement still step R3 by 2. PC-relative forms
// count from the word after the index, 001004 + 010 = 001014. In JMP (PC)+ the target is taken
// before the step, so pc ends at 001002 and not 001004.
const CpuCase jump_addresses[] = {
    {.name = "JMP R3 goes to 170024", .prog = {jmp(R3)}, .regs = {{3, 02000}}, .want = {{7, 0170024}, {3, 02000}}},
    {.name = "JMP (R3) leaves last_addr alone", .prog = {jmp(at(R3))}, .regs = {{3, 02000}},
     .want = {{7, 02000}}, .want_last_addr = 0},
    {.name = "JMP (R3)+", .prog = {jmp(ainc(R3))}, .regs = {{3, 02000}}, .want = {{7, 02000}, {3, 02002}}},
    {.name = "JMP -(R3)", .prog = {jmp(adec(R3))}, .regs = {{3, 02002}}, .want = {{7, 02000}, {3, 02000}}},
    {.name = "JMP @(R3)+", .prog = {jmp(ainc_d(R3))}, .regs = {{3, 02000}}, .mem = {{02000, 03000}},
     .want = {{7, 03000}, {3, 02002}}},
    {.name = "JMP @-(R3)", .prog = {jmp(adec_d(R3))}, .regs = {{3, 02002}}, .mem = {{02000, 03000}},
     .want = {{7, 03000}, {3, 02000}}},
    {.name = "JMP 4(R3)", .prog = {jmp(idx(4, R3))}, .regs = {{3, 02000}}, .want = {{7, 02004}}},
    {.name = "JMP @4(R3)", .prog = {jmp(idx_d(4, R3))}, .regs = {{3, 02000}}, .mem = {{02004, 03000}},
     .want = {{7, 03000}}},
    {.name = "JMP @#3000", .prog = {jmp(addr(03000))}, .want = {{7, 03000}}},
    {.name = "JMP 10(PC)", .prog = {jmp(rel(010))}, .want = {{7, 01014}}},
    {.name = "JMP @10(PC)", .prog = {jmp(rel_d(010))}, .mem = {{01014, 03000}}, .want = {{7, 03000}}},
    {.name = "JMP (PC)+ jumps to the word after", .prog = {jmp(ainc(PC))}, .want = {{7, 01002}}},
};

TEST(OperandModes, JumpAddresses) {
    for (const CpuCase& c : jump_addresses) run_case(c);
}

// A device answering at 160000 that counts its reads, to tell a pointer
// read through the bus from one taken through the instruction stream.
int device_reads;
// The value 002000 serves as data and as a pointer: MOV #n loads it into R0, the store lands at
// that address and the jump goes there. It differs from 0, the pointer or index the instruction
// stream yields, so the two paths give different results.
uint16_t device_word() {
    ++device_reads;
    return 02000;
}

// The instruction is the last word of RAM, so its extension word lies at
// 160000. Only the read tables take @#a's pointer through the instruction
// stream (0, without a device access); #n, writes and jumps read the device.
TEST(OperandModes, ExtensionWordInTheIoPage) {
    struct Row {
        const char* name;
        Insn insn;
        uint16_t want_r0, want_pc, want_at_2000;
        // Signed and wider than 16 bits, so that -1 can mark a row whose last_addr is not checked
        // and still differ from every real address.
        int want_reads, want_last_addr;
    };
    // Where the stream gives 0, MOV @#a loads 0777 from address 0, and the indexed row reads
    // 003000 + 0 and gets 0333; the device's word would have sent it to 005000. The four MOV rows
    // end at 160002, two words past 157776, even when the extension word was read as 0 without the
    // device.
    const Row rows[] = {
        {"MOV @#a,R0 reads the pointer as 0", mov(addr(0), R0), 0777, 0160002, 0, 0, 0},
        {"MOV #n,R0 reads the device", mov(imm(0), R0), 02000, 0160002, 0, 1, 0160000},
        {"MOV 4(R1),R0 takes the index as 0", mov(idx(0, R1), R0), 0333, 0160002, 0, 0, 03000},
        {"MOV R0,@#a takes the pointer from the device", mov(R0, addr(0)), 0444, 0160002, 0444, 1, -1},
        {"JMP @#a takes the pointer from the device", jmp(addr(0)), 0444, 02000, 0, 1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        machine_reset();
        // Only a word read function is supplied, since the rows use word instructions and none of
        // them writes to 160000.
        io_claim(0160000, device_word, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The counter outlives a row; without this the fourth row would see 2 reads, its own and
        // the one from MOV #n.
        device_reads = 0;
        // Only the opcode word is stored. The zeros given to addr, imm and idx in the table just
        // select the mode, because the extension word is looked up at 160000.
        poke(0157776, r.insn.w[0]);
        poke(0, 0777);
        poke(03000, 0333);
        // R0 is the word stored by MOV R0,@#a and is unlike any value the loading rows expect, so
        // a load that did not take place is noticed.
        register0 = 0444;
        register1 = 03000;
        pc = 0157776;
        step();
        EXPECT_EQ(register0, r.want_r0);
        EXPECT_EQ(pc, r.want_pc);
        // Rows that do not store expect 0 here, which depends on the reset leaving this word
        // clear.
        EXPECT_EQ(peek(02000), r.want_at_2000);
        // The exact count also catches a second read of the device, which the register and memory
        // checks would miss because it returns the same word each time.
        EXPECT_EQ(device_reads, r.want_reads);
        if (r.want_last_addr >= 0) {
            EXPECT_EQ(last_addr, r.want_last_addr);
        }
    }
}

} // namespace
