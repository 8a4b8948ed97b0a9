/*
 * Sets up guest programs in the machine's global memory and registers, runs them and compares the
 * outcome. A table row goes from run_case through load_list and poke into RAM, then step executes
 * it, and reg and peek read the results back. Because that state is shared by every test, run_case
 * resets the machine before it places anything.
 */
#include "tests/support/machine.h"

#include <cstdio>
#include <cstring>

void poke(uint16_t a, uint16_t v) {
    // Bit 0 is dropped, so an odd address reaches the word containing it: 01001 writes 01000.
    memcpy(user_memory_data + (a & 0177776), &v, 2);
    code_changed(a & 0177776, 2);
}

void poke(uint16_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        poke(a, w);
        a = uint16_t(a + 2);
    }
}

uint16_t peek(uint16_t a) {
    uint16_t v;
    memcpy(&v, user_memory_data + (a & 0177776), 2);
    return v;
}

template <class L>
static uint16_t load_list(uint16_t a, const L& program) {
    for (const tasm::Insn& i : program)
        for (int k = 0; k < i.n; ++k) {
            poke(a, i.w[k]);
            a = uint16_t(a + 2);
        }
    return a;
}
uint16_t load(uint16_t a, std::initializer_list<tasm::Insn> program) { return load_list(a, program); }
uint16_t load(uint16_t a, const std::vector<tasm::Insn>& program) { return load_list(a, program); }

// The reference is to the live register, so assigning through it changes the machine at once.
uint16_t& reg(int n) {
    static uint16_t* const regs[8] = {&register0, &register1, &register2, &register3,
                                      &register4, &register5, &sp, &pc};
    return *regs[n & 7];
}

void step(int n) {
    if (hardware_machine()) { // through the run loop, where a bus error traps
        while (n-- > 0) cpu_run(1);
        return;
    }
    while (n-- > 0) do_cycle[cycle_type]();
}

testing::AssertionResult run_to_halt(int limit) {
    for (int i = 0; i < limit; ++i) {
        // Tested before each cycle only: a HALT first reached by the last allowed cycle still
        // counts as failure.
        if (pc >= RAM_TOP || peek(pc) == 0)
            return testing::AssertionSuccess() << "halt at " << std::oct << pc << " after " << std::dec << i
                                               << " cycles";
        do_cycle[cycle_type]();
    }
    return testing::AssertionFailure() << "no HALT within " << limit << " cycles; pc = " << std::oct << pc;
}

void run_case(const CpuCase& c, Others others) {
    SCOPED_TRACE(c.name);
    machine_reset();
    uint16_t end = load(CASE_ORIGIN, c.prog);
    pc = CASE_ORIGIN;
    psw = c.psw;
    // After load, so a row may overwrite words of its own program.
    for (const MemVal& m : c.mem) poke(m.a, m.v);
    for (const RegVal& r : c.regs) reg(r.r) = r.v;
    uint16_t kept[8];
    for (int r = 0; r < 8; ++r) kept[r] = reg(r);
    // Straight-line code ends here; a row that branches elsewhere must name register 7 in want.
    kept[7] = end;
    step(c.steps);
    for (const RegVal& r : c.want) EXPECT_EQ(oct(reg(r.r)), oct(r.v)) << "R" << r.r;
    if (others == Others::kept)
        for (int r = 0; r < 8; ++r) {
            bool named = false;
            for (const RegVal& w : c.want) named = named || (w.r & 7) == r;
            if (!named) {
                EXPECT_EQ(oct(reg(r)), oct(kept[r])) << "R" << r << " kept";
            }
        }
    if (c.want_psw >= 0) {
        EXPECT_EQ(oct(psw), oct(c.want_psw)) << "psw";
    }
    for (const MemVal& m : c.want_mem) EXPECT_EQ(oct(peek(m.a)), oct(m.v)) << "word at " << oct(m.a);
    if (c.want_last_addr >= 0) {
        EXPECT_EQ(oct(last_addr), oct(c.want_last_addr)) << "last_addr";
    }
}

void run_cases(const std::vector<CpuCase>& table, Others others) {
    for (const CpuCase& c : table) run_case(c, others);
}

std::string oct(unsigned v) {
    // Masked to 16 bits, so -1 gives 177777.
    char b[16];
    snprintf(b, sizeof b, "%06o", v & 0177777);
    return b;
}
