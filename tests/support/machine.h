// Test harness for the guest processor: reset the machine, place words and
// programs, set and read registers, step cycles and run to the next HALT.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "tests/support/asm.h"

// machine_reset (machine/machine.h) puts every test at the same start.
// RAM words, straight into user_memory_data (no I/O page dispatch).
void poke(uint16_t a, uint16_t v);
void poke(uint16_t a, std::initializer_list<uint16_t> words);
uint16_t peek(uint16_t a);

// Places the instructions from address a on; returns the address after them.
uint16_t load(uint16_t a, std::initializer_list<tasm::Insn> program);
uint16_t load(uint16_t a, const std::vector<tasm::Insn>& program);

// Registers by number 0-7 (6 = sp, 7 = pc).
uint16_t& reg(int n);

// One cycle: the variant chosen by cycle_type, as the run loop does it (on
// the hardware machine through cpu_run, one instruction at a time).
void step(int n = 1);

// Runs cycles until the word at pc is HALT (not executed: it would end the
// process). A pc in the I/O page also counts, since that fetch reads 0.
// Fails when no HALT is reached within the limit.
testing::AssertionResult run_to_halt(int limit = 100000);

// One row of a table of instruction cases. The program is placed at 001000
// and pc set there (a row may still set pc through regs); then the machine
// runs `steps` cycles and the expectations are checked, each failure naming
// the row. Unset expectations (-1, empty lists) are not checked, unless the
// table is run with Others::kept: then every register `want` does not name
// must keep the value it had before, and pc must end just past the program.
struct RegVal {
    int r; // 0-7, 6 = sp, 7 = pc
    uint16_t v;
};
struct MemVal {
    uint16_t a, v; // RAM word
};
struct CpuCase {
    const char* name;
    std::vector<tasm::Insn> prog;
    std::vector<RegVal> regs = {};
    uint16_t psw = 0;
    std::vector<MemVal> mem = {};
    std::vector<RegVal> want = {};
    int want_psw = -1;
    std::vector<MemVal> want_mem = {};
    int want_last_addr = -1;
    int steps = 1;
};
constexpr uint16_t CASE_ORIGIN = 01000;

// The condition codes by their letters, for the tables.
enum : uint16_t { C = PSW_C, V = PSW_V, Z = PSW_Z, N = PSW_N };

enum class Others { unchecked, kept };

// Resets the machine, sets the row up, runs it and checks it.
void run_case(const CpuCase& c, Others others = Others::unchecked);
void run_cases(const std::vector<CpuCase>& table, Others others = Others::unchecked);

// A word as six octal digits, for failure messages.
std::string oct(unsigned v);

// Fixture that resets the machine before each test.
class MachineTest : public testing::Test {
protected:
    void SetUp() override { machine_reset(); }
};

// The same on the hardware machine; the specified one again after the test.
class HardwareTest : public testing::Test {
protected:
    void SetUp() override {
        machine_kind = MachineKind::hardware;
        machine_reset();
    }
    void TearDown() override {
        machine_kind = MachineKind::specified;
        machine_reset();
    }
};
