// Predecoded blocks (the engine is being built; until then cpu_run takes the
// per-word chain whatever cpu_blocks says).
#include "cpu/cpu.h"

bool cpu_blocks = true;
BlockCounts block_counts;
void code_changed(uint32_t, uint32_t) {}
