// The input stack (files, macro expansions, repeat blocks), macro
// definitions and calls, .REPT/.IRP/.IRPC, and conditional assembly.
#include <algorithm>
#include <cctype>

#include "tools/as/assembler.h"

namespace tavro_asm {

namespace {

// A macro that calls itself without end is stopped by this bound, or by the text bounds in
// charge() if those are reached first.
constexpr size_t max_frames = 100;              // nesting of calls, blocks and includes
constexpr size_t max_cond_nesting = 1000;       // open conditionals
constexpr int max_iif_nesting = 100;            // .IIF in .IIF on one line

// Each line counts one more than its length, so a body of empty lines still has a cost when it is
// repeated.
size_t text_bytes(const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.size() + 1;
    return n;
}

bool arithmetic_condition(const std::string& c) {
    return c == "eq" || c == "ne" || c == "gt" || c == "le" || c == "lt" || c == "ge" || c == "z" ||
           c == "nz" || c == "g" || c == "l";
}

// The condition name of a .IF line and the text after it (and its comma).
void split_condition(const std::string& rest, std::string& cond, std::string& args) {
    // The name is a run of letters only, so " EQ, X-1" gives "eq" and " X-1". With no letters cond
    // is empty, which condition() reports as unknown.
    size_t p = 0;
    while (p < rest.size() && blank(rest[p])) p++;
    size_t b = p;
    while (p < rest.size() && std::isalpha((unsigned char)rest[p])) p++;
    cond = lower(rest.substr(b, p - b));
    while (p < rest.size() && blank(rest[p])) p++;
    if (p < rest.size() && rest[p] == ',') p++;
    args = rest.substr(p);
}

}  // namespace

// ---- input -------------------------------------------------------------------

void Assembler::push_frame(Frame f) {
    // When the stack is full the frame is dropped and its lines are never read; assembly goes on
    // with the current level.
    if (frames_.size() >= max_frames) {
        error("macro calls, repeat blocks and includes nested more than " + std::to_string(max_frames) + " deep");
        return;
    }
    // The number of conditionals open on entry is the floor for this level: conditional_directive
    // refuses to touch those at or below it, and next_line reports and drops those still open
    // above it when the level ends.
    f.conds = conds_.size();
    frames_.push_back(std::move(f));
}

// Counts the text of a new expansion or included file against the bounds
// of a pass; past them the assembly stops with an error.
bool Assembler::charge(size_t lines, size_t bytes, bool counts_lines) {
    // The amounts are cut to one past the bound before they are added, so a huge request still
    // trips the check without overflowing the running totals.
    if (counts_lines) expanded_lines_ += long(std::min<size_t>(lines, size_t(max_expanded_lines) + 1));
    expanded_bytes_ += std::min(bytes, max_expanded_bytes + 1);
    if (counts_lines && expanded_lines_ > max_expanded_lines) {
        error("macro expansion runs past " + std::to_string(max_expanded_lines) + " lines");
    } else if (expanded_bytes_ > max_expanded_bytes) {
        error("macro expansion and included files run past " + std::to_string(max_expanded_bytes >> 20) + " MB (" +
              std::to_string(max_expanded_bytes) + " bytes) of text");
    } else {
        return true;
    }
    ended_ = true;
    return false;
}

// Lines come from the top frame. A used-up frame is popped only on the next call, so while its
// last line is being handled the frame is still on the stack and directives can look at it. False
// means the whole stack is empty.
bool Assembler::next_line(std::string& text) {
    while (!frames_.empty()) {
        Frame& f = frames_.back();
        if (f.next < f.text().size()) {
            text = f.text()[f.next++];
            // Only file frames move the file and line number, so errors inside an expansion point
            // at the source line that called for it.
            if (f.kind == Frame::FILE) {
                f.line_no++;
                file_ = f.file;
                line_no_ = f.line_no;
                expansion_ = 0;
                macro_name_.clear();
            }
            // The line is emptied, not skipped: the caller still gets a line, and line counts stay
            // right.
            if (text.size() > max_line_chars) {
                error("line is longer than " + std::to_string(max_line_chars) + " characters");
                text.clear();
            }
            return true;
        }
        // The level ends: what it opened must have been closed in it.
        if (gather_.on && gather_.frame + 1 == frames_.size()) {
            file_ = gather_.file;
            line_no_ = gather_.line;
            error("unterminated " + upper(gather_.directive) +
                  (gather_.directive == ".macro" ? " " + upper(gather_.macro.name) : "") + " (no " +
                  (gather_.directive == ".macro" ? ".ENDM" : ".ENDR") + ")");
            gather_.on = false;
        }
        while (conds_.size() > f.conds) {
            file_ = conds_.back().file;
            line_no_ = conds_.back().line;
            error("unterminated conditional (no .ENDC)");
            conds_.pop_back();
        }
        frames_.pop_back();
        // Back in the level below: its file, line and macro.
        expansion_ = 0;
        macro_name_.clear();
        // Walks down to the nearest file, counting the expansions passed on the way. With a file,
        // a call of A and a repeat block on the stack, popping the repeat block leaves expansion_
        // at 1 and macro_name_ at A.
        for (size_t i = frames_.size(); i-- > 0;) {
            if (frames_[i].kind == Frame::FILE) {
                file_ = frames_[i].file;
                line_no_ = frames_[i].line_no;
                break;
            }
            expansion_++;
            if (frames_[i].kind == Frame::MACRO && macro_name_.empty()) macro_name_ = frames_[i].name;
        }
    }
    return false;
}

// ---- definitions ---------------------------------------------------------------

// A definition or repeat block begins: its lines are collected up to the
// matching .ENDM or .ENDR.
Gather Assembler::begin_gather(const char* directive) const {
    Gather g;
    g.on = true;
    g.directive = directive;
    g.file = file_;
    g.line = line_no_;
    g.frame = frames_.size() - 1;
    g.depth = 1;
    return g;
}

// .MACRO and .MACR name formal,formal=default,?created
void Assembler::dir_macro(const Directive&, const std::string& rest) {
    Gather g = begin_gather(".macro");
    std::string text = strip_comment(rest);
    size_t p = 0;
    while (p < text.size() && blank(text[p])) p++;
    size_t b = p;
    while (p < text.size() && ident_char(text[p])) p++;
    g.macro.name = macro_key(text.substr(b, p - b));
    if (g.macro.name.empty() || !ident_start(g.macro.name[0])) error(".MACRO needs a name");
    while (p < text.size() && (blank(text[p]) || text[p] == ',')) p++;
    for (const MacroArg& a : split_macro_args(text.substr(p))) {
        Macro::Formal f;
        std::string t = a.keyword ? a.key : trim(a.text);
        f.fallback = a.keyword ? a.text : "";
        if (!t.empty() && t[0] == '?') {
            f.created = true;
            t = t.substr(1);
            size_t eq = t.find('=');
            if (eq != std::string::npos) {
                f.fallback = t.substr(eq + 1);
                t = t.substr(0, eq);
            }
        }
        f.name = macro_key(t);   // six characters in a .mac source, as a symbol
        bool ok = !f.name.empty() && ident_start(f.name[0]);
        for (char c : f.name) ok = ok && ident_char(c);
        if (!ok) error("bad macro argument name '" + trim(a.text) + "'");
        g.macro.formals.push_back(f);
    }
    line_kind_ = L_DEFINITION;
    gather_ = g;
}

// .REPT count
void Assembler::dir_rept(const Directive&, const std::string& rest) {
    Gather g = begin_gather(".rept");
    Value v;
    if (eval_now(strip_comment(rest), v)) g.count = int16_t(v.v) < 0 ? 0 : v.v;
    gather_ = g;
}

// .IRP sym,<list> and .IRPC sym,<text>: the body once for each item of
// the list, or each character of the text.
void Assembler::dir_irp(const Directive& d, const std::string& rest) {
    Gather g = begin_gather(d.name);
    std::string text = strip_comment(rest);
    size_t comma = text.find(',');
    g.symbol = macro_key(trim(text.substr(0, comma)));
    if (comma == std::string::npos || g.symbol.empty()) {
        error(upper(g.directive) + " needs a symbol and a list");
    } else {
        std::vector<MacroArg> list = split_macro_args(text.substr(comma + 1), nullptr, 1);
        std::string items = list.empty() ? "" : list[0].text;
        if (d.name == std::string_view(".irp")) {
            for (const MacroArg& a : split_macro_args(items)) g.values.push_back(arg_value(a));
        } else {
            for (char c : items) g.values.push_back(std::string(1, c));
        }
    }
    gather_ = g;
}

// The directive that a line not assembled starts with (after its labels).
const Directive* Assembler::first_directive(const std::string& raw) const {
    Statement st = scan_statement(raw);
    return st.kind == Statement::OPCODE ? find_directive(st.name, macro11_) : nullptr;
}

void Assembler::gather_line(const std::string& raw) {
    if (gather_.directive == ".macro") line_kind_ = L_DEFINITION;
    const Directive* d = first_directive(raw);
    unsigned flags = d ? d->flags : 0;
    if (flags & Directive::OPENS_BLOCK) gather_.depth++;
    if ((flags & Directive::CLOSES_BLOCK) && --gather_.depth == 0) {
        end_gather();
        return;
    }
    gather_.macro.body.push_back(raw);
}

void Assembler::end_gather() {
    Gather g = std::move(gather_);
    gather_ = Gather{};
    if (g.directive == ".macro") {
        if (!g.macro.name.empty()) macros_[g.macro.name] = g.macro;
        return;
    }
    Frame f;
    f.kind = Frame::REPEAT;
    f.name = g.directive;
    if (g.directive == ".rept") {
        // Counted before it is made: a large count of a large body must not
        // take the memory first.
        if (!charge(g.count * g.macro.body.size(), g.count * text_bytes(g.macro.body), true)) return;
        for (unsigned i = 0; i < g.count; i++) f.lines.insert(f.lines.end(), g.macro.body.begin(), g.macro.body.end());
    } else {
        for (const std::string& v : g.values) {
            bool too_long = false;
            std::vector<std::string> one = substitute(g.macro.body, {{g.symbol, v}}, too_long);
            if (too_long) {
                error(upper(g.directive) + " makes a line longer than " + std::to_string(max_line_chars) + " characters");
                return;
            }
            if (!charge(one.size(), text_bytes(one), true)) return;
            f.lines.insert(f.lines.end(), one.begin(), one.end());
        }
    }
    push_frame(std::move(f));
    expansion_++;
}

// ---- calls -------------------------------------------------------------------

// An argument's text; \expr gives the value in the current radix.
std::string Assembler::arg_value(const MacroArg& a) {
    // A quoted argument keeps its backslash as plain text.
    if (a.quoted || a.text.empty() || a.text[0] != '\\') return a.text;
    Value v;
    if (!eval(a.text.substr(1), v)) return "0";
    std::string digits;
    unsigned n = v.v;
    // Digits are made from the lowest up and put in front: 10 in radix 8 gives 2, then 1, so "12".
    // The test at the end makes 0 come out as "0" and not as empty text.
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[n % unsigned(radix_)]);
        n /= unsigned(radix_);
    } while (n);
    return digits;
}

// Keyword arguments go to the formal they name and use up no position. With formals A, B, C the
// call "1,C=5,2" sets A to 1, C to 5 and B to 2, and .NARG gives 2. Positional arguments beyond
// the last formal are counted but otherwise dropped.
void Assembler::call_macro(const Macro& m, const std::string& rest) {
    std::map<std::string, std::string> values;
    std::vector<bool> given(m.formals.size(), false);
    size_t next = 0;
    int narg = 0;
    for (const MacroArg& a : split_macro_args(rest)) {
        size_t i = 0;
        if (a.keyword) {
            while (i < m.formals.size() && m.formals[i].name != macro_key(a.key)) i++;
            if (i == m.formals.size()) {
                error("macro " + upper(m.name) + " has no argument '" + upper(a.key) + "'");
                continue;
            }
        } else {
            narg++;
            i = next++;
            if (i >= m.formals.size()) continue;
        }
        values[m.formals[i].name] = arg_value(a);
        // An argument left empty counts as not given, so the default or created label below takes
        // its place.
        given[i] = !a.text.empty();
    }
    // A default wins over a created label, and a formal with neither becomes empty. Every formal
    // gets an entry, since substitute leaves names it does not find as they are. created_ moves on
    // with each label made, so two calls do not get the same one.
    for (size_t i = 0; i < m.formals.size(); i++) {
        const Macro::Formal& f = m.formals[i];
        if (given[i]) continue;
        if (!f.fallback.empty()) values[f.name] = f.fallback;
        else if (f.created) values[f.name] = std::to_string(created_++) + "$";
        else values[f.name] = "";
    }
    Frame fr;
    fr.kind = Frame::MACRO;
    fr.name = m.name;
    fr.narg = narg;
    bool too_long = false;
    // The frame gets its own copy of the text, so the macro may redefine or delete itself while it
    // is being expanded.
    fr.lines = substitute(m.body, values, too_long);
    if (too_long) {
        error("macro " + upper(m.name) + " makes a line longer than " + std::to_string(max_line_chars) + " characters");
        return;
    }
    if (!charge(fr.lines.size(), text_bytes(fr.lines), true)) return;
    push_frame(std::move(fr));
    expansion_++;
    macro_name_ = m.name;
}

// The body with every formal argument replaced; an apostrophe next to a
// formal joins it to the text around and is dropped.
std::vector<std::string> Assembler::substitute(const std::vector<std::string>& body,
                                               const std::map<std::string, std::string>& values, bool& too_long) const {
    // Each line is scanned once and replaced text is not scanned again, so an argument that
    // contains the name of a formal stays as written.
    std::vector<std::string> out;
    for (const std::string& line : body) {
        std::string r;
        for (size_t i = 0; i < line.size();) {
            // The length is tested before each piece, so the last piece can still carry a line
            // past the limit; next_line catches that when it reads the line.
            if (r.size() > max_line_chars) {
                too_long = true;
                return out;
            }
            char c = line[i];
            if (std::isdigit((unsigned char)c)) {   // numbers and n$ are never formals
                size_t b = i;
                while (i < line.size() && ident_char(line[i])) i++;
                r += line.substr(b, i - b);
            } else if (ident_start(c)) {
                size_t b = i;
                while (i < line.size() && ident_char(line[i])) i++;
                std::string name = line.substr(b, i - b);
                auto it = values.find(macro_key(name));
                if (it == values.end()) {
                    r += name;
                    continue;
                }
                // With X as 5, "A'X'B" becomes "A5B": the apostrophe before is taken back out of
                // the result and the one after is stepped over. Next to a name that is no formal,
                // both stay.
                if (!r.empty() && r.back() == '\'') r.pop_back();
                r += it->second;
                if (i < line.size() && line[i] == '\'') i++;
            } else {
                r += c;
                i++;
            }
        }
        out.push_back(r);
    }
    return out;
}

void Assembler::dir_endm(const Directive& d, const std::string&) {
    error(upper(d.name) + " without .MACRO or repeat block");
}

void Assembler::dir_mexit(const Directive&, const std::string&) {
    Frame& f = frames_.back();
    if (f.kind == Frame::FILE) {
        error(".MEXIT outside a macro or repeat block");
        return;
    }
    conds_.resize(f.conds);
    f.next = f.text().size();
}

void Assembler::dir_narg(const Directive&, const std::string& rest) {
    const Frame* innermost = nullptr;   // the macro expansion this line is in
    for (size_t i = frames_.size(); i-- > 0;)
        if (frames_[i].kind == Frame::MACRO) {
            innermost = &frames_[i];
            break;
        }
    std::vector<std::string> ops = split_operands(strip_comment(rest));
    if (!innermost) error(".NARG outside a macro");
    else if (ops.size() != 1) error(".NARG needs one symbol");
    else define(ops[0], {uint16_t(innermost->narg), true}, false);
}

// The symbol and the argument of .NCHR and .NTYPE; false (reported) when
// either is missing.
bool Assembler::symbol_and_argument(const Directive& d, const std::string& rest, std::string& sym, std::string& arg) {
    std::string text = strip_comment(rest);
    size_t comma = text.find(',');
    sym = trim(text.substr(0, comma));
    if (sym.empty() || comma == std::string::npos) {
        error(upper(d.name) + " needs a symbol and an argument");
        return false;
    }
    arg = text.substr(comma + 1);
    return true;
}

// .NCHR sym,<text>: the number of characters.
void Assembler::dir_nchr(const Directive& d, const std::string& rest) {
    std::string sym, arg;
    if (!symbol_and_argument(d, rest, sym, arg)) return;
    std::vector<MacroArg> a = split_macro_args(arg, nullptr, 1);
    define(sym, {uint16_t(a.empty() ? 0 : a[0].text.size()), true}, false);
}

// .NTYPE sym,operand: the operand's mode and register field.
void Assembler::dir_ntype(const Directive& d, const std::string& rest) {
    std::string sym, arg;
    if (!symbol_and_argument(d, rest, sym, arg)) return;
    // The argument may come quoted, as a macro's argument would.
    std::string t = trim(arg);
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>') t = t.substr(1, t.size() - 2);
    Operand op;
    uint16_t v = 0;
    if (operand(t, op)) v = op.field();
    define(sym, {v, true}, false);
}

// .MCALL names macros a library would give. There is none: a named macro
// must be defined in the source by the time it is called, and a call of
// one that is not is the error (statement()).
void Assembler::dir_mcall(const Directive&, const std::string& rest) {
    for (const MacroArg& a : split_macro_args(strip_comment(rest))) {
        std::string n = macro_key(trim(a.text));
        if (!n.empty()) mcalled_.insert(n);
    }
}

void Assembler::dir_mdelete(const Directive&, const std::string& rest) {
    for (const MacroArg& a : split_macro_args(strip_comment(rest))) macros_.erase(macro_key(trim(a.text)));
}

// ---- conditionals ----------------------------------------------------------------

// Evaluates the condition cond on text; end is where its arguments stop.
bool Assembler::condition(const std::string& cond, const std::string& text, size_t& end, bool& result) {
    // Returns false after an error, with result left false, so a block with a bad condition is
    // treated as one whose condition fails.
    result = false;
    if (arithmetic_condition(cond)) {
        end = std::min(text.size(), top_level_comma(text));
        Value v;
        if (!eval_now(strip_comment(text.substr(0, end)), v)) return false;
        // Comparisons are signed on 16 bits: 177777 is -1, so LT holds for it and GT does not.
        int16_t n = int16_t(v.v);
        if (cond == "eq" || cond == "z") result = n == 0;
        else if (cond == "ne" || cond == "nz") result = n != 0;
        else if (cond == "gt" || cond == "g") result = n > 0;
        else if (cond == "le") result = n <= 0;
        else if (cond == "lt" || cond == "l") result = n < 0;
        else result = n >= 0;
        return true;
    }
    if (cond == "df" || cond == "ndf") {
        // Symbols joined by & (and) and ! (or), left to right.
        end = std::min(text.size(), text.find(','));
        std::string s = strip_comment(text.substr(0, end));
        bool acc = false;
        char op = 0;
        for (size_t p = 0;;) {
            while (p < s.size() && blank(s[p])) p++;
            size_t b = p;
            while (p < s.size() && ident_char(s[p])) p++;
            std::string name = s.substr(b, p - b);
            if (name.empty()) {
                error("bad symbol list '" + trim(s) + "' for ." + upper(cond));
                return false;
            }
            auto it = syms_.find(symbol_key(name));
            // Register names and macro names count as defined, while a symbol that is in the table
            // without a known value does not.
            bool df = register_number(name) >= 0 || macros_.count(macro_key(name)) ||
                      (it != syms_.end() && it->second.known);
            // The first name sets acc as op is still 0; no operator binds tighter. With A defined
            // and C not, "A!B&C" is (A or B) and C, which is false.
            acc = op == '&' ? acc && df : op == '!' ? acc || df : df;
            while (p < s.size() && blank(s[p])) p++;
            if (p >= s.size()) break;
            op = s[p++];
            if (op != '&' && op != '!') {
                error("bad symbol list '" + trim(s) + "' for ." + upper(cond));
                return false;
            }
        }
        result = cond == "df" ? acc : !acc;
        return true;
    }
    if (cond == "b" || cond == "nb") {
        std::vector<MacroArg> a = split_macro_args(text, &end, 1);
        bool is_blank = a.empty() || trim(a[0].text).empty();
        result = cond == "b" ? is_blank : !is_blank;
        return true;
    }
    if (cond == "idn" || cond == "dif") {
        std::vector<MacroArg> a = split_macro_args(text, &end, 2);
        std::string x = a.size() > 0 ? a[0].text : "", y = a.size() > 1 ? a[1].text : "";
        // Without lcm_ the two texts are compared with case ignored; a missing second argument is
        // compared as empty text.
        bool same = lcm_ ? x == y : lower(x) == lower(y);
        result = cond == "idn" ? same : !same;
        return true;
    }
    error("unknown condition '" + upper(cond) + "'");
    return false;
}

// .IF cond,args and .IFxx args open a conditional block.
void Assembler::dir_if(const Directive& d, const std::string& rest) {
    line_kind_ = L_CONDITIONAL;
    std::string cond, args;
    if (d.arg) cond = d.arg, args = rest;
    else split_condition(rest, cond, args);
    size_t end = 0;
    bool value = false;
    condition(cond, args, end, value);
    if (conds_.size() >= max_cond_nesting) {
        error("conditionals nested more than " + std::to_string(max_cond_nesting) + " deep");
        return;
    }
    conds_.push_back({active(), value, 0, file_, line_no_});
}

// .IIF cond,args,statement: the statement is assembled when the condition holds.
void Assembler::dir_iif(const Directive&, const std::string& rest) {
    std::string cond, args;
    split_condition(rest, cond, args);
    size_t end = 0;
    bool value = false;
    if (!condition(cond, args, end, value) || !value) return;
    size_t p = end;
    while (p < args.size() && blank(args[p])) p++;
    if (p < args.size() && args[p] == ',') p++;
    if (iif_depth_ >= max_iif_nesting) {
        error(".IIF nested more than " + std::to_string(max_iif_nesting) + " deep on one line");
        return;
    }
    iif_depth_++;
    line(args.substr(p));
    iif_depth_--;
}

// The conditional block that .IFF, .IFT, .IFTF and .ENDC stand in; null
// (reported) when there is none in this macro, repeat block or file.
Cond* Assembler::open_conditional(const Directive& d) {
    line_kind_ = L_CONDITIONAL;
    if (conds_.empty() || (!frames_.empty() && conds_.size() <= frames_.back().conds)) {
        error(upper(d.name) + " outside a conditional");
        return nullptr;
    }
    return &conds_.back();
}

void Assembler::dir_iff(const Directive& d, const std::string&) {
    if (Cond* c = open_conditional(d)) c->part = 1;
}

void Assembler::dir_ift(const Directive& d, const std::string&) {
    if (Cond* c = open_conditional(d)) c->part = 0;
}

void Assembler::dir_iftf(const Directive& d, const std::string&) {
    if (Cond* c = open_conditional(d)) c->part = 2;
}

void Assembler::dir_endc(const Directive& d, const std::string&) {
    if (open_conditional(d)) conds_.pop_back();
}

// A line in code a condition leaves out: only the nesting of conditionals
// counts.
void Assembler::skipped_line(const std::string& raw) {
    const Directive* d = first_directive(raw);
    line_kind_ = L_SKIPPED;
    if (d && (d->flags & Directive::COND_PART)) {
        (this->*d->run)(*d, "");
    } else if (d && (d->flags & Directive::OPENS_COND)) {
        line_kind_ = L_CONDITIONAL;
        if (conds_.size() >= max_cond_nesting) {
            error("conditionals nested more than " + std::to_string(max_cond_nesting) + " deep");
            return;
        }
        conds_.push_back({false, false, 0, file_, line_no_});
    }
}

}  // namespace tavro_asm
