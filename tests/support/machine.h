// Test harness for the guest processor: reset the machine, place words and
// programs, set and read registers, step cycles and run to the next HALT.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "cpu/cpu.h"
#include "tests/support/asm.h"

// io_init, memory_init, cpu_init, plus the variables cpu_init leaves alone
// (do_wait, last_addr, this_cmd), so every test starts from the same state.
void machine_reset();

// RAM words, straight into user_memory_data (no I/O page dispatch).
void poke(uint16_t a, uint16_t v);
void poke(uint16_t a, std::initializer_list<uint16_t> words);
uint16_t peek(uint16_t a);

// Places the instructions from address a on; returns the address after them.
uint16_t load(uint16_t a, std::initializer_list<tasm::Insn> program);

// Registers by number 0-7 (6 = sp, 7 = pc).
uint16_t& reg(int n);

// One cycle: the variant chosen by cycle_type, as the run loop does it.
void step(int n = 1);

// Runs cycles until the word at pc is HALT (not executed: it would end the
// process). A pc in the I/O page also counts, since that fetch reads 0.
// Fails when no HALT is reached within the limit.
testing::AssertionResult run_to_halt(int limit = 100000);

// Fixture that resets the machine before each test.
class MachineTest : public testing::Test {
protected:
    void SetUp() override { machine_reset(); }
};
