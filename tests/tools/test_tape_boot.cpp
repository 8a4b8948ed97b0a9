// Where the tape loader puts itself: clear of every block, or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/disk/disk.h"

namespace {

// Both ends of a range are inclusive, in the blocks and in the bounds for the loader.
struct PlaceCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;   // first and last byte loaded
    uint32_t lowest, highest;                            // where the loader may lie
};

TEST(TapeBoot, TheLoaderLiesWhereNoBlockLoads) {
    // In the 1 KB case 01000 to 02777 is the only space not loaded, so it passes only if the
    // loader needs no more than 1024 bytes.
    const PlaceCase cases[] = {
        {"a program at 001000", {{01000, 01777}}, 0140000, 0157777},
        {"the top of RAM taken", {{01000, 01777}, {0140000, 0157777}}, 0100000, 0137777},
        {"one gap of 1 KB", {{0, 0777}, {03000, 0157777}, {0160000, 0177777}}, 01000, 02777},
        {"blocks in the I/O page only", {{0160000, 0177777}}, 0140000, 0157777},
    };
    for (const PlaceCase& c : cases) {
        tavro_lda::Tape tape;
        // The + 1 counts the last byte: 01000 to 01777 makes 512 bytes.
        for (auto [lo, hi] : c.blocks) tape.segments.push_back({uint16_t(lo), std::vector<uint8_t>(hi - lo + 1, 1)});
        std::vector<uint8_t> sector;
        uint16_t at = 0;
        uint32_t end = 0;
        std::string err;
        ASSERT_TRUE(tavro_disk::tape_boot_sector(tape, 4096, uint16_t(01000), sector, at, end, err)) << c.name << ": " << err;
        EXPECT_EQ(sector.size(), 512u) << c.name;
        EXPECT_GE(at, c.lowest) << c.name;
        // end is one past the loader's last byte, so a loader that fills the range to 02777 has
        // end 03000.
        EXPECT_LE(end - 1, c.highest) << c.name;
        EXPECT_GT(end - at, 512u) << c.name << ": code, stack and a sector buffer";
        // end is exclusive and hi inclusive, hence <= on one side and > on the other.
        for (auto [lo, hi] : c.blocks) EXPECT_TRUE(end <= lo || at > hi) << c.name << std::oct << ": loader " << at;
    }
}

TEST(TapeBoot, RefusesWhatCannotWork) {
    tavro_lda::Tape tape;
    std::vector<uint8_t> sector;
    uint16_t at = 0;
    uint32_t end = 0;
    std::string err;
    // RAM loaded but for 0700 bytes at 001000: too small for code, stack and buffer.
    tape.segments = {{0, std::vector<uint8_t>(01000, 1)}, {01700, std::vector<uint8_t>(0156100, 1)}};
    // The second block ends at 0157777, and the gap of 448 bytes is smaller than the sector buffer
    // alone.
    EXPECT_FALSE(tavro_disk::tape_boot_sector(tape, 4096, uint16_t(01000), sector, at, end, err));
    EXPECT_NE(err.find("leave no room for the loader"), std::string::npos) << err;
    // Two bytes leave ample room, so the refusals below come from the other arguments.
    tape.segments = {{01000, {1, 2}}};
    EXPECT_FALSE(tavro_disk::tape_boot_sector(tape, 4096, uint16_t(01001), sector, at, end, err));
    EXPECT_NE(err.find("start 001001 is odd"), std::string::npos) << err;
    EXPECT_FALSE(tavro_disk::tape_boot_sector(tape, 4871u * 512, uint16_t(01000), sector, at, end, err));
    EXPECT_NE(err.find("does not fit on drive 0"), std::string::npos) << err;
    // One sector less than the refused size is accepted, here with no start address given.
    EXPECT_TRUE(tavro_disk::tape_boot_sector(tape, 4870u * 512, std::nullopt, sector, at, end, err)) << err;
}

}  // namespace
