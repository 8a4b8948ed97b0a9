// Predecoded blocks: what the block engine's handlers and the decoder of
// blocks share (cpu/blocks.cpp, cpu/handler.h, cpu/decode.cpp).
//
// A block is the run of instructions from an entry address on, decoded
// once: an entry per instruction (its handler, its word, its address, the
// entries after it), then a link entry to the address that follows. It goes
// on through branches not taken and ends after a jump, a trap, a return, a
// branch always, or at MAX_BLOCK instructions. Only the instruction words
// are taken from memory at decoding; the words after them (immediates,
// addresses, index words) are read as the instruction runs, as the chain
// reads them, so a store into those changes nothing decoded.
#pragma once

#include <cstddef>
#include <utility>

#include "cpu/ops.h"

struct BlockEntry;
using block_fn = int(TAVRO_CHAIN_CC*)(const BlockEntry* e, int n, uint64_t nz, uint64_t c, uint64_t v);
struct BlockEntry {
    block_fn fn;
    uint16_t op;      // the instruction word
    uint16_t next_pc; // its address + 2 (a link entry: the address it goes on at, + 2)
    int16_t rest;     // instructions after this one in its block; the first entry's: the block's length - 1
    union {
        int16_t index;   // a branch's: instructions before this one in its block
        uint8_t regs[2]; // any other instruction's: the registers of bits 2-0 and 8-6
    };
};
static_assert(sizeof(BlockEntry) == 16);

// The instruction word of a block's entry as a family's body reads the
// registers of its fields (field_reg in cpu/ops.h): both, taken from the
// entry before the instruction stores anything.
struct BlockWord {
    uint8_t regs[2];
};
template <unsigned SHIFT> TAVRO_INLINE unsigned field_reg(BlockWord w) {
    static_assert(SHIFT == 0 || SHIFT == 6);
    return w.regs[SHIFT / 6];
}

constexpr int MAX_BLOCK = 32;

// The block entered at each address (the whole 64 KB: odd addresses and
// the I/O page's words are never decoded), or block_miss: an entry whose
// rest no count reaches, so entering it goes back to the run loop, which
// takes an odd pc as single cycles do.
extern std::array<const BlockEntry*, 65536> block_at;
extern const BlockEntry block_miss;

// Handler K of family F in a block (cpu/handler.h), and what the decoder of
// blocks needs of it.
// LOOP: a branch whose target is the start of its own block.
template <class F, unsigned K, bool LOOP = false>
TAVRO_CHAIN_CC int block_handler(const BlockEntry* e, int n, uint64_t nz, uint64_t c, uint64_t v);
TAVRO_CHAIN_CC int block_link(const BlockEntry* e, int n, uint64_t nz, uint64_t c, uint64_t v);

// Every block handler of family F, by key.
template <class F, std::size_t... K>
constexpr std::array<block_fn, sizeof...(K)> block_handlers_of(std::index_sequence<K...>) {
    return {&block_handler<F, unsigned(K)>...};
}
template <class F>
inline constexpr std::array<block_fn, F::count> block_family_handlers =
    block_handlers_of<F>(std::make_index_sequence<F::count>{});
template <class F, std::size_t... K>
constexpr std::array<block_fn, sizeof...(K)> loop_block_handlers_of(std::index_sequence<K...>) {
    return {&block_handler<F, unsigned(K), true>...};
}
template <class F>
inline constexpr std::array<block_fn, F::count> loop_block_family_handlers =
    loop_block_handlers_of<F>(std::make_index_sequence<F::count>{});
template <class F, unsigned K> constexpr block_fn pc_free_block_handler() {
    if constexpr (F::template may_move_pc<K>) return &block_handler<PcFree<F>, K>;
    else return &block_handler<F, K>;
}
template <class F, std::size_t... K>
constexpr std::array<block_fn, sizeof...(K)> pc_free_block_handlers_of(std::index_sequence<K...>) {
    return {pc_free_block_handler<F, unsigned(K)>()...};
}
template <class F>
inline constexpr std::array<block_fn, F::count> pc_free_block_family_handlers =
    pc_free_block_handlers_of<F>(std::make_index_sequence<F::count>{});

struct BlockSlot {
    block_fn fn;
    block_fn loop_fn; // a branch's handler for a target at its block's start; else nullptr
    int target_offset; // a branch's: its target less the address after it
    bool ends;      // the block ends after this instruction
    uint8_t words;  // the words after the instruction word: a pc operand's too
};
// The block handler for word op (cpu/decode.cpp).
BlockSlot block_slot(unsigned op);

// The run loop's entry into the block engine (quiet, pc even, n >= 1):
// returns the instructions left, as the chain does; a count shorter than
// the block at pc, and a pc in the I/O page, go to chain_run.
int block_run(int n);
int chain_run(int n);
// Every block dropped, the counts cleared (cpu_init).
void blocks_reset();
