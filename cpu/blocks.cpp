// The block engine's store: blocks decoded on first entry, kept by entry
// address, dropped when a store or another writer changes an instruction
// word they were decoded from, all of them dropped when the store is full.
#include <cstring>

#include "cpu/blocks.h"
#include "cpu/handler.h"

bool cpu_blocks = true;
BlockCounts block_counts;
uint8_t code_map[RAM_TOP];

constinit const BlockEntry block_miss = {block_leave, 0, 0, INT16_MAX, {}};
constinit std::array<const BlockEntry*, 65536> block_at = []() consteval {
    std::array<const BlockEntry*, 65536> t{};
    for (auto& e : t) e = &block_miss;
    return t;
}();

namespace {

// Room for the entries; a full store starts again empty. A block's entries
// stay where they are until then, so a block that drops itself while it
// runs still finishes its instruction.
constexpr size_t STORE_ENTRIES = 1 << 16;
BlockEntry store[STORE_ENTRIES];
size_t store_used;
uint64_t live; // blocks in block_at

// Set while the run is inside a block: a store into decoded code then
// raises CT_CODE, which ends the block after the storing instruction.
bool in_block;
constexpr uint16_t CT_CODE = 0100000;
static_assert((CT_CODE & (CT_REQUESTS | CT_TASK)) == 0);

// The last address (+ 2) of the instruction words a block was decoded from.
unsigned block_end(const BlockEntry* b) { return unsigned(b[b->rest].next_pc); }

void forget_all() {
    for (auto& e : block_at) e = &block_miss;
    memset(code_map, 0, sizeof code_map);
    store_used = 0;
    block_counts.dropped += live;
    live = 0;
}

// Drops the block entered at word w (one that exists).
void drop(unsigned w) {
    const BlockEntry* b = block_at[2 * w];
    for (int i = 0; i <= b->rest; ++i) {
        unsigned a = b[i].next_pc - 2u;
        --code_map[a];
        --code_map[a + 1];
    }
    block_at[2 * w] = &block_miss;
    ++block_counts.dropped;
    --live;
}

// Every block with an instruction word at word address w: blocks start at
// most MAX_BLOCK instructions of three words each before it.
void drop_over(unsigned w) {
    unsigned lowest = w >= 3 * MAX_BLOCK ? w - 3 * MAX_BLOCK : 0;
    for (unsigned s = w + 1; s-- > lowest && code_map[2 * w];) {
        const BlockEntry* b = block_at[2 * s];
        if (b != &block_miss && block_end(b) > 2 * w) drop(s);
    }
}

// Decodes the block entered at a (even, in RAM); nullptr when not even the
// first instruction's words are all in RAM.
const BlockEntry* build(unsigned a) {
    if (store_used + MAX_BLOCK + 1 > STORE_ENTRIES) forget_all();
    BlockEntry* b = store + store_used;
    int n = 0;
    while (n < MAX_BLOCK && a + 2 <= RAM_TOP) {
        uint16_t op;
        memcpy(&op, cpu_memory + a, 2);
        BlockSlot s = block_slot(op);
        // every word of an instruction in a block is in RAM
        if (a + 2 + 2 * s.words > RAM_TOP) break;
        // a branch back to the block's start goes there without a look-up
        unsigned start = n ? unsigned(b[0].next_pc - 2) : a;
        bool loop = s.loop_fn && uint16_t(a + 2 + s.target_offset) == start;
        b[n] = {loop ? s.loop_fn : s.fn, op, uint16_t(a + 2), 0, {}};
        if (s.loop_fn) b[n].index = int16_t(n);
        else b[n].regs[0] = uint8_t(op & 7), b[n].regs[1] = uint8_t((op >> 6) & 7);
        ++code_map[a];
        ++code_map[a + 1];
        ++n;
        a += 2 + 2 * s.words;
        if (s.ends) break;
    }
    if (n == 0) return nullptr; // the chain's
    b[n] = {block_link, 0, uint16_t(a + 2), 0, {}};
    for (int i = 0; i < n; ++i) b[i].rest = int16_t(n - 1 - i);
    store_used += size_t(n) + 1;
    block_at[b[0].next_pc - 2u] = b;
    ++block_counts.built;
    ++live;
    return b;
}

} // namespace

TAVRO_CHAIN_CC int block_link(const BlockEntry* e, int n, uint64_t nz, uint64_t c, uint64_t v) {
    Codes k{nz, c, v};
    TAVRO_BLOCK_ENTER(unsigned(e->next_pc - 2) & 0177777, n, k);
}

void code_stored(uint16_t a) {
    ++block_counts.code_stores;
    drop_over(a >> 1);
    if (in_block) cycle_type |= CT_CODE;
}

void code_changed(uint32_t a, uint32_t n) {
    if (n >= RAM_TOP) {
        forget_all();
        return;
    }
    for (uint32_t i = a & ~1u; i < a + n; i += 2) {
        unsigned w = (i & 0177777) >> 1;
        if (w < RAM_TOP / 2 && code_map[2 * w]) drop_over(w);
    }
}

void blocks_reset() {
    forget_all();
    block_counts = {};
}

int block_run(int n) {
    // the counts of a block's entries are 16 bits wide
    if (n > INT16_MAX) {
        int left = n - INT16_MAX;
        int more = block_run(INT16_MAX);
        return more == 0 && quiet() && (pc & 1) == 0 ? block_run(left) : more + left;
    }
    unsigned a = pc;
    if (a >= RAM_TOP) return chain_run(n);
    const BlockEntry* b = block_at[a];
    if (b == &block_miss) b = build(a);
    // a count shorter than the block runs on the chain, and an instruction
    // whose words run into the I/O page
    if (!b || n <= b->rest) return chain_run(n);
    ++block_counts.entered;
    Codes k = codes_of(psw);
    in_block = true;
    int left = b->fn(b, n - b->rest - 1, k.nz, k.c, k.v);
    in_block = false;
    cycle_type &= uint16_t(~CT_CODE);
    return left;
}
