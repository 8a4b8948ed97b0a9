// String helpers for the assembler: case, octal, blanks, the splitting of
// operand lists and macro arguments, and RAD50 codes.
#include <cctype>
#include <cstdio>

#include "tools/as/assembler.h"

namespace tavro_asm {

// Cuts assembler source text into smaller pieces and keeps no state between calls. The scans for
// comments, operand commas and trailing blanks step with skip_char_constant, so a semicolon, comma
// or blank that is the character of a constant ends nothing. split_operands finds its commas with
// top_level_comma and cleans the parts with trim_expr. split_macro_args takes its arguments from
// one_arg, which knows brackets and delimiters but not character constants.
std::string lower(std::string s) {
    // tolower is undefined for most negative values, which a plain char above 127 can become;
    // hence the cast.
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

std::string octal(unsigned v) {
    char buf[16];
    // The mask keeps 16 bits, so the text is six digits: 8 gives 000010 and 0x10000 wraps to
    // 000000.
    std::snprintf(buf, sizeof buf, "%06o", v & 0xFFFFu);
    return buf;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\f");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\f");
    return s.substr(b, e - b + 1);
}

int register_number(const std::string& text) {
    std::string s = lower(trim(text));
    if (s == "sp") return 6;
    if (s == "pc") return 7;
    // One digit 0 to 7 must follow: %6 is SP, while %06 and R8 give -1.
    if (s.size() == 2 && (s[0] == 'r' || s[0] == '%') && s[1] >= '0' && s[1] <= '7') return s[1] - '0';
    return -1;
}

// Text without the blanks around it, but for a blank that is the
// character of a constant (#' ).
std::string trim_expr(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\f");
    if (b == std::string::npos) return "";
    size_t e = b;
    for (size_t i = b; i < s.size();) {
        if (blank(s[i])) {
            i++;
            continue;
        }
        // A constant's blank counts as text: in "#' " the step from the apostrophe sets e to 3,
        // where trim would keep two characters.
        i = skip_char_constant(s, i);
        e = i;
    }
    return s.substr(b, e - b);
}

// i must lie inside s. An apostrophe takes one character with it and a double quote two; a
// constant cut short stops at s.size().
size_t skip_char_constant(const std::string& s, size_t i) {
    if (s[i] == '\'') return std::min(s.size(), i + 2);
    if (s[i] == '"') return std::min(s.size(), i + 3);
    return i + 1;
}

std::string strip_comment(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ';') return s.substr(0, i);
        i = skip_char_constant(s, i);
    }
    return s;
}

size_t top_level_comma(const std::string& s, size_t from) {
    // Commas inside <...> are passed over, and a > with nothing open leaves depth at 0: for
    // <a,b>,c the result is 5.
    int depth = 0;
    for (size_t i = from; i < s.size();) {
        char c = s[i];
        if (c == '<') depth++;
        else if (c == '>' && depth > 0) depth--;
        else if (c == ',' && depth == 0) return i;
        i = skip_char_constant(s, i);
    }
    return std::string::npos;
}

std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> out;
    if (trim(s).empty()) return out;
    size_t from = 0;
    for (size_t comma; (comma = top_level_comma(s, from)) != std::string::npos; from = comma + 1)
        out.push_back(trim_expr(s.substr(from, comma - from)));
    // The text after the last comma counts even when empty: "a," gives two operands.
    out.push_back(trim_expr(s.substr(from)));
    return out;
}

namespace {

// One argument from s[p] on: <...> (nesting) or ^x...x, else up to a
// comma, blank or ; outside brackets.
MacroArg one_arg(const std::string& s, size_t& p) {
    MacroArg a;
    if (p < s.size() && s[p] == '<') {
        int depth = 0;
        size_t b = ++p;
        for (; p < s.size(); p++) {
            // The > met at depth 0 closes the argument: in <a<b>c> the inner one takes depth from
            // 1 back to 0.
            if (s[p] == '<') depth++;
            else if (s[p] == '>' && depth-- == 0) break;
        }
        a.text = s.substr(b, p - b);
        a.quoted = true;
        if (p < s.size()) p++;
        return a;
    }
    // ^/a b/ gives "a b". A letter after ^ is no delimiter, so such text falls to the plain case
    // below.
    if (p + 1 < s.size() && s[p] == '^' && !std::isalpha((unsigned char)s[p + 1])) {
        char d = s[p + 1];
        size_t e = s.find(d, p + 2);
        if (e == std::string::npos) e = s.size();
        a.text = s.substr(p + 2, e - p - 2);
        a.quoted = true;
        p = std::min(s.size(), e + 1);
        return a;
    }
    int depth = 0;
    size_t b = p;
    for (; p < s.size(); p++) {
        char c = s[p];
        if (c == '<') depth++;
        else if (c == '>' && depth > 0) depth--;
        else if (depth == 0 && (c == ',' || c == ';' || blank(c))) break;
    }
    a.text = s.substr(b, p - b);
    return a;
}

}  // namespace

std::vector<MacroArg> split_macro_args(const std::string& s, size_t* end, size_t max) {
    std::vector<MacroArg> out;
    size_t p = 0;
    auto spaces = [&] {
        while (p < s.size() && blank(s[p])) p++;
    };
    spaces();
    while (out.size() < max && p < s.size() && s[p] != ';') {
        size_t k = p;
        while (k < s.size() && ident_char(s[k])) k++;
        std::string key;
        if (k > p && ident_start(s[p]) && k < s.size() && s[k] == '=') {
            key = lower(s.substr(p, k - p));
            p = k + 1;
        }
        MacroArg a = one_arg(s, p);
        a.keyword = !key.empty();
        a.key = key;
        out.push_back(a);
        // end stays right behind the argument, before any blanks or comma that follow.
        if (end) *end = p;
        spaces();
        if (p < s.size() && s[p] == ',') {
            p++;
            spaces();
            // A comma with nothing after it stands for one more, empty argument, as long as max
            // allows it.
            if ((p >= s.size() || s[p] == ';') && out.size() < max) out.push_back({});
        }
    }
    if (end && out.empty()) *end = p;
    return out;
}

int rad50_code(char c) {
    c = char(std::toupper((unsigned char)c));
    if (c == ' ') return 0;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c == '$') return 033;
    if (c == '.') return 034;
    // Digits run from 30 to 39; code 035 goes to no character.
    if (c >= '0' && c <= '9') return c - '0' + 036;
    return -1;
}

}  // namespace tavro_asm
