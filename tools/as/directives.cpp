// The directive table, one row and one handler per directive, and the
// handlers of data, the location counter and sections, listing and
// assembler controls, .INCLUDE and messages (macros.cpp has those of
// macros, repeat blocks and conditionals).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/as/assembler.h"

namespace tavro_asm {

namespace {

// .ENABL and .DSABL arguments without effect here: absolute output (ABS,
// it always is), the cross-reference (CRF) and debugger (DBG) tables,
// undefined names as globals (GBL, still an error: nothing to link) or as
// library macros (MCL, there is no library), the permanent register
// names (REG, R0-PC are always known).
const char* const accepted_enables[] = {"abs", "crf", "dbg", "gbl", "mcl", "reg"};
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

std::vector<std::string> operands(const std::string& rest) { return split_operands(strip_comment(rest)); }

}  // namespace

// ---- the directive table ---------------------------------------------------------

// Every directive the assembler knows, each with the member that does it:
// a new directive is a row here and its handler. The flags are what the
// input reader needs of a line it does not assemble (a definition being
// collected, code a condition leaves out).
using D = Assembler;
constexpr unsigned OPENS_BLOCK = Directive::OPENS_BLOCK, CLOSES_BLOCK = Directive::CLOSES_BLOCK,
                   OPENS_COND = Directive::OPENS_COND, COND_PART = Directive::COND_PART;

const Directive Assembler::directives_[] = {
    // data
    {".ascii", &D::dir_ascii}, {".asciz", &D::dir_ascii}, {".rad50", &D::dir_rad50},
    {".flt2", &D::dir_flt}, {".flt4", &D::dir_flt},
    {".word", &D::dir_word}, {".byte", &D::dir_byte}, {".packed", &D::dir_packed},
    {".even", &D::dir_even}, {".odd", &D::dir_even},
    {".blkw", &D::dir_blk}, {".blkb", &D::dir_blk}, {".limit", &D::dir_limit},
    // the location counter, sections, the end
    {".asect", &D::dir_asect}, {".csect", &D::dir_psect}, {".psect", &D::dir_psect},
    {".save", &D::dir_save}, {".restore", &D::dir_restore},
    {".end", &D::dir_end}, {".radix", &D::dir_radix},
    // listing, assembler controls, messages
    {".title", &D::dir_title}, {".ident", &D::dir_ident},
    // Listing headings, page breaks and the cross-reference table: the
    // listing here has none of them. .EOT ended a paper-tape part of the
    // source. Output is absolute: every symbol is known, nothing to link.
    {".sbttl", &D::dir_ignored}, {".subttl", &D::dir_ignored}, {".page", &D::dir_ignored},
    {".cross", &D::dir_ignored}, {".nocross", &D::dir_ignored}, {".eot", &D::dir_ignored},
    {".globl", &D::dir_ignored}, {".weak", &D::dir_ignored},
    {".enabl", &D::dir_enable}, {".dsabl", &D::dir_enable},
    {".list", &D::dir_list}, {".nlist", &D::dir_list},
    {".include", &D::dir_include},
    // No macro library is read: a macro it would give must be defined in
    // the source, and calling one that is not is the error (.MCALL).
    {".library", &D::dir_ignored}, {".print", &D::dir_print}, {".error", &D::dir_print},
    {".rem", &D::dir_rem},
    // macros and repeat blocks (macros.cpp)
    {".macro", &D::dir_macro, OPENS_BLOCK}, {".macr", &D::dir_macro, OPENS_BLOCK},
    {".rept", &D::dir_rept, OPENS_BLOCK}, {".irp", &D::dir_irp, OPENS_BLOCK},
    {".irpc", &D::dir_irp, OPENS_BLOCK},
    {".endm", &D::dir_endm, CLOSES_BLOCK}, {".endr", &D::dir_endm, CLOSES_BLOCK},
    {".mexit", &D::dir_mexit}, {".narg", &D::dir_narg}, {".nchr", &D::dir_nchr}, {".ntype", &D::dir_ntype},
    {".mcall", &D::dir_mcall}, {".mdelete", &D::dir_mdelete},
    // conditionals (macros.cpp)
    {".if", &D::dir_if, OPENS_COND}, {".iif", &D::dir_iif},
    {".ifeq", &D::dir_if, OPENS_COND, "eq"}, {".ifne", &D::dir_if, OPENS_COND, "ne"},
    {".ifgt", &D::dir_if, OPENS_COND, "gt"}, {".ifle", &D::dir_if, OPENS_COND, "le"},
    {".iflt", &D::dir_if, OPENS_COND, "lt"}, {".ifge", &D::dir_if, OPENS_COND, "ge"},
    {".ifz", &D::dir_if, OPENS_COND, "z"}, {".ifnz", &D::dir_if, OPENS_COND, "nz"},
    {".ifg", &D::dir_if, OPENS_COND, "g"}, {".ifl", &D::dir_if, OPENS_COND, "l"},
    {".ifdf", &D::dir_if, OPENS_COND, "df"}, {".ifndf", &D::dir_if, OPENS_COND, "ndf"},
    {".ifb", &D::dir_if, OPENS_COND, "b"}, {".ifnb", &D::dir_if, OPENS_COND, "nb"},
    {".ifidn", &D::dir_if, OPENS_COND, "idn"}, {".ifdif", &D::dir_if, OPENS_COND, "dif"},
    {".iff", &D::dir_iff, COND_PART}, {".ift", &D::dir_ift, COND_PART},
    {".iftf", &D::dir_iftf, COND_PART}, {".endc", &D::dir_endc, COND_PART},
};

std::span<const Directive> Assembler::directive_rows() { return directives_; }

// DEC's assembler reads six characters of a directive's name, so that
// .ENABLE is .ENABL; the names longer than that (.INCLUDE) are known by
// their first six when more are written, and whole otherwise.
const Directive* Assembler::find_directive(std::string_view name, bool macro11) {
    static const std::unordered_map<std::string_view, const Directive*> by_name = [] {
        std::unordered_map<std::string_view, const Directive*> m;
        for (const Directive& d : directives_) m.emplace(d.name, &d);
        return m;
    }();
    std::string key = name_key(name, macro11);
    if (macro11 && name.size() > 6)
        for (const Directive& d : directives_)
            if (std::strlen(d.name) > 6 && key.compare(0, 6, d.name, 6) == 0) return &d;
    auto it = by_name.find(key);
    return it == by_name.end() ? nullptr : it->second;
}

// ---- data --------------------------------------------------------------------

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

void Assembler::dir_ascii(const Directive& d, const std::string& rest) { text_directive(rest, d.name[5] == 'z'); }

void Assembler::dir_rad50(const Directive&, const std::string& rest) { rad50_directive(rest); }

// .FLT2 and .FLT4: decimal numbers as floating-point numbers of two or
// four words.
void Assembler::dir_flt(const Directive& d, const std::string& rest) {
    int n = d.name[4] - '0';
    need_even("word");
    for (const std::string& o : operands(rest)) {
        uint16_t w[4] = {};
        std::string err;
        size_t used = float_literal(o, 0, n, fpt_, w, err);
        if (!err.empty()) error(err);
        else if (used == 0 || used != o.size()) error("bad floating-point number '" + o + "' for " + upper(d.name));
        for (int i = 0; i < n; i++) put_word(w[i]);
    }
}

// .PACKED digits[,symbol]: a decimal number of up to 31 digits, two to a
// byte with the sign in the last half byte (014 plus, also when none is
// written, 015 minus), a leading 0 filling the first byte; the symbol gets
// the number of digits.
void Assembler::dir_packed(const Directive&, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    std::string t = ops.empty() ? "" : ops[0];
    bool minus = !t.empty() && t[0] == '-';
    std::string digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
    if (ops.empty() || ops.size() > 2 || digits.empty() || digits.size() > 31 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        error("bad .PACKED number '" + t + "': up to 31 decimal digits, with a sign or none");
        return;
    }
    std::vector<int> nibbles;
    if (digits.size() % 2 == 0) nibbles.push_back(0);
    for (char c : digits) nibbles.push_back(c - '0');
    nibbles.push_back(minus ? 015 : 014);
    for (size_t i = 0; i < nibbles.size(); i += 2) put_byte(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
    if (ops.size() == 2) define(ops[1], {uint16_t(digits.size()), true}, false);
}

void Assembler::dir_word(const Directive&, const std::string& rest) { words(operands(rest)); }

void Assembler::dir_byte(const Directive&, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    if (ops.empty()) ops.push_back("");
    for (const std::string& o : ops) {
        Value v = {0, true};
        if (!o.empty() && eval(o, v)) check_byte(v);
        put_byte(uint8_t(v.v));
    }
}

// .EVEN and .ODD
void Assembler::dir_even(const Directive& d, const std::string& rest) {
    bool even = d.name[1] == 'e';
    if (!operands(rest).empty()) error(std::string(d.name) + " takes no operand");
    if ((loc_ & 1) == even) put_byte(0, false, false);
}

// .BLKW and .BLKB
void Assembler::dir_blk(const Directive& d, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    Value v = {1, true};
    if (ops.size() > 1 || (!ops.empty() && !eval_now(ops[0], v))) return;
    bool w = d.name[4] == 'w';
    if (w) need_even("word");
    unsigned n = unsigned(v.v) * (w ? 2 : 1);
    if (!room(n)) return;
    if (pass_ == 2) list_at(uint16_t(loc_));
    for (unsigned i = 0; i < n; i++) put_byte(0, false, false);
}

// The lowest address stored and the one after the highest, from the pass
// before (pass 1 only needs the room).
void Assembler::dir_limit(const Directive&, const std::string&) {
    need_even("word");
    put_word(uint16_t(last_low_ == 0x10000 ? 0 : last_low_));
    put_word(uint16_t((last_high_ + 1) & ~1u));
}

// ---- the location counter, sections, the end -----------------------------------

void Assembler::dir_end(const Directive&, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    Value v;
    if (ops.size() > 1) error("wrong number of operands for .END");
    if (ops.size() == 1 && eval(ops[0], v) && pass_ == 2 && v.known) {
        res_.start = v.v;
        list_at(v.v);
    }
    ended_ = true;
}

void Assembler::dir_asect(const Directive&, const std::string&) { section(". abs."); }

// .CSECT name and .PSECT name,attributes. A section with the ABS
// attribute is absolute: it starts at 0 like .ASECT. Any other named one
// is relocatable in DEC's output; here it is assembled where the location
// counter stands when it is first entered, and the warning says so.
void Assembler::dir_psect(const Directive& d, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    std::string name = ops.empty() ? "" : lower(ops[0]);
    bool absolute = false;
    for (size_t i = 1; i < ops.size() && d.name[1] == 'p'; i++) absolute = absolute || lower(ops[i]) == "abs";
    bool relocatable = !name.empty() && !absolute && name != ". abs.";
    if (absolute && !sections_.count(name) && name != section_) {
        section(name);
        loc_ = 0;
        return;
    }
    if (relocatable) relocatable_.insert(name);
    if (relocatable && pass_ == 2 && relocatable_warned_.insert(name).second) {
        uint32_t at = sections_.count(name) ? sections_[name] : loc_;
        warning("section '" + upper(name) + "' is relocatable: assembled at " + octal(at) +
                ", the output is absolute (there is no linker)");
    }
    section(name);
}

// .SAVE and .RESTORE: the section to come back to.
void Assembler::dir_save(const Directive&, const std::string&) {
    if (saved_sections_.size() >= max_saved_sections) {
        error(".SAVE nested more than " + std::to_string(max_saved_sections) + " deep");
        return;
    }
    saved_sections_.push_back(section_);
}

void Assembler::dir_restore(const Directive&, const std::string&) {
    if (saved_sections_.empty()) {
        error(".RESTORE without .SAVE");
        return;
    }
    section(saved_sections_.back());
    saved_sections_.pop_back();
}

void Assembler::dir_radix(const Directive&, const std::string& rest) {
    std::vector<std::string> ops = operands(rest);
    int r = 8;
    if (!ops.empty()) {
        std::string t = ops[0];   // always decimal, with or without its point
        if (t.size() > 1 && t.back() == '.') t.pop_back();
        r = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 3 ? std::stoi(t) : 0;
    }
    if (r != 2 && r != 4 && r != 8 && r != 10 && r != 16)
        error(".RADIX must be 2, 4, 8, 10 or 16 (decimal), not '" + (ops.empty() ? "" : ops[0]) + "'");
    else
        radix_ = r;
}

// ---- listing, assembler controls, messages -----------------------------------------

void Assembler::dir_title(const Directive&, const std::string& rest) { res_.title = trim(strip_comment(rest)); }

void Assembler::dir_ignored(const Directive&, const std::string&) {}

void Assembler::dir_ident(const Directive&, const std::string& rest) {
    size_t p = 0;
    std::string text;
    if (delimited(rest, p, text) && text.size() > 6) error(".IDENT text '" + text + "' is longer than 6 characters");
}

// .ENABL and .DSABL
void Assembler::dir_enable(const Directive& d, const std::string& rest) {
    bool on = d.name[1] == 'e';
    for (const std::string& n : name_list(strip_comment(rest))) {
        if (n == "lsb") {   // a block of local labels that ordinary labels do not end
            scope_++;
            lsb_ = on;
        } else if (n == "ama") {
            ama_ = on;
        } else if (n == "lc") {
            lc_ = on;
        } else if (n == "lcm") {
            lcm_ = on;
        } else if (n == "fpt") {   // floating-point numbers truncated
            fpt_ = on;
        } else if (n == "cdr") {   // card images: columns 73 on are a comment
            cdr_ = on;
        } else if (n == "pnc") {   // .DSABL PNC: no bytes stored until .ENABL PNC
            pnc_ = on;
        } else if (!one_of(n, std::begin(accepted_enables), std::end(accepted_enables))) {
            error("unknown " + std::string(on ? ".ENABL" : ".DSABL") + " argument '" + upper(n) + "'");
        }
    }
}

// .LIST and .NLIST
void Assembler::dir_list(const Directive& d, const std::string& rest) {
    bool on = d.name[1] == 'l';
    std::vector<std::string> names = name_list(strip_comment(rest));
    if (names.empty()) list_level_ += on ? 1 : -1;
    for (const std::string& n : names) {
        if (one_of(n, std::begin(listing_names), std::end(listing_names))) list_opts_[n] = on;
        else error("unknown " + std::string(on ? ".LIST" : ".NLIST") + " argument '" + upper(n) + "'");
    }
    line_kind_ = L_UNLISTED;
}

// .PRINT and .ERROR: an optional expression, then the comment as the text.
void Assembler::dir_print(const Directive& d, const std::string& rest) {
    std::string code = strip_comment(rest);
    std::string note = trim(rest.substr(code.size()));
    std::string text = note;
    Value v;
    if (!trim(code).empty() && eval(code, v)) text = octal(v.v) + (note.empty() ? "" : " " + note);
    if (d.name[1] == 'e') error(".ERROR " + text);
    else if (pass_ == 2) res_.messages.push_back(file_ + ":" + std::to_string(line_no_) + ": " + text);
}

void Assembler::dir_rem(const Directive&, const std::string& rest) {
    std::string t = trim(rest);
    if (t.empty()) {
        error(".REM needs a delimiter");
    } else if (t.find(t[0], 1) == std::string::npos) {
        rem_delim_ = t[0];
    }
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
    Scanner sc(s, p);
    sc.blanks();
    if (sc.at_end() || sc.peek() == ';') {
        error("delimited text expected");
        return false;
    }
    std::string_view text;
    if (!sc.delimited(text)) {
        error("unterminated string");
        return false;
    }
    out = text;
    p = sc.pos();
    return true;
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
    sections_[section_] = loc_;
    section_ = name;
    section_id_ = section_id(name);
    auto it = sections_.find(name);
    if (it != sections_.end()) loc_ = it->second;
    else if (name == ". abs.") loc_ = 0;
    if (!lsb_) scope_++;
}

// A number for each section name, the same in both passes; 0 is the
// unnamed section a source starts in.
uint16_t Assembler::section_id(const std::string& name) {
    auto it = std::find(section_names_.begin(), section_names_.end(), name);
    if (it != section_names_.end()) return uint16_t(it - section_names_.begin());
    section_names_.push_back(name);
    return uint16_t(section_names_.size() - 1);
}

// Whether a byte of section a may be assembled again by section b: in
// DEC's dialect within one section or two absolute ones (the location
// counter moved back); a relocatable section's bytes would lie elsewhere
// once linked, so meeting another section's is an error.
bool Assembler::may_overwrite(uint16_t a, uint16_t b) const {
    if (!macro11_) return false;
    return a == b || (!relocatable_.count(section_names_[a]) && !relocatable_.count(section_names_[b]));
}

void Assembler::dir_include(const Directive&, const std::string& rest) {
    size_t p = 0;
    std::string name;
    if (!delimited(rest, p, name)) return;
    std::string path = name;
    size_t slash = file_.find_last_of('/');
    if (!name.empty() && name[0] != '/' && slash != std::string::npos) path = file_.substr(0, slash + 1) + name;
    std::string text, why;
    if (!read_source(path, text, why)) {
        error("include file " + why);
        return;
    }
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
