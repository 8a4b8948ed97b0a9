// Paper tapes in the absolute loader format: blocks of the bytes 001 000,
// a 16-bit byte count that includes the six header bytes, a 16-bit load
// address, the data, and a checksum byte that makes the sum of all the
// block's bytes 0 modulo 256. Null frames (leader, trailer, between blocks)
// are skipped. The last block carries no data; its address is the start
// address, odd (000001 by custom) when the program has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro_lda {

struct Segment {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

struct Tape {
    std::vector<Segment> segments;   // one per data block, in tape order
    uint16_t start = 1;              // the last block's address
    bool has_start() const { return (start & 1) == 0; }
};

// Reads a whole tape. On failure returns false with a message that names
// the block (counted from 1) and its byte offset in the tape.
bool read_tape(const std::vector<uint8_t>& tape, Tape& out, std::string& err);

// Writes segments as blocks of at most block_data bytes each, then the last
// block with start (000001 when there is none).
std::vector<uint8_t> write_tape(const std::vector<Segment>& segments, std::optional<uint16_t> start,
                                size_t block_data = 256);

// A file is taken for a tape when its name ends in .lda (any case) or its
// first byte that is not a null frame is 001 followed by 000.
bool looks_like_tape(const std::string& name, const std::vector<uint8_t>& data);

}  // namespace tavro_lda
