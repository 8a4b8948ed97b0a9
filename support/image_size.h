// The size of a disk image, said one way by the emulator's start line and
// by tavro-disk: the bytes, then the drives they reach and, for a pack that
// ends inside a drive, how much of that drive it holds. A drive is 4872
// sectors of 512 bytes; an image of any length from one sector on boots,
// sectors past its end read as nothing and a write there extends the file.
#pragma once
#include <cstdint>
#include <string>

namespace tavro_image {

constexpr unsigned sector_bytes = 512;
constexpr unsigned sectors_per_drive = 4872;
constexpr unsigned drive_bytes = sector_bytes * sectors_per_drive; // 2494464
constexpr unsigned max_drives = 3;

// The drives an image of `bytes` reaches, at most three (what lies past the
// third is never read).
inline unsigned drives(uint64_t bytes) {
    uint64_t d = (bytes + drive_bytes - 1) / drive_bytes;
    return d > max_drives ? max_drives : unsigned(d);
}

// "2494464 bytes, 1 drive", "2462208 bytes, 1 drive (4809 of its 4872
// sectors)", "1000 bytes, 1 drive (1 of its 4872 sectors and 488 bytes)",
// "9977856 bytes, 3 drives (and 2494464 bytes past the third)".
inline std::string size_text(uint64_t bytes) {
    std::string t = std::to_string(bytes) + " bytes";
    unsigned n = drives(bytes);
    if (n == 0) return t;
    t += ", " + std::to_string(n) + (n == 1 ? " drive" : " drives");
    uint64_t reach = uint64_t(n) * drive_bytes;
    if (bytes > reach) return t + " (and " + std::to_string(bytes - reach) + " bytes past the third)";
    if (bytes == reach) return t;
    uint64_t in_last = bytes - uint64_t(n - 1) * drive_bytes;
    t += std::string(" (") + (n == 1 ? "" : "the last with ") + std::to_string(in_last / sector_bytes) + " of its " +
         std::to_string(sectors_per_drive) + " sectors";
    if (in_last % sector_bytes) t += " and " + std::to_string(in_last % sector_bytes) + " bytes";
    return t + ")";
}

} // namespace tavro_image
