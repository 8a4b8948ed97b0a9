// The guest processor: machine state, memory bus, instruction cycle, operand
// routines and instruction handlers. Guest numbers in comments are octal.
#pragma once
#include <cstdint>

// ---- state.cpp: registers, status word, RAM, cycle bookkeeping ----------

extern uint16_t register0, register1, register2, register3, register4, register5;
extern uint16_t sp;  // R6
extern uint16_t pc;  // R7
extern uint16_t psw; // 15-8 stored, 7-5 priority, 4 T, 3 N, 2 Z, 1 V, 0 C

enum : uint16_t { PSW_C = 1, PSW_V = 2, PSW_Z = 4, PSW_N = 8, PSW_NZVC = 017 };

extern uint16_t this_cmd;     // instruction word being executed
extern uint16_t last_addr;    // address of the last memory operand read
extern uint16_t cycle_type;   // pending events, selects the cycle variant
extern uint32_t txint_queue;  // transmitter requests, four byte slots, head low
extern uint32_t rxint_queue;  // receiver requests, same layout
extern uint16_t do_wait;      // WAIT: 0 idle, 1 waiting, 2 woken
extern uint16_t system_state; // 1 running, 0 stop requested, 2 halted
extern uint16_t tick_counter; // advanced once per service step

// cycle_type bits
enum : uint16_t { CT_TX = 1, CT_RX = 2, CT_DISK = 4, CT_CLOCK = 8, CT_DISK_ACTIVE = 16 };

// 64 KB behind every guest address; the processor sees 000000-157777 as RAM,
// the disk controller's transfers reach all of it.
constexpr uint16_t RAM_TOP = 0160000; // first I/O page address
alignas(2) extern uint8_t user_memory_data[65536];

void memory_init(); // clears the RAM the processor sees (0-157777)
void cpu_init();    // registers and run state to their reset values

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

// Fills the four tables: defaults, the status register, then every device's
// registers. Called once at start-up, before the first instruction.
void io_init();

// Processor status register at 177776/177777.
uint16_t g_FFFE();
void p_FFFE(uint16_t v);
uint8_t r_FFFE();
uint8_t r_FFFF();
void w_FFFE(uint8_t v);
void w_FFFF(uint8_t v);

// The five bus operations. The bus never faults; a word access ignores bit 0.
inline uint16_t bus_read_word(uint16_t a) {
    if (a < RAM_TOP) {
        uint16_t v;
        __builtin_memcpy(&v, user_memory_data + (a & 0177776), 2);
        return v;
    }
    return read_iow[(a >> 1) & 07777]();
}

inline void bus_write_word(uint16_t a, uint16_t v) {
    if (a < RAM_TOP)
        __builtin_memcpy(user_memory_data + (a & 0177776), &v, 2);
    else
        write_iow[(a >> 1) & 07777](v);
}

inline uint8_t bus_read_byte(uint16_t a) {
    if (a < RAM_TOP) return user_memory_data[a];
    return read_iob[a & 017777]();
}

inline void bus_write_byte(uint16_t a, uint8_t v) {
    if (a < RAM_TOP)
        user_memory_data[a] = v;
    else
        write_iob[a & 017777](v);
}

// Instruction-stream read at pc: pc advances by 2; the I/O page reads as 0
// without any device access.
inline uint16_t bus_fetch_word() {
    uint16_t a = pc;
    pc = a + 2;
    if (a >= RAM_TOP) return 0;
    uint16_t v;
    __builtin_memcpy(&v, user_memory_data + (a & 0177776), 2);
    return v;
}

// ---- cycle.cpp: cycle variants, interrupts, traps, decoding -------------

using cycle_fn = void (*)();
extern cycle_fn const do_cycle[32]; // indexed by cycle_type

// The trap entry sequence: push psw, push pc, load pc and psw from vector v.
void trap_entry(uint16_t v);

// ---- operands.cpp: the eight operand tables, indexed by a 6-bit mode and
// register field (mode in bits 5-3, register in bits 2-0) -----------------

extern uint16_t (*const getw_op[64])();
extern uint8_t (*const getb_op[64])();
extern uint16_t (*const getja_op[64])();
extern void (*const putw_op[64])(uint16_t);
extern void (*const putb_op[64])(uint8_t);
extern void (*const putbm_op[64])(uint8_t);
extern void (*const bputw_op[64])(uint16_t);
extern void (*const bputb_op[64])(uint8_t);

// ---- instruction handlers, named by octal opcode digits ------------------
// data.cpp: double-operand, single-operand, SWAB, SXT, MFPS, MTPS
void stage1_01(); void stage1_02(); void stage1_03(); void stage1_04(); void stage1_05(); void stage1_06();
void stage1_11(); void stage1_12(); void stage1_13(); void stage1_14(); void stage1_15(); void stage1_16();
void stage2_0003();
void stage2_0050(); void stage2_0051(); void stage2_0052(); void stage2_0053();
void stage2_0054(); void stage2_0055(); void stage2_0056(); void stage2_0057();
void stage2_0060(); void stage2_0061(); void stage2_0062(); void stage2_0063();
void stage2_0067();
void stage2_1050(); void stage2_1051(); void stage2_1052(); void stage2_1053();
void stage2_1054(); void stage2_1055(); void stage2_1056(); void stage2_1057();
void stage2_1060(); void stage2_1061(); void stage2_1062(); void stage2_1063();
void stage2_1064(); void stage2_1067();
// eis.cpp: MUL, DIV, ASH, ASHC, XOR (one handler per register)
void stage2_0700(); void stage2_0701(); void stage2_0702(); void stage2_0703(); void stage2_0704(); void stage2_0705();
void stage2_0710(); void stage2_0712(); void stage2_0714();
void stage2_0720(); void stage2_0721(); void stage2_0722(); void stage2_0723();
void stage2_0724(); void stage2_0725(); void stage2_0726(); void stage2_0727();
void stage2_0730(); void stage2_0731(); void stage2_0732(); void stage2_0733(); void stage2_0734(); void stage2_0735();
void stage2_0740(); void stage2_0741(); void stage2_0742(); void stage2_0743();
void stage2_0744(); void stage2_0745(); void stage2_0746(); void stage2_0747();
