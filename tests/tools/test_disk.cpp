// The disk-image tool on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_size.h"
#include "tools/disk/disk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Exercises the image functions on real files and checks the outcome twice: through the functions
// themselves and through raw file access that bypasses them. SetUp makes a private directory for
// each test, path() names files inside it, and TearDown removes the whole tree, so a test needs no
// cleanup of its own. The sums throughout rest on a drive of 4872 sectors of 512 bytes, 2494464
// bytes, with the drives laid end to end in the image.
class DiskTool : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tavro-disk-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }

    // Gives -1 for a file that cannot be found, which keeps "was never created" apart from "exists
    // but is empty" (0).
    static long long size_of(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? (long long)st.st_size : -1;
    }
    static void write_raw(const std::string& p, const Bytes& data) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // Bytes past the end of the file come back as 0, because the vector starts zeroed and a short
    // read leaves the rest alone. A test that expects zeros therefore needs size_of as well.
    static Bytes read_raw(const std::string& p, long long offset, size_t n) {
        Bytes b(n);
        std::ifstream in(p, std::ios::binary);
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
        return b;
    }
};

TEST_F(DiskTool, CreateMakesWholeZeroDrivesAndNeverOverwrites) {
    std::string err;
    for (unsigned drives : {1u, 2u, 3u}) {
        std::string p = path(("img" + std::to_string(drives)).c_str());
        ASSERT_TRUE(tavro_disk::create_image(p, drives, err)) << err;
        EXPECT_EQ(size_of(p), 2494464LL * drives);
        unsigned n = 0;
        ASSERT_TRUE(tavro_disk::image_drives(p, n, err)) << err;
        EXPECT_EQ(n, drives);
    }
    // The last four bytes of the one-drive image, at 2494460.
    EXPECT_EQ(read_raw(path("img1"), 2494464 - 4, 4), Bytes(4, 0));

    // Even a three-byte file that could not be an image blocks creation, and its bytes must come
    // through unchanged.
    write_raw(path("keep"), {1, 2, 3});
    EXPECT_FALSE(tavro_disk::create_image(path("keep"), 1, err));
    EXPECT_NE(err.find("exists already"), std::string::npos) << err;
    EXPECT_EQ(read_raw(path("keep"), 0, 3), (Bytes{1, 2, 3}));

    // Drive counts just outside 1 to 3. Size -1 shows that the refusal comes before any file is
    // made.
    for (unsigned bad : {0u, 4u}) {
        EXPECT_FALSE(tavro_disk::create_image(path("bad"), bad, err));
        EXPECT_EQ(size_of(path("bad")), -1);
    }
}

TEST_F(DiskTool, WriteThenReadBackPadsTheLastSector) {
    std::string img = path("image.bin"), err;
    ASSERT_TRUE(tavro_disk::create_image(img, 2, err)) << err;
    // 700 bytes fill sector 10 and 188 bytes of sector 11, which leaves 1024 - 700 = 324 bytes of
    // padding.
    Bytes data(700);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
    // Something already in the sector after the padded one must survive.
    ASSERT_TRUE(tavro_disk::write_sectors(img, 1, 12, Bytes(512, 0xAA), err)) << err;
    ASSERT_TRUE(tavro_disk::write_sectors(img, 1, 10, data, err)) << err;

    Bytes back;
    // Three sectors are read although only two were written, so that the 0xAA sector 12 is in the
    // same buffer.
    ASSERT_TRUE(tavro_disk::read_sectors(img, 1, 10, 3, back, err)) << err;
    ASSERT_EQ(back.size(), 3u * 512);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 700), data);
    EXPECT_EQ(Bytes(back.begin() + 700, back.begin() + 1024), Bytes(324, 0));
    EXPECT_EQ(Bytes(back.begin() + 1024, back.end()), Bytes(512, 0xAA));
    // Drive 1, sector 10 lies at (4872 + 10) * 512 in the file.
    EXPECT_EQ(read_raw(img, (4872 + 10) * 512LL, 2), (Bytes{1, 8}));
    EXPECT_EQ(size_of(img), 2 * 2494464LL);
}

TEST_F(DiskTool, LastSectorOfADriveIsUsableAndNothingBeyond) {
    std::string img = path("image.bin"), err;
    ASSERT_TRUE(tavro_disk::create_image(img, 3, err)) << err;
    EXPECT_TRUE(tavro_disk::write_sectors(img, 2, 4871, Bytes(512, 5), err)) << err;
    // The final byte of the file, so drive 2, sector 4871 ends exactly where the image does.
    EXPECT_EQ(read_raw(img, 3 * 2494464LL - 1, 1), Bytes{5});

    struct Case {
        unsigned drive, sector, count;
        const char* message;
    } cases[] = {
        {0, 4871, 2, "sectors 4871 to 4872 lie beyond the drive (sectors 0 to 4871)"},
        {0, 4872, 1, "sectors 4872 to 4872 lie beyond the drive (sectors 0 to 4871)"},
        {3, 0, 1, "drive 3 does not exist (drives are 0 to 2)"},
    };
    // Reads and writes must refuse with the same text. The write has no count argument, so the
    // buffer of count * 512 bytes makes it cover the same sectors. In the first two rows the bytes
    // past drive 0 do exist in this three-drive file, as the start of drive 1: the limit is that
    // of the drive, not of the file.
    for (const auto& c : cases) {
        Bytes back;
        EXPECT_FALSE(tavro_disk::read_sectors(img, c.drive, c.sector, c.count, back, err));
        EXPECT_EQ(err, c.message);
        EXPECT_FALSE(tavro_disk::write_sectors(img, c.drive, c.sector, Bytes(c.count * 512, 1), err));
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(size_of(img), 3 * 2494464LL);
}

TEST_F(DiskTool, RefusesImagesOfAWrongSizeWithoutTouchingThem) {
    std::string err;
    std::string one = path("one.bin");
    ASSERT_TRUE(tavro_disk::create_image(one, 1, err)) << err;
    EXPECT_FALSE(tavro_disk::write_sectors(one, 1, 0, Bytes(512, 1), err));
    EXPECT_NE(err.find("drive 1 is not in"), std::string::npos) << err;
    EXPECT_EQ(size_of(one), 2494464LL);

    // Shorter than a sector: nothing the emulator could boot.
    struct Case {
        long long size;
        const char* words;
    } cases[] = {
        {0, "is empty"},
        {511, "is shorter than a sector (511 bytes)"},
    };
    for (const auto& c : cases) {
        std::string p = path("odd.bin");
        { std::ofstream(p, std::ios::binary | std::ios::trunc); }
        ASSERT_EQ(truncate(p.c_str(), c.size), 0);
        EXPECT_FALSE(tavro_disk::write_sectors(p, 0, 0, Bytes(512, 1), err));
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        Bytes back;
        EXPECT_FALSE(tavro_disk::read_sectors(p, 0, 0, 1, back, err));
        EXPECT_FALSE(tavro_disk::make_bootable(p, Bytes(2, 0), 01000, 01000, err));
        EXPECT_EQ(size_of(p), c.size);
    }
}

// Every image the emulator boots: a pack that ends inside a drive (an RK05
// pack of 4809 sectors, 2,462,208 bytes), one that ends inside a sector, one
// a sector past a drive, one longer than three drives. Sectors past the end
// read as zeros; a write inside the file leaves its size alone.
TEST_F(DiskTool, TakesEveryImageOfASectorOrMore) {
    struct Case {
        long long size;
        unsigned drives;
    } cases[] = {
        {2462208, 1},          // 4809 sectors
        {1000, 1},             // a sector and 488 bytes
        {2494464LL + 512, 2},  // drive 1 holds one sector
        {4 * 2494464LL, 3},    // the fourth drive's bytes are never reached
    };
    for (const auto& c : cases) {
        std::string p = path("pack.bin"), err;
        { std::ofstream(p, std::ios::binary | std::ios::trunc); }
        ASSERT_EQ(truncate(p.c_str(), c.size), 0);
        unsigned drives = 0;
        ASSERT_TRUE(tavro_disk::image_drives(p, drives, err)) << c.size << ": " << err;
        EXPECT_EQ(drives, c.drives) << c.size;
        ASSERT_TRUE(tavro_disk::write_sectors(p, 0, 0, Bytes(512, 7), err)) << c.size << ": " << err;
        Bytes back;
        ASSERT_TRUE(tavro_disk::read_sectors(p, 0, 0, 2, back, err)) << c.size << ": " << err;
        Bytes want(1024, 0);
        std::fill(want.begin(), want.begin() + 512, 7);
        EXPECT_EQ(back, want) << c.size;
        EXPECT_EQ(size_of(p), c.size);
    }
    // Drive 1 of the RK05 pack is not there.
    std::string p = path("pack.bin"), err;
    { std::ofstream(p, std::ios::binary | std::ios::trunc); }
    ASSERT_EQ(truncate(p.c_str(), 2462208), 0);
    Bytes back;
    EXPECT_FALSE(tavro_disk::read_sectors(p, 1, 0, 1, back, err));
    EXPECT_NE(err.find("drive 1 is not in '" + p + "', 2462208 bytes, 1 drive (4809 of its 4872 sectors)"),
              std::string::npos)
        << err;
    // The last sectors of drive 0 lie past its end: zeros.
    ASSERT_TRUE(tavro_disk::read_sectors(p, 0, 4808, 3, back, err)) << err;
    EXPECT_EQ(back, Bytes(3 * 512, 0));
}

TEST_F(DiskTool, LoaderKeepsOutOfTheWayOfTheProgram) {
    // The load covers whole sectors: origin .. origin + 512 * sectors.
    struct Case {
        uint16_t origin;
        // In bytes, before rounding up to sectors: 0156001 from 01000 takes 0157000 bytes and ends
        // at 0160000, over the loader's sector at 157000 to 157777.
        size_t size;
        bool ok;
        // Not looked at in rows where ok is false.
        uint16_t loader_at;
    } cases[] = {
        {01000, 1500, true, 0157000},        // ordinary program
        {0, 100, true, 0157000},             // covers the boot sector itself
        {01000, 0156000, true, 0157000},     // ends exactly at 157000
        {01000, 0156001, true, 0},           // reaches 157000: the loader stays at 0
                {0, 0157001, false, 0},              // covers both places
        {01000, 0157000, true, 0},           // ends exactly at 160000
        {01000, 0157001, false, 0},          // runs past 157777
        {01001, 2, false, 0},                // odd origin
        {01000, 0, false, 0},                // nothing to load
    };
    for (const auto& c : cases) {
        Bytes sector;
        // An odd value that no row expects, so a success that leaves the address unset is noticed.
        uint16_t at = 1;
        std::string err;
        bool ok = tavro_disk::boot_sector(c.origin, c.origin, c.size, sector, at, err);
        EXPECT_EQ(ok, c.ok) << std::oct << c.origin << " " << c.size << ": " << err;
        // The outputs are compared only when success was both expected and given; a mismatch has
        // already been reported above.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(at, c.loader_at) << std::oct << c.origin << " " << c.size;
        EXPECT_EQ(sector.size(), 512u);
    }
}

TEST_F(DiskTool, BootCreatesAOneDriveImageWithTheProgramFromSectorOne) {
    std::string img = path("image.bin"), err;
    // 600 bytes from sector 1 end at 512 + 600 = 1112; the 424 zeros after them reach 1536, the
    // end of sector 2.
    Bytes prog(600);
    for (size_t i = 0; i < prog.size(); i++) prog[i] = uint8_t(i ^ 0x5A);
    ASSERT_TRUE(tavro_disk::make_bootable(img, prog, 01000, 01000, err)) << err;
    EXPECT_EQ(size_of(img), 2494464LL);
    EXPECT_EQ(read_raw(img, 512, 600), prog);
    EXPECT_EQ(read_raw(img, 1112, 424), Bytes(424, 0));
    // The boot sector starts with CLR R0 (005000, little-endian).
    EXPECT_EQ(read_raw(img, 0, 2), (Bytes{0, 012}));

    // An existing larger image keeps its size and its other drives.
    std::string big = path("big.bin");
    ASSERT_TRUE(tavro_disk::create_image(big, 2, err)) << err;
    // Marks the first byte of drive 1, at 2494464, so that a rebuilt or shortened image would
    // show.
    ASSERT_TRUE(tavro_disk::write_sectors(big, 1, 0, Bytes(512, 9), err)) << err;
    ASSERT_TRUE(tavro_disk::make_bootable(big, prog, 01000, 01000, err)) << err;
    EXPECT_EQ(size_of(big), 2 * 2494464LL);
    EXPECT_EQ(read_raw(big, 2494464LL, 1), Bytes{9});
}

}  // namespace

namespace {

// The size as the emulator's start and tavro-disk say it; the sector counts
// worked out by hand (a drive is 4872 x 512 = 2494464 bytes).
TEST(ImageSize, SaysBytesDrivesAndAShortLastDrive) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {2494464, "2494464 bytes, 1 drive"},
        {7483392, "7483392 bytes, 3 drives"},
        {2462208, "2462208 bytes, 1 drive (4809 of its 4872 sectors)"},
        {1000, "1000 bytes, 1 drive (1 of its 4872 sectors and 488 bytes)"},
        {2494976, "2494976 bytes, 2 drives (the last with 1 of its 4872 sectors)"},
        {9977856, "9977856 bytes, 3 drives (and 2494464 bytes past the third)"},
        {0, "0 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(tavro_image::size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
