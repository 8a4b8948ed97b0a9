// One-instruction cases as table rows: registers, status word and memory
// words before; the instruction (placed at 001000); the status word and the
// registers and memory words that must differ afterwards. Every register not
// named in the expected list must keep its value, and pc must end just past
// the instruction unless the row names R7.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/machine.h"

namespace rows {

enum : uint16_t { C = 1, V = 2, Z = 4, N = 8 };

using Regs = std::vector<std::pair<int, uint16_t>>;      // register number, value
using Mem = std::vector<std::pair<uint16_t, uint16_t>>;  // address, word

struct Row {
    const char* text;
    tasm::Insn insn;
    uint16_t psw_in;
    Regs regs_in;
    Mem mem_in;
    uint16_t psw_out;
    Regs regs_out;
    Mem mem_out;
};

inline std::string oct(unsigned v) {
    char b[16];
    snprintf(b, sizeof b, "%06o", v & 0177777);
    return b;
}

constexpr uint16_t ORIGIN = 01000;

inline void run_row(const Row& c) {
    SCOPED_TRACE(c.text);
    machine_reset();
    uint16_t end = load(ORIGIN, {c.insn});
    for (auto [a, v] : c.mem_in) poke(a, v);
    for (auto [r, v] : c.regs_in) reg(r) = v;
    pc = ORIGIN;
    psw = c.psw_in;

    uint16_t want[8];
    for (int r = 0; r < 8; ++r) want[r] = reg(r);
    want[7] = end;
    for (auto [r, v] : c.regs_out) want[r] = v;

    step();

    for (int r = 0; r < 8; ++r) EXPECT_EQ(oct(reg(r)), oct(want[r])) << "R" << r;
    EXPECT_EQ(oct(psw), oct(c.psw_out)) << "psw";
    for (auto [a, v] : c.mem_out) EXPECT_EQ(oct(peek(a)), oct(v)) << "word at " << oct(a);
}

inline void run_rows(const std::vector<Row>& table) {
    for (const Row& c : table) run_row(c);
}

} // namespace rows
