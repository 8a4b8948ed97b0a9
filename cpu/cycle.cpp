// The instruction cycle: the run loop, the 32 cycle variants chosen by
// cycle_type (each accepting at most one interrupt, then executing one
// instruction) and their traced twins, the trace's run loop, the trap
// entry, HALT, WAIT and RESET.
#include <cstdio>
#include <cstdlib>

#include "cpu/ops.h"

void trap_entry(uint16_t v) { trap_entry_whole(v); }

namespace {

// Fetch at pc and run n instructions from there, or fewer when something
// comes up pending; returns how many are left. psw is whole before and
// after. A single cycle (n = 1) may start at an odd pc, a chain only at an
// even one.
inline int execute(int n) {
    unsigned op = bus_fetch_word();
    this_cmd = uint16_t(op);
    Codes k = codes_of(psw);
    return insn_table[op](op, n, pc, k.nz, k.c, k.v);
}

// The interrupt entry for request line L of cycle_type, by its source.
template <int L>
inline void interrupt_entry() {
    constexpr uint16_t B = uint16_t(1u << L);
    const InterruptSource& s = interrupt_source[L];
    trap_entry_whole(s.vector);
    if (s.queued) {
        uint32_t& q = request_queue[L];
        uint32_t head = q;
        psw = uint16_t(psw + (head & 017) - 1);
        q = head >> 8;
        if (q == 0) cycle_type &= uint16_t(~B);
    } else {
        cycle_type &= uint16_t(~B);
    }
    if (do_wait == 1) do_wait = 2;
}

// TASK: the cycle task (the disk's transfer) advances first. L: the one
// request line this variant considers, taken when the whole psw is below its
// source's limit; -1: none. TRACE: the traced run's variant, which reports
// the interrupt entry, the fetch address and the end of the instruction to
// cpu_trace_hooks.
template <bool TASK, int L, bool TRACE>
void cycle() {
    if constexpr (TASK) cycle_task();
    if constexpr (L >= 0)
        if (psw < interrupt_source[L].limit) {
            interrupt_entry<L>();
            if constexpr (TRACE) cpu_trace_hooks.interrupt(interrupt_source[L].vector);
        }
    if constexpr (TRACE) cpu_trace_hooks.fetch(pc);
    execute(1);
    if constexpr (TRACE) cpu_trace_hooks.done();
}

// The highest set request bit picks the variant.
template <bool TASK, bool TRACE>
constexpr cycle_fn variant(unsigned requests) {
    if (requests & 8) return cycle<TASK, 3, TRACE>;
    if (requests & 4) return cycle<TASK, 2, TRACE>;
    if (requests & 2) return cycle<TASK, 1, TRACE>;
    if (requests & 1) return cycle<TASK, 0, TRACE>;
    return cycle<TASK, -1, TRACE>;
}
static_assert(CT_REQUEST_LINES == 4 && CT_REQUESTS == 017 && CT_TASK == 16);

template <bool TRACE>
constexpr std::array<cycle_fn, 32> variants() {
    std::array<cycle_fn, 32> t{};
    for (unsigned i = 0; i < 32; ++i)
        t[i] = i & CT_TASK ? variant<true, TRACE>(i) : variant<false, TRACE>(i);
    return t;
}

void trace_nothing(uint16_t) {}
void trace_nothing() {}
void no_task() {}

} // namespace

constinit const std::array<cycle_fn, 32> do_cycle = variants<false>();
constinit const std::array<cycle_fn, 32> do_cycle_traced = variants<true>();
CpuTraceHooks cpu_trace_hooks = {trace_nothing, trace_nothing, trace_nothing};
InterruptSource interrupt_source[CT_REQUEST_LINES];
void (*cycle_task)() = no_task;
void (*halt_task)() = no_task;

// With nothing pending the handlers run one after the other until the count
// is used up or something comes up; anything pending takes the variant
// cycle_type selects for that instruction, and so does an instruction at an
// odd address.
bool cpu_run(int n) {
    while (n > 0) {
        if (quiet() && (pc & 1) == 0) {
            n = execute(n);
        } else {
            if (system_state == 0) return false;
            do_cycle[cycle_type]();
            --n;
        }
    }
    return true;
}

// One instruction at a time through the traced variants, with the stop
// request seen before each one as cpu_run sees it.
bool cpu_run_traced(int n) {
    for (; n > 0; --n) {
        if (system_state == 0) return false;
        do_cycle_traced[cycle_type]();
    }
    return true;
}

// HALT: the process ends here; the run loop's end steps do not run.
void insn_halt(unsigned) {
    printf("\r\nUSR_HALT AT %04x\r\n", unsigned(uint16_t(pc - 2)));
    halt_task();
    system_state = 2;
    exit(0);
}

// WAIT: fetched again and again until an interrupt entry turns do_wait from
// 1 into 2. That interrupt pushes the WAIT's own address, so after the
// service routine returns WAIT runs once more, finds 2 and completes.
void insn_wait(unsigned) {
    if (do_wait == 2) {
        do_wait = 0;
        return;
    }
    do_wait = 1;
    pc = uint16_t(pc - 2);
}

// RESET: no device or register is reset.
void insn_reset(unsigned) {}
