// Directives: data, the location counter and sections, listing and
// assembler controls, .INCLUDE, messages.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/as/assembler.h"

namespace tavro_asm {

namespace {

// MACRO-11 directives this assembler does not implement, with the reason.
struct Refused {
    // Lower case with its leading dot, the form directive() compares against.
    const char* name;
    const char* why;
};
// Searched at the end of directive(), after every name it handles, so an entry added here for a
// directive handled there would have no effect.
const Refused refused_directives[] = {
    {".flt2", "floating-point numbers are not supported"},
    {".flt4", "floating-point numbers are not supported"},
    {".save", "section save and restore are not supported"},
    {".restore", "section save and restore are not supported"},
    {".library", "macro libraries are not supported; define the macros in the source"},
    {".packed", "packed decimal numbers are not supported"},
    {".dsect", "not supported"},
};

// Arguments that enable() takes without a message and without changing any state.
const char* const accepted_enables[] = {"abs", "cdr", "crf", "fpt", "gbl", "mcl", "pnc", "reg"};
// Arguments of .LIST and .NLIST. Whichever of these is given gets an entry in list_opts_, which
// listing_option() consults before its defaults.
const char* const listing_names[] = {"bex", "bin", "cnd", "com", "ld", "loc", "mc", "md", "me",
                                     "meb", "seq", "src", "sym", "toc", "ttm"};

// Names in a .ENABL or .LIST argument list, separated by commas or blanks.
std::vector<std::string> name_list(const std::string& rest) {
    std::vector<std::string> out;
    // Empty arguments are dropped, so doubled or trailing commas do no harm. The rest become lower
    // case to match the tables above.
    for (const MacroArg& a : split_macro_args(rest))
        if (!trim(a.text).empty()) out.push_back(lower(trim(a.text)));
    return out;
}

// Looks for s in the half-open range [b, e). The comparison is by content, since s is a
// std::string, and not by pointer.
bool one_of(const std::string& s, const char* const* b, const char* const* e) {
    for (; b != e; ++b)
        if (s == *b) return true;
    return false;
}

}  // namespace

// Stores one word per operand. An empty operand counts as zero, so ".word ,5" gives 000000 000005
// and a bare .WORD gives a single zero word. The word is stored even when eval() fails, so one bad
// operand does not shift the addresses after it.
void Assembler::words(const std::vector<std::string>& given) {
    std::vector<std::string> ops = given;
    need_even("word");
    if (ops.empty()) ops.push_back("");
    for (const std::string& o : ops) {
        Value v = {0, true};
        if (!o.empty()) eval(o, v);
        put_word(v.v);
    }
}

// Returns whether the name was recognised, not whether the directive succeeded: a handled
// directive that reports an error still returns true. Only a name found neither here nor in
// refused_directives gives false.
bool Assembler::directive(const std::string& m, const std::string& rest) {
    // The text directives are handled before strip_comment() and split_operands() run, because a ;
    // or comma between their delimiters is text and not syntax.
    if (m == ".ascii" || m == ".asciz") {
        text_directive(rest, m == ".asciz");
        return true;
    }
    if (m == ".rad50") {
        rad50_directive(rest);
        return true;
    }
    std::vector<std::string> ops = split_operands(strip_comment(rest));
    Value v;
    if (m == ".word") {
        words(ops);
    } else if (m == ".byte") {
        if (ops.empty()) ops.push_back("");
        for (const std::string& o : ops) {
            // Reset for each operand, so that an empty one stores zero and not the value of the
            // operand before it.
            v = {0, true};
            if (!o.empty() && eval(o, v)) check_byte(v);
            put_byte(uint8_t(v.v));
        }
    } else if (m == ".even" || m == ".odd") {
        if (!ops.empty()) error(m + " takes no operand");
        // Pads by one byte only when the parity is wrong: .EVEN at 1001 moves to 1002 and at 1002
        // does nothing, while .ODD is the reverse. The two false arguments keep the byte out of
        // the listing and mark it as a gap, not data.
        if ((loc_ & 1) == (m == ".even")) put_byte(0, false, false);
    } else if (m == ".blkw" || m == ".blkb") {
        // Without an operand one word or byte is reserved. The count goes through eval_now()
        // because it moves the location counter, so every later address depends on it.
        v = {1, true};
        if (ops.size() > 1 || (!ops.empty() && !eval_now(ops[0], v))) return true;
        bool w = m == ".blkw";
        if (w) need_even("word");
        // Can exceed 16 bits: .blkw 100000 is 32768 words, so n is 65536 and must not wrap to 0
        // before room() judges it. The check comes before the loop so that an oversized block is
        // refused whole.
        unsigned n = unsigned(v.v) * (w ? 2 : 1);
        if (!room(n)) return true;
        if (pass_ == 2) list_at(uint16_t(loc_));
        for (unsigned i = 0; i < n; i++) put_byte(0, false, false);
    } else if (m == ".limit") {
        // The lowest address stored and the one after the highest, from
        // the pass before (pass 1 only needs the room).
        need_even("word");
        // 0x10000 is the starting value of the low mark, meaning that nothing was stored; it is
        // given as 0.
        put_word(uint16_t(last_low_ == 0x10000 ? 0 : last_low_));
        // Rounded up to an even address: 1003 becomes 1004, and 1004 stays.
        put_word(uint16_t((last_high_ + 1) & ~1u));
    } else if (m == ".end") {
        if (ops.size() > 1) error("wrong number of operands for .END");
        // The start address is taken in pass 2, when labels defined further down have their
        // values. Input ends at .END in both passes, even when its operand is bad.
        if (ops.size() == 1 && eval(ops[0], v) && pass_ == 2 && v.known) {
            res_.start = v.v;
            list_at(v.v);
        }
        ended_ = true;
    } else if (m == ".title") {
        res_.title = trim(strip_comment(rest));
    } else if (m == ".sbttl" || m == ".subttl" || m == ".page" || m == ".cross" || m == ".nocross" || m == ".eot") {
        // Listing headings, page breaks and the cross-reference table: the
        // listing here has none of them. .EOT ended a paper-tape part of
        // the source.
    } else if (m == ".ident") {
        // Works on the raw operand text, as a ; may stand between the delimiters.
        size_t p = 0;
        std::string text;
        if (delimited(rest, p, text) && text.size() > 6) error(".IDENT text '" + text + "' is longer than 6 characters");
    } else if (m == ".enabl" || m == ".dsabl") {
        enable(strip_comment(rest), m == ".enabl");
    } else if (m == ".list" || m == ".nlist") {
        list_control(strip_comment(rest), m == ".list");
    } else if (m == ".asect") {
        section(". abs.");
    } else if (m == ".csect" || m == ".psect") {
        // Without a name this is the section with the empty name, which is separate from the
        // absolute section.
        section(ops.empty() ? "" : lower(ops[0]));
    } else if (m == ".radix") {
        int r = 8;
        if (!ops.empty()) {
            // "10." and "10" both give 10. At most two digits reach stoi(), which keeps it from
            // overflowing. Anything else becomes 0, which the test below rejects, leaving radix_
            // as it was.
            std::string t = ops[0];   // always decimal, with or without its point
            if (t.size() > 1 && t.back() == '.') t.pop_back();
            r = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 3 ? std::stoi(t) : 0;
        }
        if (r != 2 && r != 4 && r != 8 && r != 10 && r != 16)
            error(".RADIX must be 2, 4, 8, 10 or 16 (decimal), not '" + (ops.empty() ? "" : ops[0]) + "'");
        else
            radix_ = r;
    } else if (m == ".globl" || m == ".weak") {
        // Absolute output: every symbol is known here, there is nothing to link.
    } else if (m == ".include") {
        include(rest);
    } else if (m == ".print" || m == ".error") {
        // The length of code is used as an offset into rest, so strip_comment() has to return an
        // untrimmed prefix of it. The note keeps its semicolon: in octal radix, ".print 10 ;size"
        // gives "000010 ;size".
        std::string code = strip_comment(rest);
        std::string note = trim(rest.substr(code.size()));
        std::string text = note;
        if (!trim(code).empty() && eval(code, v)) text = octal(v.v) + (note.empty() ? "" : " " + note);
        if (m == ".error") error(".ERROR " + text);
        else if (pass_ == 2) res_.messages.push_back(file_ + ":" + std::to_string(line_no_) + ": " + text);
    } else if (m == ".rem") {
        // The first character is the delimiter. If it appears again on this line the remark is
        // already complete; otherwise rem_delim_ is set to carry the remark on to the following
        // lines.
        std::string t = trim(rest);
        if (t.empty()) {
            error(".REM needs a delimiter");
        } else if (t.find(t[0], 1) == std::string::npos) {
            rem_delim_ = t[0];
        }
    } else {
        for (const Refused& r : refused_directives)
            if (m == r.name) {
                error("directive '" + upper(m) + "': " + r.why);
                return true;
            }
        return false;
    }
    return true;
}

// Accepts 0 to 377 and the negative bytes 177600 to 177777 (-128 to -1). 400 and 177577 are
// errors. Unknown values, such as forward references in pass 1, pass without a message.
void Assembler::check_byte(const Value& v) {
    if (v.known && (v.v & 0xFF00) && (v.v & 0xFF80) != 0xFF80)
        error("value " + octal(v.v) + " does not fit in a byte");
}

// .ascii /text/ "text" <015><012> in any sequence, any delimiter; "..."
// takes \r \n \t \e \\ \" \' \ooo unless the source follows DEC's rules.
void Assembler::text_directive(const std::string& s, bool zero) {
    // One round of the loop handles one <expression> or one delimited string, with p just past
    // what has been used. An error returns at once: bytes already stored stay, and the closing
    // zero of .ASCIZ is not added.
    size_t p = 0;
    for (;;) {
        while (p < s.size() && blank(s[p])) p++;
        if (p >= s.size() || s[p] == ';') break;
        char delim = s[p++];
        if (delim == '<') {
            size_t e = s.find('>', p);
            if (e == std::string::npos) {
                error("missing '>'");
                return;
            }
            Value v;
            if (eval(s.substr(p, e - p), v)) check_byte(v);
            put_byte(uint8_t(v.v));
            p = e + 1;
            continue;
        }
        // Only a double quote turns escapes on, so in /a\n/ the backslash is an ordinary
        // character.
        bool escapes = delim == '"' && !macro11_;
        for (;;) {
            if (p >= s.size()) {
                error("unterminated string");
                return;
            }
            char c = s[p++];
            // The delimiter is tested before escapes. A \" does not end the string, because
            // escape() has by then consumed the quote.
            if (c == delim) break;
            if (escapes && c == '\\') {
                if (!escape(s, p, c)) return;
                // Stored as it is, without text_char(), which handles only characters written
                // directly.
                put_byte(uint8_t(c));
                continue;
            }
            put_byte(text_char(c));
        }
    }
    if (zero) put_byte(0);
}

// Called with p just past the backslash; on success c holds the character and p is past the whole
// escape. On failure the message has been given and the caller must stop.
bool Assembler::escape(const std::string& s, size_t& p, char& c) {
    if (p >= s.size()) {
        error("unterminated string");
        return false;
    }
    char e = s[p++];
    switch (e) {
    case 'n': c = '\n'; return true;
    case 'r': c = '\r'; return true;
    case 't': c = '\t'; return true;
    case 'e': c = 033; return true;
    case '\\': case '"': case '\'': c = e; return true;
    }
    if (e >= '0' && e <= '7') {
        int v = e - '0';
        // Takes up to two more octal digits, so \101 is 'A' and in \1012 the 2 is ordinary text.
        // Three digits can reach 777, hence the range check: \400 is refused.
        for (int i = 0; i < 2 && p < s.size() && s[p] >= '0' && s[p] <= '7'; i++) v = v * 8 + (s[p++] - '0');
        if (v > 0377) {
            error("escape value out of range");
            return false;
        }
        c = char(v);
        return true;
    }
    error(std::string("unknown escape '\\") + e + "'");
    return false;
}

// .rad50 /ABCDEF/ <n>: three characters to a word, blanks filling the last.
void Assembler::rad50_directive(const std::string& s) {
    // Codes are collected across all the strings and <n> items before anything is stored, so a
    // word may span two items, and an error that returns early stores nothing.
    std::vector<int> codes;
    size_t p = 0;
    for (;;) {
        while (p < s.size() && blank(s[p])) p++;
        if (p >= s.size() || s[p] == ';') break;
        if (s[p] == '<') {
            size_t e = s.find('>', ++p);
            if (e == std::string::npos) {
                error("missing '>'");
                return;
            }
            Value v;
            // 047 is the highest of the 050 codes. A larger value is reported but still takes a
            // place, cut to six bits, so the number of words stays the same.
            if (eval(s.substr(p, e - p), v) && v.v > 047) error("value " + octal(v.v) + " is no RAD50 character");
            codes.push_back(v.v & 077);
            p = e + 1;
            continue;
        }
        std::string text;
        if (!delimited(s, p, text)) return;
        for (char c : text) {
            int code = rad50_code(c);
            if (code < 0) {
                error(std::string("character '") + c + "' has no RAD50 code");
                return;
            }
            codes.push_back(code);
        }
    }
    need_even("word");
    while (codes.size() % 3) codes.push_back(0);
    // Base 050 (40) digits, first character highest. ABC has codes 1, 2, 3: (1 * 40 + 2) * 40 + 3
    // = 1683, or 003223. The largest valid triple gives 63999, which fits a word.
    for (size_t i = 0; i < codes.size(); i += 3) put_word(uint16_t((codes[i] * 050 + codes[i + 1]) * 050 + codes[i + 2]));
}

// Text between a delimiter character and its next appearance, from s[p] on
// (blanks skipped); p is left after the closing delimiter.
bool Assembler::delimited(const std::string& s, size_t& p, std::string& out) {
    while (p < s.size() && blank(s[p])) p++;
    if (p >= s.size() || s[p] == ';') {
        error("delimited text expected");
        return false;
    }
    char d = s[p];
    // The search begins after the opening delimiter, so // gives an empty text and succeeds. For
    // /ab/ at 0, e is 3, out is "ab" and p becomes 4.
    size_t e = s.find(d, p + 1);
    if (e == std::string::npos) {
        error("unterminated string");
        return false;
    }
    out = s.substr(p + 1, e - p - 1);
    p = e + 1;
    return true;
}

void Assembler::enable(const std::string& rest, bool on) {
    for (const std::string& n : name_list(rest)) {
        if (n == "lsb") {   // a block of local labels that ordinary labels do not end
            // Turning LSB on or off both begin a new block, so a 1$ before the directive and one
            // after it are different symbols.
            scope_++;
            lsb_ = on;
        } else if (n == "ama") {
            ama_ = on;
        } else if (n == "lc") {
            lc_ = on;
        } else if (n == "lcm") {
            lcm_ = on;
        } else if (!one_of(n, std::begin(accepted_enables), std::end(accepted_enables))) {
            error("unknown " + std::string(on ? ".ENABL" : ".DSABL") + " argument '" + upper(n) + "'");
        }
    }
}

void Assembler::list_control(const std::string& rest, bool on) {
    std::vector<std::string> names = name_list(rest);
    // Without names the directive moves a counter instead of a switch, so nested .NLIST and .LIST
    // pairs balance.
    if (names.empty()) list_level_ += on ? 1 : -1;
    for (const std::string& n : names) {
        if (one_of(n, std::begin(listing_names), std::end(listing_names))) list_opts_[n] = on;
        else error("unknown " + std::string(on ? ".LIST" : ".NLIST") + " argument '" + upper(n) + "'");
    }
    // The control line itself is kept out of the listing, whichever way it switches.
    line_kind_ = L_UNLISTED;
}

// Macro expansions are left out of the listing until .LIST ME (or MEB);
// everything else is listed until its .NLIST.
bool Assembler::listing_option(const std::string& name) const {
    auto it = list_opts_.find(name);
    if (it != list_opts_.end()) return it->second;
    return name != "me" && name != "meb";
}

// Output is absolute: each section keeps its own location counter and a
// section continues where it stopped. The absolute section starts at 0, a
// named one where the location counter is when it is first entered.
void Assembler::section(const std::string& name) {
    // Saved before the lookup, so naming the current section again finds its own counter and
    // leaves loc_ unchanged.
    sections_[section_] = loc_;
    section_ = name;
    auto it = sections_.find(name);
    if (it != sections_.end()) loc_ = it->second;
    else if (name == ". abs.") loc_ = 0;
    // A change of section also ends the block of local labels, unless .ENABL LSB holds it open.
    if (!lsb_) scope_++;
}

void Assembler::include(const std::string& rest) {
    size_t p = 0;
    std::string name;
    if (!delimited(rest, p, name)) return;
    std::string path = name;
    // A relative name is taken from the directory of the including file: "b.mac" included by
    // "src/a.mac" is "src/b.mac". This also works for nested includes, because the new frame
    // carries the joined path.
    size_t slash = file_.find_last_of('/');
    if (!name.empty() && name[0] != '/' && slash != std::string::npos) path = file_.substr(0, slash + 1) + name;
    std::string text, why;
    if (!read_source(path, text, why)) {
        error("include file " + why);
        return;
    }
    // Counts the text against the limit for the pass before any of it becomes input, which also
    // stops a file that keeps including itself.
    if (!charge(0, text.size(), false)) return;
    Frame f;
    f.file = path;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) f.lines.push_back(l);
    push_frame(f);
}

bool read_source(const std::string& path, std::string& text, std::string& why) {
    namespace fs = std::filesystem;
    // With an error_code the filesystem calls report failure through ec instead of throwing, so it
    // can become a message in why.
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        why = "'" + path + "' cannot be read";
        return false;
    }
    if (fs::is_directory(st)) {
        why = "'" + path + "' is a directory, not a source file";
        return false;
    }
    if (!fs::is_regular_file(st)) {   // /dev/zero, a fifo, a socket: never opened
        why = "'" + path + "' is not a regular file";
        return false;
    }
    std::string limit = std::to_string(max_source_bytes >> 20) + " MB (" + std::to_string(max_source_bytes) + " bytes)";
    // A failure here is passed over, as the bounded read below enforces the limit anyway. This
    // check saves reading a file already known to be too large.
    uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > max_source_bytes) {
        why = "'" + path + "' is larger than " + limit;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "'" + path + "' cannot be read";
        return false;
    }
    // At most one byte past the bound, should the file have grown.
    text.assign(max_source_bytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer leaves the stream in a failed state, so gcount() and not the
    // stream's state tells how much was read. An empty file gives an empty text and succeeds.
    text.resize(size_t(in.gcount()));
    if (text.size() > max_source_bytes) {
        why = "'" + path + "' is larger than " + limit;
        return false;
    }
    return true;
}

}  // namespace tavro_asm
