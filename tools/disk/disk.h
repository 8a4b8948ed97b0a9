// tavro_disk: the disk image (./image.bin, or the one named) as the emulator
// sees it: flat 512-byte sectors, 4872 per drive, up to three drives one
// after another, no header. Every function returns false with a message in err on failure;
// none of them ever shortens an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/image_size.h"
#include "tools/as/lda.h"

namespace tavro_disk {

// The geometry is the emulator's own, from the one place that states it.
using tavro_image::drive_bytes;
using tavro_image::max_drives;
using tavro_image::sector_bytes;
using tavro_image::sectors_per_drive;
// What the tools read at most: a tape on drive 0 after the boot sector (the
// drive's last sector cannot be read without an overrun), a flat program in
// RAM, a symbol file (a source: the assembler's own bound).
constexpr unsigned max_tape_bytes = sector_bytes * (sectors_per_drive - 2); // 2493440
constexpr unsigned ram_bytes = 0160000;                                      // 57344
constexpr unsigned max_symbols_bytes = 1u << 20;

// A new zero-filled image of 1 to 3 drives; refuses an existing file.
bool create_image(const std::string& path, unsigned drives, std::string& err);

// The size of an existing image: any regular file of at least one sector,
// as the emulator boots it (a pack that ends inside a drive, a drive of
// RK05 packs with fewer sectors); refuses an empty file, a shorter one and
// what is not a regular file.
bool image_size(const std::string& path, uint64_t& bytes, std::string& err);

// The drives an existing image reaches (1 to 3; the last may be short,
// sectors past the end read as zeros and a write there extends the file).
bool image_drives(const std::string& path, unsigned& drives, std::string& err);

// Writes data from the given sector on, the last sector padded with zeros.
bool write_sectors(const std::string& path, unsigned drive, unsigned sector,
                   const std::vector<uint8_t>& data, std::string& err);

// in_use, when given, is set when a running emulator holds the image for
// writing: what it wrote in the last second may not be in the image yet.
bool read_sectors(const std::string& path, unsigned drive, unsigned sector, unsigned count,
                  std::vector<uint8_t>& out, std::string& err, bool* in_use = nullptr);

// The boot sector that loads a program of `size` bytes, stored from sector 1
// of drive 0 on, to `origin` and jumps to `start`. `loader_at` receives the
// address the loader runs from.
bool boot_sector(uint16_t origin, uint16_t start, size_t size, std::vector<uint8_t>& sector,
                 uint16_t& loader_at, std::string& err);

// Writes the boot sector and the program into drive 0 of the image, creating
// a one-drive image when the file does not exist.
bool make_bootable(const std::string& path, const std::vector<uint8_t>& program, uint16_t origin,
                   uint16_t start, std::string& err);

// The boot sector that reads a paper tape in absolute loader format, stored
// from sector 1 of drive 0 on, byte by byte as the absolute loader does,
// loads every block where it says and jumps to start; without a start it
// prints what to pass and halts. The loader moves itself, with its stack and
// sector buffer, to a place no block covers (`loader_at`, `loader_end` one
// past its last byte).
bool tape_boot_sector(const tavro_lda::Tape& tape, size_t tape_bytes, std::optional<uint16_t> start,
                      std::vector<uint8_t>& sector, uint16_t& loader_at, uint32_t& loader_end, std::string& err);

struct TapeBoot {
    tavro_lda::Tape tape;
    std::optional<uint16_t> start;   // where the booted program starts; unset: it halts
    uint16_t loader_at = 0;
    uint32_t loader_end = 0;
    unsigned sectors = 0;            // tape sectors after the boot sector
};

// Checks the whole tape first (a bad block leaves the image untouched),
// then writes the boot sector and the tape into drive 0 of the image,
// creating a one-drive image when the file does not exist. start, when set,
// replaces the tape's start address.
bool make_tape_bootable(const std::string& path, const std::vector<uint8_t>& tape,
                        std::optional<uint16_t> start, TapeBoot& info, std::string& err);

}  // namespace tavro_disk
