// The assembler's inside, shared by its source files:
//   asm.cpp          passes, lines, labels and assignments, storing bytes
//   lexer.cpp        the tokenizer: a line's labels and fields, tokens, name keys
//   eval.cpp         the expression evaluator
//   text.cpp         string helpers, operand and macro-argument splitting, RAD50
//   operands.cpp     symbols as values, register expressions, addressing modes
//   instructions.cpp the instruction table and encoding
//   directives.cpp   the directive table; data, sections, listing control
//   macros.cpp       the input stack, macros, repeat blocks and conditionals
//   listing.cpp      listing, symbol table and symbol file text
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "support/isa.h"
#include "tools/as/asm.h"
#include "tools/as/eval.h"
#include "tools/as/lexer.h"

namespace tavro_asm {

// ---- text.cpp ----------------------------------------------------------------

std::string lower(std::string s);
std::string upper(std::string s);
std::string trim(const std::string& s);
// R0-R7, SP, PC, %0-%7; -1 when the text is not one of these names.
int register_number(const std::string& text);
// Skips a character constant ('x or "xy) starting at s[i], so that a quoted
// ; , < or ( is not taken for syntax; other characters advance by one.
size_t skip_char_constant(const std::string& s, size_t i);
std::string strip_comment(const std::string& s);
// trim() that keeps a blank which is a character constant's character (#' ).
std::string trim_expr(const std::string& s);
// Operands split at commas outside <> and character constants.
std::vector<std::string> split_operands(const std::string& s);
// Position of the first comma at the top level (outside <> and character
// constants), or npos.
size_t top_level_comma(const std::string& s, size_t from = 0);
// The RAD50 code of c, or -1 when c has none.
int rad50_code(char c);

// One macro argument as written: the text, and whether it was quoted with
// <> or ^/.../ (quoting is removed).
struct MacroArg {
    std::string text;
    bool quoted = false;
    bool keyword = false;     // name=value; name in key
    std::string key;
};
// Splits a macro-call argument list: arguments end at a comma or a run of
// blanks, <...> nests, ^x...x quotes with any x, and ; outside them ends
// the list. A \ in front of an argument is left for the caller.
std::vector<MacroArg> split_macro_args(const std::string& s, size_t* end = nullptr, size_t max = SIZE_MAX);

// ---- instructions.cpp ----------------------------------------------------------

// The instructions are the rows of the instruction set (support/isa.h).
using OpDef = isa::Row;

// The row of the instruction named lower_name (every model's), or null.
const OpDef* find_op(const std::string& lower_name);

// ---- the assembler ---------------------------------------------------------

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
    bool label = false;
    bool reg = false;
    int line = 0;
    int pass = 0;         // the pass that last defined it
};

struct Macro {
    struct Formal {
        std::string name;      // lower case
        std::string fallback;  // default value
        bool created = false;  // ?NAME: a local symbol is made when no value is given
    };
    std::string name;
    std::vector<Formal> formals;
    std::vector<std::string> body;
};

// One level of the input: a file, a macro expansion or a repeat block.
struct Frame {
    enum Kind { FILE, MACRO, REPEAT } kind = FILE;
    std::string file;      // FILE: its name
    std::string name;      // MACRO: the macro's name; REPEAT: the directive
    std::vector<std::string> lines;
    const std::vector<std::string>* shared = nullptr;   // the main source's lines, instead of lines
    const std::vector<std::string>& text() const { return shared ? *shared : lines; }
    size_t next = 0;
    int line_no = 0;       // FILE: number of the line last read
    size_t conds = 0;      // conditional nesting when the frame began
    int narg = 0;          // MACRO: positional arguments of the call
};

// An open conditional block.
struct Cond {
    bool outer = true;     // the enclosing code is assembled
    bool value = true;     // the condition held
    int part = 0;          // 0 .IF/.IFT, 1 .IFF, 2 .IFTF
    std::string file;
    int line = 0;
    bool active() const { return outer && (part == 2 || (part == 0) == value); }
};

// A definition being collected up to its .ENDM or .ENDR.
struct Gather {
    bool on = false;
    std::string directive; // ".macro", ".rept", ".irp", ".irpc"
    std::string file;
    int line = 0;
    size_t frame = 0;      // the input level it started in
    int depth = 0;
    Macro macro;           // .MACRO: name and formals; any: the body
    uint16_t count = 0;    // .REPT
    std::string symbol;    // .IRP/.IRPC: the formal
    std::vector<std::string> values;
};

class Assembler;

// One row of the directive table: the name as DEC spells it (lower case),
// its handler, what the input reader must know of it even where the line is
// not assembled, and a parameter for handlers that serve several rows.
struct Directive {
    enum Flags : unsigned {
        OPENS_BLOCK = 1,    // .MACRO .REPT .IRP .IRPC: counted while a definition is collected
        CLOSES_BLOCK = 2,   // .ENDM .ENDR
        OPENS_COND = 4,     // .IF and .IFxx: counted in code a condition leaves out
        COND_PART = 8,      // .IFF .IFT .IFTF .ENDC: obeyed there too
    };
    const char* name;
    void (Assembler::*run)(const Directive& d, const std::string& rest);
    unsigned flags = 0;
    const char* arg = nullptr;   // .IFxx: the condition
};

class Assembler : private ExprEnv {
public:
    Assembler(const std::string& source, const Options& opt, Result& res);
    void run();
    // The directive a name (any case) stands for; null when none.
    static const Directive* find_directive(std::string_view name, bool macro11);
    static std::span<const Directive> directive_rows();

private:
    static const Directive directives_[];
    const Options& opt_;
    Result& res_;
    bool macro11_ = false;
    bool too_big_ = false;   // the source passed the size bound and is not read
    std::vector<std::string> main_lines_;
    int pass_ = 1;
    uint32_t loc_ = 0;   // 32 bits so that running past 177777 is noticed
    bool ended_ = false;
    std::map<std::string, Symbol> syms_;
    std::vector<uint8_t> mem_ = std::vector<uint8_t>(0x10000, 0);
    std::vector<bool> used_ = std::vector<bool>(0x10000, false);
    std::vector<bool> stored_ = std::vector<bool>(0x10000, false);
    std::vector<tavro_lda::Segment> emitted_;   // pass 2's data bytes as they came, in runs
    bool overwritten_ = false;                  // a data byte was stored twice
    std::set<std::string> reported_;
    long placement_error_seq_ = 0;
    int error_calls_ = 0;   // counts repeats too, unlike res_.errors
    long seq_ = 0;          // lines read in this pass, to sort the errors
    std::vector<long> error_seq_;

    // Where the current line comes from (the innermost file).
    std::string file_;
    int line_no_ = 0;
    int expansion_ = 0;      // >0: the line comes from a macro or repeat block
    std::string macro_name_; // the innermost macro, for messages

    // Listing of the current line; kept only when the listing controls say so.
    ListingLine scratch_;
    ListingLine* list_ = nullptr;
    enum LineKind { L_PLAIN, L_CALL, L_DEFINITION, L_CONDITIONAL, L_SKIPPED, L_UNLISTED };
    LineKind line_kind_ = L_PLAIN;
    int list_level_ = 0;
    std::map<std::string, bool> list_opts_;

    // Local symbols and sections.
    int scope_ = 0;
    bool lsb_ = false;
    bool ama_ = false;
    bool lc_ = true;
    bool lcm_ = false;
    bool fpt_ = false;   // .ENABL FPT: floating-point numbers truncated, not rounded
    bool cdr_ = false;   // .ENABL CDR: a line ends at column 72
    bool pnc_ = true;    // .DSABL PNC: the location counter moves, nothing is stored
    int radix_ = 8;
    std::string section_;
    std::map<std::string, uint32_t> sections_;
    static constexpr size_t max_saved_sections = 16;
    std::vector<std::string> saved_sections_;    // .SAVE
    std::set<std::string> relocatable_warned_;   // sections said to be relocatable
    std::set<std::string> mcalled_;              // names in .MCALL
    std::vector<std::string> section_names_ = {""};   // by section_id()
    std::set<std::string> relocatable_;          // named sections without ABS
    uint16_t section_id_ = 0;                     // of section_
    std::vector<uint16_t> owner_ = std::vector<uint16_t>(0x10000, 0);   // the section of each byte assembled
    uint32_t low_ = 0x10000, high_ = 0;          // bytes stored this pass
    uint32_t last_low_ = 0, last_high_ = 0;      // and in the pass before

    // Input, macros and conditionals.
    std::vector<Frame> frames_;
    std::vector<Cond> conds_;
    Gather gather_;
    char rem_delim_ = 0;
    std::map<std::string, Macro> macros_;
    int created_ = 30000;
    long expanded_lines_ = 0;      // lines of macros and repeat blocks made this pass
    size_t expanded_bytes_ = 0;    // and their text with the included files'
    int iif_depth_ = 0;            // .IIF inside .IIF on one line

    // The evaluator, and the first unknown symbol of its last expression.
    Evaluator ev_{*this};
    std::string first_unknown_;

    // asm.cpp
    void error(const std::string& msg) override;
    void warning(const std::string& msg);
    void begin_pass();
    void process(const std::string& text);
    void keep_listing(bool expanded);
    void line(const std::string& raw);
    void label(const std::string& name, bool local);
    void assignment(const std::string& name, const std::string& text);
    void define(const std::string& name, Value v, bool label);
    void list_at(uint16_t v);
    void statement(const std::string& mnemonic, const std::string& rest);
    bool room(unsigned n);
    void put_byte(uint8_t b, bool list = true, bool data = true);
    void put_word(uint16_t w, bool list = true);
    void list_item(uint16_t v, bool byte);
    bool need_even(const char* what);
    void finish();

    // operands.cpp
    std::string symbol_key(std::string_view name) const;
    std::string macro_key(std::string_view name) const { return name_key(name, macro11_); }
    bool lookup(const std::string& name, Value& out);
    Value symbol(std::string_view name) override;
    bool eval(const std::string& text, Value& out);
    bool eval_prefix(const std::string& text, Value& out);
    bool eval_now(const std::string& text, Value& out);
    int register_expr(const std::string& text, int& reg);
    int register_number_expr(const std::string& text, int& reg);
    int required_register(const std::string& text, int& reg);
    bool operand(const std::string& text, Operand& op);
    bool register_operand(const std::string& text, const OpDef& d, int& reg);
    uint8_t text_char(char c) const override;
    bool truncate_floats() const override { return fpt_; }

    // instructions.cpp
    void instruction(const OpDef& d, const std::vector<std::string>& ops);
    bool accumulator(const std::string& text, const OpDef& d, int& ac);
    bool float_operand(const std::string& text, const OpDef& d, Operand& o);
    uint16_t branch_offset(uint16_t target);
    uint16_t sob_offset(uint16_t target);
    uint16_t small_value(const std::vector<std::string>& ops, uint16_t max, const OpDef& d);

    // directives.cpp: the handlers of the table's rows, then their helpers
    void dir_ascii(const Directive& d, const std::string& rest);
    void dir_rad50(const Directive& d, const std::string& rest);
    void dir_flt(const Directive& d, const std::string& rest);
    void dir_word(const Directive& d, const std::string& rest);
    void dir_byte(const Directive& d, const std::string& rest);
    void dir_even(const Directive& d, const std::string& rest);
    void dir_blk(const Directive& d, const std::string& rest);
    void dir_limit(const Directive& d, const std::string& rest);
    void dir_end(const Directive& d, const std::string& rest);
    void dir_title(const Directive& d, const std::string& rest);
    void dir_ignored(const Directive& d, const std::string& rest);
    void dir_ident(const Directive& d, const std::string& rest);
    void dir_enable(const Directive& d, const std::string& rest);
    void dir_list(const Directive& d, const std::string& rest);
    void dir_asect(const Directive& d, const std::string& rest);
    void dir_psect(const Directive& d, const std::string& rest);
    void dir_save(const Directive& d, const std::string& rest);
    void dir_restore(const Directive& d, const std::string& rest);
    void dir_packed(const Directive& d, const std::string& rest);
    void dir_radix(const Directive& d, const std::string& rest);
    void dir_include(const Directive& d, const std::string& rest);
    void dir_print(const Directive& d, const std::string& rest);
    void dir_rem(const Directive& d, const std::string& rest);
    void words(const std::vector<std::string>& ops);
    void check_byte(const Value& v);
    void text_directive(const std::string& s, bool zero);
    void rad50_directive(const std::string& s);
    bool delimited(const std::string& s, size_t& p, std::string& out);
    bool escape(const std::string& s, size_t& p, char& c);
    bool listing_option(const std::string& name) const;
    void section(const std::string& name);
    uint16_t section_id(const std::string& name);
    bool may_overwrite(uint16_t a, uint16_t b) const;

    // macros.cpp
    bool next_line(std::string& text);
    void push_frame(Frame f);
    bool charge(size_t lines, size_t bytes, bool counts_lines);
    void dir_macro(const Directive& d, const std::string& rest);
    void dir_rept(const Directive& d, const std::string& rest);
    void dir_irp(const Directive& d, const std::string& rest);
    void dir_endm(const Directive& d, const std::string& rest);
    void dir_mexit(const Directive& d, const std::string& rest);
    void dir_narg(const Directive& d, const std::string& rest);
    void dir_nchr(const Directive& d, const std::string& rest);
    void dir_ntype(const Directive& d, const std::string& rest);
    bool symbol_and_argument(const Directive& d, const std::string& rest, std::string& sym, std::string& arg);
    void dir_mcall(const Directive& d, const std::string& rest);
    void dir_mdelete(const Directive& d, const std::string& rest);
    void dir_if(const Directive& d, const std::string& rest);
    void dir_iif(const Directive& d, const std::string& rest);
    void dir_iff(const Directive& d, const std::string& rest);
    void dir_ift(const Directive& d, const std::string& rest);
    void dir_iftf(const Directive& d, const std::string& rest);
    void dir_endc(const Directive& d, const std::string& rest);
    Cond* open_conditional(const Directive& d);
    const Directive* first_directive(const std::string& raw) const;
    void skipped_line(const std::string& raw);
    void gather_line(const std::string& raw);
    Gather begin_gather(const char* directive) const;
    void end_gather();
    bool condition(const std::string& cond, const std::string& text, size_t& end, bool& result);
    void call_macro(const Macro& m, const std::string& rest);
    std::string arg_value(const MacroArg& a);
    std::vector<std::string> substitute(const std::vector<std::string>& body,
                                        const std::map<std::string, std::string>& values, bool& too_long) const;
    bool active() const { return conds_.empty() || conds_.back().active(); }
};

}  // namespace tavro_asm
