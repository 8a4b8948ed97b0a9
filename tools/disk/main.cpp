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

#include "tools/as/asm.h"
#include "tools/cli.h"
#include "tools/disk/disk.h"

namespace {

using tavro_cli::number;
using tavro_cli::read_file;

int usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  tavro-disk create IMAGE [DRIVES]                  new empty image, 1 to 3 drives\n"
                 "  tavro-disk write IMAGE DRIVE SECTOR FILE          FILE into the image from SECTOR on\n"
                 "  tavro-disk read IMAGE DRIVE SECTOR COUNT [OUTFILE] COUNT sectors to OUTFILE or stdout\n"
                 "  tavro-disk boot IMAGE PROGRAM.bin ORIGIN START    bootable image; ORIGIN, START octal\n"
                 "  tavro-disk boot IMAGE PROGRAM.bin SYMBOLS          origin and start from tavro-as --symbols\n"
                 "  tavro-disk boot IMAGE SOURCE.s                     assemble SOURCE.s and make it bootable\n"
                 "  tavro-disk boot IMAGE TAPE.lda                     a paper tape in absolute loader format\n"
                 "  boot takes --start ADDR (octal) to start the program elsewhere, or a tape that has no start\n");
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "tavro-disk: %s\n", msg.c_str());
    return 1;
}

int boot_tape(const std::string& image, const std::string& name, const std::string& data,
              std::optional<uint16_t> start) {
    tavro_disk::TapeBoot info;
    std::string err;
    if (!tavro_disk::make_tape_bootable(image, std::vector<uint8_t>(data.begin(), data.end()), start, info, err))
        return fail("'" + name + "': " + err + "; image not changed");
    std::printf("%s: boot sector and %u tape sectors, %zu blocks, loader at %06o-%06o, ", image.c_str(),
                info.sectors, info.tape.segments.size(), info.loader_at, unsigned(info.loader_end - 1));
    if (info.start) {
        std::printf("start %06o\n", *info.start);
    } else {
        std::printf("no start address\n");
        std::fprintf(stderr, "tavro-disk: '%s' has no start address (%06o): the booted loader halts after "
                             "loading; pass --start ADDR to start the program\n",
                     name.c_str(), info.tape.start);
    }
    return 0;
}

int boot(std::vector<std::string> a) {
    // a: IMAGE PROGRAM [ORIGIN START | SYMBOLS] [--start ADDR]
    std::optional<uint16_t> start_option;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] != "--start") continue;
        unsigned s;
        if (i + 1 >= a.size() || !number(a[i + 1], 8, 0177777, s)) return fail("--start takes an octal address 0 to 177777");
        start_option = uint16_t(s);
        a.erase(a.begin() + long(i), a.begin() + long(i) + 2);
        break;
    }
    if (a.size() < 2 || a.size() > 4) return usage();
    std::string data;
    uint16_t origin = 0;
    std::optional<uint16_t> start;
    if (a.size() == 2) {
        if (!read_file(a[1], data)) return fail("cannot read '" + a[1] + "'");
        if (tavro_lda::looks_like_tape(a[1], std::vector<uint8_t>(data.begin(), data.end())))
            return boot_tape(a[0], a[1], data, start_option);
        tavro_asm::Options opt;
        opt.filename = a[1];
        tavro_asm::Result r = tavro_asm::assemble(data, opt);
        if (!r.ok()) {
            for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.text().c_str());
            return fail("'" + a[1] + "' has errors; image not changed");
        }
        data.assign(r.bytes.begin(), r.bytes.end());
        origin = r.origin;
        start = r.start;
    } else {
        if (!read_file(a[1], data)) return fail("cannot read '" + a[1] + "'");
        if (a.size() == 4) {
            unsigned o, s;
            if (!number(a[2], 8, 0177777, o) || !number(a[3], 8, 0177777, s))
                return fail("ORIGIN and START are octal addresses 0 to 177777");
            origin = uint16_t(o);
            start = uint16_t(s);
        } else {
            std::string sym;
            if (!read_file(a[2], sym)) return fail("cannot read '" + a[2] + "'");
            if (!tavro_asm::parse_symbols(sym, origin, start))
                return fail("'" + a[2] + "' is not a symbol file of tavro-as (no origin line)");
        }
    }
    if (start_option) start = start_option;
    if (!start) start = origin;
    std::string err;
    std::vector<uint8_t> program(data.begin(), data.end());
    if (!tavro_disk::make_bootable(a[0], program, origin, *start, err)) return fail(err);
    std::printf("%s: boot sector and %zu program sectors, origin %06o, start %06o\n", a[0].c_str(),
                (program.size() + 511) / 512, origin, *start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    std::vector<std::string> a(argv + 2, argv + argc);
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
        std::string data;
        if (!read_file(a[3], data)) return fail("cannot read '" + a[3] + "'");
        if (!tavro_disk::write_sectors(a[0], drive, sector, std::vector<uint8_t>(data.begin(), data.end()), err))
            return fail(err);
        return 0;
    }
    if (cmd == "read" && (a.size() == 4 || a.size() == 5)) {
        if (!number(a[1], 10, 1000, drive) || !number(a[2], 10, 1u << 30, sector) ||
            !number(a[3], 10, 1u << 30, count) || count == 0)
            return fail("DRIVE, SECTOR and COUNT are decimal numbers, COUNT at least 1");
        std::vector<uint8_t> data;
        if (!tavro_disk::read_sectors(a[0], drive, sector, count, data, err)) return fail(err);
        if (a.size() == 4 || a[4] == "-") {
            if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) return fail("cannot write output");
            return 0;
        }
        std::ofstream out(a[4], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        out.close();
        if (!out) return fail("cannot write '" + a[4] + "'");
        return 0;
    }
    if (cmd == "boot") return boot(a);
    return usage();
}
