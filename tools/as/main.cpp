// tavro-as: assembles one source file into a flat binary of little-endian
// words, or a tape in DEC's absolute loader format when the output name
// ends in .lda, optionally with a listing and a symbol file for tavro-disk.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/cli_options.h"
#include "support/std_fds.h"
#include "tools/as/asm.h"
#include "tools/cli.h"

namespace {

// The parser is handed this text along with the option table in main(), so an option added to one
// has to be added to the other.
const char* const usage_text =
    "Usage: tavro-as [OPTION]... SOURCE\n"
    "Assembles SOURCE into a flat binary of little-endian words, or a tape in\n"
    "DEC's absolute loader format when the output name ends in .lda.\n\n"
    "  -o, --output FILE  binary output (default: the source name with .bin)\n"
    "  -l, --listing FILE listing with addresses and words in octal\n"
    "      --symbols FILE origin, start and symbols, one per line, octal\n"
    "      --origin N     first address of the binary (octal); default: lowest address assembled\n"
    "  -e                 print \"origin NNNNNN\" and \"start NNNNNN\" on standard output\n"
    "      --all-models   accepted for old scripts: every model's instructions are\n"
    "                     assembled (FP11, CIS and others this machine does not run)\n"
    "  -h, --help         this help, then exit\n"
    "      --version      the version, then exit\n\n"
    "Exit status: 0, 1 when the source has errors or a file cannot be read or\n"
    "written, 2 for a usage error. See tavro-as(1).\n";

// The whole output or none: a file that was there stays as it was when the
// new one cannot be written in full.
bool write_file(const std::string& path, const std::string& data) {
    std::string err;
    // The size goes with the pointer, so zero bytes in a binary do not cut it short.
    if (!tavro_cli::write_output(path, data.data(), data.size(), err)) {
        std::fprintf(stderr, "tavro-as: %s\n", err.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Options are settled first, then the source is read and assembled in memory, and files are
// written only after assembly has succeeded. Status 2 is kept for a bad command line; a failed
// read, assembly or write gives 1.
int main(int argc, char** argv) {
    std_fds_open();
    std::string source, output, listing, symbols;
    bool print_entry = false;
    tavro_asm::Options opt;
    // Options with no short letter are numbered from 256, above the character codes, so they
    // cannot collide with 'o', 'l' or 'e' in the key tests below.
    enum { SYMBOLS = 256, ORIGIN, ALL_MODELS };
    tavro_cli::Args args;
    int status = tavro_cli::parse(argc, argv, "tavro-as",
                                  {{"output", 'o', true}, {"listing", 'l', true}, {"symbols", SYMBOLS, true},
                                   {"origin", ORIGIN, true}, {"entry", 'e', false},
                                   {"all-models", ALL_MODELS, false}},
                                  usage_text, args);
    // Zero or more is a finished run's exit status; a negative value means carry on.
    if (status >= 0) return status;
    for (const auto& [key, value] : args.options) {
        // An option without an argument may have a null value, which must not reach the
        // std::string constructor.
        std::string v = value ? value : "";
        if (key == 'o') output = v;
        else if (key == 'l') listing = v;
        else if (key == SYMBOLS) symbols = v;
        else if (key == 'e') print_entry = true;
        else if (key == ALL_MODELS) continue;   // always so now
        else if (key == ORIGIN) {
            if (v.empty() || v.size() > 6 || v.find_first_not_of("01234567") != std::string::npos)
                return tavro_cli::usage_error("tavro-as", "--origin " + v + ": an octal address 0 to 177777");
            opt.origin = uint16_t(std::strtoul(v.c_str(), nullptr, 8));
            // The output is made of words, so an odd first address such as 1001 is refused before
            // the source is read.
            if (*opt.origin & 1) {
                std::fprintf(stderr, "tavro-as: origin %s is odd\n", v.c_str());
                return 2;
            }
        }
    }
    if (args.operands.size() > 1)
        return tavro_cli::usage_error("tavro-as", std::string("one source at a time, not '") + args.operands[1] + "' too");
    if (args.operands.empty()) return tavro_cli::usage_error("tavro-as", "no source named");
    // The two checks above leave exactly one operand, so this index is valid.
    source = args.operands[0];
    std::string text, why;
    if (!tavro_asm::read_source(source, text, why)) {
        std::fprintf(stderr, "tavro-as: %s\n", why.c_str());
        return 1;
    }
    if (output.empty()) {
        size_t dot = source.find_last_of('.');
        size_t slash = source.find_last_of('/');
        // A dot counts as an extension only after the last slash: src/a.mac gives src/a.bin, but
        // dir.d/prog gives dir.d/prog.bin.
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source) + ".bin";
    }
    opt.filename = source;
    opt.listing = !listing.empty();
    tavro_asm::Result r = tavro_asm::assemble(text, opt);
    // Warnings come before the error test, so they are shown whether or not assembly succeeded.
    for (const auto& w : r.warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
    if (!r.ok()) {
        for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.text().c_str());
        // One error is its own line; more get a count after them.
        if (r.errors.size() > 1) std::fprintf(stderr, "tavro-as: %zu errors, no output written\n", r.errors.size());
        return 1;
    }
    for (const std::string& m : r.messages) std::fprintf(stderr, "%s\n", m.c_str());
    std::vector<uint8_t> data = r.bytes;
    // A name under four characters gets an empty extension, since size() - 4 would wrap round and
    // make substr throw.
    std::string ext = output.size() >= 4 ? output.substr(output.size() - 4) : "";
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    // Lower-casing lets X.LDA select a tape too. The default name ends in .bin, so a tape needs an
    // explicit -o.
    if (ext == ".lda") data = tavro_lda::write_tape(r.segments, r.start);
    // The binary goes first, then listing and symbols; a failure stops the run but leaves files
    // already written in place.
    if (!write_file(output, std::string(data.begin(), data.end()))) return 1;
    if (!listing.empty()) {
        std::string list_text = tavro_asm::format_listing(r);
        if (r.list_symbols) list_text += tavro_asm::format_symbol_table(r);
        if (!write_file(listing, list_text)) return 1;
    }
    if (!symbols.empty() && !write_file(symbols, tavro_asm::format_symbols(r))) return 1;
    // Printed last, so a script reading standard output gets addresses only when every requested
    // file was written. Address 512 prints as 001000, and the start line is left out when the
    // result has none.
    if (print_entry) {
        std::printf("origin %06o\n", r.origin);
        if (r.start) std::printf("start %06o\n", *r.start);
    }
    return 0;
}
