// Disk controller commands stepped by hand: the states each command passes
// through, the cache, the disk address, errors and the image file.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "tests/devices/rk11_fixture.h"

namespace {

// Sector numbers 2, 3, ... already in the cache entries 0, 1, ..., holding
// pattern(100), pattern(101), ...
void preload_cache(int n) {
    // Sets tags and data but leaves rk11_disk_cache_pointer alone, so a later miss still fills
    // entry 1. The patterns differ from those make_image gives the same sectors, so a test can
    // tell cached data from file data.
    for (int k = 0; k < n; ++k) {
        rk11_disk_cache_entry[k] = uint16_t(2 + k);
        Sector s = pattern(100 + k);
        memcpy(rk11_disk_cache[k], s.data(), 512);
    }
}

// Copies an entry out as a Sector so that it can be compared with pattern() and guest() in one
// step.
Sector cache_data(int entry) {
    Sector s;
    memcpy(s.data(), rk11_disk_cache[entry], 512);
    return s;
}

bool exists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
}

} // namespace

// Follows rk11_state step by step. The step counts expected by the other tests come from these
// sequences: with one step to start and one to complete, n sectors take 2n + 2 steps for read
// misses, 3n + 2 for write misses and n + 2 for hits of either kind.
TEST_F(DiskTest, CommandsPassThroughTheirStates) {
    struct Case {
        const char* what;
        uint16_t cs;
        int sectors;
        bool cached;
        std::vector<uint16_t> states; // after each step
    };
    // State 0x1000 handles a read sector and 0x2000 a written one. A hit finishes its sector there
    // and goes straight to the next sector or to completion at 0xE000. A miss passes through
    // 0x1F00 for a read, or 0x2100 and 0x2F00 for a write. Functions that move no data finish in
    // their start step.
    const Case cases[] = {
        {"read miss", READ, 1, false, {0x1000, 0x1F00, 0xE000, 0}},
        {"read hit", READ, 1, true, {0x1000, 0xE000, 0}},
        {"read miss x3", READ, 3, false, {0x1000, 0x1F00, 0x1000, 0x1F00, 0x1000, 0x1F00, 0xE000, 0}},
        {"read hit x2", READ, 2, true, {0x1000, 0x1000, 0xE000, 0}},
        {"write miss", WRITE, 1, false, {0x2000, 0x2100, 0x2F00, 0xE000, 0}},
        {"write hit", WRITE, 1, true, {0x2000, 0xE000, 0}},
        {"write miss x2", WRITE, 2, false, {0x2000, 0x2100, 0x2F00, 0x2000, 0x2100, 0x2F00, 0xE000, 0}},
        {"write hit x2", WRITE, 2, true, {0x2000, 0x2000, 0xE000, 0}},
        {"function 3", 07, 1, false, {0}},
        {"seek", 011, 1, false, {0}},
        {"function 7", 017, 1, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the cache as well, so that sectors left by the previous row cannot turn a miss
        // into a hit.
        rk11_init();
        cycle_type = 0;
        make_image(8);
        if (c.cached) preload_cache(c.sectors);
        for (int k = 0; k < c.sectors; ++k) fill_guest(uint16_t(010000 + 512 * k), pattern(200 + k));
        // Reads go to address 0, clear of the write data at 010000.
        uint16_t ba = c.cs == READ ? 0 : 010000;
        command(c.cs, SECTORS(c.sectors), ba, 2);
        std::vector<uint16_t> seen;
        // Stepped here instead of with run_disk because each state has to be recorded. The longest
        // row takes 8 steps, so the limit of 20 only ends a command that does not stop.
        while ((cycle_type & CT_DISK_ACTIVE) && seen.size() < 20) {
            rk11_task();
            seen.push_back(rk11_state);
        }
        EXPECT_EQ(seen, c.states);
        EXPECT_EQ(rkcs & 0201, 0200) << "GO cleared, RDY set";
        EXPECT_EQ(rker, 0);
        if (c.cs != READ && c.cs != WRITE) {
            EXPECT_EQ(rkba, ba) << "nothing moved";
            continue;
        }
        EXPECT_EQ(rkwc, 0);
        EXPECT_EQ(rkba, uint16_t(ba + 512 * c.sectors));
        EXPECT_EQ(rkda, 2 + c.sectors);
        for (int k = 0; k < c.sectors; ++k) {
            if (c.cs == READ) {
                // The pattern number shows where the data came from: 100 + k is the preloaded
                // cache entry, 2 + k the image file.
                EXPECT_EQ(guest(uint16_t(512 * k)), pattern(c.cached ? 100 + k : 2 + k)) << "sector " << k;
            } else {
                int entry = c.cached ? k : k + 1; // a miss fills entry 1 first
                EXPECT_EQ(rk11_disk_cache_entry[entry], 2 + k);
                EXPECT_EQ(cache_data(entry), pattern(200 + k));
                EXPECT_EQ(file_sector(2 + k), pattern(2 + k)) << "the file waits for the write-back";
            }
        }
    }
}

TEST_F(DiskTest, CompletionSetsReadyAndRequestsTheInterruptOnlyWithIE) {
    struct Case {
        uint16_t cs;
        uint16_t rkcs_after;
        uint16_t cycle_type_after;
    };
    // The register afterwards is the command with GO dropped and RDY added: 0105 becomes 0304. A
    // cycle_type of 4 is the interrupt request, and it also shows that the disk-active bit is
    // gone.
    const Case cases[] = {
        {0111, 0310, 4}, // seek with IE: done at its start step, one request
        {0011, 0210, 0},
        {0105, 0304, 4}, // read
        {0005, 0204, 0},
        {0103, 0302, 4}, // write
        {0017, 0216, 0},
    };
    make_image(4);
    for (const Case& c : cases) {
        rk11_init();
        cycle_type = 0;
        command(c.cs, SECTORS(1), 0, 0);
        // Rejects both a command that never started (0 steps) and one that never stopped (-1).
        EXPECT_GE(run_disk(), 1);
        EXPECT_EQ(rkcs, c.rkcs_after) << std::oct << c.cs;
        EXPECT_EQ(cycle_type, c.cycle_type_after) << std::oct << c.cs;
    }
}

TEST_F(DiskTest, ReadAfterWriteComesFromTheCacheUntilFlushed) {
    make_image(8);
    fill_guest(02000, pattern(50));
    command(WRITE, SECTORS(1), 02000, 3);
    // Five steps are a write miss, so sector 3 now sits in entry 1.
    ASSERT_EQ(run_disk(), 5);
    // Without the file the read can only be served by the cache.
    std::filesystem::remove("image.bin");
    testing::internal::CaptureStdout();
    command(READ, SECTORS(1), 04000, 3);
    EXPECT_EQ(run_disk(), 3);
    // A read that went to the file would have printed NO IMAGE.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(guest(04000), pattern(50));

    // Rewriting a cached sector replaces the entry in place.
    make_image(8);
    fill_guest(02000, pattern(51));
    command(WRITE, SECTORS(1), 02000, 3);
    EXPECT_EQ(run_disk(), 3);
    // The pointer names the entry filled last. A hit must not move it, or the order of replacement
    // would change.
    EXPECT_EQ(rk11_disk_cache_pointer, 1);
    EXPECT_EQ(file_sector(3), pattern(3));

    // The capture only keeps the flush messages out of the test log.
    testing::internal::CaptureStdout();
    rk11_flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(file_sector(3), pattern(51));
    EXPECT_EQ(file_sector(2), pattern(2));
    EXPECT_EQ(file_sector(4), pattern(4));
}

TEST_F(DiskTest, TwentyOneWritesEvictRoundRobinStartingAtEntryOne) {
    // The image has to reach past sector 120, the highest one written, so that the old file
    // contents can be checked too.
    make_image(130);
    // Absolute sectors 100-120: cylinder 4 surface 0 sectors 4-11 (RKDA
    // 000204-000213), surface 1 sectors 0-11 (000220-000233), then cylinder 5
    // sector 0 (000240).
    auto da = [](int k) { return uint16_t(k < 8 ? 0204 + k : k < 20 ? 0220 + k - 8 : 0240); };
    testing::internal::CaptureStdout();
    for (int k = 0; k < 21; ++k) {
        // Different data for each write, so that the contents of the file show which write reached
        // it.
        fill_guest(0, pattern(1000 + k));
        // RKDA holds the sector in bits 0-3, the surface in bit 4 and the cylinder from bit 5,
        // with 12 sectors to a surface. Sector 100 is 4*24 + 4, so cylinder 4 gives 0200 and
        // sector 4 makes it 0204.
        command(WRITE, SECTORS(1), 0, da(k));
        // The last write takes five steps as well, although it is the one that has to write an old
        // entry back.
        EXPECT_EQ(run_disk(), 5) << "write " << k;
        if (k == 19) {
            // Twenty writes fill all the entries without replacing a used one. The first goes to
            // entry 1, and the twentieth wraps round to entry 0.
            for (int e = 1; e < 20; ++e) EXPECT_EQ(rk11_disk_cache_entry[e], 100 + e - 1);
            EXPECT_EQ(rk11_disk_cache_entry[0], 119);
            EXPECT_EQ(file_sector(100), pattern(100)) << "nothing written back yet";
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The twenty-first write comes back to entry 1, which held sector 100. That sector goes to the
    // file before sector 120 takes its place, while 101 to 119 stay in the cache.
    EXPECT_EQ(rk11_disk_cache_pointer, 1);
    EXPECT_EQ(rk11_disk_cache_entry[1], 120);
    EXPECT_EQ(rk11_disk_cache_entry[2], 101);
    EXPECT_EQ(file_sector(100), pattern(1000)) << "the first write reached the file";
    EXPECT_EQ(file_sector(101), pattern(101));
    EXPECT_EQ(file_sector(120), pattern(120));
}

TEST_F(DiskTest, DiskAddressAdvancesToTheNextTrack) {
    struct Case {
        uint16_t da, da_after;
        uint32_t sector, next_sector;
    };
    // A track ends at sector 11 (013), so the step to the next one must skip the codes 014-017:
    // 000013 becomes 000020. The drive is in bits 13-15 and each drive takes 203*2*12 = 4872
    // sectors of the image, so 020013 is sector 4872 + 11.
    const Case cases[] = {
        {000013, 000020, 11, 12},             // surface 0 to surface 1
        {000033, 000040, 23, 24},             // surface 1 to the next cylinder
        {000005, 000006, 5, 6},               // within the track
        {020013, 020020, 4872 + 11, 4872 + 12}, // drive 1
        {040412, 040413, 9744 + 16 * 12 + 10, 9744 + 16 * 12 + 11}, // drive 2, cylinder 8
    };
    for (const Case& c : cases) {
        // Without a fresh cache, a sector number used in an earlier row could be served from
        // memory and not from this row's file.
        rk11_init();
        put_sector(c.sector, pattern(c.sector));
        // Only these two sectors are written. The rest of the file is a hole, so a wrong sector
        // number reads zeros or someone else's pattern.
        put_sector(c.next_sector, pattern(c.next_sector));
        command(READ, SECTORS(1), 0, c.da);
        ASSERT_EQ(run_disk(), 4);
        EXPECT_EQ(rkda, c.da_after) << std::oct << c.da;
        EXPECT_EQ(guest(0), pattern(c.sector)) << std::oct << c.da;
        // A second command continues from where the first left RKDA.
        command(READ, SECTORS(1), 01000, rkda);
        ASSERT_EQ(run_disk(), 4);
        EXPECT_EQ(guest(01000), pattern(c.next_sector)) << std::oct << c.da;
        std::filesystem::remove("image.bin");
    }
}

TEST_F(DiskTest, TransferEndingAtTheLastSectorOverruns) {
    struct Case {
        uint16_t cs, da;
        uint32_t sector;
        // The same counts as for a good transfer. The data moves first, and the overrun is found
        // only when the address is advanced.
        int steps;
        const char* message;
        uint16_t cycle_type_after;
    };
    // 014533 is cylinder 202, surface 1, sector 11, the last of a drive: 202*24 + 12 + 11 = 4871.
    // The address after it would be 014540, which is 0x1960 and means cylinder 203, and the
    // message shows that value in hex.
    const Case cases[] = {
        {READ, 014533, 4871, 4, "!!! SECTOR OVERFLOW (1960)!!!\n", 0},
        {0105, 054533, 9744 + 4871, 4, "!!! SECTOR OVERFLOW (5960)!!!\n", 4},
        {WRITE, 014533, 4871, 5, "!!! SECTOR OVERFLOW (1960)!!!\n", 0},
    };
    for (const Case& c : cases) {
        rk11_init();
        cycle_type = 0;
        put_sector(c.sector, pattern(c.sector));
        fill_guest(0, pattern(7));
        testing::internal::CaptureStdout();
        command(c.cs, SECTORS(1), 0, c.da);
        EXPECT_EQ(run_disk(), c.steps);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(rker, 040000);
        // An overrun ends without RDY, unlike a normal completion, so a guest that waits for RDY
        // alone would go on waiting.
        EXPECT_EQ(rkcs & 0201, 0) << "GO cleared, RDY left clear";
        EXPECT_EQ(rkwc, 0);
        EXPECT_EQ(rk11_state, 0);
        // With IE set, the error end requests the interrupt just as a normal end does.
        EXPECT_EQ(cycle_type, c.cycle_type_after);
        if (c.cs == WRITE) {
            // The sector itself was valid, so its data is kept in the cache in spite of the error.
            EXPECT_EQ(rk11_disk_cache_entry[1], 4871);
            EXPECT_EQ(cache_data(1), pattern(7));
        } else {
            EXPECT_EQ(guest(0), pattern(c.sector));
        }
        std::filesystem::remove("image.bin");
    }
}

// A short count near the end of the drive: the transfer stops when the
// count runs out; only a last sector that is the drive's last overruns.
TEST_F(DiskTest, ShortCountStopsAtItsLastSectorNearTheEndOfTheDrive) {
    struct Case {
        uint16_t da, da_after;
        uint32_t sector;
        const char* message;
        uint16_t rker_after, rkcs_after;
    };
    const Case cases[] = {
        {014531, 014532, 4869, "", 0, 0204},                                  // cylinder 202, surface 1, sector 9
        {014533, 014540, 4871, "!!! SECTOR OVERFLOW (1960)!!!\n", 040000, 0004}, // the drive's last sector
    };
    // The sectors around the one being read are filled as well, so a transfer that ran on would
    // leave visible data in memory.
    for (uint32_t n = 4869; n <= 4871; ++n) put_sector(n, pattern(n));
    for (const Case& c : cases) {
        rk11_init();
        // The comparisons expect zeros around the transferred word, so data from the row before
        // must go.
        memset(user_memory_data, 0, sizeof user_memory_data);
        testing::internal::CaptureStdout();
        // One word to 177000: RKBA moves on by a sector, to 000000.
        command(READ, 0177777, 0177000, c.da);
        EXPECT_EQ(run_disk(), 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        Sector expected{};
        // One word is two bytes. The other 510 bytes of the sector must not reach memory.
        std::copy_n(pattern(c.sector).begin(), 2, expected.begin());
        EXPECT_EQ(guest(0177000), expected);
        EXPECT_EQ(guest(0), Sector{}) << "nothing after the count";
        EXPECT_EQ(rkwc, 0);
        // RKBA moves by a whole sector even for one word: 0177000 + 01000 is 0200000, which wraps
        // to 0 in 16 bits.
        EXPECT_EQ(rkba, 0);
        EXPECT_EQ(rkda, c.da_after);
        EXPECT_EQ(rker, c.rker_after);
        EXPECT_EQ(rkcs, c.rkcs_after);
    }
}

// The last sector of a transfer moves only the words still counted: a read
// leaves memory after them as it was, a write zero-fills the rest of the
// sector. RKWC ends at 0, RKBA and RKDA move on as for whole sectors.
TEST_F(DiskTest, LastSectorMovesOnlyTheWordsStillCounted) {
    struct Case {
        const char* what;
        uint16_t cs;
        unsigned words;
        bool cached; // the sectors are in the cache before the command
        int steps;
    };
    // The steps depend on sectors and not on words: 153 words cost as much as 256, and 300 words
    // count as two sectors, so 2*2 + 2 = 6 steps for the read and 3*2 + 2 = 8 for the write.
    const Case cases[] = {
        {"read 153 words", READ, 153, false, 4},
        {"read 153 words from the cache", READ, 153, true, 3},
        {"read 1 word", READ, 1, false, 4},
        {"read 300 words", READ, 300, false, 6},
        {"write 100 words", WRITE, 100, false, 5},
        {"write 100 words into the cache", WRITE, 100, true, 3},
        {"write 1 word", WRITE, 1, false, 5},
        {"write 300 words", WRITE, 300, false, 8},
    };
    constexpr uint16_t BA = 010000, DA = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rk11_init();
        cycle_type = 0;
        make_image(8);
        // 0125 is neither zero nor what the disk holds in general, so bytes left alone can be told
        // from bytes that were cleared.
        memset(user_memory_data, 0125, sizeof user_memory_data);
        // Rounds up to whole sectors: (300 + 255) / 256 is 2, and (1 + 255) / 256 is 1.
        unsigned sectors = (c.words + 255) / 256;
        if (c.cached) preload_cache(int(sectors)); // sector 2 + k: pattern(100 + k)
        std::vector<uint8_t> data(2 * c.words);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
        if (c.cs == WRITE) memcpy(user_memory_data + BA, data.data(), data.size());
        // RKWC holds the negative count: for 153 words, 65536 - 153 = 65383, or 0177547. IE is
        // added so that the single interrupt request can be checked below.
        command(uint16_t(c.cs | RKCS_IE), uint16_t(-int(c.words)), BA, DA);
        EXPECT_EQ(run_disk(), c.steps);
        EXPECT_EQ(rkwc, 0);
        EXPECT_EQ(rkba, uint16_t(BA + 512 * sectors));
        EXPECT_EQ(rkda, DA + sectors);
        EXPECT_EQ(rker, 0);
        EXPECT_EQ(rkcs & 0201, 0200) << "GO cleared, RDY set";
        // Equality, not a bit test, so it also proves that the disk-active bit was cleared.
        EXPECT_EQ(cycle_type, CT_DISK) << "one interrupt request";
        for (unsigned k = 0; k < sectors; ++k) {
            SCOPED_TRACE(k);
            // Bytes of sector k that are really transferred. For 300 words that is 512 for the
            // first and 600 - 512 = 88 for the second. The subtraction cannot go below zero
            // because k stays below sectors.
            unsigned bytes = std::min(512u, 2 * c.words - 512 * k);
            if (c.cs == READ) {
                Sector disk = c.cached ? pattern(100 + k) : pattern(DA + k);
                Sector expected;
                expected.fill(0125);
                std::copy_n(disk.begin(), bytes, expected.begin());
                EXPECT_EQ(guest(uint16_t(BA + 512 * k)), expected);
            } else {
                // Starts as zeros, although memory after the source data holds 0125. Copying too
                // many words would therefore show up in the cache.
                Sector expected{};
                std::copy_n(data.begin() + 512 * k, bytes, expected.begin());
                EXPECT_EQ(cache_data(c.cached ? int(k) : int(k) + 1), expected) << "zero-filled";
            }
        }
        Sector untouched;
        untouched.fill(0125);
        if (c.cs == READ) {
            EXPECT_EQ(guest(uint16_t(BA + 512 * sectors)), untouched) << "nothing read past the count";
        }
        if (c.cs == WRITE) {
            testing::internal::CaptureStdout();
            rk11_flush();
            testing::internal::GetCapturedStdout();
            Sector expected{};
            unsigned last = sectors - 1;
            // The written-back sector is the partial one: its counted bytes followed by zeros up
            // to 512, so the old file contents behind them are gone.
            std::copy_n(data.begin() + 512 * last, 2 * c.words - 512 * last, expected.begin());
            EXPECT_EQ(file_sector(DA + last), expected);
            EXPECT_EQ(file_sector(DA + sectors), pattern(DA + sectors)) << "the next sector untouched";
        }
    }
}

TEST_F(DiskTest, SectorRunningPastTheTopOfMemoryWrapsToZero) {
    enum Kind { FILE_READ, CACHE_READ, CACHED_WRITE };
    struct Case {
        const char* what;
        Kind kind;
        uint16_t ba, ba_after;
        uint16_t split; // first byte of the sector that lands at 000000
    };
    // The split is 65536 minus the start address: 0177400 leaves 256 bytes below the top of
    // memory, 0177777 just one. RKBA ends at 512 - split, so 511 (000777) in the second row. Odd
    // addresses are used as they are, not rounded to a word.
    const Case cases[] = {
        {"read from the file", FILE_READ, 0177400, 000400, 256},
        {"read from the cache", CACHE_READ, 0177777, 000777, 1},
        {"write into the cache", CACHED_WRITE, 0177001, 000001, 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rk11_init();
        memset(user_memory_data, 0, sizeof user_memory_data);
        make_image(4);
        Sector data = pattern(9);
        if (c.kind == CACHE_READ) preload_cache(1); // sector 2: pattern(100)
        if (c.kind == CACHE_READ) data = pattern(100);
        if (c.kind == CACHED_WRITE) {
            // The cast wraps the index just as the controller must, so the end of the source data
            // lies at the bottom of memory.
            for (unsigned i = 0; i < 512; ++i) user_memory_data[uint16_t(c.ba + i)] = data[i];
            command(WRITE, SECTORS(1), c.ba, 2);
        } else {
            put_sector(2, data);
            command(READ, SECTORS(1), c.ba, 2);
        }
        ASSERT_GT(run_disk(), 0);
        EXPECT_EQ(rkba, c.ba_after);
        if (c.kind == CACHED_WRITE) {
            EXPECT_EQ(cache_data(1), data);
            continue;
        }
        EXPECT_EQ(user_memory_data[c.ba], data[0]);
        // Checks the bytes on both sides of the wrap: byte split - 1 is the last one at the top of
        // memory, and byte split is the first at address 0.
        EXPECT_EQ(user_memory_data[0177777], data[c.split - 1]);
        EXPECT_EQ(user_memory_data[0], data[c.split]);
        // The last byte of the sector lands at 511 - split, 255 for the first row, and the next
        // address must still be zero.
        EXPECT_EQ(user_memory_data[511 - c.split], data[511]);
        EXPECT_EQ(user_memory_data[512 - c.split], 0) << "nothing past the sector";
        EXPECT_EQ(user_memory_data[c.ba - 1], 0) << "nothing before it";
    }
}

TEST_F(DiskTest, MissingImageReadsNothingAndCarriesOn) {
    memset(user_memory_data, 0125, sizeof user_memory_data);
    testing::internal::CaptureStdout();
    command(READ, SECTORS(2), 0, 0);
    // As many steps as two ordinary read misses. A missing file does not shorten the command; the
    // message comes once for each sector.
    EXPECT_EQ(run_disk(), 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NO IMAGE\nNO IMAGE\n");
    Sector untouched;
    untouched.fill(0125);
    EXPECT_EQ(guest(0), untouched);
    EXPECT_EQ(guest(01000), untouched);
    EXPECT_EQ(rkcs & 0201, 0200);
    // The guest is told nothing: RDY is set and RKER stays clear as after a good read, with memory
    // left as it was.
    EXPECT_EQ(rker, 0);
    EXPECT_FALSE(exists("image.bin")) << "the image is never created";
}

TEST_F(DiskTest, ShortReadAtTheEndOfTheFileLeavesTheRestOfMemory) {
    make_image(1);
    {
        std::ofstream f("image.bin", std::ios::binary | std::ios::app);
        Sector s = pattern(1);
        f.write(reinterpret_cast<const char*>(s.data()), 100);
    }
    memset(user_memory_data, 0125, sizeof user_memory_data);
    // Asks for sectors 1 and 2. The file has 512 + 100 = 612 bytes, so the first of them is cut
    // short and the second is not there at all.
    command(READ, SECTORS(2), 0, 1);
    EXPECT_EQ(run_disk(), 6);
    Sector expected = pattern(1);
    // Only the 100 bytes present in the file may change memory. The rest of the sector keeps its
    // fill and is not cleared.
    for (unsigned i = 100; i < 512; ++i) expected[i] = 0125;
    EXPECT_EQ(guest(0), expected);
    EXPECT_EQ(user_memory_data[01000], 0125) << "sector 2 lies beyond the file";
    EXPECT_EQ(std::filesystem::file_size("image.bin"), 612u) << "never truncated or extended by a read";
}

TEST_F(DiskTest, AddressErrorIsReportedOnceThenEndsTheCommand) {
    struct Case {
        uint16_t da;
        uint16_t code;
        const char* message;
    };
    // When several fields are wrong, the cylinder is reported before the sector and the sector
    // before the drive: 0xFFFF gives 000100, 060014 gives 000040, and 000200 appears only when the
    // drive alone is bad. The message shows the whole of RKDA in hex, so sector 13 appears as
    // 000D.
    const Case cases[] = {
        {000015, 000040, "SECTOR 000D OUT OF RANGE !!!\n"}, // sector 13
        {000014, 000040, "SECTOR 000C OUT OF RANGE !!!\n"}, // sector 12
        {0x1960, 000100, "SECTOR 1960 OUT OF RANGE !!!\n"}, // cylinder 203
        {0x7F40, 000100, "SECTOR 7F40 OUT OF RANGE !!!\n"}, // drive 3, cylinder 250
        {0xFFFF, 000100, "SECTOR FFFF OUT OF RANGE !!!\n"}, // everything out of range
        {060000, 000200, "SECTOR 6000 OUT OF RANGE !!!\n"}, // drive 3
        {060014, 000040, "SECTOR 600C OUT OF RANGE !!!\n"}, // drive 3, sector 12
    };
    make_image(8);
    for (const Case& c : cases) {
        rk11_init();
        cycle_type = 0;
        memset(user_memory_data, 0, 01000);
        testing::internal::CaptureStdout();
        command(0105, SECTORS(1), 0, c.da);
        int steps = run_disk();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(steps, 2) << "start, then the error end";
        EXPECT_EQ(rker, c.code) << std::hex << c.da;
        EXPECT_EQ(rkcs, 0104) << "GO cleared, RDY left clear";
        EXPECT_EQ(cycle_type, CT_DISK) << "one interrupt request";
        // The address is not advanced, so a guest can still read which one failed.
        EXPECT_EQ(rkda, c.da);
        EXPECT_EQ(guest(0), Sector{}) << "no data moved";

        // The next valid command starts afresh and clears RKER.
        cycle_type = 0;
        // This command is given while RDY is still clear from the error, and it has to be accepted
        // all the same.
        command(READ, SECTORS(1), 0, 1);
        EXPECT_EQ(run_disk(), 4);
        EXPECT_EQ(rker, 0);
        EXPECT_EQ(rkcs & 0201, 0200);
        EXPECT_EQ(guest(0), pattern(1));
    }
}

TEST_F(DiskTest, NewCommandAbandonsTheRunningOne) {
    make_image(8);
    command(READ, SECTORS(3), 0, 0);
    for (int i = 0; i < 3; ++i) rk11_task(); // start, read, advance: one sector in
    EXPECT_EQ(rk11_state, 0x1000);
    command(READ, SECTORS(1), 04000, 5);
    // The write to RKCS puts the controller back to its start state at once, even in the middle of
    // a transfer.
    EXPECT_EQ(rk11_state, 1);
    EXPECT_EQ(run_disk(), 4);
    EXPECT_EQ(guest(04000), pattern(5));
    // The second sector of the old command would have landed here.
    EXPECT_EQ(guest(01000), Sector{}) << "the old command read no further";
    EXPECT_EQ(rkda, 6);
}

TEST_F(DiskTest, FlushWritesEveryUsedEntryWithADotPerFourEntries) {
    struct Case {
        std::vector<int> used;
        const char* dots;
    };
    // A dot is printed for a used entry whose number divides by 4, not for every fourth one
    // written: 0, 3, 4 give two dots, for 0 and 4, and 1, 2, 3 give none. A full cache gives five,
    // for 0, 4, 8, 12 and 16.
    const Case cases[] = {
        {{0, 3, 4}, ".."},
        {{}, ""},
        {{1, 2, 3}, ""},
        {{8, 16, 19}, ".."},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "....."},
    };
    for (const Case& c : cases) {
        rk11_init();
        make_image(40);
        // The console text is one static string for the whole program, so each row must empty it.
        console_text().clear();
        for (int e : c.used) {
            rk11_disk_cache_entry[e] = uint16_t(10 + e);
            Sector s = pattern(300 + e);
            memcpy(rk11_disk_cache[e], s.data(), 512);
        }
        testing::internal::CaptureStdout();
        rk11_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("\r\nCleanup cache ") + c.dots + "\r\n");
        // The same text goes to the console routine and to stdout, but the closing line break goes
        // to stdout only.
        EXPECT_EQ(console_text(), std::string("\r\nCleanup cache ") + c.dots);
        for (int e = 0; e < 20; ++e) {
            bool used = std::find(c.used.begin(), c.used.end(), e) != c.used.end();
            EXPECT_EQ(file_sector(10 + e), pattern(used ? 300 + e : 10 + e)) << "entry " << e;
            // Flushing does not empty the cache: used entries keep their sector numbers and can
            // still serve reads. 0xFFFF marks an entry that holds nothing.
            EXPECT_EQ(rk11_disk_cache_entry[e], used ? 10 + e : 0xFFFF) << "tags stay";
        }
    }
}

TEST_F(DiskTest, FailedWriteBackIsReportedAndTheRunGoesOn) {
    enum Image { MISSING, DEVICE_FULL };
    struct Case {
        const char* what;
        Image image;
        bool flush;
        const char* output;
    };
    const Case cases[] = {
        {"evict, no image", MISSING, false, "IMAGE WRITE FAILED, SECTOR 7\n"},
        {"evict, disk full", DEVICE_FULL, false, "IMAGE WRITE FAILED, SECTOR 7\n"},
        {"flush, no image", MISSING, true, "\r\nCleanup cache .\r\nIMAGE WRITE FAILED, SECTOR 7\n"},
        {"flush, disk full", DEVICE_FULL, true, "\r\nCleanup cache .\r\nIMAGE WRITE FAILED, SECTOR 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rk11_init();
        // Also takes away the link left by the previous row. Only the link is removed, not the
        // device it points to.
        std::filesystem::remove("image.bin");
        // Opening /dev/full succeeds but writing to it fails for lack of space, so this covers the
        // failed write, while the missing image covers the failed open.
        if (c.image == DEVICE_FULL) std::filesystem::create_symlink("/dev/full", "image.bin");
        // Entry 1 (the next one replaced; entry 0 for the flush) holds sector 7.
        int entry = c.flush ? 0 : 1;
        // The tag alone makes the entry count as used. Its data does not matter here, because no
        // write succeeds.
        rk11_disk_cache_entry[entry] = 7;
        testing::internal::CaptureStdout();
        if (c.flush) {
            rk11_flush();
        } else {
            // Sector 8 is not cached, so the write needs a new entry. Entry 1 is next in turn,
            // which forces sector 7 out to the file.
            command(WRITE, SECTORS(1), 0, 8);
            EXPECT_EQ(run_disk(), 5);
            EXPECT_EQ(rkcs & 0201, 0200);
            EXPECT_EQ(rker, 0);
            // The failed write-back does not hold up the command: sector 8 takes the entry, and
            // the guest sees a normal completion.
            EXPECT_EQ(rk11_disk_cache_entry[1], 8);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        if (c.image == MISSING) {
            // A write-back must not create the image file any more than a read does.
            EXPECT_FALSE(exists("image.bin"));
        }
    }
}
