// What the names of an expression mean (the user's symbols, then the
// permanent ones), expressions evaluated for the assembler, register
// expressions and the addressing modes of operands.
#include <cctype>
#include <cstring>

#include "tools/as/assembler.h"

namespace tavro_asm {

// A temporary label n$ belongs to the block it is in.
std::string Assembler::symbol_key(std::string_view name) const {
    if (std::isdigit((unsigned char)name[0])) return std::to_string(scope_) + ":" + std::string(name);
    return name_key(name, macro11_);
}

// An operand looks at the user's symbols first, then at the permanent
// ones: an instruction's name stands for its opcode word (scope = iot).
bool Assembler::lookup(const std::string& name, Value& out) {
    std::string key = symbol_key(name);
    auto it = syms_.find(key);
    if (it != syms_.end() && it->second.known) {
        if (it->second.reg && pass_ == 2 && it->second.pass == 1) {
            // Pass 1 took the name for an address and gave it a word.
            error("register symbol '" + name + "' is used before its definition");
            out = {0, false};
            return true;
        }
        out = {it->second.value, true, it->second.reg};
        return true;
    }
    if (it == syms_.end() && !std::isdigit((unsigned char)name[0])) {
        if (const OpDef* d = find_op(key)) {
            out = {d->code, true};
            return true;
        }
    }
    out = {0, false};
    if (first_unknown_.empty()) first_unknown_ = name;
    if (pass_ == 2) error("undefined symbol '" + name + "'");
    return true;
}

// Text in .ASCII and character constants: lower case folded unless LC.
uint8_t Assembler::text_char(char c) const {
    return uint8_t(lc_ ? c : char(std::toupper((unsigned char)c)));
}

// A name of an expression: the location counter, a register name that is
// no symbol of the user's, or a symbol.
Value Assembler::symbol(std::string_view name) {
    Value out;
    if (name == ".") return {uint16_t(loc_), true};
    std::string n(name);
    int r = register_number(n);
    if (r >= 0 && !syms_.count(symbol_key(n))) return {uint16_t(r), true, true};
    lookup(n, out);
    return out;
}

// Evaluates the whole of text; reports "bad expression" unless a more
// precise message was given already. A register is no value here.
bool Assembler::eval(const std::string& text, Value& out) {
    int before = error_calls_;
    if (eval_prefix(text, out) && ev_.at_end()) {
        if (!out.reg) return true;
        error("register in expression '" + trim(text) + "'");
        return false;
    }
    if (error_calls_ == before) error("bad expression '" + trim(text) + "'");
    return false;
}

// Evaluates the longest expression at the start of text; ev_.end() is
// left after it (trailing blanks skipped).
bool Assembler::eval_prefix(const std::string& text, Value& out) {
    first_unknown_.clear();
    return ev_.prefix(text, radix_, out);
}

// A value that pass 1 needs for the layout.
bool Assembler::eval_now(const std::string& text, Value& out) {
    if (!eval(text, out)) return false;
    if (!out.known) {
        error("symbol '" + first_unknown_ + "' must be defined before it is used here");
        return false;
    }
    return true;
}

// An expression whose value is a register plus a constant names that
// register: R0-R7, SP, PC, %n, a symbol assigned one, and such a name in
// an expression (R0+1, %3+1, ACC!1). 1 when text is one (reg is set), 0
// when it is no register expression, -1 when it is a wrong one (reported).
int Assembler::register_expr(const std::string& text, int& reg) {
    std::string s = trim(text);
    if (s.empty()) return 0;
    bool name = ident_start(s[0]);
    for (char c : s) name = name && ident_char(c);
    if (name) {   // the common case, without the expression machinery
        reg = register_number(s);
        auto it = syms_.find(symbol_key(s));
        if (it == syms_.end()) return reg >= 0;
        if (!it->second.reg) return 0;
        Value v;
        lookup(s, v);
        reg = v.v & 7;
        return 1;
    }
    if (s[0] == '#' || s[0] == '(' || s[0] == '@') return 0;
    Value v;
    int before = error_calls_;
    if (!eval_prefix(s, v) || !ev_.at_end()) {
        if (error_calls_ != before) return -1;
        if (s[0] != '%') return 0;
        error("bad register '" + s + "'");
        return -1;
    }
    if (!v.reg) return 0;
    if (v.known && v.v > 7) {
        error("register expression '" + s + "' is " + octal(v.v) + ", not a register 0 to 7");
        return -1;
    }
    reg = v.v & 7;
    return 1;
}

// Where only a register may stand (in parentheses, the R field), DEC's
// assembler takes an absolute expression 0 to 7 for that register:
// (6)+ is (SP)+. 1 when text is one (reg set; a value not yet known in
// pass 1 stands for R0), 0 when it is no such expression, -1 when it is
// one whose value is no register (reported). The older dialect has no
// such rule.
int Assembler::register_number_expr(const std::string& text, int& reg) {
    std::string s = trim(text);
    if (!macro11_ || s.empty() || s[0] == '#' || s[0] == '@' || s[0] == '(') return 0;
    Value v;
    int before = error_calls_;
    if (!eval_prefix(s, v) || !ev_.at_end() || v.reg) return error_calls_ != before ? -1 : 0;
    if (v.known && v.v > 7) {
        error("register expression '" + s + "' is " + octal(v.v) + ", not a register 0 to 7");
        return -1;
    }
    reg = v.known ? v.v : 0;
    return 1;
}

// A register expression, or in DEC's dialect an absolute one 0 to 7.
int Assembler::required_register(const std::string& text, int& reg) {
    int k = register_expr(text, reg);
    return k != 0 ? k : register_number_expr(text, reg);
}

bool Assembler::operand(const std::string& text, Operand& op) {
    std::string t = trim_expr(text);
    if (t.empty()) {
        error("missing operand");
        return false;
    }
    bool deferred = t[0] == '@';
    std::string body = deferred ? trim_expr(t.substr(1)) : t;
    auto bad = [&] {
        error("bad addressing mode '" + t + "'");
        return false;
    };
    int r;
    int rx = register_expr(body, r);
    if (rx < 0) return false;
    if (rx > 0) {   // R, and @R meaning (R)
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
    // (R): 1 when s is one, 0 when not, -1 when its register is wrong.
    auto reg_in_parens = [&](const std::string& s, int& reg) {
        if (s.size() < 3 || s.front() != '(' || s.back() != ')') return 0;
        return required_register(s.substr(1, s.size() - 2), reg);
    };
    if (body.size() > 1 && body[0] == '-') {
        int k = reg_in_parens(trim(body.substr(1)), r);
        if (k < 0) return false;
        if (k > 0) {
            op.mode = deferred ? 5 : 4;
            op.reg = r;
            return true;
        }
    }
    if (body.back() == '+') {
        int k = reg_in_parens(trim(body.substr(0, body.size() - 1)), r);
        if (k < 0) return false;
        if (k > 0) {
            op.mode = deferred ? 3 : 2;
            op.reg = r;
            return true;
        }
    }
    int k = reg_in_parens(body, r);
    if (k < 0) return false;
    if (k > 0) {   // (R), or @(R) meaning @0(R)
        op.mode = deferred ? 7 : 1;
        op.reg = r;
        op.has_word = deferred;
        op.word = {0, true};
        return true;
    }
    // X(R), @X(R), or a bare address for the relative modes.
    int before = error_calls_;
    if (!eval_prefix(body, op.word) || op.word.reg) return error_calls_ == before ? bad() : false;
    std::string rest = body.substr(ev_.end());
    op.has_word = true;
    if (rest.empty()) {
        op.mode = deferred ? 7 : 6;
        op.reg = 7;
        op.relative = true;
        if (ama_ && !deferred) {   // .ENABL AMA: @#address instead of relative
            op.mode = 3;
            op.relative = false;
        }
        return true;
    }
    k = reg_in_parens(rest, r);
    if (k < 0) return false;
    if (k == 0) return bad();
    op.mode = deferred ? 7 : 6;
    op.reg = r;
    return true;
}

bool Assembler::register_operand(const std::string& text, const OpDef& d, int& reg) {
    int k = required_register(text, reg);
    if (k < 0) return false;
    if (k == 0) {
        error("bad addressing mode '" + trim(text) + "': register expected");
        return false;
    }
    if (!(d.regs >> reg & 1)) {
        error("register '" + trim(text) + "' cannot be used with " + upper(d.name));
        return false;
    }
    return true;
}

}  // namespace tavro_asm
