// The guest processor: machine state, memory bus, instruction cycle, operand
// routines and instruction handlers. Guest numbers in comments are octal.
#pragma once
#include <array>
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

// ---- cycle.cpp: cycle variants, interrupt and trap entry, HALT WAIT RESET

using cycle_fn = void (*)();
extern cycle_fn const do_cycle[32]; // indexed by cycle_type

// The trap entry sequence: push psw, push pc, load pc and psw from vector v.
void trap_entry(uint16_t v);

// Control instructions: HALT (prints the halt message, flushes the disk and
// ends the process), WAIT, RESET (does nothing).
void stage3_ctrl00(); void stage3_ctrl01(); void stage3_ctrl05();

// ---- decode.cpp: the decode tables and the reserved-instruction trap -----

using insn_fn = void (*)(); // an instruction handler; reads this_cmd
extern const std::array<insn_fn, 16> decode_estage1;    // bits 15-12
extern const std::array<insn_fn, 64> decode_stage2_00;  // 000000-007777, bits 11-6
extern const std::array<insn_fn, 64> decode_stage2_07;  // 070000-077777
extern const std::array<insn_fn, 64> decode_stage2_10;  // 100000-107777
extern const std::array<insn_fn, 64> decode_stage2_17;  // 170000-177777, all reserved
extern const std::array<insn_fn, 64> decode_stage3_ctrl; // 000000-000077, bits 5-0
extern const std::array<insn_fn, 8> decode_stage3_rts;   // 000200-000207, bits 2-0

void stage1_00(); void stage1_07(); void stage1_10(); void stage1_17();
void stage2_0000();
// The reserved-instruction trap through vector 000010.
void stage2_undf(); void stage3_undef();
void stage2_0706(); void stage2_0707(); void stage2_0716();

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
// control.cpp: branches, SOB, JMP, JSR, RTS, MARK, traps, RTI, RTT, SPL and
// the condition-code group
void stage2_0004(); void stage2_0006(); void stage2_0010(); void stage2_0012();
void stage2_0014(); void stage2_0016(); void stage2_0020(); void stage2_0022();
void stage2_0024(); void stage2_0026(); void stage2_0030(); void stage2_0032();
void stage2_0034(); void stage2_0036();
void stage2_1000(); void stage2_1002(); void stage2_1004(); void stage2_1006();
void stage2_1010(); void stage2_1012(); void stage2_1014(); void stage2_1016();
void stage2_1020(); void stage2_1022(); void stage2_1024(); void stage2_1026();
void stage2_1030(); void stage2_1032(); void stage2_1034(); void stage2_1036();
void stage2_0770(); void stage2_0771(); void stage2_0772(); void stage2_0773(); void stage2_0774(); void stage2_0775();
void stage2_0001();
void stage2_0040(); void stage2_0041(); void stage2_0042(); void stage2_0043();
void stage2_0044(); void stage2_0045(); void stage2_0046(); void stage2_0047();
void stage3_rts00(); void stage3_rts01(); void stage3_rts02(); void stage3_rts03();
void stage3_rts04(); void stage3_rts05(); void stage3_rts06(); void stage3_rts07();
void stage2_0064();
void stage2_1040(); void stage2_1044(); void stage3_ctrl03(); void stage3_ctrl04();
void stage3_ctrl02(); void stage3_ctrl06();
void stage2_0002();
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
