// The instruction cycle: the run loop, the 32 cycle variants chosen by
// cycle_type (each accepting at most one interrupt, then executing one
// instruction) and their traced twins, the trace's run loop, the trap
// entry, HALT, WAIT and RESET.
#include <setjmp.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/blocks.h"
#include "cpu/ops.h"

MachineKind machine_kind = MachineKind::specified;
int chain_count;
Codes fault_codes;

void trap_entry(uint16_t v) {
    if (hardware_machine()) trap_entry_whole<Dec>(v);
    else trap_entry_whole(v);
}

namespace {

// Where a bus error goes back to: the hardware machine's run loop, while it
// runs.
jmp_buf* bus_error_return;

// Fetch at pc and run n instructions from there, or fewer when something
// comes up pending; returns how many are left. psw is whole before and
// after. A single cycle (n = 1) may start at an odd pc, a chain only at an
// even one. The hardware machine's fetch may end in a bus error (an odd pc,
// a register no device answers).
template <class R>
inline int execute(int n) {
    Kept<R> k = codes_of(psw);
    if constexpr (R::dec) {
        chain_count = n;
        fault_codes = k;
    }
    unsigned op = fetch_word(k);
    this_cmd = uint16_t(op);
    return insn_table_of<R>()[op](op, n, pc, k.nz, k.c, k.v);
}

// The interrupt entry for request line L of cycle_type, by its source.
template <class R, int L>
inline void interrupt_entry() {
    constexpr uint16_t B = uint16_t(1u << L);
    const InterruptSource& s = interrupt_source[L];
    trap_entry_whole<R>(s.vector);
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
template <class R, bool TASK, int L, bool TRACE>
void cycle() {
    if constexpr (TASK) cycle_task();
    if constexpr (L >= 0)
        if (psw < interrupt_source[L].limit) {
            interrupt_entry<R, L>();
            if constexpr (TRACE) cpu_trace_hooks.interrupt(interrupt_source[L].vector);
        }
    if constexpr (TRACE) {
        // Console: a breakpoint holds the cycle before its fetch
        if (cpu_break_hook(pc)) {
            cpu_cycle_held = true;
            return;
        }
        cpu_trace_hooks.fetch(pc);
    }
    execute<R>(1);
    if constexpr (TRACE) cpu_trace_hooks.done();
}

// The highest set request bit picks the variant.
template <class R, bool TASK, bool TRACE>
constexpr cycle_fn variant(unsigned requests) {
    if (requests & 8) return cycle<R, TASK, 3, TRACE>;
    if (requests & 4) return cycle<R, TASK, 2, TRACE>;
    if (requests & 2) return cycle<R, TASK, 1, TRACE>;
    if (requests & 1) return cycle<R, TASK, 0, TRACE>;
    return cycle<R, TASK, -1, TRACE>;
}
static_assert(CT_REQUEST_LINES == 4 && CT_REQUESTS == 017 && CT_TASK == 16);

template <class R, bool TRACE>
constexpr std::array<cycle_fn, 32> variants() {
    std::array<cycle_fn, 32> t{};
    for (unsigned i = 0; i < 32; ++i)
        t[i] = i & CT_TASK ? variant<R, true, TRACE>(i) : variant<R, false, TRACE>(i);
    return t;
}

void trace_nothing(uint16_t) {}
void trace_nothing() {}
bool break_nothing(uint16_t) { return false; }
void no_task() {}

} // namespace

constinit const std::array<cycle_fn, 32> do_cycle = variants<Specified, false>();
constinit const std::array<cycle_fn, 32> do_cycle_traced = variants<Specified, true>();
constinit const std::array<cycle_fn, 32> do_cycle_dec = variants<Dec, false>();
constinit const std::array<cycle_fn, 32> do_cycle_dec_traced = variants<Dec, true>();
CpuTraceHooks cpu_trace_hooks = {trace_nothing, trace_nothing, trace_nothing};
bool (*cpu_break_hook)(uint16_t) = break_nothing;
bool cpu_cycle_held;
int cpu_run_left;
bool cpu_halt_stops;
int cpu_halted_at = -1;
InterruptSource interrupt_source[CT_REQUEST_LINES];
void (*cycle_task)() = no_task;
void (*halt_task)() = no_task;
void (*reset_task)() = no_task;

namespace {

} // namespace

int chain_run(int n) { return execute<Specified>(n); }

namespace {

// With nothing pending the handlers run one after the other until the count
// is used up or something comes up; anything pending takes the variant
// cycle_type selects for that instruction, and so does an instruction at an
// odd address.
inline bool run_loop(int n) {
    while (n > 0) {
        if (quiet() && (pc & 1) == 0) {
            n = cpu_blocks ? block_run(n) : execute<Specified>(n);
        } else {
            if (system_state != 1) {
                cpu_run_left = n;
                return false;
            }
            do_cycle[cycle_type]();
            --n;
        }
    }
    return true;
}

// One instruction at a time through the traced variants, with the stop
// request seen before each one as cpu_run sees it.
inline bool traced_loop(int n) {
    for (; n > 0; --n) {
        if (system_state != 1) {
            cpu_run_left = n;
            return false;
        }
        do_cycle_traced[cycle_type]();
        if (cpu_cycle_held) {
            cpu_run_left = n;
            return false;
        }
    }
    return true;
}

// The held instruction on the specified machine; the hardware machine's
// goes through its run, which catches a bus error in it.
bool finish_pending;

// The processor halts at a: the message, then the process ends, or with
// TAVRO_HALT=console the console takes the machine (and this returns).
void halt_at(uint16_t a) {
    printf("\r\nUSR_HALT AT %04x\r\n", unsigned(a));
    if (cpu_halt_stops) {
        fflush(stdout);
        cpu_halted_at = int(a);
        system_state = SS_CONSOLE;
        return;
    }
    halt_task();
    system_state = 2;
    exit(0);
}

// The hardware machine's run: the loop of the specified one, with a return
// point for a bus error. The instruction it ended counts as run; the trap to
// 4 is made at once (a second bus error in that trap's own pushes halts the
// processor, as a double bus error does). A trace reports the trap as an
// interrupt entry through 4.
template <bool TRACED>
bool dec_run(int n) {
    jmp_buf here;
    jmp_buf* outer = bus_error_return;
    static int left;   // the count at the start of the current dispatch
    static int first;  // the count execute was given there
    left = n;
    if (_setjmp(here)) {
        // chain_count was the faulting handler's n: the instructions of the
        // chain before it ran, and it did too.
        left -= first - chain_count + 1;
        psw = uint16_t((psw & ~PSW_NZVC) | nzvc_of(fault_codes));
        uint16_t at = pc;
        jmp_buf twice;
        bus_error_return = &twice;
        if (_setjmp(twice)) {
            // halted, with pc as it stood at the first bus error: in the
            // console (TAVRO_HALT=console), seen at the loop's next dispatch
            bus_error_return = &here;
            halt_at(at);
            pc = at;
        } else {
            trap_entry_whole<Dec>(04);
            if constexpr (TRACED) cpu_trace_hooks.interrupt(04);
        }
    }
    bus_error_return = &here;
    bool done;
    for (;;) {
        int m = left;
        if (m <= 0) {
            done = true;
            break;
        }
        first = (!TRACED && quiet() && (pc & 1) == 0 && pc < RAM_TOP) ? m : 1;
        int before = m;
        chain_count = first;
        fault_codes = codes_of(psw);
        if (first == 1) {
            if (system_state != 1) {
                cpu_run_left = before;
                done = false;
                break;
            }
            if (TRACED && finish_pending) {
                finish_pending = false;
                cpu_trace_hooks.fetch(pc);
                execute<Dec>(1);
                cpu_trace_hooks.done();
            } else {
                (TRACED ? do_cycle_dec_traced : do_cycle_dec)[cycle_type]();
                if (TRACED && cpu_cycle_held) {
                    cpu_run_left = before;
                    done = false;
                    break;
                }
            }
            left = before - 1;
        } else {
            left = execute<Dec>(m);
        }
    }
    bus_error_return = outer;
    return done;
}

} // namespace

void cpu_bus_error() {
    if (bus_error_return) _longjmp(*bus_error_return, 1);
}

bool cpu_run(int n) {
    if (hardware_machine()) [[unlikely]]
        return dec_run<false>(n);
    return run_loop(n);
}

bool cpu_run_traced(int n) {
    if (hardware_machine()) return dec_run<true>(n);
    return traced_loop(n);
}

void cpu_finish_held() {
    cpu_cycle_held = false;
    if (hardware_machine()) {
        finish_pending = true;
        dec_run<true>(1);
        if (finish_pending) { // a stop came first: still held
            finish_pending = false;
            cpu_cycle_held = true;
        }
        return;
    }
    cpu_trace_hooks.fetch(pc);
    execute<Specified>(1);
    cpu_trace_hooks.done();
}

// HALT: the process ends here, or the console takes the machine; the run
// loop's end steps do not run.
void insn_halt(unsigned) { halt_at(uint16_t(pc - 2)); }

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

// RESET: no register of the processor is reset; the devices are as the
// wiring's reset task leaves them (the specified machine's: untouched).
void insn_reset(unsigned) { reset_task(); }
