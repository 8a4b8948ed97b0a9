#include "tests/support/machine.h"

#include <cstring>

void poke(uint16_t a, uint16_t v) { memcpy(user_memory_data + (a & 0177776), &v, 2); }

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

uint16_t& reg(int n) {
    static uint16_t* const regs[8] = {&register0, &register1, &register2, &register3,
                                      &register4, &register5, &sp, &pc};
    return *regs[n & 7];
}

void step(int n) {
    while (n-- > 0) do_cycle[cycle_type]();
}

testing::AssertionResult run_to_halt(int limit) {
    for (int i = 0; i < limit; ++i) {
        if (pc >= RAM_TOP || peek(pc) == 0)
            return testing::AssertionSuccess() << "halt at " << std::oct << pc << " after " << std::dec << i
                                               << " cycles";
        do_cycle[cycle_type]();
    }
    return testing::AssertionFailure() << "no HALT within " << limit << " cycles; pc = " << std::oct << pc;
}

void run_case(const CpuCase& c) {
    SCOPED_TRACE(c.name);
    machine_reset();
    load(CASE_ORIGIN, c.prog);
    pc = CASE_ORIGIN;
    psw = c.psw;
    for (const MemVal& m : c.mem) poke(m.a, m.v);
    for (const RegVal& r : c.regs) reg(r.r) = r.v;
    step(c.steps);
    for (const RegVal& r : c.want) EXPECT_EQ(reg(r.r), r.v) << "R" << r.r << " (octal " << std::oct << reg(r.r) << ")";
    if (c.want_psw >= 0) {
        EXPECT_EQ(psw, c.want_psw) << "psw (octal " << std::oct << psw << ")";
    }
    for (const MemVal& m : c.want_mem) EXPECT_EQ(peek(m.a), m.v) << "word at " << std::oct << m.a;
    if (c.want_last_addr >= 0) {
        EXPECT_EQ(last_addr, c.want_last_addr) << "last_addr";
    }
}
