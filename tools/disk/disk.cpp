#include "tools/disk/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/image_size.h"
#include "tools/as/asm.h"
#include "tools/cli.h"

namespace tavro_disk {

namespace {

std::string sys_error(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// What the sectors from (drive, sector) on are, for messages.
std::string sector_range(unsigned drive, unsigned sector, size_t bytes) {
    unsigned last = sector + unsigned((bytes + sector_bytes - 1) / sector_bytes) - 1;
    return (last == sector ? "sector " + std::to_string(sector) : "sectors " + std::to_string(sector) + " to " +
                                                                      std::to_string(last)) +
           " of drive " + std::to_string(drive);
}

// Checks drive and sector range against the image and returns its descriptor.
int open_checked(const std::string& path, unsigned drive, unsigned sector, unsigned count, int flags,
                 std::string& err) {
    uint64_t bytes = 0;
    if (!image_size(path, bytes, err)) return -1;
    unsigned drives = tavro_image::drives(bytes);
    if (drive >= max_drives) {
        err = "drive " + std::to_string(drive) + " does not exist (drives are 0 to 2)";
        return -1;
    }
    if (drive >= drives) {
        err = "drive " + std::to_string(drive) + " is not in '" + path + "', " + tavro_image::size_text(bytes);
        return -1;
    }
    if (sector >= sectors_per_drive || count > sectors_per_drive - sector) {
        err = "sectors " + std::to_string(sector) + " to " + std::to_string(sector + count - 1) +
              " lie beyond the drive (sectors 0 to " + std::to_string(sectors_per_drive - 1) + ")";
        return -1;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        err = sys_error("cannot open", path);
        return -1;
    }
    // A running emulator holds its image locked, exclusively when it writes
    // it: a change now would be overwritten by its cache, or change the disk
    // under the guest.
    if ((flags & O_ACCMODE) != O_RDONLY && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        err = "'" + path + "' is in use by a running emulator; not changed";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes a file that was written to; ok says whether the writes went through.
// A close that fails may have lost written data as well.
bool close_written(int fd, bool ok, const std::string& path, std::string& err) {
    if (!ok) err = sys_error("cannot write", path);
    if (::close(fd) != 0 && ok) {
        err = sys_error("cannot write", path);
        ok = false;
    }
    return ok;
}

off_t sector_offset(unsigned drive, unsigned sector) {
    return off_t(drive * sectors_per_drive + sector) * sector_bytes;
}

// The first instructions of both boot sectors. They run from 000000, where
// the machine's bootstrap has read the sector, and copy it to HI, which the
// program it loads leaves free; then they jump to ENTRY in the copy. Only
// immediate and absolute operands and a branch are used, so they run the same
// wherever the sector was assembled for. ENTRY is defined before them, since
// the assembler needs its value when it meets the jump.
const char* const move_up = R"(
        clr     r0
        mov     #hi, r1
        mov     #size/2, r2
1$:     mov     (r0)+, (r1)+
        sob     r2, 1$
        jmp     @#entry
)";

// Assembled for 000000: only immediate and absolute operands and branches,
// so the copy runs unchanged at HI. The transfer moves whole sectors.
const char* const boot_code = R"(
run:    mov     #177412, r0     ; RKDA: drive 0, the sector after this one
        mov     #1, (r0)
        mov     #origin, -(r0)  ; RKBA
        mov     #-words, -(r0)  ; RKWC
        mov     #5, -(r0)       ; RKCS: read, GO
1$:     tst     @#177402        ; RKER: after an error RDY stays clear for good
        bne     2$
        tstb    (r0)            ; RDY is bit 7
        bpl     1$
        jmp     @#start
2$:     halt
size = .
)";

// The absolute loader, assembled for HI. It reads the tape one sector at a
// time into its buffer above its stack and stores each block's data byte by
// byte. The tape was checked when the image was made, so the checksums are
// skipped here. The disk address register moves on by itself after every
// sector.
const char* const tape_code = R"(
run:    mov     #stack, sp
        mov     #1, @#177412    ; RKDA: drive 0, the sector after this one
        clr     r3              ; bytes left in the buffer
frame:  jsr     pc, byte        ; null frames up to the 001 of a block
        cmpb    r0, #1
        bne     frame
        jsr     pc, byte        ; 000
        jsr     pc, word        ; byte count, header included
        mov     r0, r1
        jsr     pc, word        ; load address
        mov     r0, r2
        sub     #6, r1
        beq     done            ; the last block
1$:     jsr     pc, byte
        movb    r0, (r2)+
        sob     r1, 1$
        jsr     pc, byte        ; checksum
        br      frame

; The next tape byte in r0, from r4 in the buffer, r3 bytes left there.
byte:   tst     r3
        bne     2$
        mov     #177410, r0     ; RKBA
        mov     #buf, (r0)
        mov     #-256., -(r0)   ; RKWC: one sector
        mov     #5, -(r0)       ; RKCS: read, GO
1$:     tst     @#177402        ; RKER: after an error RDY stays clear for good
        bne     fail
        tstb    (r0)            ; RDY is bit 7
        bpl     1$
        mov     #buf, r4
        mov     #512., r3
2$:     dec     r3
        clr     r0
        bisb    (r4)+, r0
        rts     pc

word:   jsr     pc, byte
        mov     r0, -(sp)
        jsr     pc, byte
        swab    r0
        bis     (sp)+, r0
        rts     pc

fail:   halt
done:
)";

// Without a start address: the message on the console and the second line.
const char* const tape_no_start = R"(
        mov     #msg, r1
1$:     movb    (r1)+, r0
        beq     4$
2$:     tstb    @#177564
        bpl     2$
        movb    r0, @#177566
3$:     tstb    @#176504
        bpl     3$
        movb    r0, @#176506
        br      1$
4$:     tstb    @#176504        ; until the last character has gone out
        bpl     4$
        halt
msg:    .asciz  "\r\nthe tape has no start address: pass --start ADDR to tavro-disk boot\r\n"
        .even
)";

// The loader's stack and its sector buffer follow its code.
constexpr unsigned tape_stack_bytes = 16;

}  // namespace

bool tape_boot_sector(const tavro_lda::Tape& tape, size_t tape_bytes, std::optional<uint16_t> start,
                      std::vector<uint8_t>& sector, uint16_t& loader_at, uint32_t& loader_end, std::string& err) {
    if (start && (*start & 1)) {
        err = "start " + tavro_asm::octal(*start) + " is odd";
        return false;
    }
    // Sector 4871, the drive's last, cannot be read without an overrun.
    if (tape_bytes > max_tape_bytes) {
        err = "a tape of " + std::to_string(tape_bytes) + " bytes does not fit on drive 0 after the boot sector (" +
              std::to_string(max_tape_bytes) + " bytes at most)";
        return false;
    }
    std::string tail = start ? "        jmp     @#" + tavro_asm::octal(*start) + "\n" : tape_no_start;
    auto assemble_at = [&](uint32_t hi, tavro_asm::Result& r) {
        std::string values = "hi = " + tavro_asm::octal(hi) + "\n";
        r = tavro_asm::assemble(values + "entry = run\n" + move_up + tape_code + tail +
                                    "size = . - hi\nstack = hi + size + " + tavro_asm::octal(tape_stack_bytes) +
                                    "\nbuf = stack\n",
                                uint16_t(hi));
        if (!r.ok()) err = "boot code: " + r.errors[0].text();
        return r.ok();
    };
    // The size does not depend on the values: assemble once to learn it.
    tavro_asm::Result r;
    if (!assemble_at(0, r)) return false;
    uint32_t code = uint32_t(r.bytes.size()), room = code + tape_stack_bytes + sector_bytes;
    std::vector<bool> covered(0x10000, false);
    for (const auto& s : tape.segments)
        for (size_t k = 0; k < s.bytes.size(); k++) covered[s.address + k] = true;
    // From the top of RAM down, the first place that no block covers, above
    // the loader's first copy at 000000.
    for (uint32_t hi = (0160000 - room) & ~077u; hi >= code; hi -= 0100) {
        bool free = true;
        for (uint32_t a = hi; free && a < hi + room; a++) free = !covered[a];
        if (!free) continue;
        if (!assemble_at(hi, r)) return false;
        sector = r.bytes;
        sector.resize(sector_bytes, 0);
        loader_at = uint16_t(hi);
        loader_end = hi + room;
        return true;
    }
    err = "the tape's blocks leave no room for the loader: it needs " + std::to_string(room) +
          " bytes of RAM (000000-157777) that no block covers";
    return false;
}

// A boot sector and what follows it from sector 1 on. A new image is made
// whole aside and then takes its name; an existing one gets the sectors
// after the boot sector first, so that a failure part way leaves the old
// boot sector (and the message says what changed).
static bool boot_onto(const std::string& path, const std::vector<uint8_t>& sector, const std::vector<uint8_t>& rest,
                      std::string& err) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        if (rest.size() > size_t(sectors_per_drive - 1) * sector_bytes) {
            err = "sectors 1 to " + std::to_string(1 + (rest.size() + sector_bytes - 1) / sector_bytes - 1) +
                  " lie beyond the drive (sectors 0 to " + std::to_string(sectors_per_drive - 1) + ")";
            return false;
        }
        std::vector<uint8_t> image(drive_bytes, 0);
        std::copy(sector.begin(), sector.end(), image.begin());
        std::copy(rest.begin(), rest.end(), image.begin() + sector_bytes);
        return tavro_cli::replace_file(path, image.data(), image.size(), true, err);
    }
    unsigned drives = 0;
    if (!image_drives(path, drives, err)) return false;
    if (!write_sectors(path, 0, 1, rest, err)) return false;
    if (!write_sectors(path, 0, 0, sector, err)) {
        err += " (" + sector_range(0, 1, rest.size()) + " were written before: the program is there, its boot "
               "sector is not)";
        return false;
    }
    return true;
}

bool make_tape_bootable(const std::string& path, const std::vector<uint8_t>& tape,
                        std::optional<uint16_t> start, TapeBoot& info, std::string& err) {
    if (!tavro_lda::read_tape(tape, info.tape, err)) return false;
    info.start = start;
    if (!info.start && info.tape.has_start()) info.start = info.tape.start;
    std::vector<uint8_t> sector;
    if (!tape_boot_sector(info.tape, tape.size(), info.start, sector, info.loader_at, info.loader_end, err))
        return false;
    info.sectors = unsigned((tape.size() + sector_bytes - 1) / sector_bytes);
    return boot_onto(path, sector, tape, err);
}

bool image_size(const std::string& path, uint64_t& bytes, std::string& err) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        err = sys_error("cannot open image", path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "'" + path + "' is not a regular file";
        return false;
    }
    bytes = uint64_t(st.st_size);
    // What the emulator boots, the tool takes: every file from one sector on.
    if (bytes == 0) {
        err = "'" + path + "' is empty";
        return false;
    }
    if (bytes < sector_bytes) {
        err = "'" + path + "' is shorter than a sector (" + std::to_string(bytes) + " bytes)";
        return false;
    }
    return true;
}

bool image_drives(const std::string& path, unsigned& drives, std::string& err) {
    uint64_t bytes = 0;
    if (!image_size(path, bytes, err)) return false;
    drives = tavro_image::drives(bytes);
    return true;
}

bool create_image(const std::string& path, unsigned drives, std::string& err) {
    if (drives < 1 || drives > max_drives) {
        err = "an image holds 1 to 3 drives, not " + std::to_string(drives);
        return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        err = "'" + path + "' exists already; not overwriting it";
        return false;
    }
    // Made whole aside and then linked to its name: a full disk leaves no
    // image of the wrong size behind.
    std::vector<uint8_t> zero(size_t(drives) * drive_bytes, 0);
    return tavro_cli::replace_file(path, zero.data(), zero.size(), true, err);
}



bool write_sectors(const std::string& path, unsigned drive, unsigned sector,
                   const std::vector<uint8_t>& data, std::string& err) {
    unsigned count = unsigned((data.size() + sector_bytes - 1) / sector_bytes);
    if (data.size() > size_t(sectors_per_drive) * sector_bytes) count = sectors_per_drive + 1;
    int fd = open_checked(path, drive, sector, count, O_WRONLY, err);
    if (fd < 0) return false;
    std::vector<uint8_t> padded(data);
    padded.resize(size_t(count) * sector_bytes, 0);
    // Written in place; on a failure part way the message says exactly which
    // bytes took the new data.
    size_t done = 0;
    while (done < padded.size()) {
        ssize_t n = ::pwrite(fd, padded.data() + done, padded.size() - done, sector_offset(drive, sector) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += size_t(n);
    }
    bool ok = done == padded.size() && ::fdatasync(fd) == 0;
    if (ok) return close_written(fd, ok, path, err);
    err = sys_error("cannot write", path);
    if (done == 0) {
        err += "; image not changed";
    } else if (done < padded.size()) {
        unsigned whole = unsigned(done / sector_bytes);
        err += "; only " + std::to_string(done) + " of " + std::to_string(padded.size()) + " bytes written: " +
               (whole ? sector_range(drive, sector, size_t(whole) * sector_bytes) + " changed" : std::string()) +
               (done % sector_bytes ? std::string(whole ? ", " : "") + "the first " +
                                          std::to_string(done % sector_bytes) + " bytes of sector " +
                                          std::to_string(sector + whole) + " changed"
                                    : std::string()) +
               ", the rest not";
    } else {
        err += "; " + sector_range(drive, sector, padded.size()) + " written but perhaps not all kept";
    }
    ::close(fd);
    return false;
}

bool read_sectors(const std::string& path, unsigned drive, unsigned sector, unsigned count,
                  std::vector<uint8_t>& out, std::string& err, bool* in_use) {
    int fd = open_checked(path, drive, sector, count, O_RDONLY, err);
    if (fd < 0) return false;
    if (in_use) *in_use = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    out.assign(size_t(count) * sector_bytes, 0);
    // Past the end of a pack shorter than its drives: zeros, where the
    // emulator's read delivers nothing.
    ssize_t n = ::pread(fd, out.data(), out.size(), sector_offset(drive, sector));
    ::close(fd);
    if (n < 0) {
        err = sys_error("cannot read", path);
        return false;
    }
    return true;
}

bool boot_sector(uint16_t origin, uint16_t start, size_t size, std::vector<uint8_t>& sector,
                 uint16_t& loader_at, std::string& err) {
    if (size == 0) {
        err = "the program is empty";
        return false;
    }
    if ((origin | start) & 1) {
        err = "origin " + tavro_asm::octal(origin) + " and start " + tavro_asm::octal(start) + " must be even";
        return false;
    }
    // The transfer moves whole sectors, so the padding of the last one is
    // written to memory too.
    uint32_t sectors = uint32_t((size + sector_bytes - 1) / sector_bytes);
    uint32_t end = origin + sectors * sector_bytes;
    if (end > 0160000) {
        err = "a program of " + std::to_string(size) + " bytes at " + tavro_asm::octal(origin) +
              " runs past the end of RAM (157777) when loaded in whole sectors";
        return false;
    }
    // The loader's size does not depend on the values, so assemble once to
    // learn it and again with the chosen address.
    std::string values = "origin = " + tavro_asm::octal(origin) + "\nstart = " + tavro_asm::octal(start) + "\nwords = " +
                         tavro_asm::octal(sectors * 256) + "\n";
    for (uint32_t hi : {0157000u, 0u}) {
        tavro_asm::Result r = tavro_asm::assemble(values + "hi = " + tavro_asm::octal(hi) + "\nentry = hi + run\n" + move_up + boot_code, 0);
        if (!r.ok()) {
            err = "boot code: " + r.errors[0].text();
            return false;
        }
        uint32_t len = uint32_t(r.bytes.size());
        if (hi < end && origin < hi + len) continue;  // the program would cover the loader
        sector = r.bytes;
        sector.resize(sector_bytes, 0);
        loader_at = uint16_t(hi);
        return true;
    }
    err = "a program at " + tavro_asm::octal(origin) + " to " + tavro_asm::octal(end - 1) +
          " leaves no room for the loader (it covers 000000 and 157000)";
    return false;
}

bool make_bootable(const std::string& path, const std::vector<uint8_t>& program, uint16_t origin,
                   uint16_t start, std::string& err) {
    std::vector<uint8_t> sector;
    uint16_t loader_at = 0;
    if (!boot_sector(origin, start, program.size(), sector, loader_at, err)) return false;
    return boot_onto(path, sector, program, err);
}

}  // namespace tavro_disk
