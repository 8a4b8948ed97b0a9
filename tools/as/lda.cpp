/*
 * Turns a tape image into addressed segments and back, and tells whether a file looks like such an
 * image. Reading walks the blocks in order, checking header, length, checksum and address range
 * before a block's data is copied out, and stops at the first block without data, so later bytes
 * are not looked at. Writing cuts each segment into blocks and ends with an empty block for the
 * start address. The functions share no state beyond their arguments.
 */
#include "tools/as/lda.h"

#include <cctype>
#include <cstdio>

#include "tools/as/asm.h"

namespace tavro_lda {

namespace {

// Count and address go out low byte first, and n + 6 must fit the two count bytes. data may be
// null when n is 0. An empty block for address 1 sums to 1+0+6+0+1+0 = 8, so its checksum byte is
// 0370 (248), which brings the total to 256.
void put_block(std::vector<uint8_t>& t, uint16_t address, const uint8_t* data, size_t n) {
    size_t count = n + 6;
    uint8_t head[6] = {1, 0, uint8_t(count), uint8_t(count >> 8), uint8_t(address), uint8_t(address >> 8)};
    unsigned sum = 0;
    for (uint8_t b : head) {
        t.push_back(b);
        sum += b;
    }
    for (size_t i = 0; i < n; i++) {
        t.push_back(data[i]);
        sum += data[i];
    }
    t.push_back(uint8_t(-sum));
}

}  // namespace

// On failure out may already hold the blocks read before the bad one, so callers must go by the
// return value.
bool read_tape(const std::vector<uint8_t>& tape, Tape& out, std::string& err) {
    out = Tape{};
    size_t p = 0;
    for (unsigned block = 1;; block++) {
        while (p < tape.size() && tape[p] == 0) p++;
        std::string where = "block " + std::to_string(block) + " at byte " + std::to_string(p);
        if (p >= tape.size()) {
            err = block == 1 ? "the tape holds no block" : "the tape ends after block " + std::to_string(block - 1) +
                                                               " without a last block (one with no data)";
            return false;
        }
        if (tape[p] != 1 || p + 1 >= tape.size() || tape[p + 1] != 0) {
            err = where + ": does not begin with 001 000";
            return false;
        }
        if (p + 6 > tape.size()) {
            err = where + ": the tape ends inside the block's header";
            return false;
        }
        size_t count = tape[p + 2] | tape[p + 3] << 8;
        uint16_t address = uint16_t(tape[p + 4] | tape[p + 5] << 8);
        if (count < 6) {
            err = where + ": byte count " + tavro_asm::octal(unsigned(count)) + " is smaller than the header's 6 bytes";
            return false;
        }
        // The count leaves out the checksum byte, hence the extra 1 here, in the sum below and in
        // the step to the next block.
        if (p + count + 1 > tape.size()) {
            err = where + ": the tape ends inside the block (byte count " + tavro_asm::octal(unsigned(count)) + ")";
            return false;
        }
        unsigned sum = 0;
        for (size_t i = 0; i <= count; i++) sum += tape[p + i];
        if (sum & 0377) {
            err = where + ": bad checksum (the block's bytes add up to " + tavro_asm::octal(sum & 0377).substr(3) +
                  " modulo 256, not 000)";
            return false;
        }
        if (count == 6) {
            out.start = address;
            return true;
        }
        // Data may end exactly at the top of memory: 2 bytes from 177776 give 65536 and pass, 3
        // bytes do not.
        if (address + (count - 6) > 0x10000) {
            err = where + ": " + std::to_string(count - 6) + " bytes from " + tavro_asm::octal(address) + " run past 177777";
            return false;
        }
        out.segments.push_back({address, std::vector<uint8_t>(tape.begin() + long(p + 6), tape.begin() + long(p + count))});
        p += count + 1;
    }
}

std::vector<uint8_t> write_tape(const std::vector<Segment>& segments, std::optional<uint16_t> start,
                                size_t block_data) {
    std::vector<uint8_t> t;
    // A step of 0 would keep the loop below from ever advancing.
    if (block_data == 0) block_data = 1;
    for (const Segment& s : segments)
        for (size_t i = 0; i < s.bytes.size(); i += block_data) {
            size_t n = std::min(block_data, s.bytes.size() - i);
            put_block(t, uint16_t(s.address + i), s.bytes.data() + i, n);
        }
    put_block(t, start.value_or(1), nullptr, 0);
    return t;
}

bool looks_like_tape(const std::string& name, const std::vector<uint8_t>& data) {
    // A name that is nothing but the extension does not count by name and is judged by its bytes.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = char(std::tolower((unsigned char)c));
        if (ext == ".lda") return true;
    }
    size_t p = 0;
    while (p < data.size() && data[p] == 0) p++;
    return p + 1 < data.size() && data[p] == 1 && data[p + 1] == 0;
}

}  // namespace tavro_lda
