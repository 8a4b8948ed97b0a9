// Machine state: registers, status word, RAM and the cycle's bookkeeping.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/blocks.h"
#include "support/snap.h"
#include "platform/platform.h"

// Holds the guest's registers, RAM and pending requests as globals that the processor and devices
// change directly. RAM is mapped twice during static initialization, and a failure there ends the
// program. A reset leaves RAM alone, while a snapshot carries it whole.
uint16_t gpr_file[8];
uint16_t psw;
alignas(4) RunFlags run_flags;
uint16_t this_cmd, last_addr, do_wait;
uint32_t request_queue[CT_REQUEST_LINES];
alignas(4096) uint8_t user_memory_data[65536];
alignas(4096) uint8_t cpu_memory[65536];

namespace {
const bool memory_shared = [] {
    if (plat_share_pages(user_memory_data, cpu_memory, 65536, RAM_TOP)) return true;
    fprintf(stderr, "tavro: cannot map the guest's memory twice\n");
    exit(1);
}();
} // namespace

// Bytes from RAM_TOP up keep their values.
void memory_init() { memset(user_memory_data, 0, RAM_TOP); }

void cpu_init() {
    register0 = register1 = register2 = register3 = register4 = register5 = 0;
    sp = 0157776;
    pc = 0;
    psw = 0344;
    cycle_type = 0;
    // Emptied along with cycle_type, so no queued line outlives its request bit.
    for (uint32_t& q : request_queue) q = 0;
    system_state = 1;
    blocks_reset();
}

// ---- snapshot ------------------------------------------------------------------

void cpu_save(SnapOut& s) {
    s.val(gpr_file), s.val(psw), s.val(cycle_type), s.val(this_cmd), s.val(last_addr);
    s.val(request_queue), s.val(do_wait), s.val(cpu_cycle_held);
    s.put(user_memory_data, sizeof user_memory_data);
}

void cpu_load(SnapIn& s) {
    // Same order as cpu_save, since values are read back by position.
    s.val(gpr_file), s.val(psw), s.val(cycle_type), s.val(this_cmd), s.val(last_addr);
    s.val(request_queue), s.val(do_wait), s.val(cpu_cycle_held);
    s.get(user_memory_data, sizeof user_memory_data);
    // Code decoded from the replaced memory would otherwise still run.
    code_changed(0, sizeof user_memory_data);
}
