// The guest processor: machine state, memory bus, instruction cycle, operand
// routines and instruction handlers. Guest numbers in comments are octal.
#pragma once
#include <array>
#include <cstdint>

// ---- state.cpp: registers, status word, RAM, cycle bookkeeping ----------

// R0-R7 live in one array so that a handler can reach the register an
// instruction names by indexing; the classic names refer into it.
extern uint16_t gpr_file[8];
inline constexpr uint16_t& register0 = gpr_file[0];
inline constexpr uint16_t& register1 = gpr_file[1];
inline constexpr uint16_t& register2 = gpr_file[2];
inline constexpr uint16_t& register3 = gpr_file[3];
inline constexpr uint16_t& register4 = gpr_file[4];
inline constexpr uint16_t& register5 = gpr_file[5];
inline constexpr uint16_t& sp = gpr_file[6]; // R6
inline constexpr uint16_t& pc = gpr_file[7]; // R7
extern uint16_t psw; // 15-8 stored, 7-5 priority, 4 T, 3 N, 2 Z, 1 V, 0 C

enum : uint16_t { PSW_C = 1, PSW_V = 2, PSW_Z = 4, PSW_N = 8, PSW_NZVC = 017 };

// cycle_type and system_state side by side, so that the run loop sees
// "nothing pending, still running" in one 32-bit load.
struct RunFlags {
    uint16_t cycle_type;   // pending events, selects the cycle variant
    uint16_t system_state; // 1 running, 0 stop requested, 2 halted, 3 console
};
// The console's stop: the run loop hands the machine to the console
// between two instructions (machine/console.cpp).
constexpr uint16_t SS_CONSOLE = 3;
alignas(4) extern RunFlags run_flags;
inline constexpr uint16_t& cycle_type = run_flags.cycle_type;
inline constexpr uint16_t& system_state = run_flags.system_state;

extern uint16_t this_cmd;     // instruction word of the last single cycle
extern uint16_t last_addr;    // address of the last memory operand read
extern uint16_t do_wait;      // WAIT: 0 idle, 1 waiting, 2 woken

// cycle_type bits: four interrupt request lines, bit 3 the highest (which
// device raises which one, and at what vector and priority, is the
// machine's wiring: see interrupt_source), and the cycle task (a step the
// cycle makes before each instruction while the bit is set).
constexpr int CT_REQUEST_LINES = 4;
enum : uint16_t { CT_REQUESTS = 017, CT_TASK = 16 };

// 64 KB behind every guest address; the processor sees 000000-157777 as RAM,
// the disk controller's transfers reach all of it.
constexpr uint16_t RAM_TOP = 0160000; // first I/O page address
alignas(4096) extern uint8_t user_memory_data[65536];
// The processor reaches RAM through a second view of the same memory,
// cpu_memory, whose top 8 KB, where it sees the I/O page, hold zeros
// whatever the disk stores there: an instruction fetch needs no address
// test. (The processor keeps to this one view: a line touched through both
// would move between them in the host's cache.) The two views are mapped
// before main; a host that cannot map them ends the program with a message.
alignas(4096) extern uint8_t cpu_memory[65536];

void memory_init(); // clears the RAM the processor sees (0-157777)
void cpu_init();    // registers and run state to their reset values
// Registers, pending requests and all 64 KB of RAM into and out of a
// machine snapshot (support/snap.h); the run state stays as it is.
struct SnapOut;
struct SnapIn;
void cpu_save(SnapOut& s);
void cpu_load(SnapIn& s);

// ---- the machine kind -------------------------------------------------------

// Which machine the processor is: the specified one, or one that behaves as
// DEC's hardware does where the two differ (docs/machines.md). Chosen once,
// before machine_reset; cpu_run and the I/O page's defaults follow it.
enum class MachineKind : uint8_t { specified, hardware };
extern MachineKind machine_kind;
inline bool hardware_machine() { return machine_kind == MachineKind::hardware; }

// The hardware machine's bus error: an I/O page address no device answers
// (a bus timeout), or a word access at an odd address. Inside cpu_run or
// cpu_run_traced it ends the instruction where it happens, with no access
// after it, and the run traps to 4 with the pc as it then stands (past the
// words the instruction fetched so far) and psw as the caller left it
// (whole). Outside a run it returns, and the access reads 0 or is lost.
void cpu_bus_error();
// True when no device answers a at the I/O page (only on the hardware
// machine): an access there is a bus timeout.
bool io_times_out(uint16_t a);

// ---- bus.cpp: the I/O page dispatch -------------------------------------

using io_read_word = uint16_t (*)();
using io_write_word = void (*)(uint16_t);
using io_read_byte = uint8_t (*)();
using io_write_byte = void (*)(uint8_t);

extern io_read_word read_iow[4096];   // index (a >> 1) & 07777
extern io_write_word write_iow[4096];
extern io_read_byte read_iob[8192];   // index a & 017777
extern io_write_byte write_iob[8192];

uint16_t g_zero();
void p_none(uint16_t);
uint8_t r_zero();
void w_none(uint8_t);

// Claims the register at even address a for a device: word read and write,
// byte reads and writes at a and a + 1. A null handler keeps the default.
void io_claim(uint16_t a, io_read_word gw, io_write_word pw,
              io_read_byte rb_even, io_read_byte rb_odd,
              io_write_byte wb_even, io_write_byte wb_odd);

// Fills the four tables with the defaults and the status register. The
// defaults of the specified machine read 0 and ignore writes; the hardware
// machine's time out (cpu_bus_error).
void io_reset();

// Processor status register at 177776/177777.
uint16_t g_FFFE();
void p_FFFE(uint16_t v);
uint8_t r_FFFE();
uint8_t r_FFFF();
void w_FFFE(uint8_t v);
void w_FFFF(uint8_t v);

// An I/O page access through the tables, kept out of the handlers' way.
#define TAVRO_IO_CALL [[gnu::noinline, gnu::cold]]
TAVRO_IO_CALL inline uint16_t io_page_read_word(uint16_t a) { return read_iow[(a >> 1) & 07777](); }
TAVRO_IO_CALL inline void io_page_write_word(uint16_t a, uint16_t v) { write_iow[(a >> 1) & 07777](v); }
TAVRO_IO_CALL inline uint8_t io_page_read_byte(uint16_t a) { return read_iob[a & 017777](); }
TAVRO_IO_CALL inline void io_page_write_byte(uint16_t a, uint8_t v) { write_iob[a & 017777](v); }

// The bytes of RAM that hold an instruction word some block was decoded
// from (a count of such blocks, the same in both bytes of the word), and
// what a store there does: the blocks go, and a running block is left after
// the storing instruction. A store elsewhere, of a word or a byte at any
// address, costs one test.
extern uint8_t code_map[RAM_TOP];
[[gnu::noinline, gnu::cold]] void code_stored(uint16_t a);
[[gnu::always_inline]] inline void code_check(uint16_t a) {
    if (code_map[a]) [[unlikely]]
        code_stored(a);
}

// The five bus operations. The bus never faults; a word access ignores bit 0.
[[gnu::always_inline]] inline uint16_t bus_read_word(uint16_t a) {
    if (a < RAM_TOP) {
        uint16_t v;
        __builtin_memcpy(&v, cpu_memory + (a & 0177776), 2);
        return v;
    }
    return io_page_read_word(a);
}

[[gnu::always_inline]] inline void bus_write_word(uint16_t a, uint16_t v) {
    if (a < RAM_TOP) {
        __builtin_memcpy(cpu_memory + (a & 0177776), &v, 2);
        code_check(a);
    } else {
        io_page_write_word(a, v);
    }
}

[[gnu::always_inline]] inline uint8_t bus_read_byte(uint16_t a) {
    if (a < RAM_TOP) return cpu_memory[a];
    return io_page_read_byte(a);
}

[[gnu::always_inline]] inline void bus_write_byte(uint16_t a, uint8_t v) {
    if (a < RAM_TOP) {
        cpu_memory[a] = v;
        code_check(a);
    } else {
        io_page_write_byte(a, v);
    }
}

// Instruction-stream read at a: the I/O page reads as 0 without any device
// access.
[[gnu::always_inline]] inline uint16_t stream_word(uint16_t a) {
    if (a >= RAM_TOP) return 0;
    uint16_t v;
    __builtin_memcpy(&v, cpu_memory + (a & 0177776), 2);
    return v;
}

// Instruction-stream read at pc; pc advances by 2.
[[gnu::always_inline]] inline uint16_t bus_fetch_word() {
    uint16_t a = pc;
    pc = uint16_t(a + 2);
    return stream_word(a);
}

// ---- cycle.cpp: the run loop, cycle variants, trap entry, HALT WAIT RESET

// Runs n instructions (n >= 1), each preceded by at most one interrupt
// entry, on the machine machine_kind names. Before every instruction a stop
// request (system_state 0, or the console's SS_CONSOLE) ends the run: the
// result is false then, with cpu_run_left the instructions not run; true
// when all n ran.
bool cpu_run(int n);
extern int cpu_run_left;

using cycle_fn = void (*)();
extern const std::array<cycle_fn, 32> do_cycle; // one instruction, the variant by cycle_type

// The traced run: cpu_run's count and stop, one instruction at a time
// through do_cycle_traced, the same variants with the hooks called around
// the instruction. cpu_run itself never looks at them.
struct CpuTraceHooks {
    void (*interrupt)(uint16_t vector); // after an interrupt entry
    void (*fetch)(uint16_t addr);       // before the instruction's fetch at addr
    void (*done)();                     // after the instruction (HALT: never)
};
extern CpuTraceHooks cpu_trace_hooks; // no-ops until a trace sets them
extern const std::array<cycle_fn, 32> do_cycle_traced;
// The hardware machine's variants, plain and traced. A bus error in them
// reaches its run loop only inside cpu_run or cpu_run_traced.
extern const std::array<cycle_fn, 32> do_cycle_dec;
extern const std::array<cycle_fn, 32> do_cycle_dec_traced;
bool cpu_run_traced(int n);
// Console breakpoints, on the traced run only: before the fetch at pc the
// traced cycle asks cpu_break_hook; true holds the cycle there (its disk
// step and interrupt entry done, the instruction not), sets cpu_cycle_held
// and ends cpu_run_traced as a stop does. cpu_finish_held runs the held
// instruction (fetch, execute, hooks) without asking again.
extern bool (*cpu_break_hook)(uint16_t pc);
extern bool cpu_cycle_held;
void cpu_finish_held();
// TAVRO_HALT=console: HALT says its message, then stops in the console
// (system_state SS_CONSOLE) instead of ending the process.
extern bool cpu_halt_stops;
extern int cpu_halted_at; // the HALT's address until the console has said it, else -1

// One interrupt source per request line of cycle_type (index = bit number):
// its vector, and the limit the whole psw must be below for the request to
// be taken (so any bit in the high byte blocks it). A queued source has
// several units behind one vector pair: they wait in the line's
// request_queue (four byte slots, head low, each a unit number 1-4 or 0),
// the oldest one's number less one lands in the new condition codes, and
// the request bit stays set while units remain queued. Set by the machine's
// wiring; a line with no source is never raised.
struct InterruptSource {
    uint16_t vector;
    uint16_t limit;
    bool queued;
};
extern InterruptSource interrupt_source[CT_REQUEST_LINES];
extern uint32_t request_queue[CT_REQUEST_LINES]; // cleared by cpu_init

// Set by the machine's wiring: the cycle task, made before each instruction
// while cycle_type has CT_TASK set (the disk's transfer step), and the
// write-back at HALT. No-ops until then.
extern void (*cycle_task)();
extern void (*halt_task)();

// The trap entry sequence: push psw, push pc, load pc and psw from vector v.
void trap_entry(uint16_t v);

// Set by the machine's wiring: what RESET does besides the processor's own
// part (the hardware machine's INIT of the devices). A no-op until then.
extern void (*reset_task)();

// ---- blocks.cpp: predecoded blocks ------------------------------------------

// On the specified machine cpu_run runs code from blocks: from an entry
// address on, the instructions are decoded once into their handlers with
// their words cut out, and run without a fetch of the instruction word and
// with one count of instructions per block. Guest-visible behaviour is the
// per-word chain's: the same accesses in the same order, the same count.
// Off (or traced, or the hardware machine): every instruction through the
// decode table.
extern bool cpu_blocks;
// RAM written other than by the processor's own stores (the disk's
// transfers, the console's deposit and load, a snapshot, a test's poke):
// the blocks decoded from bytes [a, a + n) are dropped.
void code_changed(uint32_t a, uint32_t n);
// What the block engine has done since cpu_init: blocks decoded, blocks
// dropped by stores or code_changed, entries into a block from the run loop,
// the processor's stores into an instruction word of a block.
struct BlockCounts {
    uint64_t built, dropped, entered, code_stores;
};
extern BlockCounts block_counts;

// ---- decode.cpp: one handler per opcode -------------------------------------

// An instruction handler gets the instruction word, the number n of
// instructions still to run, itself included, pc as its fetch left it (in
// memory pc may be older), and the condition codes in their kept form (nz,
// c, v: see cpu/ops.h). After its instruction it goes straight on to the
// next one while n lasts and nothing is pending; when it stops it leaves pc
// and psw whole and returns how many are left (0 when all ran).
//
// With clang the jump to the next handler is a guaranteed tail call, and
// from clang 19 on x86-64 the handlers keep no register for their caller
// (preserve_none), so that one which calls out to the I/O page keeps its
// values in the registers the callee saves, without saving them itself.
#if defined(__clang__)
#define TAVRO_TAIL [[clang::musttail]]
#else
#define TAVRO_TAIL
#endif
// The sanitizers' frames cannot be made under that convention, so their
// builds keep the usual one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_SANITIZED 1
#endif
#endif
#if defined(__clang__) && __clang_major__ >= 19 && defined(__x86_64__) && !defined(TAVRO_SANITIZED)
#define TAVRO_CHAIN_CC __attribute__((preserve_none))
#if TAVRO_NO_RED_ZONE
#define TAVRO_COLD_THUNKS 1 // cpu/cold.h
#endif
#else
#define TAVRO_CHAIN_CC
#endif
using insn_fn = int(TAVRO_CHAIN_CC*)(unsigned op, int n, unsigned next_pc, uint64_t nz, uint64_t c, uint64_t v);
extern const std::array<insn_fn, 65536> insn_table;     // the specified machine's
extern const std::array<insn_fn, 65536> insn_table_dec; // the hardware machine's
// The handler the decode table gives word op when the instruction set's row
// for it names family f (isa::Family::none: the reserved-instruction trap),
// on the specified machine, or on the hardware machine when dec is set.
namespace isa { enum class Family : uint8_t; }
insn_fn decode_handler(isa::Family f, unsigned op, bool dec = false);

// HALT (prints the halt message, writes the disk back and ends the
// process), WAIT and RESET, defined beside the cycle.
void insn_halt(unsigned);
void insn_wait(unsigned);
void insn_reset(unsigned);
