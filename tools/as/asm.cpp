// Two-pass assembler. Pass 1 lays out the program and defines the symbols;
// pass 2 evaluates every expression, encodes and stores. Instruction sizes
// depend only on the syntax of the operands, never on symbol values, so both
// passes walk the same addresses; only `. =`, .blkw and .blkb need values
// known in pass 1.
#include "tools/as/asm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace tavro_asm {

std::string Error::text() const {
    return file + ":" + std::to_string(line) + ": error: " + message;
}

std::vector<uint16_t> Result::words() const {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < bytes.size(); i += 2)
        w.push_back(uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return w;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

std::string octal(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06o", v & 0xFFFFu);
    return buf;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ident_start(char c) { return std::isalpha((unsigned char)c) || c == '_' || c == '.' || c == '$'; }
bool ident_char(char c) { return ident_start(c) || std::isdigit((unsigned char)c); }

// R0-R7, SP, PC, %0-%7; -1 when s is not a register name.
int register_number(const std::string& text) {
    std::string s = lower(trim(text));
    if (s == "sp") return 6;
    if (s == "pc") return 7;
    if (s.size() == 2 && (s[0] == 'r' || s[0] == '%') && s[1] >= '0' && s[1] <= '7') return s[1] - '0';
    return -1;
}

// Skips the characters of a character constant that starts at s[i]
// ('x or "xy), so that a quoted ; , < or ( is not taken for syntax.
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

std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> out;
    if (trim(s).empty()) return out;
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '<') depth++;
        else if (c == '>' && depth > 0) depth--;
        else if (c == ',' && depth == 0) {
            out.push_back(trim(s.substr(from, i - from)));
            from = i + 1;
        }
        i = skip_char_constant(s, i);
    }
    out.push_back(trim(s.substr(from)));
    return out;
}

enum Kind {
    K_NONE,     // HALT, NOP, CLC ...
    K_DOUBLE,   // MOV src,dst
    K_SINGLE,   // CLR dst
    K_JUMP,     // JMP dst (no register mode)
    K_SRC_REG,  // MUL src,R
    K_REG_DST,  // XOR R,dst
    K_JSR,      // JSR R,dst (no register mode)
    K_RTS,      // RTS R
    K_SOB,      // SOB R,label
    K_BRANCH,   // BNE label
    K_MARK,     // MARK n, 6 bits
    K_TRAP,     // EMT/TRAP n, 8 bits, may be omitted
    K_SPL,      // SPL n, 3 bits
};

struct OpDef {
    const char* name;
    uint16_t code;
    Kind kind;
    bool byte = false;           // byte instruction: immediates must fit a byte
    uint8_t regs = 0xFF;         // registers the R field may name (bit n = Rn)
};

// Register masks for the instructions whose register field is restricted on
// this machine: MUL and ASHC with SP or PC, DIV with an odd register and
// SOB with SP or PC are reserved instructions.
constexpr uint8_t R0_5 = 0x3F, EVEN_R0_4 = 0x15;

const OpDef op_table[] = {
    {"halt", 0000000, K_NONE}, {"wait", 0000001, K_NONE}, {"rti", 0000002, K_NONE},
    {"bpt", 0000003, K_NONE}, {"iot", 0000004, K_NONE}, {"reset", 0000005, K_NONE},
    {"rtt", 0000006, K_NONE}, {"nop", 0000240, K_NONE},
    {"clc", 0000241, K_NONE}, {"clv", 0000242, K_NONE}, {"clz", 0000244, K_NONE},
    {"cln", 0000250, K_NONE}, {"ccc", 0000257, K_NONE}, {"sec", 0000261, K_NONE},
    {"sev", 0000262, K_NONE}, {"sez", 0000264, K_NONE}, {"sen", 0000270, K_NONE},
    {"scc", 0000277, K_NONE},
    {"mov", 0010000, K_DOUBLE}, {"cmp", 0020000, K_DOUBLE}, {"bit", 0030000, K_DOUBLE},
    {"bic", 0040000, K_DOUBLE}, {"bis", 0050000, K_DOUBLE}, {"add", 0060000, K_DOUBLE},
    {"sub", 0160000, K_DOUBLE},
    {"movb", 0110000, K_DOUBLE, true}, {"cmpb", 0120000, K_DOUBLE, true},
    {"bitb", 0130000, K_DOUBLE, true}, {"bicb", 0140000, K_DOUBLE, true},
    {"bisb", 0150000, K_DOUBLE, true},
    {"clr", 0005000, K_SINGLE}, {"com", 0005100, K_SINGLE}, {"inc", 0005200, K_SINGLE},
    {"dec", 0005300, K_SINGLE}, {"neg", 0005400, K_SINGLE}, {"adc", 0005500, K_SINGLE},
    {"sbc", 0005600, K_SINGLE}, {"tst", 0005700, K_SINGLE}, {"ror", 0006000, K_SINGLE},
    {"rol", 0006100, K_SINGLE}, {"asr", 0006200, K_SINGLE}, {"asl", 0006300, K_SINGLE},
    {"clrb", 0105000, K_SINGLE, true}, {"comb", 0105100, K_SINGLE, true},
    {"incb", 0105200, K_SINGLE, true}, {"decb", 0105300, K_SINGLE, true},
    {"negb", 0105400, K_SINGLE, true}, {"adcb", 0105500, K_SINGLE, true},
    {"sbcb", 0105600, K_SINGLE, true}, {"tstb", 0105700, K_SINGLE, true},
    {"rorb", 0106000, K_SINGLE, true}, {"rolb", 0106100, K_SINGLE, true},
    {"asrb", 0106200, K_SINGLE, true}, {"aslb", 0106300, K_SINGLE, true},
    // MTPS and MFPS move the whole status word on this machine.
    {"swab", 0000300, K_SINGLE}, {"sxt", 0006700, K_SINGLE},
    {"mtps", 0106400, K_SINGLE}, {"mfps", 0106700, K_SINGLE},
    {"jmp", 0000100, K_JUMP},
    {"mul", 0070000, K_SRC_REG, false, R0_5}, {"div", 0071000, K_SRC_REG, false, EVEN_R0_4},
    {"ash", 0072000, K_SRC_REG}, {"ashc", 0073000, K_SRC_REG, false, R0_5},
    {"xor", 0074000, K_REG_DST}, {"jsr", 0004000, K_JSR}, {"rts", 0000200, K_RTS},
    {"sob", 0077000, K_SOB, false, R0_5},
    {"br", 0000400, K_BRANCH}, {"bne", 0001000, K_BRANCH}, {"beq", 0001400, K_BRANCH},
    {"bge", 0002000, K_BRANCH}, {"blt", 0002400, K_BRANCH}, {"bgt", 0003000, K_BRANCH},
    {"ble", 0003400, K_BRANCH}, {"bpl", 0100000, K_BRANCH}, {"bmi", 0100400, K_BRANCH},
    {"bhi", 0101000, K_BRANCH}, {"blos", 0101400, K_BRANCH}, {"bvc", 0102000, K_BRANCH},
    {"bvs", 0102400, K_BRANCH}, {"bcc", 0103000, K_BRANCH}, {"bcs", 0103400, K_BRANCH},
    {"bhis", 0103000, K_BRANCH}, {"blo", 0103400, K_BRANCH},
    {"mark", 0006400, K_MARK}, {"emt", 0104000, K_TRAP}, {"trap", 0104400, K_TRAP},
    {"spl", 0000230, K_SPL},
};

const OpDef* find_op(const std::string& name) {
    for (const OpDef& d : op_table)
        if (name == d.name) return &d;
    return nullptr;
}

struct Value {
    uint16_t v = 0;
    bool known = true;
};

struct Operand {
    int mode = 0, reg = 0;
    bool has_word = false;
    bool relative = false;   // the word is target - (address after the word)
    bool immediate = false;
    Value word;
    uint16_t field() const { return uint16_t(mode << 3 | reg); }
};

struct Symbol {
    uint16_t value = 0;
    bool known = false;   // value computed (a forward assignment waits for pass 2)
    bool local = false;
    int line = 0;
};

class Assembler {
public:
    Assembler(const std::string& source, const Options& opt, Result& res) : opt_(opt), res_(res) {
        std::string line;
        std::istringstream in(source);
        while (std::getline(in, line)) lines_.push_back(line);
    }

    void run() {
        for (pass_ = 1; pass_ <= 2; pass_++) {
            loc_ = opt_.origin.value_or(0);
            scope_ = 0;
            ended_ = false;
            for (line_no_ = 1; line_no_ <= int(lines_.size()) && !ended_; line_no_++) {
                if (pass_ == 2) {
                    res_.listing.push_back({});
                    list_ = &res_.listing.back();
                    list_->line = line_no_;
                    list_->source = lines_[line_no_ - 1];
                }
                line(lines_[line_no_ - 1]);
            }
        }
        finish();
    }

private:
    const Options& opt_;
    Result& res_;
    std::vector<std::string> lines_;
    int pass_ = 1, line_no_ = 0, scope_ = 0;
    uint32_t loc_ = 0;   // 32 bits so that running past 177777 is noticed
    bool ended_ = false;
    std::map<std::string, Symbol> syms_;
    std::vector<uint8_t> mem_ = std::vector<uint8_t>(0x10000, 0);
    std::vector<bool> used_ = std::vector<bool>(0x10000, false);
    std::set<std::pair<int, std::string>> reported_;
    ListingLine* list_ = nullptr;
    int placement_error_line_ = 0;
    int error_calls_ = 0;   // counts repeats too, unlike res_.errors
    // Expression state: text, position and whether the failure was reported.
    std::string ex_;
    size_t ep_ = 0;
    std::string first_unknown_;

    void error(const std::string& msg) {
        error_calls_++;
        if (reported_.insert({line_no_, msg}).second)
            res_.errors.push_back({opt_.filename, line_no_, msg});
    }

    // ---- expressions -------------------------------------------------------

    void ex_spaces() {
        while (ep_ < ex_.size() && (ex_[ep_] == ' ' || ex_[ep_] == '\t')) ep_++;
    }

    std::string symbol_key(const std::string& name) const {
        if (std::isdigit((unsigned char)name[0])) return std::to_string(scope_) + ":" + name;
        return lower(name);
    }

    bool lookup(const std::string& name, Value& out) {
        auto it = syms_.find(symbol_key(name));
        if (it != syms_.end() && it->second.known) {
            out = {it->second.value, true};
            return true;
        }
        out = {0, false};
        if (first_unknown_.empty()) first_unknown_ = name;
        if (pass_ == 2) error("undefined symbol '" + name + "'");
        return true;
    }

    bool term(Value& out) {
        ex_spaces();
        if (ep_ >= ex_.size()) return false;
        char c = ex_[ep_];
        if (c == '<') {
            ep_++;
            if (!expr(out)) return false;
            ex_spaces();
            if (ep_ >= ex_.size() || ex_[ep_] != '>') return false;
            ep_++;
            return true;
        }
        if (c == '-' || c == '+') {
            ep_++;
            if (!term(out)) return false;
            if (c == '-') out.v = uint16_t(-out.v);
            return true;
        }
        if (c == '\'') {
            if (ep_ + 1 >= ex_.size()) return false;
            out = {uint8_t(ex_[ep_ + 1]), true};
            ep_ += 2;
            return true;
        }
        if (c == '"') {
            // Two characters, the first in the low byte as in memory.
            if (ep_ + 2 >= ex_.size()) return false;
            out = {uint16_t(uint8_t(ex_[ep_ + 1]) | uint8_t(ex_[ep_ + 2]) << 8), true};
            ep_ += 3;
            return true;
        }
        if (std::isdigit((unsigned char)c)) {
            size_t b = ep_;
            while (ep_ < ex_.size() && std::isdigit((unsigned char)ex_[ep_])) ep_++;
            std::string digits = ex_.substr(b, ep_ - b);
            if (ep_ < ex_.size() && ex_[ep_] == '$') {
                ep_++;
                return lookup(digits + "$", out);
            }
            bool decimal = ep_ < ex_.size() && ex_[ep_] == '.';
            if (decimal) ep_++;
            unsigned long v = 0;
            for (char d : digits) {
                if (!decimal && d > '7') {
                    error("bad octal number '" + digits + "'");
                    return false;
                }
                v = v * (decimal ? 10 : 8) + unsigned(d - '0');
                if (v > 0xFFFF) {
                    error("number '" + digits + (decimal ? "." : "") + "' does not fit in 16 bits");
                    return false;
                }
            }
            out = {uint16_t(v), true};
            return true;
        }
        if (ident_start(c)) {
            size_t b = ep_;
            while (ep_ < ex_.size() && ident_char(ex_[ep_])) ep_++;
            std::string name = ex_.substr(b, ep_ - b);
            if (name == ".") {
                out = {uint16_t(loc_), true};
                return true;
            }
            if (register_number(name) >= 0) return false;  // R0 etc. have no value
            return lookup(name, out);
        }
        return false;
    }

    // Binary operators + - * / & ! taken strictly left to right.
    bool expr(Value& out) {
        if (!term(out)) return false;
        for (;;) {
            ex_spaces();
            if (ep_ >= ex_.size()) return true;
            char op = ex_[ep_];
            if (!std::strchr("+-*/&!", op)) return true;
            ep_++;
            Value r;
            if (!term(r)) return false;
            out.known = out.known && r.known;
            switch (op) {
            case '+': out.v = uint16_t(out.v + r.v); break;
            case '-': out.v = uint16_t(out.v - r.v); break;
            case '*': out.v = uint16_t(out.v * r.v); break;
            case '&': out.v = out.v & r.v; break;
            case '!': out.v = out.v | r.v; break;
            case '/':
                if (r.known && r.v == 0) {
                    error("division by zero");
                    return false;
                }
                if (r.v) out.v = uint16_t(int16_t(out.v) / int16_t(r.v));
                break;
            }
        }
    }

    // Evaluates the whole of text; reports "bad expression" unless a more
    // precise message was given already.
    bool eval(const std::string& text, Value& out) {
        int before = error_calls_;
        if (eval_prefix(text, out) && ep_ == ex_.size()) return true;
        if (error_calls_ == before) error("bad expression '" + trim(text) + "'");
        return false;
    }

    // Evaluates the longest expression at the start of text; ep_ is left
    // after it (trailing blanks skipped).
    bool eval_prefix(const std::string& text, Value& out) {
        ex_ = text;
        ep_ = 0;
        first_unknown_.clear();
        bool ok = expr(out);
        ex_spaces();
        return ok;
    }

    // A value that pass 1 needs for the layout.
    bool eval_now(const std::string& text, Value& out) {
        if (!eval(text, out)) return false;
        if (!out.known) {
            error("symbol '" + first_unknown_ + "' must be defined before it is used here");
            return false;
        }
        return true;
    }

    // ---- operands ----------------------------------------------------------

    bool operand(const std::string& text, Operand& op) {
        std::string t = trim(text);
        if (t.empty()) {
            error("missing operand");
            return false;
        }
        bool deferred = t[0] == '@';
        std::string body = deferred ? trim(t.substr(1)) : t;
        auto bad = [&] {
            error("bad addressing mode '" + t + "'");
            return false;
        };
        int r = register_number(body);
        if (r >= 0) {  // R, and @R meaning (R)
            op.mode = deferred ? 1 : 0;
            op.reg = r;
            return true;
        }
        if (body.empty()) return bad();
        if (body[0] == '#') {
            op.mode = deferred ? 3 : 2;
            op.reg = 7;
            op.immediate = !deferred;
            op.has_word = true;
            return eval(body.substr(1), op.word);
        }
        auto reg_in_parens = [&](const std::string& s, int& reg) {
            if (s.size() < 3 || s.front() != '(' || s.back() != ')') return false;
            reg = register_number(s.substr(1, s.size() - 2));
            return reg >= 0;
        };
        if (body.size() > 1 && body[0] == '-' && reg_in_parens(trim(body.substr(1)), r)) {
            op.mode = deferred ? 5 : 4;
            op.reg = r;
            return true;
        }
        if (body.back() == '+' && reg_in_parens(trim(body.substr(0, body.size() - 1)), r)) {
            op.mode = deferred ? 3 : 2;
            op.reg = r;
            return true;
        }
        if (reg_in_parens(body, r)) {  // (R), or @(R) meaning @0(R)
            op.mode = deferred ? 7 : 1;
            op.reg = r;
            op.has_word = deferred;
            op.word = {0, true};
            return true;
        }
        // X(R), @X(R), or a bare address for the relative modes.
        int before = error_calls_;
        if (!eval_prefix(body, op.word)) return error_calls_ == before ? bad() : false;
        std::string rest = body.substr(ep_);
        op.has_word = true;
        if (rest.empty()) {
            op.mode = deferred ? 7 : 6;
            op.reg = 7;
            op.relative = true;
            return true;
        }
        if (!reg_in_parens(rest, r)) return bad();
        op.mode = deferred ? 7 : 6;
        op.reg = r;
        return true;
    }

    bool register_operand(const std::string& text, const OpDef& d, int& reg) {
        reg = register_number(text);
        if (reg < 0) {
            error("bad addressing mode '" + trim(text) + "': register expected");
            return false;
        }
        if (!(d.regs >> reg & 1)) {
            error("register '" + trim(text) + "' cannot be used with " + upper(d.name));
            return false;
        }
        return true;
    }

    static std::string upper(std::string s) {
        for (char& c : s) c = char(std::toupper((unsigned char)c));
        return s;
    }

    // ---- output ------------------------------------------------------------

    bool room(unsigned n) {
        if (loc_ + n > 0x10000) {
            error("location counter runs past 177777");
            return false;
        }
        return true;
    }

    void put_byte(uint8_t b, bool list = true) {
        if (!room(1)) return;
        if (pass_ == 2 && placement_error_line_ != line_no_) {
            // One message per line, for the first byte that is misplaced.
            placement_error_line_ = line_no_;
            if (opt_.origin && loc_ < *opt_.origin)
                error("address " + octal(loc_) + " is below the origin " + octal(*opt_.origin));
            else if (used_[loc_])
                error("address " + octal(loc_) + " is assembled twice");
            else
                placement_error_line_ = 0;
        }
        if (pass_ == 2) {
            mem_[loc_] = b;
            used_[loc_] = true;
            if (list && list_) list_item(b, true);
        }
        loc_++;
    }

    void put_word(uint16_t w, bool list = true) {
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

    void list_item(uint16_t v, bool byte) {
        if (list_->items.empty()) {
            list_->has_address = true;
            list_->address = uint16_t(loc_);
            list_->bytes = byte;
        }
        list_->items.push_back(v);
    }

    bool need_even(const char* what) {
        if (loc_ & 1) {
            error(std::string(what) + " at odd address " + octal(loc_));
            return false;
        }
        return true;
    }

    // ---- lines -------------------------------------------------------------

    void define(const std::string& name, Value v, bool label) {
        std::string key = symbol_key(name);
        auto it = syms_.find(key);
        if (pass_ == 1) {
            if (it != syms_.end()) {
                error("symbol '" + name + "' is already defined on line " + std::to_string(it->second.line));
                return;
            }
            syms_[key] = {v.v, v.known, std::isdigit((unsigned char)name[0]) != 0, line_no_};
        } else if (!label && it != syms_.end() && it->second.line == line_no_) {
            it->second.value = v.v;   // an assignment that needed a forward reference
            it->second.known = v.known;
        }
    }

    void line(const std::string& raw) {
        size_t p = 0;
        auto spaces = [&] {
            while (p < raw.size() && (raw[p] == ' ' || raw[p] == '\t' || raw[p] == '\r')) p++;
        };
        for (;;) {
            spaces();
            if (p >= raw.size() || raw[p] == ';') return;
            size_t b = p;
            bool local = std::isdigit((unsigned char)raw[p]);
            if (local) {
                while (p < raw.size() && std::isdigit((unsigned char)raw[p])) p++;
                if (p >= raw.size() || raw[p] != '$') break;
                p++;
            } else if (ident_start(raw[p])) {
                while (p < raw.size() && ident_char(raw[p])) p++;
            } else {
                break;
            }
            std::string name = raw.substr(b, p - b);
            spaces();
            if (p < raw.size() && raw[p] == ':') {
                p++;
                if (p < raw.size() && raw[p] == ':') p++;   // name:: as well
                if (register_number(name) >= 0 || name == ".") {
                    error("'" + name + "' cannot be a label");
                    continue;
                }
                // An ordinary label opens a new scope for local labels.
                if (!local) scope_++;
                define(name, {uint16_t(loc_), true}, true);
                continue;
            }
            if (local) { p = b; break; }
            if (p < raw.size() && raw[p] == '=') {
                assignment(name, strip_comment(raw.substr(p + 1)));
                return;
            }
            statement(name, raw.substr(p));
            return;
        }
        std::string rest = trim(strip_comment(raw.substr(p)));
        if (!rest.empty()) error("unexpected '" + rest + "'");
    }

    void assignment(const std::string& name, const std::string& text) {
        Value v;
        if (name == ".") {
            if (!eval_now(text, v)) return;
            if (pass_ == 2) list_at(v.v);
            loc_ = v.v;
            return;
        }
        if (register_number(name) >= 0) {
            error("'" + name + "' cannot be assigned");
            return;
        }
        if (!eval(text, v)) return;
        if (pass_ == 2) list_at(v.v);
        define(name, v, false);
    }

    void list_at(uint16_t v) {
        list_->has_address = true;
        list_->address = v;
    }

    void statement(const std::string& mnemonic, const std::string& rest) {
        std::string m = lower(mnemonic);
        if (m[0] == '.') {
            directive(m, rest);
            return;
        }
        const OpDef* d = find_op(m);
        if (!d) {
            error("unknown mnemonic '" + mnemonic + "'");
            return;
        }
        instruction(*d, split_operands(strip_comment(rest)));
    }

    void instruction(const OpDef& d, const std::vector<std::string>& ops) {
        static const int wanted[] = {0, 2, 1, 1, 2, 2, 2, 1, 2, 1, 1, -1, 1};
        int n = wanted[d.kind];
        if (n >= 0 ? int(ops.size()) != n : ops.size() > 1) {
            error("wrong number of operands for " + upper(d.name));
            return;
        }
        need_even("instruction");
        uint16_t code = d.code;
        Operand a, b;
        int reg = 0;
        Value v;
        bool ok = true;
        switch (d.kind) {
        case K_NONE: break;
        case K_DOUBLE:
            ok = operand(ops[0], a) & operand(ops[1], b);
            code |= uint16_t(a.field() << 6 | b.field());
            break;
        case K_SINGLE:
        case K_JUMP:
            ok = operand(ops[0], b);
            code |= b.field();
            break;
        case K_SRC_REG:
            ok = operand(ops[0], b) & register_operand(ops[1], d, reg);
            code |= uint16_t(reg << 6 | b.field());
            break;
        case K_REG_DST:
        case K_JSR:
            ok = register_operand(ops[0], d, reg) & operand(ops[1], b);
            code |= uint16_t(reg << 6 | b.field());
            break;
        case K_RTS:
            ok = register_operand(ops[0], d, reg);
            code |= uint16_t(reg);
            break;
        case K_SOB:
            ok = register_operand(ops[0], d, reg) & eval(ops[1], v);
            if (ok && pass_ == 2 && v.known) code |= uint16_t(reg << 6 | sob_offset(v.v));
            break;
        case K_BRANCH:
            ok = eval(ops[0], v);
            if (ok && pass_ == 2 && v.known) code |= branch_offset(v.v);
            break;
        case K_MARK: code |= small_value(ops, 077, d); break;
        case K_TRAP: code |= small_value(ops, 0377, d); break;
        case K_SPL: code |= small_value(ops, 7, d); break;
        }
        if (ok && (d.kind == K_JUMP || d.kind == K_JSR) && b.mode == 0)
            error("bad addressing mode '" + trim(ops.back()) + "' for " + upper(d.name) +
                  ": a register has no address");
        if (ok && d.byte) {
            for (const Operand* o : {&a, &b})
                if (o->immediate && o->word.known && (o->word.v & 0xFF00) && (o->word.v & 0xFF80) != 0xFF80)
                    error("immediate value " + octal(o->word.v) + " does not fit in a byte");
        }
        put_word(code);
        for (Operand* o : {&a, &b}) {
            if (!o->has_word) continue;
            // Relative operands count from the address after their own word.
            uint16_t w = o->relative ? uint16_t(o->word.v - (loc_ + 2)) : o->word.v;
            put_word(w);
        }
    }

    uint16_t branch_offset(uint16_t target) {
        int diff = int16_t(uint16_t(target - (loc_ + 2)));
        if (diff & 1) {
            error("branch to odd address " + octal(target));
            return 0;
        }
        if (diff < -256 || diff > 254) {
            error("branch out of range (target " + octal(target) + ")");
            return 0;
        }
        return uint16_t((diff / 2) & 0377);
    }

    uint16_t sob_offset(uint16_t target) {
        int back = int(uint16_t(loc_ + 2 - target));
        if (back & 1) {
            error("branch to odd address " + octal(target));
            return 0;
        }
        if (back > 126) {
            error("SOB target out of range (target " + octal(target) + ", 0 to 126 bytes back)");
            return 0;
        }
        return uint16_t(back / 2);
    }

    uint16_t small_value(const std::vector<std::string>& ops, uint16_t max, const OpDef& d) {
        if (ops.empty()) return 0;
        Value v;
        if (!eval(ops[0], v) || !v.known) return 0;
        if (v.v > max) {
            error("value " + octal(v.v) + " out of range for " + upper(d.name) + " (0 to " + octal(max) + ")");
            return 0;
        }
        return v.v;
    }

    void directive(const std::string& m, const std::string& rest) {
        if (m == ".ascii" || m == ".asciz") {
            text_directive(rest, m == ".asciz");
            return;
        }
        std::vector<std::string> ops = split_operands(strip_comment(rest));
        Value v;
        if (m == ".word") {
            need_even("word");
            if (ops.empty()) ops.push_back("");
            for (const std::string& o : ops) {
                v = {0, true};
                if (!o.empty()) eval(o, v);
                put_word(v.v);
            }
        } else if (m == ".byte") {
            if (ops.empty()) ops.push_back("");
            for (const std::string& o : ops) {
                v = {0, true};
                if (!o.empty() && eval(o, v)) check_byte(v);
                put_byte(uint8_t(v.v));
            }
        } else if (m == ".even") {
            if (!ops.empty()) error(".even takes no operand");
            if (loc_ & 1) put_byte(0, false);
        } else if (m == ".blkw" || m == ".blkb") {
            v = {1, true};
            if (ops.size() > 1 || (!ops.empty() && !eval_now(ops[0], v))) return;
            bool words = m == ".blkw";
            if (words) need_even("word");
            unsigned n = unsigned(v.v) * (words ? 2 : 1);
            if (!room(n)) return;
            if (pass_ == 2) list_at(uint16_t(loc_));
            for (unsigned i = 0; i < n; i++) put_byte(0, false);
        } else if (m == ".end") {
            if (ops.size() > 1) error("wrong number of operands for .END");
            if (ops.size() == 1 && eval(ops[0], v) && pass_ == 2 && v.known) {
                res_.start = v.v;
                list_at(v.v);
            }
            ended_ = true;
        } else {
            error("unknown directive '" + trim(m) + "'");
        }
    }

    void check_byte(const Value& v) {
        if (v.known && (v.v & 0xFF00) && (v.v & 0xFF80) != 0xFF80)
            error("value " + octal(v.v) + " does not fit in a byte");
    }

    // .ascii /text/ "text\r\n" <015><012> in any sequence.
    void text_directive(const std::string& s, bool zero) {
        size_t p = 0;
        for (;;) {
            while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r')) p++;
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
            bool escapes = delim == '"';
            for (;;) {
                if (p >= s.size()) {
                    error("unterminated string");
                    return;
                }
                char c = s[p++];
                if (c == delim) break;
                if (escapes && c == '\\') {
                    if (!escape(s, p, c)) return;
                }
                put_byte(uint8_t(c));
            }
        }
        if (zero) put_byte(0);
    }

    bool escape(const std::string& s, size_t& p, char& c) {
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

    void finish() {
        for (auto& [key, s] : syms_)
            if (!s.local) res_.symbols[key] = s.value;
        int lo = -1, hi = -1;
        for (int a = 0; a < 0x10000; a++)
            if (used_[a]) {
                if (lo < 0) lo = a;
                hi = a;
            }
        res_.origin = opt_.origin ? *opt_.origin : uint16_t(lo < 0 ? 0 : lo);
        if (hi >= res_.origin) res_.bytes.assign(mem_.begin() + res_.origin, mem_.begin() + hi + 1);
    }
};

}  // namespace

Result assemble(const std::string& source, const Options& options) {
    Result r;
    Assembler a(source, options, r);
    a.run();
    return r;
}

std::string format_listing(const Result& r) {
    std::string out;
    char buf[64];
    for (const ListingLine& l : r.listing) {
        size_t per_row = l.bytes ? 6 : 3;
        size_t i = 0;
        uint16_t addr = l.address;
        do {
            std::snprintf(buf, sizeof buf, "%5d ", l.line);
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
            if (i <= per_row) row += "  " + l.source;  // source on the first row only
            while (!row.empty() && row.back() == ' ') row.pop_back();
            out += row + "\n";
            addr = uint16_t(addr + per_row * (l.bytes ? 1 : 2));
        } while (i < l.items.size());
    }
    return out;
}

std::string format_symbols(const Result& r) {
    std::string out = "origin " + octal(r.origin) + "\n";
    if (r.start) out += "start " + octal(*r.start) + "\n";
    out += "size " + octal(unsigned(r.bytes.size())) + "\n";
    for (const auto& [name, value] : r.symbols) out += "symbol " + name + " " + octal(value) + "\n";
    return out;
}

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
