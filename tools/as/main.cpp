// tavro-as: assembles one source file into a flat binary of little-endian
// words, or a tape in DEC's absolute loader format when the output name
// ends in .lda, optionally with a listing and a symbol file for tavro-disk.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/std_fds.h"
#include "tools/as/asm.h"
#include "tools/cli.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tavro-as [-o out.bin|out.lda] [-l listing] [--symbols file] [--origin N] [-e] source.s\n"
                 "  -o FILE         binary output (default: the source name with .bin);\n"
                 "                  a name ending in .lda gets an absolute loader tape\n"
                 "  -l FILE         listing with addresses and words in octal\n"
                 "  --symbols FILE  origin, start and symbols, one per line, octal\n"
                 "  --origin N      first address of the binary (octal); default: lowest address assembled\n"
                 "  -e              print \"origin NNNNNN\" and \"start NNNNNN\" on standard output\n");
}

// The whole output or none: a file that was there stays as it was when the
// new one cannot be written in full.
bool write_file(const std::string& path, const std::string& data) {
    std::string err;
    if (!tavro_cli::write_output(path, data.data(), data.size(), err)) {
        std::fprintf(stderr, "tavro-as: %s\n", err.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std_fds_open();
    std::string source, output, listing, symbols;
    bool print_entry = false;
    tavro_asm::Options opt;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "-o" || a == "--output") ok = value(output);
        else if (a == "-l" || a == "--listing") ok = value(listing);
        else if (a == "--symbols") ok = value(symbols);
        else if (a == "-e") print_entry = true;
        else if (a == "--origin") {
            std::string v;
            ok = value(v) && !v.empty() && v.size() <= 6 && v.find_first_not_of("01234567") == std::string::npos;
            if (ok) opt.origin = uint16_t(std::strtoul(v.c_str(), nullptr, 8));
            if (ok && *opt.origin & 1) {
                std::fprintf(stderr, "tavro-as: origin %s is odd\n", v.c_str());
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (a.size() > 1 && a[0] == '-') ok = false;
        else if (source.empty()) source = a;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "tavro-as: bad argument '%s'\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (source.empty()) {
        usage();
        return 2;
    }
    std::string text, why;
    if (!tavro_asm::read_source(source, text, why)) {
        std::fprintf(stderr, "tavro-as: %s\n", why.c_str());
        return 1;
    }
    if (output.empty()) {
        size_t dot = source.find_last_of('.');
        size_t slash = source.find_last_of('/');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source) + ".bin";
    }
    opt.filename = source;
    opt.listing = !listing.empty();
    tavro_asm::Result r = tavro_asm::assemble(text, opt);
    for (const auto& w : r.warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
    if (!r.ok()) {
        for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.text().c_str());
        // One error is its own line; more get a count after them.
        if (r.errors.size() > 1) std::fprintf(stderr, "tavro-as: %zu errors, no output written\n", r.errors.size());
        return 1;
    }
    for (const std::string& m : r.messages) std::fprintf(stderr, "%s\n", m.c_str());
    std::vector<uint8_t> data = r.bytes;
    std::string ext = output.size() >= 4 ? output.substr(output.size() - 4) : "";
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext == ".lda") data = tavro_lda::write_tape(r.segments, r.start);
    if (!write_file(output, std::string(data.begin(), data.end()))) return 1;
    if (!listing.empty()) {
        std::string list_text = tavro_asm::format_listing(r);
        if (r.list_symbols) list_text += tavro_asm::format_symbol_table(r);
        if (!write_file(listing, list_text)) return 1;
    }
    if (!symbols.empty() && !write_file(symbols, tavro_asm::format_symbols(r))) return 1;
    if (print_entry) {
        std::printf("origin %06o\n", r.origin);
        if (r.start) std::printf("start %06o\n", *r.start);
    }
    return 0;
}
