// PLACEHOLDER: the processor work replaces this file.
#include "cpu/cpu.h"
static void nop_cycle() {}
cycle_fn const do_cycle[32] = {nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle,
    nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle,
    nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle,
    nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle, nop_cycle};
void trap_entry(uint16_t) {}
