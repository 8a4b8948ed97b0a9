// tavro-disk: creates, reads, writes and makes bootable the emulator's disk
// image. Drive, sector and count are decimal; guest addresses are octal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_options.h"
#include "support/image_size.h"
#include "support/std_fds.h"
#include "tools/as/asm.h"
#include "tools/cli.h"
#include "tools/disk/disk.h"

namespace {

using tavro_cli::number;
using tavro_cli::read_input;
using tavro_disk::sector_bytes;
using tavro_disk::sectors_per_drive;

// The exit statuses promised here are kept by the two helpers below: fail() gives 1 and usage()
// gives 2. Change the text and the helpers together.
const char* const usage_text =
    "Usage:\n"
    "  tavro-disk create IMAGE [DRIVES]                  new empty image, 1 to 3 drives\n"
    "  tavro-disk info IMAGE                             the image's size in bytes, drives, sectors\n"
    "  tavro-disk write IMAGE DRIVE SECTOR FILE          FILE into the image from SECTOR on\n"
    "  tavro-disk read IMAGE DRIVE SECTOR COUNT [OUTFILE] COUNT sectors to OUTFILE or stdout\n"
    "  tavro-disk boot IMAGE PROGRAM.bin ORIGIN START    bootable image; ORIGIN, START octal\n"
    "  tavro-disk boot IMAGE PROGRAM.bin SYMBOLS         origin and start from tavro-as's symbol file\n"
    "  tavro-disk boot IMAGE SOURCE.s                    assemble SOURCE.s and make it bootable\n"
    "  tavro-disk boot IMAGE TAPE.lda                    a paper tape in absolute loader format\n\n"
    "  --start ADDR   (boot) start the program at ADDR (octal), needed when the\n"
    "                 symbol file, source or tape names no start address\n"
    "  -h, --help     this help, then exit\n"
    "  --version      the version, then exit\n\n"
    "DRIVE, SECTOR and COUNT are decimal, guest addresses octal. An image is any\n"
    "regular file of at least one sector, as the emulator takes it. Exit status: 0,\n"
    "1 when an input or the image cannot be used, 2 for a usage error. See tavro-disk(1).\n";

// For a command line that cannot be understood; an input or image that cannot be used goes through
// fail() instead, which gives another exit status.
int usage(const std::string& what) { return tavro_cli::usage_error("tavro-disk", what); }

// Returns the exit status as well as printing, so a caller can report and leave in one statement.
// The message goes to stderr, which keeps it out of sector data that read may be sending to
// stdout.
int fail(const std::string& msg) {
    std::fprintf(stderr, "tavro-disk: %s\n", msg.c_str());
    return 1;
}

// Handles the two-operand boot once the file has proved to be a tape. The tape is parsed here only
// to refuse one without a start address; make_tape_bootable gets the raw bytes again and does its
// own checking before it touches the image.
int boot_tape(const std::string& image, const std::string& name, const std::string& data,
              std::optional<uint16_t> start) {
    tavro_disk::TapeBoot info;
    std::string err;
    // A tape whose last block names no start (an odd address): the booted
    // program would never run.
    tavro_lda::Tape tape;
    // Skipped when --start is given, since that replaces whatever the tape says. A tape that
    // cannot be read also passes this test, and make_tape_bootable then reports what is wrong with
    // it.
    if (!start && tavro_lda::read_tape(std::vector<uint8_t>(data.begin(), data.end()), tape, err) && !tape.has_start())
        return fail("'" + name + "' names no start address (its last block says " + tavro_asm::octal(tape.start) +
                    "); --start ADDR sets one; image not changed");
    if (!tavro_disk::make_tape_bootable(image, std::vector<uint8_t>(data.begin(), data.end()), start, info, err))
        return fail("'" + name + "': " + err + "; image not changed");
    // loader_end is one past the loader's last byte, hence the minus one for an inclusive range: a
    // loader at 001000 with loader_end 002000 prints as 001000-001777.
    std::printf("%s: boot sector and %u tape sectors, %zu blocks, loader at %06o-%06o, ", image.c_str(),
                info.sectors, info.tape.segments.size(), info.loader_at, unsigned(info.loader_end - 1));
    // start holds a value by now: either --start gave one, or the check above let the tape through
    // because it names its own.
    std::printf("start %06o\n", unsigned(*info.start));
    return 0;
}

// The number of operands alone picks the form: two for a source or tape, three for a program with
// a symbol file, four for a program with explicit addresses. Except for a tape, which boot_tape
// finishes, each form ends with data, origin and start filled in for the shared write at the end.
int boot(std::vector<std::string> a, std::optional<uint16_t> start_option) {
    // a: IMAGE PROGRAM [ORIGIN START | SYMBOLS]
    if (a.size() < 2 || a.size() > 4) return usage("boot takes IMAGE PROGRAM [ORIGIN START | SYMBOLS]");
    std::string data;
    uint16_t origin = 0;
    std::optional<uint16_t> start;
    std::string err;
    if (a.size() == 2) {
        // Whether the file is a source or a tape is known only from its contents, so both are read
        // under the source limit and the message mentions the tape's limit too.
        if (!read_input(a[1], tavro_asm::max_source_bytes,
                        "the " + std::to_string(tavro_asm::max_source_bytes) + " bytes a source may have (a tape: " +
                            std::to_string(tavro_disk::max_tape_bytes) + " bytes)",
                        data, err))
            return fail(err);
        // Must come before the assembler, which would otherwise be given the tape's binary blocks
        // as source text.
        if (tavro_lda::looks_like_tape(a[1], std::vector<uint8_t>(data.begin(), data.end())))
            return boot_tape(a[0], a[1], data, start_option);
        tavro_asm::Options opt;
        opt.filename = a[1];
        tavro_asm::Result r = tavro_asm::assemble(data, opt);
        // Warnings are printed whether or not assembly succeeds and do not stop the boot; only
        // errors do.
        for (const auto& w : r.warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
        if (!r.ok()) {
            for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.text().c_str());
            return fail("'" + a[1] + "' has errors; image not changed");
        }
        // From here data holds the assembled bytes instead of the source text, as if a flat
        // program had been read.
        data.assign(r.bytes.begin(), r.bytes.end());
        origin = r.origin;
        start = r.start;
    } else {
        if (!read_input(a[1], tavro_disk::ram_bytes,
                        "the " + std::to_string(tavro_disk::ram_bytes) + " bytes of RAM (000000-157777)", data, err))
            return fail(err);
        if (a.size() == 4) {
            unsigned o, s;
            // The bound 0177777 is 65535, the largest 16-bit value, so the casts below lose
            // nothing.
            if (!number(a[2], 8, 0177777, o) || !number(a[3], 8, 0177777, s))
                return fail("ORIGIN and START are octal addresses 0 to 177777");
            origin = uint16_t(o);
            start = uint16_t(s);
        } else {
            std::string sym;
            if (!read_input(a[2], tavro_disk::max_symbols_bytes,
                            "the " + std::to_string(tavro_disk::max_symbols_bytes) + " bytes a symbol file may have",
                            sym, err))
                return fail(err);
            // A symbol file without a start address is not refused here: start stays unset and is
            // dealt with below, after --start has had its say.
            if (!tavro_asm::parse_symbols(sym, origin, start))
                return fail("'" + a[2] + "' is not a symbol file of tavro-as (no origin line)");
        }
    }
    // Applied before the test for a missing start, so --start can supply one as well as replace
    // one, even a START operand.
    if (start_option) start = start_option;
    // Blames the file that should have named the start: the symbol file with three operands,
    // otherwise the source. With four operands start is always set.
    if (!start)
        return fail("'" + a[a.size() == 3 ? 2 : 1] + "' names no start address; --start ADDR sets one; image not changed");
    std::vector<uint8_t> program(data.begin(), data.end());
    if (!tavro_disk::make_bootable(a[0], program, origin, *start, err)) return fail(err);
    // Rounds up to whole sectors: 512 bytes count as 1, 513 as 2.
    std::printf("%s: boot sector and %zu program sectors, origin %06o, start %06o\n", a[0].c_str(),
                (program.size() + 511) / 512, origin, *start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std_fds_open();
    // 256 is above any single character's value, so this key cannot coincide with a one-letter
    // option.
    enum { START = 256 };
    tavro_cli::Args args;
    // A negative status means carry on; anything else is the exit status to leave with at once.
    int status = tavro_cli::parse(argc, argv, "tavro-disk", {{"start", START, true}}, usage_text, args);
    if (status >= 0) return status;
    std::optional<uint16_t> start;
    for (const auto& [key, value] : args.options) {
        unsigned s;
        if (key == START && !number(value, 8, 0177777, s)) return fail("--start takes an octal address 0 to 177777");
        start = uint16_t(s);
    }
    if (args.operands.empty()) return usage("no command given (create, info, write, read or boot)");
    std::string cmd = args.operands[0];
    std::vector<std::string> a(args.operands.begin() + 1, args.operands.end());
    // Refused rather than ignored, so nobody believes a start address took effect with another
    // command.
    if (start && cmd != "boot") return usage("--start is for boot");
    if (cmd == "boot") return boot(a, start);
    std::string err;
    unsigned drive = 0, sector = 0, count = 0;
    if (cmd == "create" && a.size() <= 2) {
        unsigned drives = 1;
        if (a.size() == 2 && !number(a[1], 10, 1000, drives)) return fail("DRIVES must be 1, 2 or 3");
        if (!tavro_disk::create_image(a[0], drives, err)) return fail(err);
        return 0;
    }
    if (cmd == "write" && a.size() == 4) {
        if (!number(a[1], 10, 1000, drive) || !number(a[2], 10, 1u << 30, sector))
            return fail("DRIVE and SECTOR are decimal numbers");
        // The parser's bound is far wider than a drive, so a number such as 5000 gets this message
        // with the valid range, 0 to 4871.
        if (sector >= sectors_per_drive)
            return fail("sector " + std::to_string(sector) + " does not exist (sectors are 0 to " +
                        std::to_string(sectors_per_drive - 1) + ")");
        // Only what fits from SECTOR to the end of the drive is read.
        size_t room = size_t(sectors_per_drive - sector) * sector_bytes;
        std::string data;
        std::string last = std::to_string(sectors_per_drive - 1);
        // Used only in the message for a file that is too long. For sector 4871 the room is a
        // single sector of 512 bytes, so the wording avoids a range from 4871 to 4871.
        std::string sectors = sector + 1 == sectors_per_drive ? "sector " + last + ", the drive's last"
                                                              : "sectors " + std::to_string(sector) + " to " + last +
                                                                    " of a drive";
        if (!read_input(a[3], room, "the " + std::to_string(room) + " bytes of " + sectors, data, err))
            return fail(err);
        if (!tavro_disk::write_sectors(a[0], drive, sector, std::vector<uint8_t>(data.begin(), data.end()), err))
            return fail(err);
        return 0;
    }
    if (cmd == "read" && (a.size() == 4 || a.size() == 5)) {
        if (!number(a[1], 10, 1000, drive) || !number(a[2], 10, 1u << 30, sector) ||
            !number(a[3], 10, 1u << 30, count) || count == 0)
            return fail("DRIVE, SECTOR and COUNT are decimal numbers, COUNT at least 1");
        std::vector<uint8_t> data;
        bool in_use = false;
        if (!tavro_disk::read_sectors(a[0], drive, sector, count, data, err, &in_use)) return fail(err);
        // Only a warning: the sectors read are still written out and the exit status stays 0.
        if (in_use)
            std::fprintf(stderr,
                         "tavro-disk: '%s' is in use by a running emulator: what it wrote in the last second may "
                         "not be in the image yet\n",
                         a[0].c_str());
        // Sectors are counted through the whole image, in 64 bits so that the byte offset below
        // cannot wrap. Drive 1, sector 0 is sector 4872; reading one sector there needs 4873 * 512
        // = 2494976 bytes, so a one-drive image of 2494464 bytes brings the warning.
        uint64_t bytes = 0, first = uint64_t(drive) * sectors_per_drive + sector;
        if (tavro_disk::image_size(a[0], bytes, err) && (first + count) * sector_bytes > bytes)
            std::fprintf(stderr, "tavro-disk: '%s' ends before sector %u of drive %u (%s): the rest reads as zeros\n",
                         a[0].c_str(), unsigned(sector + count - 1), drive, tavro_image::size_text(bytes).c_str());
        // A missing OUTFILE and "-" are treated alike, and both mean standard output.
        std::string out = a.size() == 4 || a[4] == "-" ? "" : a[4];
        if (!tavro_cli::write_output(out, data.data(), data.size(), err)) return fail(err);
        return 0;
    }
    if (cmd == "info" && a.size() == 1) {
        uint64_t bytes = 0;
        if (!tavro_disk::image_size(a[0], bytes, err)) return fail(err);
        std::printf("%s: %s\n", a[0].c_str(), tavro_image::size_text(bytes).c_str());
        return 0;
    }
    // Reached when no branch above took the command, so a known name here means a wrong number of
    // operands. boot is not listed because it has already returned and checks its own operands.
    for (const char* known : {"create", "info", "write", "read"})
        if (cmd == known) return usage("wrong operands for " + cmd);
    return usage("unknown command '" + cmd + "'");
}
