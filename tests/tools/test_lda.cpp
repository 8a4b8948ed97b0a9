// Absolute loader tapes: the writer's blocks byte by byte, and the reader on
// good tapes and on every kind of damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/as/lda.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixes the tape format byte by byte and then holds the reader to it. A block is 1, 0, a count, an
// address, the data and a checksum, with the low byte first in count and address. The count
// includes the six header bytes but not the checksum, and the checksum brings the sum of the whole
// block to 0 modulo 256. A block with count 6 has no data: it ends the tape and its address is the
// start. The other tests build their tapes with write_tape and then pad, damage or cut them.
TEST(Lda, WriterLaysOutBlocksAndTheLastBlock) {
    // 3 bytes at 001000 in blocks of at most 2, start 001000.
    Bytes t = tavro_lda::write_tape({{01000, {0301, 0025, 0377}}}, uint16_t(01000), 2);
    Bytes want = {
        1, 0, 8, 0, 0000, 02, 0301, 0025, 0037, // 1+8+2+0301+025 = 0341: checksum 0037
        1, 0, 7, 0, 0002, 02, 0377, 0365,      // 1+7+2+2+0377 = 0413: checksum 0365
        1, 0, 6, 0, 0000, 02, 0367,            // 1+6+2 = 011: checksum 0367
    };
    EXPECT_EQ(t, want);
    // With no start given, the last block carries the odd address 1, which the reader reports as
    // having no start. Its checksum is 0400 - (1 + 6 + 1) = 0370.
    Bytes none = tavro_lda::write_tape({}, std::nullopt);
    EXPECT_EQ(none, (Bytes{1, 0, 6, 0, 1, 0, 0370}));
}

TEST(Lda, ReaderGivesSegmentsAndStartSkippingNullFrames) {
    // The second segment fills 177775 to 177777, ending on the last address without running past
    // it.
    Bytes t = tavro_lda::write_tape({{01000, {1, 2, 3}}, {0177775, {4, 5, 6}}}, uint16_t(01002));
    t.insert(t.begin(), 10, 0);         // leader
    // The leader takes 10 bytes and the first block 6 + 3 + 1 = 10, so index 20 is the gap between
    // the blocks.
    t.insert(t.begin() + 10 + 10, 4, 0); // between the blocks
    t.insert(t.end(), 10, 0);           // trailer
    tavro_lda::Tape tape;
    std::string err;
    ASSERT_TRUE(tavro_lda::read_tape(t, tape, err)) << err;
    ASSERT_EQ(tape.segments.size(), 2u);
    EXPECT_EQ(tape.segments[0].address, 01000);
    EXPECT_EQ(tape.segments[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(tape.segments[1].address, 0177775);
    EXPECT_EQ(tape.segments[1].bytes, (Bytes{4, 5, 6}));
    EXPECT_EQ(tape.start, 01002);
    EXPECT_TRUE(tape.has_start());

    // The same Tape is used again on purpose: the start 001002 of the earlier read must not
    // linger.
    ASSERT_TRUE(tavro_lda::read_tape(tavro_lda::write_tape({}, std::nullopt), tape, err)) << err;
    EXPECT_FALSE(tape.has_start());
}

TEST(Lda, ReaderNamesTheBadBlock) {
    const Bytes good = tavro_lda::write_tape({{01000, {1, 2, 3, 4}}}, uint16_t(01000), 2);
    // Blocks: 0-8 (first), 9-17 (second), 18-24 (last).
    struct Case {
        const char* what;
        size_t at;      // byte to change, or the new length when cut
        int value;      // -1: cut the tape at `at`
        const char* message;
    };
    // Each row damages one thing. Byte 12 is the high half of block 2's count, so 8 becomes 0410,
    // more than the tape holds. Length 21 leaves three header bytes of block 3, while length 18
    // cuts cleanly between blocks, so only the last block is missed.
    const Case cases[] = {
        {"checksum", 17, 077, "block 2 at byte 9: bad checksum"},
        {"data", 6, 5, "block 1 at byte 0: bad checksum"},
        {"frame", 19, 2, "block 3 at byte 18: does not begin with 001 000"},
        {"count", 12, 1, "block 2 at byte 9: the tape ends inside the block"},
        {"small count", 2, 5, "block 1 at byte 0: byte count 000005 is smaller"},
        {"cut header", 21, -1, "block 3 at byte 18: the tape ends inside the block's header"},
        {"no last block", 18, -1, "the tape ends after block 2 without a last block"},
        {"empty", 0, -1, "the tape holds no block"},
    };
    for (const Case& c : cases) {
        Bytes t = good;
        if (c.value < 0) t.resize(c.at);
        else t[c.at] = uint8_t(c.value);
        tavro_lda::Tape tape;
        std::string err;
        EXPECT_FALSE(tavro_lda::read_tape(t, tape, err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
    // Three bytes from 177776 need an address 200000. The writer accepts the segment; the reader
    // refuses it.
    Bytes wrap = tavro_lda::write_tape({{0177776, {1, 2, 3}}}, std::nullopt);
    tavro_lda::Tape tape;
    std::string err;
    EXPECT_FALSE(tavro_lda::read_tape(wrap, tape, err));
    EXPECT_NE(err.find("run past 177777"), std::string::npos) << err;
}

// The name decides first, in either case and whatever the content, but needs something before
// ".lda". Otherwise the first bytes after any zeros must be 1, 0, so {1, 2} is no tape.
TEST(Lda, TapesAreRecognisedByNameOrFirstFrame) {
    EXPECT_TRUE(tavro_lda::looks_like_tape("BASIC.LDA", {}));
    EXPECT_TRUE(tavro_lda::looks_like_tape("x/prog.lda", {'m'}));
    EXPECT_TRUE(tavro_lda::looks_like_tape("tape", {0, 0, 1, 0, 6}));
    EXPECT_FALSE(tavro_lda::looks_like_tape("prog.s", {'m', 'o', 'v'}));
    EXPECT_FALSE(tavro_lda::looks_like_tape("prog.bin", {1, 2}));
    EXPECT_FALSE(tavro_lda::looks_like_tape(".lda", {}));
}

}  // namespace
