// libFuzzer target: the disk tool on any image. The input chooses the image's
// size (around the sizes that matter: empty, a sector, one to four drives)
// and its first bytes, a drive, sector and count for a read and a write, and
// a program with origin and start to make bootable. Each call either refuses
// with a message or does what it says: what was written reads back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/disk/disk.h"

using namespace tavro_disk;

namespace {

// Hands out the fuzzer's bytes in order. Once they run out, byte() gives 0 and bytes() a shorter
// or empty vector, so an input of any length still drives the whole sequence of calls.
struct Input {
    const uint8_t* p;
    size_t n;
    unsigned byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    unsigned word() { return byte() | byte() << 8; }
    std::vector<uint8_t> bytes(size_t max) {
        size_t k = n < max ? n : max;
        std::vector<uint8_t> v(p, p + k);
        p += k, n -= k;
        return v;
    }
};

// The file is created on the first call only. Later inputs in the same process reuse its name, and
// mkstemp gives each process its own.
std::string image_path() {
    static std::string path = [] {
        char tmpl[] = "/tmp/tavro_fuzz_disk_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0) abort();
        close(fd);
        return std::string(tmpl);
    }();
    return path;
}

void fail(const char* what, const std::string& err = "") {
    fprintf(stderr, "disk tool: %s %s\n", what, err.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    // Sizes on both sides of the accepted ones: four drives is a whole multiple, but one drive too
    // many.
    static const int64_t sizes[] = {0, 1, 511, 512, 4096, drive_bytes - 1, drive_bytes, drive_bytes + 1,
                                    2 * int64_t(drive_bytes), 3 * int64_t(drive_bytes), 3 * int64_t(drive_bytes) + 512,
                                    4 * int64_t(drive_bytes)};
    int64_t file_size = sizes[in.byte() % (sizeof sizes / sizeof sizes[0])];
    const std::string path = image_path();
    // O_TRUNC drops what the previous input left, so the bytes ftruncate adds read as zero.
    int fd = open(path.c_str(), O_RDWR | O_TRUNC);
    if (fd < 0 || ftruncate(fd, file_size) != 0) fail("cannot make the image");
    std::vector<uint8_t> head = in.bytes(in.byte() * 4);
    // head is at most 255 * 4 = 1020 bytes. It is cut to the file size because a longer pwrite
    // would extend the image and change the size chosen above.
    if (int64_t(head.size()) > file_size) head.resize(size_t(file_size));
    if (pwrite(fd, head.data(), head.size(), 0) != ssize_t(head.size())) fail("cannot write the image");
    close(fd);

    std::string err;
    unsigned drives = 0;
    bool whole = image_drives(path, drives, err);
    if (whole != (file_size > 0 && file_size % drive_bytes == 0 && file_size / drive_bytes <= 3))
        fail("image_drives misjudged the size", err);
    if (whole && drives * int64_t(drive_bytes) != file_size) fail("image_drives miscounted");
    if (!whole && err.empty()) fail("image_drives refused without a message");

    // drive goes up to 3 and sector up to sectors_per_drive + 3, past the end of a three-drive
    // image, so refusals are tried as well as reads.
    unsigned drive = in.byte() % 4, sector = in.word() % (sectors_per_drive + 4), count = in.byte() % 4;
    std::vector<uint8_t> out;
    err.clear();
    if (read_sectors(path, drive, sector, count, out, err)) {
        if (out.size() != size_t(count) * sector_bytes) fail("read_sectors returned the wrong size");
        // head lies at the start of the file, so only a read from drive 0, sector 0 can be
        // compared with it.
        if (drive == 0 && sector == 0)
            for (size_t i = 0; i < head.size() && i < out.size(); ++i)
                if (out[i] != head[i]) fail("read_sectors returned other bytes");
    } else if (err.empty()) {
        fail("read_sectors refused without a message");
    }

    std::vector<uint8_t> put = in.bytes(in.byte() * 8);
    err.clear();
    if (write_sectors(path, drive, sector, put, err)) {
        std::vector<uint8_t> back;
        // Rounds up to whole sectors: with 512-byte sectors, 513 bytes give n = 2, and the 511
        // bytes of padding must read back as zero. An empty put gives 0 and nothing to read.
        unsigned n = unsigned((put.size() + sector_bytes - 1) / sector_bytes);
        if (n) {
            if (!read_sectors(path, drive, sector, n, back, err)) fail("written sectors do not read", err);
            std::vector<uint8_t> padded = put;
            padded.resize(size_t(n) * sector_bytes, 0);
            if (back != padded) fail("written sectors read back differently");
        }
    } else if (err.empty()) {
        fail("write_sectors refused without a message");
    }

    uint16_t origin = uint16_t(in.word()), start = uint16_t(in.word());
    std::vector<uint8_t> program = in.bytes(in.word());
    err.clear();
    // After a success only the first sector's readability is checked, not its contents.
    if (make_bootable(path, program, origin, start, err)) {
        std::vector<uint8_t> boot;
        if (!read_sectors(path, 0, 0, 1, boot, err)) fail("the boot sector does not read", err);
    } else if (err.empty()) {
        fail("make_bootable refused without a message");
    }
    return 0;
}
