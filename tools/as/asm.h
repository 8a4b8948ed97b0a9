// tavro_asm: a two-pass assembler for the TAVRO machine in DEC's MACRO-11
// language (labels, local labels 1$, direct assignment, octal numbers with
// 10. for decimal, <> grouping, the usual addressing modes, macros, repeat
// blocks and conditionals; docs/macro11.md has the details). The
// command-line tool tavro-as and the disk tool's boot-sector builder are
// thin users of assemble().
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/as/lda.h"

namespace tavro_asm {

// Bounds on what one assembly takes in, so that no input can make it grow
// without end: each is said in a message naming it.
constexpr size_t max_source_bytes = size_t(4) << 20;     // a source or an included file
constexpr size_t max_line_chars = 8192;                   // one line, as read or as a macro makes it
constexpr size_t max_expanded_bytes = size_t(64) << 20;   // macro, repeat and include text per pass
constexpr long max_expanded_lines = 2000000;              // lines of macros and repeat blocks per pass
constexpr size_t max_errors = 1000;                       // then the assembly stops

struct Error {
    std::string file;
    int line = 0;              // 1-based source line
    std::string message;
    bool warning = false;      // assembled all the same: "warning:" instead of "error:"
    // "file.s:12: error: unknown mnemonic 'MOVV'"
    std::string text() const;
};

// One source line as it appears in the listing.
struct ListingLine {
    int line = 0;              // 0 for a line of a macro expansion or repeat block
    std::string source;
    bool has_address = false;
    uint16_t address = 0;      // location of the first item, or the value of an assignment
    bool bytes = false;        // items are bytes (.byte, .ascii) rather than words
    std::vector<uint16_t> items;
    bool reserved = false;     // an instruction this machine traps as reserved
    std::string warning;       // what DEC's assembler flags on this line, which is assembled all the same
};

struct Options {
    std::string filename = "<input>";
    // Initial location counter. When set it is also the first address of
    // the binary (nothing may be assembled below it); when unset the
    // location counter starts at 0 and the binary starts at the lowest
    // address assembled.
    std::optional<uint16_t> origin;
    // DEC's rules where this assembler's own differ: direct assignments may
    // be redefined, "..." strings have no backslash escapes, a byte
    // instruction's immediate may be any word, the location counter may
    // move back over bytes already assembled, an absolute expression 0-7
    // names a register where only a register may stand. Unset: on for a
    // file name ending in .mac (either case).
    std::optional<bool> macro11;
    // Keep the listing lines in Result::listing (off when nobody reads them).
    bool listing = true;
};

struct Result {
    std::vector<Error> errors;
    std::vector<Error> warnings;     // encodings written all the same (jmp r0)
    uint16_t origin = 0;             // guest address of bytes[0]
    std::vector<uint8_t> bytes;      // flat image from origin, gaps zero
    std::optional<uint16_t> start;   // from .end expr
    std::map<std::string, uint16_t> symbols;  // ordinary symbols, lower case
    std::vector<ListingLine> listing;
    std::vector<tavro_lda::Segment> segments;   // the bytes stored, by address (.blkw/.blkb/.even gaps left out);
                                                // in source order when the source wrote over its own bytes
    std::vector<std::string> messages;  // .PRINT lines, "file:line: text"
    std::string title;               // from .TITLE
    bool list_symbols = true;        // .NLIST SYM turns the listing's symbol table off

    bool ok() const { return errors.empty(); }
    // The image as little-endian words (a trailing odd byte fills the low half).
    std::vector<uint16_t> words() const;
};

Result assemble(const std::string& source, const Options& options = {});

// A source file's text. Only a regular file of at most max_source_bytes is
// read (a device, fifo or directory is refused before it is opened); false
// with a message naming the file and the limit otherwise.
bool read_source(const std::string& path, std::string& text, std::string& why);

// Convenience for callers that only want words at a location.
inline Result assemble(const std::string& source, uint16_t origin) {
    Options o;
    o.origin = origin;
    return assemble(source, o);
}

// Listing text: line number, address and words in octal, then the source.
std::string format_listing(const Result& r);

// The symbol table for the end of a listing: every ordinary symbol in
// upper case with its value, four to a row.
std::string format_symbol_table(const Result& r);

// Machine-readable summary for other tools: "origin 001000", "start 001000",
// "size 000006" (bytes), then "symbol NAME 001234" per ordinary symbol.
std::string format_symbols(const Result& r);

// Reads back "origin" and "start" from a format_symbols() text; false when
// the origin is missing or a line is malformed. A missing start is left unset.
bool parse_symbols(const std::string& text, uint16_t& origin, std::optional<uint16_t>& start);

// Six octal digits of a 16-bit value, as the tools print addresses and words.
std::string octal(unsigned v);

}  // namespace tavro_asm
