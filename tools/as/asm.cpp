// Two-pass assembler. Pass 1 lays out the program and defines the symbols;
// pass 2 evaluates every expression, encodes and stores. Instruction sizes
// depend only on the syntax of the operands, never on symbol values, so both
// passes walk the same addresses as long as the values that decide the
// layout (`. =`, .blkw, .blkb, .rept counts, conditions) are known in pass 1.
// Both passes read the source through the same macro processor, so a macro
// expands alike in both.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <sstream>

#include "tools/as/assembler.h"

namespace tavro_asm {

std::string Error::text() const {
    return file + ":" + std::to_string(line) + (warning ? ": warning: " : ": error: ") + message;
}

std::vector<uint16_t> Result::words() const {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < bytes.size(); i += 2)
        w.push_back(uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return w;
}

Assembler::Assembler(const std::string& source, const Options& opt, Result& res) : opt_(opt), res_(res) {
    std::string name = lower(opt.filename);
    macro11_ = opt.macro11.value_or(name.size() > 4 && name.compare(name.size() - 4, 4, ".mac") == 0);
    too_big_ = source.size() > max_source_bytes;
    if (too_big_) return;
    main_lines_.reserve(size_t(std::count(source.begin(), source.end(), '\n')) + 1);
    for (size_t b = 0; b < source.size();) {
        size_t e = source.find('\n', b);
        if (e == std::string::npos) e = source.size();
        main_lines_.emplace_back(source, b, e - b);
        b = e + 1;
    }
}

void Assembler::run() {
    if (too_big_) {
        res_.errors.push_back({opt_.filename, 1, "the source is larger than " + std::to_string(max_source_bytes >> 20) +
                                                     " MB (" + std::to_string(max_source_bytes) + " bytes)"});
        return;
    }
    for (pass_ = 1; pass_ <= 2; pass_++) {
        if (res_.errors.size() > max_errors) break;
        begin_pass();
        Frame f;
        f.file = opt_.filename;
        f.shared = &main_lines_;   // read in place, not copied for each pass
        push_frame(f);
        std::string text;
        while (!ended_ && next_line(text)) process(text);
        while (!frames_.empty()) {   // after .END: what is still open
            frames_.back().next = frames_.back().text().size();
            next_line(text);
        }
        if (rem_delim_) error(std::string(".REM block not closed by '") + rem_delim_ + "'");
        last_low_ = low_;
        last_high_ = high_;
    }
    finish();
}

void Assembler::begin_pass() {
    loc_ = opt_.origin.value_or(0);
    scope_ = 0;
    ended_ = false;
    lsb_ = ama_ = lcm_ = fpt_ = cdr_ = false;
    pnc_ = true;
    lc_ = true;
    radix_ = 8;
    section_.clear();
    section_id_ = 0;
    sections_.clear();
    saved_sections_.clear();
    mcalled_.clear();
    low_ = 0x10000;
    high_ = 0;
    frames_.clear();
    conds_.clear();
    gather_ = Gather{};
    rem_delim_ = 0;
    macros_.clear();
    created_ = 30000;
    expanded_lines_ = 0;
    expanded_bytes_ = 0;
    iif_depth_ = 0;
    list_level_ = 0;
    list_opts_.clear();
    seq_ = 0;
}

void Assembler::error(const std::string& msg) {
    error_calls_++;
    if (res_.errors.size() > max_errors) return;
    if (res_.errors.size() == max_errors) {
        // Enough to go on with: the rest of the input is not read.
        res_.errors.push_back({file_, line_no_, "more than " + std::to_string(max_errors) + " errors; stopped here"});
        error_seq_.push_back(seq_);
        ended_ = true;
        return;
    }
    std::string text = msg;
    if (expansion_ && !macro_name_.empty()) text += " (in macro " + upper(macro_name_) + ")";
    if (reported_.insert(file_ + ":" + std::to_string(line_no_) + ":" + text).second) {
        res_.errors.push_back({file_, line_no_, text});
        error_seq_.push_back(seq_);
    }
}

// An encoding DEC's assembler flags and writes all the same: said once,
// in pass 2, and marked in the listing.
void Assembler::warning(const std::string& msg) {
    if (pass_ != 2) return;
    std::string text = msg;
    if (expansion_ && !macro_name_.empty()) text += " (in macro " + upper(macro_name_) + ")";
    res_.warnings.push_back({file_, line_no_, text, true});
    if (list_) list_->warning = msg;
}

// One line from the input: collected into a definition, skipped by a
// conditional or .REM, or assembled.
void Assembler::process(const std::string& text) {
    seq_++;
    line_kind_ = L_PLAIN;
    bool expanded = expansion_ > 0;
    list_ = nullptr;
    if (pass_ == 2 && opt_.listing) {
        scratch_ = ListingLine{};
        scratch_.line = expansion_ ? 0 : line_no_;
        scratch_.source = text;
        list_ = &scratch_;
    }
    if (gather_.on) {
        gather_line(text);
    } else if (rem_delim_) {
        if (text.find(rem_delim_) != std::string::npos) rem_delim_ = 0;
    } else if (!active()) {
        skipped_line(text);
    } else {
        line(text);
    }
    if (list_) keep_listing(expanded);
}

// The listing controls decide whether the line just assembled is listed.
void Assembler::keep_listing(bool expanded) {
    bool show = list_level_ >= 0;
    switch (line_kind_) {
    case L_CALL: show = show && listing_option("mc"); break;
    case L_DEFINITION: show = show && listing_option("md"); break;
    case L_CONDITIONAL:
    case L_SKIPPED: show = show && listing_option("cnd"); break;
    case L_UNLISTED: show = false; break;
    case L_PLAIN: break;
    }
    if (expanded)
        show = show && (listing_option("me") || (listing_option("meb") && !scratch_.items.empty()));
    if (!show) return;
    size_t first_row = scratch_.bytes ? 6 : 3;
    if (!listing_option("bex") && scratch_.items.size() > first_row) scratch_.items.resize(first_row);
    res_.listing.push_back(scratch_);
}

void Assembler::line(const std::string& raw) {
    if (cdr_ && raw.size() > 72) {   // columns 73-80 of a card: its sequence number
        line(raw.substr(0, 72));
        return;
    }
    Statement st = scan_statement(raw);
    for (const Statement::Label& l : st.labels) label(std::string(l.name), l.local);
    switch (st.kind) {
    case Statement::EMPTY: return;
    case Statement::ASSIGNMENT: assignment(std::string(st.name), strip_comment(raw.substr(st.rest))); return;
    case Statement::OPCODE: statement(std::string(st.name), raw.substr(st.rest)); return;
    case Statement::OTHER: break;
    }
    std::string rest = trim(strip_comment(raw.substr(st.rest)));
    if (rest.empty()) return;
    if (std::strchr("0123456789<'\"-+^%", rest[0])) {   // an expression alone: .word
        words(split_operands(rest));
        return;
    }
    error("unexpected '" + rest + "'");
}

void Assembler::label(const std::string& name, bool local) {
    if (register_number(name) >= 0 || name == ".") {
        error("'" + name + "' cannot be a label");
        return;
    }
    // An ordinary label opens a new block of local labels, except inside
    // .ENABL LSB.
    if (!local && !lsb_) scope_++;
    define(name, {uint16_t(loc_), true}, true);
}

void Assembler::assignment(const std::string& name, const std::string& text) {
    Value v;
    if (name == ".") {
        if (!eval_now(text, v)) return;
        if (pass_ == 2) list_at(v.v);
        loc_ = v.v;
        return;
    }
    int r = register_number(name);
    int assigned = -1;
    int k = register_expr(text, assigned);
    if (k < 0) return;
    if (r >= 0 && !(k > 0 && assigned == r)) {
        error("'" + name + "' cannot be assigned");
        return;
    }
    if (r >= 0) return;   // R0 = %0 and the like: the name means that already
    if (k > 0) {
        v = {uint16_t(assigned), true, true};
    } else if (!eval(text, v)) {
        return;
    }
    if (pass_ == 2) list_at(v.v);
    define(name, v, false);
}

void Assembler::define(const std::string& name, Value v, bool label) {
    std::string key = symbol_key(name);
    auto it = syms_.find(key);
    if (pass_ == 1 && it != syms_.end() && (label || it->second.label || !macro11_)) {
        error("symbol '" + name + "' is already defined on line " + std::to_string(it->second.line));
        return;
    }
    if (pass_ == 2 && label) return;
    Symbol& s = syms_[key];
    if (it == syms_.end()) s.line = line_no_;
    s.value = v.v;
    s.known = v.known;
    s.reg = v.reg;
    s.label = label;
    s.pass = pass_;
    s.local = std::isdigit((unsigned char)name[0]) != 0;
}

void Assembler::list_at(uint16_t v) {
    if (!list_) return;
    list_->has_address = true;
    list_->address = v;
}

// The opcode field looks at macros first, then at the permanent symbols
// (directives and instructions), then at the user's symbols: a statement
// that starts with one of those is an implicit .WORD.
void Assembler::statement(const std::string& mnemonic, const std::string& rest) {
    std::string m = lower(mnemonic);
    auto mac = macros_.find(macro_key(m));
    if (mac != macros_.end()) {
        line_kind_ = L_CALL;
        Macro copy = mac->second;   // the call may redefine it
        call_macro(copy, rest);
        return;
    }
    if (mcalled_.count(macro_key(m))) {
        error("macro '" + upper(macro_key(m)) + "' is called but not defined: .MCALL names it, and there is no macro library");
        return;
    }
    if (m[0] == '.' && m != ".") {
        if (const Directive* d = find_directive(m, macro11_)) {
            (this->*d->run)(*d, rest);
            return;
        }
    } else if (const OpDef* op = m == "." ? nullptr : find_op(name_key(m, macro11_))) {
        instruction(*op, split_operands(strip_comment(rest)));
        return;
    }
    // A symbol first on the line: the line is data, as with .word.
    std::vector<std::string> ops = split_operands(strip_comment(mnemonic + rest));
    auto s = syms_.find(symbol_key(mnemonic));
    if (m != "." && (s == syms_.end() || s->second.reg)) {
        if (pass_ == 2 && m[0] == '.') error("unknown directive '" + mnemonic + "'");
        else if (pass_ == 2) error("unknown mnemonic '" + mnemonic + "'");
        for (size_t i = 0; i < ops.size(); i++) put_word(0);
        return;
    }
    words(ops);
}

// ---- output ----------------------------------------------------------------

bool Assembler::room(unsigned n) {
    if (loc_ + n > 0x10000) {
        error("location counter runs past 177777");
        return false;
    }
    return true;
}

void Assembler::put_byte(uint8_t b, bool list, bool data) {
    if (!room(1)) return;
    if (pass_ == 2 && placement_error_seq_ != seq_) {
        // One message per line, for the first byte that is misplaced.
        placement_error_seq_ = seq_;
        if (opt_.origin && loc_ < *opt_.origin)
            error("address " + octal(loc_) + " is below the origin " + octal(*opt_.origin));
        else if (used_[loc_] && !may_overwrite(owner_[loc_], section_id_))
            error("address " + octal(loc_) + " is assembled twice" +
                  (owner_[loc_] != section_id_ ? " (by section '" + upper(section_names_[section_id_]) + "', and before by '" +
                                                     upper(section_names_[owner_[loc_]]) + "')"
                                               : ""));
        else
            placement_error_seq_ = 0;
    }
    if (data) {
        low_ = std::min(low_, loc_);
        high_ = std::max(high_, loc_ + 1);
    }
    if (pass_ == 2 && pnc_) {
        mem_[loc_] = b;
        used_[loc_] = true;
        owner_[loc_] = section_id_;
        if (data) {
            // DEC's sources move the location counter back over words
            // already assembled (. = 74 ... . = 200): the later bytes win,
            // as the loader reading the blocks in order leaves them.
            overwritten_ = overwritten_ || stored_[loc_];
            stored_[loc_] = true;
            if (emitted_.empty() || emitted_.back().address + emitted_.back().bytes.size() != loc_)
                emitted_.push_back({uint16_t(loc_), {}});
            emitted_.back().bytes.push_back(b);
        }
        if (list && list_) list_item(b, true);
    }
    loc_++;
}

void Assembler::put_word(uint16_t w, bool list) {
    if (!room(2)) return;
    uint32_t at = loc_;
    put_byte(uint8_t(w), false);
    put_byte(uint8_t(w >> 8), false);
    if (pass_ == 2 && list && list_) {
        loc_ = at;
        list_item(w, false);
        loc_ = at + 2;
    }
}

void Assembler::list_item(uint16_t v, bool byte) {
    if (list_->items.empty()) {
        list_->has_address = true;
        list_->address = uint16_t(loc_);
        list_->bytes = byte;
    }
    list_->items.push_back(v);
}

bool Assembler::need_even(const char* what) {
    if (loc_ & 1) {
        error(std::string(what) + " at odd address " + octal(loc_));
        return false;
    }
    return true;
}

void Assembler::finish() {
    // Errors in source order, whichever pass found them.
    std::vector<size_t> order(res_.errors.size());
    std::iota(order.begin(), order.end(), 0);
    // (ties in the order found: the index decides, as a stable sort would)
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return error_seq_[a] != error_seq_[b] ? error_seq_[a] < error_seq_[b] : a < b;
    });
    std::vector<Error> sorted;
    for (size_t i : order) sorted.push_back(res_.errors[i]);
    res_.errors = sorted;

    for (auto& [key, s] : syms_)
        if (!s.local && !s.reg) res_.symbols[key] = s.value;
    int lo = -1, hi = -1;
    for (int a = 0; a < 0x10000; a++)
        if (used_[a]) {
            if (lo < 0) lo = a;
            hi = a;
        }
    res_.origin = opt_.origin ? *opt_.origin : uint16_t(lo < 0 ? 0 : lo);
    if (hi >= res_.origin) res_.bytes.assign(mem_.begin() + res_.origin, mem_.begin() + hi + 1);
    // The blocks in source order when a later part of the source wrote over
    // an earlier one, so that the tape loads to the same memory; else one
    // block per stretch of stored bytes, in address order.
    if (overwritten_) {
        res_.segments = emitted_;
    } else {
        for (int a = 0; a < 0x10000; a++) {
            if (!stored_[a]) continue;
            if (a == 0 || !stored_[a - 1]) res_.segments.push_back({uint16_t(a), {}});
            res_.segments.back().bytes.push_back(mem_[a]);
        }
    }
    res_.list_symbols = listing_option("sym");
}

Result assemble(const std::string& source, const Options& options) {
    Result r;
    Assembler a(source, options, r);
    a.run();
    return r;
}

}  // namespace tavro_asm
