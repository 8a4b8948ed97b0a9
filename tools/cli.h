// Command-line helpers the host tools share.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro_cli {

// An argument that is a number in the given base (8 or 10) and at most max.
inline bool number(const std::string& s, int base, unsigned long max, unsigned& out) {
    const char* digits = base == 8 ? "01234567" : "0123456789";
    if (s.empty() || s.size() > 10 || s.find_first_not_of(digits) != std::string::npos) return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, base);
    if (v > max) return false;
    out = unsigned(v);
    return true;
}

// A whole file; false when it cannot be opened.
inline bool read_file(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    data = ss.str();
    return true;
}

} // namespace tavro_cli
