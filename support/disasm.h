// Disassembler for the machine's instruction set, in MACRO-11 syntax (lower
// case) that the assembler takes back to the same words. It writes into the
// caller's buffer and allocates nothing, so the emulator can call it for
// every instruction it traces.
//
// Words the processor treats as reserved are written ".word 170000"; asked
// for all models, the disassembler names the other models' instructions
// among them too (the memory-management ones, FIS, FP11 with accumulators
// ac0-ac5 in DEC's operand order, "ldf (r1)+,ac0", "stf ac0,-(sp)", and
// CIS, whose in-line descriptor words follow as data). A few
// words that do execute cannot be written as an instruction (JMP and JSR with
// a register operand, condition-code combinations without a name, a byte
// instruction whose immediate word is not a byte): they are written as
// ".word" of all their words with the instruction in a comment,
// ".word 000103 ; jmp r3".
#pragma once
#include <cstddef>
#include <cstdint>

// Buffer size that holds every text disasm writes, with its terminator.
constexpr size_t DISASM_TEXT_MAX = 64;

// The instruction at addr, whose first word is words[0] and whose operand
// words follow (count words are available). Writes at most n bytes of text,
// always terminated when n > 0. Returns the number of words the instruction
// takes, 1 to 3; an instruction whose operand words are not all available
// is written as ".word" of its first word and takes 1.
int disasm(uint16_t addr, const uint16_t* words, size_t count, char* out, size_t n, bool all_models = false);

// For the trace: the three words at addr, addr + 2, addr + 4.
inline int disasm_at(uint16_t addr, const uint16_t words[3], char* out, size_t n = DISASM_TEXT_MAX) {
    return disasm(addr, words, 3, out, n);
}

// Words read through a callback (addr, addr + 2, addr + 4).
int disasm(uint16_t addr, uint16_t (*read_word)(uint16_t), char* out, size_t n, bool all_models = false);
