// Listing, symbol table and symbol-file text.
#include <cstdio>
#include <sstream>

#include "tools/as/assembler.h"

namespace tavro_asm {

// Each listing line gives at least one row, even with no items, because the row loop tests at its
// end. Lines with more items than fit go on in further rows, which repeat the line number and show
// the address reached.
std::string format_listing(const Result& r) {
    std::string out;
    char buf[64];
    for (const ListingLine& l : r.listing) {
        // Six bytes at 4 characters fill the 24-column field; three words at 7 take 21 and are
        // padded. Either way a full row covers 6 bytes of memory.
        size_t per_row = l.bytes ? 6 : 3;
        size_t i = 0;
        uint16_t addr = l.address;
        do {
            if (l.line) std::snprintf(buf, sizeof buf, "%5d ", l.line);
            else std::snprintf(buf, sizeof buf, "      ");   // a line of a macro expansion
            std::string row = buf;
            if (l.has_address) {
                std::snprintf(buf, sizeof buf, "%06o ", addr);
                row += buf;
            } else {
                row += "       ";
            }
            std::string items;
            for (size_t k = 0; k < per_row && i < l.items.size(); k++, i++) {
                std::snprintf(buf, sizeof buf, l.bytes ? "%03o " : "%06o ", l.items[i]);
                items += buf;
            }
            items.resize(24, ' ');
            row += items;
            // After the first row i is at most per_row, after later rows it is more: 7 bytes end
            // their rows at i = 6 and i = 7, so only the first gets the source.
            if (i <= per_row) {   // source on the first row only
                row += "  " + l.source;
                if (l.reserved) row += "    ; ** reserved instruction on this machine";
                if (!l.warning.empty()) row += "    ; ** warning: " + l.warning;
            }
            while (!row.empty() && row.back() == ' ') row.pop_back();
            out += row + "\n";
            addr = uint16_t(addr + per_row * (l.bytes ? 1 : 2));
        } while (i < l.items.size());
    }
    return out;
}

std::string format_symbol_table(const Result& r) {
    std::string out = "\nSymbol table\n\n";
    int column = 0;
    char buf[64];
    for (const auto& [name, value] : r.symbols) {
        std::snprintf(buf, sizeof buf, "%-10s %06o   ", upper(name).c_str(), value);
        out += buf;
        if (++column == 4) {
            column = 0;
            while (out.back() == ' ') out.pop_back();
            out += "\n";
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // A column other than 0 means the last row is not full and still lacks its line end.
    if (column) out += "\n";
    return out;
}

// The origin and start lines are what parse_symbols reads back; it passes over the size and symbol
// lines.
std::string format_symbols(const Result& r) {
    std::string out = "origin " + octal(r.origin) + "\n";
    if (r.start) out += "start " + octal(*r.start) + "\n";
    out += "size " + octal(unsigned(r.bytes.size())) + "\n";
    for (const auto& [name, value] : r.symbols) out += "symbol " + name + " " + octal(value) + "\n";
    return out;
}

// Keys other than origin and start are skipped, and a repeated key takes its last value. The
// origin is required and the start optional. On failure origin and start may already have been
// changed.
bool parse_symbols(const std::string& text, uint16_t& origin, std::optional<uint16_t>& start) {
    std::istringstream in(text);
    std::string line;
    bool have_origin = false;
    start.reset();
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key, value;
        ls >> key >> value;
        if (key != "origin" && key != "start") continue;
        // At most six octal digits reach stoul, so it cannot throw; 777777 still gets this far and
        // is turned down by the 16-bit check.
        if (value.empty() || value.size() > 6 || value.find_first_not_of("01234567") != std::string::npos)
            return false;
        unsigned long v = std::stoul(value, nullptr, 8);
        if (v > 0xFFFF) return false;
        if (key == "origin") {
            origin = uint16_t(v);
            have_origin = true;
        } else {
            start = uint16_t(v);
        }
    }
    return have_origin;
}

}  // namespace tavro_asm
