// The cartridge disk controller: six registers at 177400-177412, a command
// state machine stepped once per instruction cycle while a transfer is active,
// and a 20-entry write-back sector cache in front of the image file.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/rk11_writer.h"
#include "platform/platform.h"
#include "support/uxprintf.h"

uint16_t rkds, rker, rkcs, rkwc, rkba, rkda;
uint16_t rk11_state, rk11_drive;
uint32_t rk11_act_sector;
uint8_t rk11_disk_cache[RK_CACHE_ENTRIES][512];
uint16_t rk11_disk_cache_entry[RK_CACHE_ENTRIES];
uint16_t rk11_disk_cache_pointer;
const char* rk11_image_name = "image.bin";
bool rk11_write_through;
int rk11_lost_sectors;

// ---- register handlers -------------------------------------------------------

namespace {
template <uint16_t& R> uint16_t reg_word() { return R; }
template <uint16_t& R> uint8_t reg_low() { return uint8_t(R); }
template <uint16_t& R> uint8_t reg_high() { return uint8_t(R >> 8); }
template <uint16_t& R> void set_word(uint16_t v) { R = v; }
template <uint16_t& R> void set_low(uint8_t v) { R = uint16_t((R & 0177400) | v); }
template <uint16_t& R> void set_high(uint8_t v) { R = uint16_t((R & 0377) | v << 8); }

// Reads of one register: the word, then its low and high byte.
#define RK_READS(lo, hi, reg)                                  \
    uint16_t g_##lo() { return reg_word<reg>(); }              \
    uint8_t r_##lo() { return reg_low<reg>(); }                \
    uint8_t r_##hi() { return reg_high<reg>(); }
// Writes of a plain guest-writable register.
#define RK_WRITES(lo, hi, reg)                                 \
    void p_##lo(uint16_t v) { set_word<reg>(v); }              \
    void w_##lo(uint8_t v) { set_low<reg>(v); }                \
    void w_##hi(uint8_t v) { set_high<reg>(v); }
// Writes of a register the guest cannot change.
#define RK_IGNORED_WRITES(lo, hi)                              \
    void p_##lo(uint16_t) {}                                   \
    void w_##lo(uint8_t) {}                                    \
    void w_##hi(uint8_t) {}

RK_READS(FF00, FF01, rkds)
RK_IGNORED_WRITES(FF00, FF01)
RK_READS(FF02, FF03, rker)
RK_IGNORED_WRITES(FF02, FF03)
RK_READS(FF04, FF05, rkcs)
RK_READS(FF06, FF07, rkwc)
RK_WRITES(FF06, FF07, rkwc)
RK_READS(FF08, FF09, rkba)
RK_WRITES(FF08, FF09, rkba)
RK_READS(FF0A, FF0B, rkda)
RK_WRITES(FF0A, FF0B, rkda)

// A function field written into RKCS starts a command, whatever GO says; GO
// is only stored. The registers are taken as they stand at the start step.
// The hardware machine's controller starts only on GO, as the RK11 does,
// and function 0 with GO is the control reset.
void command_written(uint16_t v) {
    if (hardware_machine()) {
        if (!(v & RKCS_GO)) return;
        if ((v & RKCS_FUNC) == 0) {
            rk11_init_reset();
            return;
        }
        rkcs &= uint16_t(~(RKCS_ERR | RKCS_HE));
        cycle_type |= CT_DISK_ACTIVE;
        rk11_state = RK_START;
        return;
    }
    if (v & RKCS_FUNC) {
        cycle_type |= CT_DISK_ACTIVE;
        rk11_state = RK_START;
    }
}

// RDY and the always-zero bits 15-13, 5, 4 keep their value.
void p_FF04(uint16_t v) {
    rkcs = uint16_t((rkcs & 0160260) | (v & 017517));
    command_written(v);
}

void w_FF04(uint8_t v) {
    rkcs = uint16_t((rkcs & 0177660) | (v & 0117));
    command_written(v);
}

// The high byte only stores bits 8-12 for the guest; it never starts anything.
void w_FF05(uint8_t v) { rkcs = uint16_t((rkcs & ~017400) | (v & 037) << 8); }

} // namespace

void rk11_claim_io() {
    io_claim(0177400, g_FF00, p_FF00, r_FF00, r_FF01, w_FF00, w_FF01);
    io_claim(0177402, g_FF02, p_FF02, r_FF02, r_FF03, w_FF02, w_FF03);
    io_claim(0177404, g_FF04, p_FF04, r_FF04, r_FF05, w_FF04, w_FF05);
    io_claim(0177406, g_FF06, p_FF06, r_FF06, r_FF07, w_FF06, w_FF07);
    io_claim(0177410, g_FF08, p_FF08, r_FF08, r_FF09, w_FF08, w_FF09);
    io_claim(0177412, g_FF0A, p_FF0A, r_FF0A, r_FF0B, w_FF0A, w_FF0B);
}

// ---- the image file: opened once and held for the whole run ----------------
//
// Every sector moves through the one descriptor opened at the start, so a
// file put in the image's place later neither feeds the guest nor receives
// its sectors. The file is locked (exclusively when it is written) so that a
// second run or the disk tool cannot use it at the same time.

namespace {
int image_fd = -1;
bool image_tried;      // the open has been made (or has failed) since rk11_init
bool image_writable;
int64_t image_size;    // at the open, to see when a write-back extends it
bool in_use;           // another run holds the image
bool said_extended, said_replaced;
bool extended_unsaid;  // a write-back extended the image; said after the flush's dots
uint32_t extended_for; // the sector that did
} // namespace

static void image_open() {
    image_tried = true;
    int fd = plat_open(rk11_image_name);
    image_writable = fd >= 0;
    if (fd < 0) fd = plat_open_read(rk11_image_name); // a read-only copy still boots
    if (fd < 0) return;
    PlatFileInfo f = plat_file_info_fd(fd);
    if (plat_lock(fd, image_writable) == PLAT_LOCK_BUSY) { // a file or a block device alike
        in_use = true;
        plat_close(fd);
        return;
    }
    image_size = f.kind == PLAT_REGULAR ? f.size : INT64_MAX; // only a file grows
    image_fd = fd;
    if (image_writable && rk11_write_through) rk11_writer_begin(fd, rk11_image_name);
}

bool rk11_holds(const char* path) { return image_fd >= 0 && plat_names_file(path, image_fd); }

static int image() {
    if (!image_tried) image_open();
    return image_fd;
}

static void image_close() {
    if (image_fd >= 0) plat_close(image_fd);
    image_fd = -1;
    image_tried = image_writable = in_use = false;
    said_extended = said_replaced = extended_unsaid = false;
}

// Moves up to 512 bytes between the sector and buf; the bytes moved (fewer
// at the end of the file or when the disk is full), or -1 without an image.
template <class Io> static int image_sector(uint32_t sector, uint8_t* buf, Io io) {
    int fd = image();
    if (fd < 0) return -1;
    int done = 0;
    while (done < 512) {
        int n = io(fd, buf + done, unsigned(512 - done), int64_t(sector) * 512 + done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

static int read_at(int fd, uint8_t* buf, unsigned n, int64_t offset) { return plat_pread(fd, buf, n, offset); }
static int write_at(int fd, uint8_t* buf, unsigned n, int64_t offset) { return plat_pwrite(fd, buf, n, offset); }

// Said once each: the path names another file (or none) than the one the
// run writes to; the image grew to take a sector past its end (a one-drive
// image that the guest writes drive 1 or 2 on).
static void say_replaced() {
    if (said_replaced || image_fd < 0 || plat_names_file(rk11_image_name, image_fd)) return;
    said_replaced = true;
    printf("IMAGE %s IS NO LONGER THE FILE THIS RUN OPENED: ITS SECTORS GO TO THAT FILE\n", rk11_image_name);
}

static void say_extended() {
    uint32_t s;
    if (rk11_writer_extended(&s)) {
        extended_unsaid = true;
        extended_for = s;
    }
    if (!extended_unsaid) return;
    extended_unsaid = false;
    printf("IMAGE %s EXTENDED FROM %lld BYTES FOR SECTOR %u (DRIVE %u)\n", rk11_image_name,
           (long long)image_size, unsigned(extended_for), unsigned(extended_for / RK_SECTORS_PER_DRIVE));
}

static bool write_back(int entry) {
    uint32_t sector = rk11_disk_cache_entry[entry];
    bool ok = image_sector(sector, rk11_disk_cache[entry], write_at) == 512;
    if (ok && !said_extended && (int64_t(sector) + 1) * 512 > image_size) {
        said_extended = extended_unsaid = true;
        extended_for = sector;
    }
    return ok;
}

// A lost write-back would lose the guest's data without a trace: say so.
static void report_lost(int entry) {
    printf("IMAGE WRITE FAILED, SECTOR %u\n", unsigned(rk11_disk_cache_entry[entry]));
}

// ---- guest memory: RKBA addresses the whole 64 KB image, and a sector that
// runs past 177777 continues at 000000 ---------------------------------------

static void to_guest(const uint8_t* src, int n) {
    for (int i = 0; i < n; ++i) user_memory_data[uint16_t(rkba + i)] = src[i];
    // the processor's decoded code over what was read
    code_changed(rkba, uint32_t(n));
}

// The words of the current sector still counted, and the rest zero-filled.
static void from_guest(uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = user_memory_data[uint16_t(rkba + i)];
    for (int i = n; i < 512; ++i) dst[i] = 0;
}

// Bytes the current sector moves: all 512 unless fewer words are still
// counted (RKWC 0 counts 65536 words, so it moves a whole sector).
static int sector_bytes() {
    uint16_t words = uint16_t(-rkwc);
    return words != 0 && words < 256 ? 2 * words : 512;
}

// ---- the command state machine -------------------------------------------------

static int cache_lookup() {
    for (int i = 0; i < RK_CACHE_ENTRIES; ++i)
        if (rk11_disk_cache_entry[i] == rk11_act_sector) return i;
    return -1;
}

// The command ends: RDY only on success; an interrupt if the guest asked.
// The hardware machine's controller is ready after an error too, with the
// error in RKCS: bit 15 any error, bit 14 a hard one (every error RKER holds
// here is).
static void finish(uint16_t rdy) {
    if (hardware_machine() && rker) rdy = RKCS_RDY | RKCS_ERR | RKCS_HE;
    rkcs = uint16_t((rkcs & ~RKCS_GO) | rdy);
    rk11_state = RK_IDLE;
    if (rkcs & RKCS_IE) cycle_type |= CT_DISK;
    cycle_type &= uint16_t(~CT_DISK_ACTIVE);
}

static uint32_t track_sector(uint16_t da) { return (da & 017) + ((da >> 4) & 0777) * 12u; }

// After every sector moved: bus address, word count and disk address move on.
// The word count drops by the words the sector moved, so it ends at 0 after a
// last partial sector; the addresses move on by a whole sector in every case.
// The disk address advances past the last sector of a transfer too, so a
// transfer ending at sector 4871 ends in an overrun.
static void advance() {
    rkwc = uint16_t(rkwc + sector_bytes() / 2);
    rkba = uint16_t(rkba + 512);
    uint16_t da = uint16_t(rkda + 1);
    if ((da & 017) == 12) da = uint16_t(rkda + 5); // next track: surface, then cylinder
    rkda = da;
    uint32_t n = track_sector(rkda);
    if (n >= RK_SECTORS_PER_DRIVE) {
        printf("!!! SECTOR OVERFLOW (%04X)!!!\n", unsigned(rkda));
        rker = RKER_OVERRUN;
    } else {
        rk11_act_sector = n + rk11_drive * uint32_t(RK_SECTORS_PER_DRIVE);
    }
    if (rkwc == 0) rk11_state = RK_DONE;
}

static void step_start() {
    rkcs &= uint16_t(~RKCS_RDY);
    rk11_drive = rkda >> 13;
    if (((rkda >> 5) & 0377) > 202) rker = RKER_CYLINDER;
    else if ((rkda & 017) > 11) rker = RKER_SECTOR;
    else if (rk11_drive >= RK_DRIVES) rker = RKER_DRIVE;
    else rker = 0;
    if (rker) {
        printf("SECTOR %04X OUT OF RANGE !!!\n", unsigned(rkda));
        // Leave the start state so that the next step takes the error end
        // instead of checking (and reporting) the same address again.
        rk11_state = RK_IDLE;
        return;
    }
    switch ((rkcs & RKCS_FUNC) >> 1) {
    case 1: rk11_state = RK_WRITE_LOOKUP; break;
    case 2: rk11_state = RK_READ_LOOKUP; break;
    default: finish(RKCS_RDY); return; // functions 3-7 move nothing
    }
    rk11_act_sector = rk11_drive * uint32_t(RK_SECTORS_PER_DRIVE) + track_sector(rkda);
}

static void step_read_lookup() {
    int e = cache_lookup();
    if (e >= 0) {
        to_guest(rk11_disk_cache[e], sector_bytes());
        advance();
        return;
    }
    uint8_t buf[512];
    // A sector the run wrote is read as it wrote it, in the image yet or not.
    int got = rk11_writer_running() && rk11_writer_get(rk11_act_sector, buf) ? 512
                                                                               : image_sector(rk11_act_sector, buf, read_at);
    if (got < 0) puts("NO IMAGE");
    else to_guest(buf, std::min(got, sector_bytes())); // past the end of the file memory stays as it was
    rk11_state = RK_READ_ADVANCE;
}

static void step_write_lookup() {
    int e = cache_lookup();
    if (e >= 0) {
        from_guest(rk11_disk_cache[e], sector_bytes());
        if (rk11_writer_running()) rk11_writer_put(rk11_act_sector, rk11_disk_cache[e]);
        advance();
        return;
    }
    // The pointer moves before it is used: after rk11_init entry 1 goes first.
    rk11_disk_cache_pointer = rk11_disk_cache_pointer + 1 == RK_CACHE_ENTRIES ? 0 : rk11_disk_cache_pointer + 1;
    rk11_state = RK_WRITE_EVICT;
}

void rk11_task() {
    if (rk11_state != RK_START && rker != 0) { // error end
        finish(0);
        return;
    }
    switch (rk11_state) {
    case RK_START: step_start(); break;
    case RK_READ_LOOKUP: step_read_lookup(); break;
    case RK_READ_ADVANCE:
        rk11_state = RK_READ_LOOKUP;
        advance();
        break;
    case RK_WRITE_LOOKUP: step_write_lookup(); break;
    case RK_WRITE_EVICT:
        if (rk11_disk_cache_entry[rk11_disk_cache_pointer] != RK_CACHE_EMPTY) {
            say_replaced();
            // With the write-through the entry went to the writer when it
            // was filled.
            if (!rk11_writer_running() && !write_back(rk11_disk_cache_pointer)) report_lost(rk11_disk_cache_pointer);
            say_extended();
        }
        rk11_state = RK_WRITE_FILL;
        break;
    case RK_WRITE_FILL:
        from_guest(rk11_disk_cache[rk11_disk_cache_pointer], sector_bytes());
        rk11_disk_cache_entry[rk11_disk_cache_pointer] = uint16_t(rk11_act_sector);
        if (rk11_writer_running()) rk11_writer_put(rk11_act_sector, rk11_disk_cache[rk11_disk_cache_pointer]);
        rk11_state = RK_WRITE_LOOKUP;
        advance();
        break;
    case RK_DONE: finish(RKCS_RDY); break;
    default: break;
    }
}

// ---- life cycle ------------------------------------------------------------------

void rk11_init_reset() {
    rker = 0;
    rkcs = RKCS_RDY;
    rkwc = rkba = rkda = 0;
    rk11_state = RK_IDLE;
    cycle_type &= uint16_t(~(CT_DISK_ACTIVE | CT_DISK));
}

void rk11_init() {
    rkds = 004300; // drive type, drive ready, read/write/seek ready
    rker = 0;
    rkcs = RKCS_RDY;
    rkwc = rkba = rkda = 0;
    rk11_state = RK_IDLE;
    for (auto& tag : rk11_disk_cache_entry) tag = RK_CACHE_EMPTY;
    rk11_disk_cache_pointer = 0;
    rk11_lost_sectors = 0;
    image_close();
}

// One line on what is wrong with the image before the bootstrap reads it.
// No image at all is left to the read, which says NO IMAGE.
static void check_image() {
    PlatFileInfo f = plat_file_info(rk11_image_name);
    switch (f.kind) {
    case PLAT_NO_FILE: return;
    case PLAT_REGULAR: break;
    case PLAT_DIRECTORY: puts("IMAGE IS A DIRECTORY, NOT A FILE"); return;
    case PLAT_FIFO: puts("IMAGE IS A FIFO, NOT A FILE"); return;
    case PLAT_DEVICE:
        puts("IMAGE IS A DEVICE, NOT A FILE");
        image(); // used all the same, and locked as a file is
        if (in_use) printf("IMAGE %s IS IN USE BY ANOTHER RUN: RUNNING WITHOUT A DISK\n", rk11_image_name);
        return;
    case PLAT_OTHER: puts("IMAGE IS NOT A REGULAR FILE"); return;
    }
    image();
    if (in_use) printf("IMAGE %s IS IN USE BY ANOTHER RUN: RUNNING WITHOUT A DISK\n", rk11_image_name);
    else if (f.size == 0) puts("IMAGE IS EMPTY");
    else if (f.size < 512) printf("IMAGE IS SHORTER THAN A SECTOR (%d BYTES)\n", int(f.size));
    else if (image_fd < 0) puts("IMAGE CANNOT BE READ");
    else if (!image_writable) puts("IMAGE IS READ-ONLY, WRITES WILL FAIL");
}

// Reads sector 0 of drive 0 to address 0 and jumps there.
void rk11_bootsetup() {
    check_image();
    static const uint16_t loader[9] = {
        012700, 0177406, // MOV #177406, R0    ; RKWC
        012710, 0177400, // MOV #-256, (R0)    ; one sector
        012740, 0000005, // MOV #5, -(R0)      ; RKCS: read, GO
        0105710,         // TSTB (R0)
        0100376,         // BPL .-2            ; until RDY
        0005007,         // CLR PC
    };
    for (int i = 0; i < 9; ++i) bus_write_word(uint16_t(001000 + 2 * i), loader[i]);
    pc = 001000;
}

// A transfer the guest started runs to its end before the last write-back:
// the controller's steps go on to idle (a count that never reaches 0 ends
// at the drive's last sector, so a few thousand steps at most).
static void complete_transfer() {
    for (int n = 0; (cycle_type & CT_DISK_ACTIVE) && n < 4 * RK_DRIVES * RK_SECTORS_PER_DRIVE; ++n) rk11_task();
}

void rk11_flush() {
    complete_transfer();
    say_replaced();
    bool through = rk11_writer_running();
    if (through) {
        // Every used entry once more (the writer has them already unless a
        // test put them there by hand), then the writer's last pass and the
        // sync: all before the line that says the cache is cleaned up.
        for (int i = 0; i < RK_CACHE_ENTRIES; ++i)
            if (rk11_disk_cache_entry[i] != RK_CACHE_EMPTY) rk11_writer_put(rk11_disk_cache_entry[i], rk11_disk_cache[i]);
        rk11_lost_sectors = rk11_writer_end();
    }
    printf("\r\nCleanup cache ");
    uxprintf("\r\nCleanup cache ");
    bool failed[RK_CACHE_ENTRIES] = {};
    for (int i = 0; i < RK_CACHE_ENTRIES; ++i) {
        if (rk11_disk_cache_entry[i] == RK_CACHE_EMPTY) continue;
        if (i % 4 == 0) {
            uxprintf(".");
            putchar('.');
        }
        if (!through) failed[i] = !write_back(i);
    }
    printf("\r\n");
    // Reported after the line of dots so that it stays one line.
    if (through) {
        for (uint32_t s = 0; s < uint32_t(RK_DRIVES * RK_SECTORS_PER_DRIVE); ++s)
            if (rk11_writer_pending(s)) printf("IMAGE WRITE FAILED, SECTOR %u\n", unsigned(s));
    } else {
        for (int i = 0; i < RK_CACHE_ENTRIES; ++i)
            if (failed[i]) report_lost(i);
    }
    say_extended();
    fflush(stdout);
    if (through) rk11_writer_save_aside();
}

// Only calls that are safe in a signal handler: no message, no buffer.
void rk11_flush_from_signal() {
    if (image_fd < 0 || !image_writable) return;
    if (rk11_writer_running()) {
        rk11_writer_from_signal();
        return;
    }
    for (int i = 0; i < RK_CACHE_ENTRIES; ++i)
        if (rk11_disk_cache_entry[i] != RK_CACHE_EMPTY)
            plat_pwrite(image_fd, rk11_disk_cache[i], 512, int64_t(rk11_disk_cache_entry[i]) * 512);
}

// ---- the machine console ------------------------------------------------------

// The cache written back without a word on the screen or standard output
// (the guest sees nothing); the sectors stay cached. False when one could
// not be written.
bool rk11_write_cache() {
    bool ok = true;
    for (int i = 0; i < RK_CACHE_ENTRIES; ++i)
        if (rk11_disk_cache_entry[i] != RK_CACHE_EMPTY) ok &= write_back(i);
    return ok;
}

void rk11_save(SnapOut& s) {
    for (uint16_t* r : {&rkds, &rker, &rkcs, &rkwc, &rkba, &rkda, &rk11_state, &rk11_drive, &rk11_disk_cache_pointer})
        s.val(*r);
    s.val(rk11_act_sector), s.val(rk11_disk_cache_entry), s.val(rk11_disk_cache);
}

void rk11_load(SnapIn& s) {
    for (uint16_t* r : {&rkds, &rker, &rkcs, &rkwc, &rkba, &rkda, &rk11_state, &rk11_drive, &rk11_disk_cache_pointer})
        s.val(*r);
    s.val(rk11_act_sector), s.val(rk11_disk_cache_entry), s.val(rk11_disk_cache);
}
