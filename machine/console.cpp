// The machine console's command interpreter, its stop, step and break state,
// and the run loop that counts the guest's instructions for it.
//
// The run loop hands out the instructions to the next service step in one
// piece (cpu_run) while no breakpoint or watch is set: the fast path tests
// nothing per instruction, and a stop is a request like any other
// (system_state SS_CONSOLE). With breakpoints the traced run carries the
// slice and its cycle asks cpu_break_hook before each fetch; with watches
// the slice goes one instruction at a time and the watched bytes are
// compared after each.
#include "machine/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "machine/machine.h"
#include "support/disasm.h"
#include "tools/as/asm.h"
#include "tools/as/lda.h"

namespace {

// The defaults for console_host and console_hooks. The run loop and the commands call through
// those tables without a null test, so each entry needs a function to land on even when nothing is
// installed.
void say_nothing(int) {}
bool reachable_never() { return false; }
void end_nothing() {}
bool trace_never(const char*) { return false; }
bool trace_off() { return false; }
void echo_nothing(void (*)(const char*, size_t)) {}
bool no_window() { return false; }
void save_nothing(SnapOut&) {}
void load_nothing(SnapIn&) {}

// ---- the count ---------------------------------------------------------------

uint64_t executed;                 // instructions since the start
// Stays between 1 and SERVICE_INTERVAL while instructions run. A piece is no longer than this, so
// the countdown meets zero exactly and the service step comes at the same instruction count
// however the run is cut up.
int service_left = SERVICE_INTERVAL; // to the next service step
void no_service() {}
void (*service_step)() = no_service;
// Text gathers here through console_say until console_take_said empties it. When the guest stops
// and this is still empty, machine_run adds a plain "stopped at" line.
std::string said;                  // for the next client
// Set by console_stop_guest, whose own answer gives the pc. machine_run then leaves its line out
// and clears the flag for the next stop.
bool announced;                    // the stop has been said already

// ---- breakpoints and watches ---------------------------------------------------

struct Break {
    // At most one entry per address: break_cmd replaces an entry that is already there, and
    // break_hook acts on the first match it finds.
    uint16_t addr;
    uint32_t count;  // stop at this pass (1: every pass)
    uint32_t passes; // since set
};
std::vector<Break> breaks;
// Derived from breaks, so that the hook can dismiss an ordinary address with one bit test and walk
// the list on a hit only. It must be rebuilt after a change to the list.
uint8_t break_at[65536 / 8]; // one bit per address with a breakpoint

struct Watch {
    // The loops over a range count in unsigned, not uint16_t: with to at 177777 a 16-bit counter
    // would wrap to 0 and never end.
    uint16_t from, to; // inclusive
};
std::vector<Watch> watches;
// Indexed by guest address, so overlapping watches share one copy of a byte.
uint8_t watch_copy[65536]; // the watched bytes as last seen
// Without it a go from an address that has a breakpoint would stop again before executing
// anything.
bool skip_break_once;      // the first instruction of a go or step is not held
uint16_t fetch_at;         // the last instruction's address

// Address 001002 is 514 decimal: byte 64 of the map, bit 2.
bool break_bit(uint16_t a) { return break_at[a >> 3] & (1 << (a & 7)); }

// Starts from an empty map, so that the bits of removed breakpoints vanish too.
void rebuild_break_bits() {
    memset(break_at, 0, sizeof break_at);
    for (const Break& b : breaks) break_at[b.addr >> 3] |= uint8_t(1 << (b.addr & 7));
}

// Asked with the address of the instruction about to be fetched. True holds that instruction
// before it has run; run_piece finishes it later through cpu_finish_held. The address is noted
// first, also for an instruction that is let through, because watch_changed names it in its
// message.
bool break_hook(uint16_t a) {
    fetch_at = a;
    if (skip_break_once) {
        // Used up by the first fetch, whether or not a breakpoint is there; a fetch let through
        // here does not count as a pass.
        skip_break_once = false;
        return false;
    }
    if (!break_bit(a)) return false;
    for (Break& b : breaks)
        if (b.addr == a) {
            ++b.passes;
            // With a count of 3 the first two passes return here and the third stops. The count
            // then becomes 1, so the fourth pass stops as well.
            if (b.passes < b.count) return false;
            b.count = 1; // from then on every pass
            char line[80];
            snprintf(line, sizeof line, "break at %06o\n", a);
            console_say(line);
            // The request that makes machine_run leave the running branch and serve the console.
            system_state = SS_CONSOLE;
            return true;
        }
    return false;
}

// The byte at a as the watch compares it: RAM as it is, the I/O page as the
// guest's word read would show it, without side effects.
uint8_t watch_byte(uint16_t a);

// Compares values, so an instruction that writes the value already there goes unnoticed. The scan
// goes on after the first difference, because each changed byte must be copied, or it would be
// reported again after the next instruction.
bool watch_changed() {
    bool hit = false;
    for (const Watch& w : watches)
        for (unsigned a = w.from; a <= w.to; ++a) {
            uint8_t now = watch_byte(uint16_t(a));
            if (now != watch_copy[a]) {
                // One message for one instruction: a word write that changes two watched bytes
                // names the lower address of the range only.
                if (!hit) {
                    char line[120];
                    snprintf(line, sizeof line, "watch: %06o written by the instruction at %06o, pc %06o\n", a,
                             fetch_at, pc);
                    console_say(line);
                }
                hit = true;
                watch_copy[a] = now;
            }
        }
    return hit;
}

// Makes the present contents the baseline. Needed after a change that the guest did not make, or
// the next instruction would be blamed for it.
void watch_remember() {
    for (const Watch& w : watches)
        for (unsigned a = w.from; a <= w.to; ++a) watch_copy[a] = watch_byte(uint16_t(a));
}

// ---- running -------------------------------------------------------------------

// One instruction, counted; the service step when it is due.
void count(int ran) {
    // The callers pass no more than service_left. A larger number would carry the countdown past
    // zero, and the test for equality below would miss the service step.
    executed += uint64_t(ran);
    service_left -= ran;
    if (service_left == 0) {
        // Reloaded before the call, so that a service step that looks at the count sees a full
        // interval ahead of it.
        service_left = SERVICE_INTERVAL;
        service_step();
    }
}

// Up to n instructions (n <= service_left) until something stops them;
// system_state is 1 on entry.
void run_piece(int n) {
    if (cpu_cycle_held) { // the instruction a breakpoint held, without asking again
        // The message of a watch needs this address, and break_hook is not there to note it on
        // this path.
        fetch_at = pc;
        cpu_finish_held();
        bool hit = !watches.empty() && watch_changed();
        count(1);
        // The service step inside count may have ended or stopped the run already. The test for 1
        // keeps a 0 from being overwritten, which would turn the end of the run into a stop.
        if (hit && system_state == 1) system_state = SS_CONSOLE;
        return;
    }
    if (!watches.empty()) {
        for (; n > 0 && system_state == 1; --n) {
            // A false return leaves the loop before the comparison and the count, so that attempt
            // adds nothing to executed.
            if (!cpu_run_traced(1)) break;
            bool hit = watch_changed();
            // The comparison comes before the count, because the service step may change watched
            // bytes on its own account, and the message names the instruction.
            count(1);
            if (hit && system_state == 1) system_state = SS_CONSOLE;
        }
        return;
    }
    bool traced = console_hooks.trace_active() || !breaks.empty();
    // The fast run never asks break_hook, so nothing else would clear the flag, and a breakpoint
    // set later would be passed over once.
    if (!traced) skip_break_once = false;
    bool all = traced ? cpu_run_traced(n) : cpu_run(n);
    // When the run stops early, cpu_run_left is the part of the piece not done: of 1000 with 400
    // left, 600 are counted.
    count(all ? n : n - cpu_run_left);
}

// The clock's time base is moved on by the time the guest stood still,
// from the hold to the release.
timespec stopped_since;
bool clock_held;

// A second hold without a release overwrites the start time, so that the standstill is measured
// from the later one. machine_power_reset relies on this.
void clock_hold() {
    kl11_clock_source(&stopped_since);
    clock_held = true;
}

// Does nothing without a hold, so a step and the run loop may both call it and the same standstill
// is not added twice.
void clock_release() {
    if (!clock_held) return;
    clock_held = false;
    timespec now;
    kl11_clock_source(&now);
    // Held at 10 s 900000000 ns and released at 12 s 100000000 ns: 2000000000 - 800000000 =
    // 1200000000 ns. The cast keeps the product in 64 bits.
    int64_t ns = (int64_t(now.tv_sec) - stopped_since.tv_sec) * 1000000000 + (now.tv_nsec - stopped_since.tv_nsec);
    if (ns > 0) kl11_shift(ns);
}

// Runs n instructions for the console's step, each line as the trace writes
// it into out; stops early when a breakpoint, watch, HALT or the run's end
// does.
std::string* step_out;
// Once the text has reached 16 MB, further lines are dropped while the stepping itself goes on; a
// count may be as high as 100000000.
void step_line(const char* line, size_t n) {
    if (step_out && step_out->size() < (size_t(16) << 20)) step_out->append(line, n);
}

// Runs inside the command, not through machine_run's loop: it releases the clock, installs
// step_line as the trace's sink and puts both back at the end. The result is the number of
// instructions counted, which is below n when something stopped the run.
uint64_t step(uint64_t n, std::string& out) {
    uint64_t done = 0;
    step_out = &out;
    console_hooks.trace_echo(step_line);
    clock_release();
    // The step may begin at an address with a breakpoint, where the user is standing already.
    skip_break_once = true;
    while (done < n) {
        // The processor runs only in state 1. On a later round the state is still 1, since another
        // value has left the loop below.
        system_state = 1;
        uint64_t before = executed;
        // Cut at the next service step: with 300 to go and 1000 asked for, the first piece is 300,
        // then the rest follows in pieces of at most SERVICE_INTERVAL.
        int piece = int(n - done < uint64_t(service_left) ? n - done : uint64_t(service_left));
        // stepping always goes through the traced run, which writes the lines
        if (cpu_cycle_held) {
            run_piece(1);
        } else if (!watches.empty()) {
            run_piece(piece);
        } else {
            bool all = cpu_run_traced(piece);
            count(all ? piece : piece - cpu_run_left);
        }
        // Taken from the counter and not from piece, because a piece may end early.
        done += executed - before;
        if (system_state != 1) break;
    }
    // A 0 is kept, as the run is to end. Otherwise the machine is stopped again, also after a step
    // that ran its full count and left the state at 1.
    if (system_state != 0) system_state = SS_CONSOLE;
    if (cpu_halted_at >= 0) {
        char line[80];
        snprintf(line, sizeof line, "HALT at %06o, pc %06o\n", cpu_halted_at, pc);
        console_say(line);
        // Marks the HALT as reported, so that machine_run does not say it a second time.
        cpu_halted_at = -1;
    }
    clock_hold();
    console_hooks.trace_echo(nullptr);
    // The text belongs to the caller. The sink has been removed and the pointer goes too, so that
    // no later line is written into a string that is gone.
    step_out = nullptr;
    skip_break_once = false;
    return done;
}

// ---- numbers and addresses --------------------------------------------------

// Octal, or decimal with a trailing point; at most max.
bool number(const std::string& s, uint32_t max, uint32_t& v) {
    if (s.empty()) return false;
    // "10" is eight and "10." is ten. A lone point leaves no digits and is refused.
    bool dec = s.back() == '.';
    size_t n = dec ? s.size() - 1 : s.size();
    if (n == 0 || n > 12) return false;
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c < '0' || c > (dec ? '9' : '7')) return false;
        x = x * (dec ? 10 : 8) + uint64_t(c - '0');
        // Tested after each digit, so x is at most max before the next multiplication and cannot
        // overflow its 64 bits.
        if (x > max) return false;
    }
    // Written on success only: a caller's default, such as the step count of 1, survives a
    // failure.
    v = uint32_t(x);
    return true;
}

// How a number failed: out of range, not octal, or not a number at all.
std::string bad_number(const std::string& what, const std::string& s, uint32_t max) {
    // Called after number has refused s, so it does not parse again but only sorts out the reason.
    // For an address, 200000 is out of range, 189 is not octal and gets the hint 189., and 12x is
    // not a number.
    bool dec = !s.empty() && s.back() == '.';
    size_t n = dec ? s.size() - 1 : s.size();
    bool digits = n > 0, octal = true;
    for (size_t i = 0; i < n; ++i) {
        digits &= s[i] >= '0' && s[i] <= '9';
        octal &= s[i] >= '0' && s[i] <= '7';
    }
    char line[160];
    // More than six digits count as out of range even with an 8 or 9 among them, since the hint to
    // add a point would not help there.
    if (digits && (dec || octal || n > 6)) {
        snprintf(line, sizeof line, "%s out of range 0-%o: %s\n", what.c_str(), max, s.c_str());
        return line;
    }
    if (digits) {
        snprintf(line, sizeof line, "%s %s is not octal (a decimal number ends in a point: %s.)\n", what.c_str(),
                 s.c_str(), s.c_str());
        return line;
    }
    return what + " is not a number (octal, or decimal with a point): " + s + "\n";
}

// A register name: 0-7 (sp 6, pc 7), 8 psw; -1 none.
int register_name(const std::string& s) {
    // The order gives the number: the first nine stand at their own index, and the aliases r6 and
    // r7 at 9 and 10 come out as 6 and 7. The callers pass lower case.
    static const char* const names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "sp", "pc", "psw", "r6", "r7"};
    for (int i = 0; i < 11; ++i)
        if (s == names[i]) return i < 9 ? i : i - 3;
    return -1;
}

// Asked after register_name has failed, so that r8 or r12 is answered with the list of registers
// and not with a complaint about a bad address.
bool looks_like_register(const std::string& s) {
    return s.size() >= 2 && s[0] == 'r' && s[1] >= '0' && s[1] <= '9';
}

// ---- the machine as the console sees it -------------------------------------

// A word as the guest would read it, without the read's side effects;
// note: what the value leaves out, if anything.
uint16_t peek_word(uint16_t a, const char** note) {
    *note = nullptr;
    // Words lie at even addresses, so an odd one gives the word that contains it.
    a &= 0177776;
    if (a < RAM_TOP) {
        uint16_t v;
        memcpy(&v, user_memory_data + a, 2);
        return v;
    }
    // The serial lines and the clock are asked first, through peeks of their own; a negative
    // answer means that the address is not theirs. Going straight to the read table would perform
    // the guest's read, with its effects.
    int v = serial_peek(a, note);
    if (v < 0) v = kl11_peek(a, note);
    if (v >= 0) return uint16_t(v);
    // This must come before the read table, so that an address without a device gives a note and
    // not a value that looks real.
    if (io_times_out(a)) { // the hardware machine's read would trap to 4
        *note = "no device answers: the bus times out";
        return 0;
    }
    // every other register's read changes nothing
    return read_iow[(a >> 1) & 07777]();
}

// In the I/O page a byte is cut out of the peeked word: the low half at an even address, the high
// half at an odd one. Its note is dropped here.
uint8_t peek_byte(uint16_t a) {
    const char* note;
    if (a < RAM_TOP) return user_memory_data[a];
    uint16_t w = peek_word(a, &note);
    return uint8_t(a & 1 ? w >> 8 : w);
}

uint16_t peek_for_disasm(uint16_t a) {
    const char* note;
    return a < RAM_TOP ? peek_word(a, &note) : 0; // the instruction stream reads the I/O page as 0
}

uint8_t watch_byte(uint16_t a) { return peek_byte(a); }

// Indexed by the number register_name returns.
const char* const reg_names[9] = {"r0", "r1", "r2", "r3", "r4", "r5", "sp", "pc", "psw"};

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2, the values start at 3.
void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...) {
    // One call adds at most 511 characters and the rest is cut off. Text of unbounded length, such
    // as a file name in an error, is mostly joined with += instead.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
}

void psw_line(std::string& out) {
    // For psw 000344 the line shows priority 7 and -Z--: bits 7 to 5 are the priority, the low
    // four are N, Z, V and C, and 020 is the trace bit.
    append(out, "psw %06o  priority %o  %c%c%c%c%s\n", psw, (psw >> 5) & 7, psw & PSW_N ? 'N' : '-',
           psw & PSW_Z ? 'Z' : '-', psw & PSW_V ? 'V' : '-', psw & PSW_C ? 'C' : '-', psw & 020 ? "  T" : "");
}

void regs_lines(std::string& out) {
    for (int r = 0; r < 8; ++r) append(out, "%s %06o%s", reg_names[r], gpr_file[r], r == 3 || r == 7 ? "\n" : "  ");
    psw_line(out);
}

// ---- commands -------------------------------------------------------------------

std::vector<std::string> words_of(const char* line) {
    // Blanks separate and there is no quoting, so a file name holding a blank arrives as two
    // words. An empty or blank line gives an empty list.
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = line; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!cur.empty()) w.push_back(cur), cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// Changes the 26 ASCII letters only, whatever the locale. The callers keep the word as typed
// beside it, since file names must not be lowered.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ADDR or ADDR-ADDR; the message for a bad one in err.
bool range(const std::string& s, uint16_t& from, uint16_t& to, std::string& err) {
    size_t dash = s.find('-');
    // Without a dash the end equals the start. "1000-" gives an empty end, which number refuses.
    std::string a = s.substr(0, dash), b = dash == std::string::npos ? a : s.substr(dash + 1);
    uint32_t x, y;
    // The comma operator stores the message and then returns false. from and to are untouched
    // until both ends are known to be good.
    if (!number(a, 0177777, x)) return err = bad_number("address", a, 0177777), false;
    if (!number(b, 0177777, y)) return err = bad_number("address", b, 0177777), false;
    if (y < x) return err = "range ends before it starts: " + s + "\n", false;
    from = uint16_t(x), to = uint16_t(y);
    return true;
}

// With 0200000 as the bound on the distance from the start, one range prints each address at most
// once.
constexpr unsigned EXAMINE_LIMIT = 0200000; // the whole address space at most

// Reads all its arguments before it prints, so that a mistake in the last one gives an error alone
// and not half an answer. regs and ranges run in parallel: a register number in regs[j] wins, and
// -1 there means that ranges[j] holds an address range.
void examine(const std::vector<std::string>& w, std::string& out) {
    char mode = 'w';
    size_t i = 1;
    if (i < w.size() && w[i].size() == 2 && w[i][0] == '-') {
        mode = w[i][1];
        if (mode != 'b' && mode != 'a' && mode != 'm' && mode != 'w') {
            out += "examine: unknown switch " + w[i] + " (-b bytes, -a characters, -m instructions)\n";
            return;
        }
        ++i;
    }
    if (i >= w.size()) {
        out += "examine: what? (an address, a range ADDR-ADDR, a register or psw)\n";
        return;
    }
    std::string err;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    std::vector<int> regs;
    for (size_t j = i; j < w.size(); ++j) {
        std::string a = lower(w[j]);
        int r = register_name(a);
        if (r >= 0) {
            regs.push_back(r);
            // A filler that keeps both lists at the same index.
            ranges.push_back({0, 0});
            continue;
        }
        if (looks_like_register(a)) {
            out += "no register " + w[j] + " (r0-r7, sp, pc, psw)\n";
            return;
        }
        uint16_t f, t;
        if (!range(a, f, t, err)) {
            out += err;
            return;
        }
        regs.push_back(-1);
        ranges.push_back({f, t});
    }
    for (size_t j = 0; j < regs.size(); ++j) {
        if (regs[j] == 8) {
            psw_line(out);
            continue;
        }
        if (regs[j] >= 0) {
            append(out, "%s %06o\n", reg_names[regs[j]], gpr_file[regs[j]]);
            continue;
        }
        // Widened to unsigned, so that a can pass 177777 and end the loops below.
        unsigned f = ranges[j].first, t = ranges[j].second;
        if (mode == 'w' || mode == 'b' || mode == 'a') {
            unsigned step = mode == 'w' ? 2 : 1;
            // 1001-1005 becomes 1000-1004 and shows three words.
            if (mode == 'w') f &= ~1u, t &= ~1u;
            unsigned per_line = mode == 'w' ? 8 : 16;
            for (unsigned a = f; a <= t && a - f < EXAMINE_LIMIT;) {
                append(out, "%06o:", a);
                // The notes wait until the line's values are out, so that the columns stay in
                // line; each repeats the address it belongs to.
                std::string notes;
                for (unsigned k = 0; k < per_line && a <= t; ++k, a += step) {
                    if (mode == 'w') {
                        const char* note;
                        uint16_t v = peek_word(uint16_t(a), &note);
                        append(out, " %06o", v);
                        if (note) append(notes, "  (%06o: %s)", a, note);
                    } else if (mode == 'b') {
                        append(out, " %03o", peek_byte(uint16_t(a)));
                    } else {
                        // The top bit is dropped before the test: 0301 shows as A, and 012 as
                        // \012.
                        uint8_t c = peek_byte(uint16_t(a)) & 0177;
                        if (c >= 040 && c < 0177) append(out, " %c", c);
                        else append(out, " \\%03o", c);
                    }
                }
                out += notes + "\n";
            }
        } else { // instructions
            // t limits where an instruction may start, not where it ends: the last one is shown
            // whole even when its words reach past the range.
            for (unsigned a = f & ~1u; a <= t;) {
                char text[DISASM_TEXT_MAX];
                // Three words are the longest an instruction can be. The casts let the addresses
                // wrap, so after 177776 comes 0.
                uint16_t ws[3] = {peek_for_disasm(uint16_t(a)), peek_for_disasm(uint16_t(a + 2)),
                                  peek_for_disasm(uint16_t(a + 4))};
                int n = disasm_at(uint16_t(a), ws, text);
                append(out, "%06o:", a);
                for (int k = 0; k < 3; ++k) {
                    // A missing word is replaced by seven blanks, the width of one printed word,
                    // so that the disassembly starts in the same column.
                    if (k < n) append(out, " %06o", ws[k]);
                    else out += "       ";
                }
                append(out, "  %s\n", text);
                a += 2u * unsigned(n);
            }
        }
    }
}

// A deposit into RAM drops the processor's decoded code there.
void poke_word(uint16_t a, uint16_t v) {
    // An odd address writes the word that contains it, as peek_word reads it.
    a &= 0177776;
    if (a < RAM_TOP) {
        memcpy(user_memory_data + a, &v, 2);
        code_changed(a, 2);
    } else {
        // Outside RAM the value is handed to the I/O page's write routine. Examine uses the peeks
        // there, so reading a register back is not the mirror image of this.
        io_page_write_word(a, v);
    }
}

void poke_byte(uint16_t a, uint8_t v) {
    if (a < RAM_TOP) {
        user_memory_data[a] = v;
        code_changed(a, 1);
    } else {
        io_page_write_byte(a, v);
    }
}

// Takes the raw line beside its words, because -m needs the source text with its blanks as typed.
// Arguments are checked in full before the first write, so a refused command leaves memory and
// registers as they were.
void deposit(const char* line, const std::vector<std::string>& w, std::string& out) {
    char mode = 'w';
    size_t i = 1;
    if (i < w.size() && w[i].size() == 2 && w[i][0] == '-') {
        mode = w[i][1];
        if (mode != 'b' && mode != 'm' && mode != 'w') {
            out += "deposit: unknown switch " + w[i] + " (-b bytes, -m an instruction)\n";
            return;
        }
        ++i;
    }
    // At least two words must follow the switch; this also makes w[i] valid below.
    if (i + 1 >= w.size()) {
        out += "deposit: an address (or register) and a value, please\n";
        return;
    }
    std::string where = lower(w[i]);
    int r = register_name(where);
    if (r < 0 && looks_like_register(where)) {
        out += "no register " + w[i] + " (r0-r7, sp, pc, psw)\n";
        return;
    }
    uint32_t a = 0;
    if (r < 0 && !number(where, 0177777, a)) {
        out += bad_number("address", where, 0177777);
        return;
    }
    if (mode == 'm') {
        if (r >= 0) {
            out += "deposit -m: instructions go to memory, not to " + where + "\n";
            return;
        }
        // the text after the address, as one source line
        const char* p = strstr(line, w[i].c_str()) + w[i].size();
        while (*p == ' ' || *p == '\t') ++p;
        // The search used the address as typed, not its lowered form, which might not occur in the
        // line. From "d -m 1000 mov #1,r0" this leaves "mov #1,r0".
        std::string src = p;
        while (!src.empty() && (src.back() == '\n' || src.back() == '\r')) src.pop_back();
        // an instruction only: no directive (.include would read a host file)
        std::string body = lower(src);
        size_t colon = body.find(':');
        // The first character after a label counts as the start of the statement, so ".word 1" and
        // "x: .word 1" are both refused.
        size_t first = body.find_first_not_of(" \t", colon == std::string::npos ? 0 : colon + 1);
        if (body.find(".include") != std::string::npos || (first != std::string::npos && body[first] == '.')) {
            out += "deposit -m: one instruction, not a directive\n";
            return;
        }
        // Assembled for the same even address that the words are written to below, since operands
        // relative to the pc depend on it.
        tavro_asm::Result res = tavro_asm::assemble(src + "\n", uint16_t(a & ~1u));
        if (!res.ok()) {
            std::string m = res.errors[0].message;
            out += "deposit -m: " + m + "\n";
            return;
        }
        std::vector<uint16_t> ws = res.words();
        if (ws.empty()) {
            out += "deposit -m: the line makes no words\n";
            return;
        }
        // At 177776 one word ends exactly at 200000 and is accepted; two words are refused.
        if (a + 2 * ws.size() > 0200000) {
            out += "deposit -m: the instruction runs past 177777\n";
            return;
        }
        for (size_t k = 0; k < ws.size(); ++k) poke_word(uint16_t((a & ~1u) + 2 * k), ws[k]);
        return;
    }
    // -b narrows the values for memory to 377; a register takes a whole word with or without it.
    uint32_t max = mode == 'b' && r < 0 ? 0377 : 0177777;
    // All values are parsed before the first is stored, so a typing error in the third does not
    // leave two written.
    std::vector<uint32_t> vals;
    for (size_t j = i + 1; j < w.size(); ++j) {
        uint32_t v;
        if (!number(w[j], max, v)) {
            out += bad_number("value", w[j], max);
            return;
        }
        vals.push_back(v);
    }
    if (r >= 0) {
        if (vals.size() != 1) {
            out += "deposit: one value for a register\n";
            return;
        }
        if (r == 8) psw = uint16_t(vals[0]);
        else gpr_file[r] = uint16_t(vals[0]);
        return;
    }
    unsigned step = mode == 'b' ? 1 : 2;
    if (mode == 'w') a &= ~1u;
    // Four words from 177770 end exactly at 200000 and fit; a fifth is refused and does not wrap
    // to address 0.
    if (a + step * vals.size() > 0200000) {
        out += "deposit: the values run past 177777\n";
        return;
    }
    // Written one at a time in rising order, which matters when the range covers device registers.
    for (size_t k = 0; k < vals.size(); ++k) {
        uint16_t at = uint16_t(a + step * k);
        if (mode == 'b') poke_byte(at, uint8_t(vals[k]));
        else poke_word(at, uint16_t(vals[k]));
    }
    if (!watches.empty()) watch_remember(); // the console's own writes are not the guest's
}

void show_break(std::string& out) {
    if (breaks.empty() && watches.empty()) out += "no breakpoints\n";
    for (const Break& b : breaks) {
        append(out, "break %06o", b.addr);
        // A breakpoint whose count has been reached has it set to 1 and is listed like a plain
        // one.
        if (b.count > 1) append(out, "  stops at pass %u, %u passed", b.count, b.passes);
        out += "\n";
    }
    for (const Watch& v : watches) append(out, "watch %06o-%06o\n", v.from, v.to);
}

void break_cmd(const std::vector<std::string>& w, std::string& out) {
    if (w.size() < 2) return show_break(out);
    if (w[1] == "-w") {
        if (w.size() != 3) {
            out += "break -w: one address or range ADDR-ADDR\n";
            return;
        }
        uint16_t f, t;
        std::string err;
        if (!range(w[2], f, t, err)) {
            out += err;
            return;
        }
        watches.push_back({f, t});
        // The new range needs its baseline before the guest runs, or old contents of watch_copy
        // would be reported as a change.
        watch_remember();
        return;
    }
    // ADDR [COUNT] ...: a word ending in a point after an address is its count
    std::vector<Break> add;
    // Collected in add first, so that an error in a later address sets none of them. "break 1000
    // 3. 2000" makes two entries: 1000 with count 3 and 2000 with count 1.
    for (size_t i = 1; i < w.size(); ++i) {
        uint32_t a;
        if (!number(w[i], 0177777, a)) {
            out += bad_number("address", w[i], 0177777);
            return;
        }
        if (a & 1) {
            out += "break: an instruction is at an even address: " + w[i] + "\n";
            return;
        }
        uint32_t c = 1;
        if (i + 1 < w.size() && w[i + 1].back() == '.') {
            // c may hold the parsed value even when it is 0, hence the second test: a count of 0
            // has no pass to stop at.
            if (!number(w[i + 1], 1000000000, c) || c == 0) {
                out += "break: a count from 1. to 1000000000.: " + w[i + 1] + "\n";
                return;
            }
            ++i;
        }
        add.push_back({uint16_t(a), c, 0});
    }
    cpu_break_hook = break_hook;
    for (const Break& b : add) {
        bool found = false;
        // Setting an address again replaces its count and starts its passes from zero.
        for (Break& o : breaks)
            if (o.addr == b.addr) o = b, found = true;
        if (!found) breaks.push_back(b);
    }
    rebuild_break_bits();
}

void nobreak(const std::vector<std::string>& w, std::string& out) {
    if (w.size() == 1) {
        breaks.clear();
        watches.clear();
        rebuild_break_bits();
        return;
    }
    std::vector<uint16_t> del;
    // All addresses are looked up before one is removed, so an unknown one leaves the lists
    // unchanged.
    for (size_t i = 1; i < w.size(); ++i) {
        uint32_t a;
        if (!number(w[i], 0177777, a)) {
            out += bad_number("address", w[i], 0177777);
            return;
        }
        bool found = false;
        for (const Break& b : breaks) found |= b.addr == a;
        // An address inside a watched range names the whole watch: nobreak 1004 removes a watch on
        // 1000-1010.
        for (const Watch& v : watches) found |= v.from <= a && a <= v.to;
        if (!found) {
            append(out, "no breakpoint or watch at %06o\n", a);
            return;
        }
        del.push_back(uint16_t(a));
    }
    for (uint16_t a : del) {
        // Goes from the end, so that an erase does not shift entries still to be visited. The test
        // before the decrement ends the loop without the unsigned index passing below 0.
        for (size_t k = breaks.size(); k-- > 0;)
            if (breaks[k].addr == a) breaks.erase(breaks.begin() + long(k));
        for (size_t k = watches.size(); k-- > 0;)
            if (watches[k].from <= a && a <= watches[k].to) watches.erase(watches.begin() + long(k));
    }
    rebuild_break_bits();
}

// ---- show ---------------------------------------------------------------------

// The count at each of the last two whole seconds of the line clock's
// readings, taken by the run loop.
struct RateMark {
    timespec when;
    uint64_t count;
};
// The newer mark is at index 1. Both start as zeros, which stats takes as not measured.
RateMark marks[2];

void rate_mark(const timespec& now) {
    // The first reading in a new second makes the mark; later ones in the same second are ignored.
    if (now.tv_sec == marks[1].when.tv_sec) return;
    marks[0] = marks[1];
    marks[1] = {now, executed};
}

void stats(std::string& out) {
    append(out, "instructions executed %llu\n", (unsigned long long)executed);
    append(out, "service steps %llu, next in %d instructions\n", (unsigned long long)(executed / SERVICE_INTERVAL),
           service_left);
    // The marks fall on the first reading in a second and not on its start, so the true span is
    // used, fractions included.
    double span = double(marks[1].when.tv_sec - marks[0].when.tv_sec) +
                  1e-9 * double(marks[1].when.tv_nsec - marks[0].when.tv_nsec);
    // The first mark still leaves zeros in marks[0]; a rate exists from the second one on. The
    // test of span also guards the division.
    if (marks[0].when.tv_sec != 0 && span > 0)
        append(out, "rate %.0f instructions a second (the last second it ran)\n",
               double(marks[1].count - marks[0].count) / span);
    else
        out += "rate: not measured yet (after a second of running)\n";
    append(out, "state %s\n", system_state == SS_CONSOLE ? "stopped" : "running");
}

// Prints the devices' variables themselves and not register reads, so that looking does not change
// a ready bit or take a character. It may be used while the guest runs.
void devices(std::string& out) {
    struct Unit {
        const char* name;
        uint16_t base;
        uint16_t *rcsr, *rbuf, *xcsr, *xbuf;
    } units[4] = {{"console (line 1)", 0177560, &tks8, &tkb8, &tps8, &tpb8},
                  {"second line (stdin/stdout)", 0176500, &tks9, &tkb9, &tps9, &tpb9},
                  {"third line", 0176510, &tks1, &tkb1, &tps1, &tpb1},
                  {"fourth line", 0176520, &tks2, &tkb2, &tps2, &tpb2}};
    for (const Unit& u : units) {
        append(out, "%s at %06o: rcsr %06o rbuf %06o xcsr %06o xbuf %06o\n", u.name, u.base, *u.rcsr, *u.rbuf,
               *u.xcsr, *u.xbuf);
    }
    // tx_cap8 counts free room, so 255 means an empty ring: 250 free is 5 bytes queued. rx_cap8
    // counts the waiting bytes directly.
    append(out, "  console rings: display %u bytes queued, keyboard %u\n", 255u - tx_cap8, unsigned(rx_cap8));
    append(out, "  second line rings: output %u bytes queued, input %u\n", 255u - tx_cap9, unsigned(rx_cap9));
    append(out, "interrupt queues: transmitter %08x receiver %08x, cycle_type %03o\n", txint_queue, rxint_queue,
           cycle_type);
    append(out, "line clock lks %06o, %s, next tick due in %.1f ms\n", lks, lks & 0100 ? "interrupts on" : "interrupts off",
           double(kl11_ns_to_tick()) / 1e6);
    append(out, "disk: rkds %06o rker %06o rkcs %06o rkwc %06o rkba %06o rkda %06o\n", rkds, rker, rkcs, rkwc, rkba,
           rkda);
    append(out, "  transfer state %04x drive %u sector %u.\n", rk11_state, rk11_drive, rk11_act_sector);
    out += "  sectors in the cache:";
    // Counts the slots in use, so that an empty cache ends its line with "none".
    int n = 0;
    for (int e = 0; e < RK_CACHE_ENTRIES; ++e)
        if (rk11_disk_cache_entry[e] != RK_CACHE_EMPTY) append(out, " %u.", rk11_disk_cache_entry[e]), ++n;
    out += n ? "\n" : " none\n";
    append(out, "  drives: %d of %d. sectors (%d. bytes) each, image %s\n", RK_DRIVES, RK_SECTORS_PER_DRIVE,
           RK_SECTORS_PER_DRIVE * 512, rk11_image_name);
}

// ---- load, reset, boot ---------------------------------------------------------------

void load(const std::vector<std::string>& w, std::string& out) {
    // Reads the file, decodes it and checks its blocks before it touches memory; a file that is
    // refused leaves the guest as it was.
    if (w.size() != 2) {
        out += "load: one tape file, please\n";
        return;
    }
    // never waits: a fifo or a device is refused, not read
    int fd = open(w[1].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out += "load: cannot open " + w[1] + ": " + strerror(errno) + "\n";
        return;
    }
    struct stat st;
    // Asks the open descriptor and not the name, so what is tested is what will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        out += "load: " + w[1] + " is not a regular file\n";
        return;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    bool err = false;
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        // A read interrupted by a signal has failed in no other way and is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) err = true;
        if (got <= 0) break;
        data.insert(data.end(), buf, buf + got);
        // Bounds the memory a huge file could take; exactly 16 MB still passes. The descriptor is
        // closed before this return, as before the others.
        if (data.size() > (size_t(16) << 20)) {
            close(fd);
            out += "load: " + w[1] + " is longer than any tape (16 MB)\n";
            return;
        }
    }
    close(fd);
    if (err) {
        out += "load: reading " + w[1] + " failed\n";
        return;
    }
    tavro_lda::Tape tape;
    std::string e;
    if (!tavro_lda::read_tape(data, tape, e)) {
        out += "load: " + w[1] + ": " + e + "\n";
        return;
    }
    // A loop of its own before the copying: a bad last block must not leave the earlier ones in
    // memory. A block that ends exactly at RAM_TOP fits.
    for (const tavro_lda::Segment& s : tape.segments)
        if (s.address + s.bytes.size() > RAM_TOP) {
            append(out, "load: %s: a block at %06o reaches past the memory (160000)\n", w[1].c_str(), s.address);
            return;
        }
    size_t total = 0;
    for (const tavro_lda::Segment& s : tape.segments) {
        memcpy(user_memory_data + s.address, s.bytes.data(), s.bytes.size());
        // The copy bypasses the guest's writes, so the processor must be told to drop code it has
        // decoded from these addresses.
        code_changed(s.address, uint32_t(s.bytes.size()));
        total += s.bytes.size();
    }
    if (tape.has_start()) pc = tape.start;
    append(out, "loaded %zu bytes in %zu blocks", total, tape.segments.size());
    if (tape.has_start()) append(out, ", pc %06o\n", pc);
    else out += ", no start address (pc unchanged)\n";
}

// Power-up reset of the processor and the devices; memory is kept.
void machine_power_reset() {
    cpu_init();
    // Set after cpu_init, so that the machine is stopped when the reset is over and waits for a
    // go.
    system_state = SS_CONSOLE;
    do_wait = 0;
    // An instruction held by a breakpoint belongs to the state before the reset and must not be
    // finished after it.
    cpu_cycle_held = false;
    start_adc();
    start_dac();
    serial_reset();
    kl11_init();
    // Follows kl11_init to start the standstill anew, so that the release adds only the time
    // stopped since the reset.
    clock_hold();
    // Cached sectors are written out before rk11_init, so that they do not depend on what the init
    // does with the cache.
    rk11_write_cache();
    rk11_init();
}

// Kept in step with console_command by hand: a new command or alias has to be added in both.
const char* const HELP =
    "examine ADDR[-ADDR]... (e)   words; -b bytes, -a characters, -m instructions;\n"
    "                             r0-r7 sp pc psw; the I/O page read without side effects\n"
    "deposit ADDR VALUE... (d)    words; -b bytes; registers and psw; -m ADDR instruction\n"
    "step [N] (s)                 N instructions, each as the trace writes it\n"
    "break ADDR [N.]... (br)      stop before the instruction at ADDR (at its Nth pass)\n"
    "break -w ADDR[-ADDR]         stop after an instruction changes memory there\n"
    "nobreak [ADDR...]            remove breakpoints and watches (all without ADDR)\n"
    "show break|regs|devices|stats\n"
    "go [ADDR], continue (c)      run on (from ADDR)\n"
    "stop                         stop the running guest\n"
    "reset                        the machine's power-up reset (memory kept)\n"
    "boot                         reset and the bootstrap from the disk image\n"
    "load TAPE                    an absolute-loader tape into memory, pc at its start\n"
    "trace on FILE, trace off     the instruction trace\n"
    "save FILE, restore [-f] FILE the whole machine\n"
    "help, quit\n"
    "numbers are octal; decimal with a trailing point (10.)\n";

} // namespace

// Until a host is installed, reachable answers false, and machine_run then lets a HALT end the
// run.
ConsoleHost console_host = {reachable_never, say_nothing, end_nothing};
// constinit has the compiler ensure that the table is filled before dynamic initialisation, so
// that hooks set by another file's initialiser are not overwritten afterwards.
constinit ConsoleHooks console_hooks = {trace_never, end_nothing, trace_off, echo_nothing,
                                        no_window, save_nothing, load_nothing};

uint64_t console_executed() { return executed; }
int console_service_left() { return service_left; }
void console_set_count(uint64_t e, int left) {
    executed = e;
    // A value outside 1 to SERVICE_INTERVAL becomes a full interval, which keeps the countdown in
    // the range that count relies on.
    service_left = left > 0 && left <= SERVICE_INTERVAL ? left : SERVICE_INTERVAL;
}

void console_say(const std::string& text) { said += text; }

std::string console_take_said() {
    std::string s;
    // The swap hands the text over and leaves said empty, so that it is given out once.
    s.swap(said);
    return s;
}

void console_stop_guest(std::string& out) {
    // Acts on a running guest only: a run that is ending is not turned back into a stop, and a
    // second stop says nothing.
    if (system_state != 1) return;
    system_state = SS_CONSOLE;
    announced = true;
    append(out, "stopped at pc %06o\n", pc);
}

// Null and the empty string leave the setting alone; an unknown value is reported and ignored.
// machine_run withdraws the setting when no console can be reached.
void console_halt_setting(const char* value) {
    if (!value || !*value) return;
    if (!strcmp(value, "console")) {
        cpu_halt_stops = true;
        return;
    }
    fprintf(stderr, "TAVRO_HALT=%s is not known: the value is console (a HALT stops in the console); "
                    "a HALT ends the run\n", value);
}

// The one place the console's words are read.
void console_command(const char* line, std::string& out) {
    std::vector<std::string> w = words_of(line);
    if (w.empty()) return;
    std::string c = lower(w[0]);
    // Three cases follow: stopped, running (1), or ending, where no command is taken. A running
    // guest answers only the commands listed next; the others would change state under it.
    bool stopped = system_state == SS_CONSOLE;
    bool answers_running = c == "e" || c == "examine" || c == "show" || c == "help" || c == "stop" || c == "quit" ||
                           c == "?" || c == "h";
    if (!stopped && system_state != 1) {
        out += "the run is ending\n";
        return;
    }
    if (!stopped && !answers_running) {
        out += "the guest is running: stop it first (" + c + " needs it stopped)\n";
        return;
    }
    if (c == "e" || c == "examine") return examine(w, out);
    if (c == "d" || c == "deposit") return deposit(line, w, out);
    if (c == "help" || c == "h" || c == "?") {
        out += HELP;
        return;
    }
    if (c == "stop") {
        if (stopped) out += "already stopped\n";
        else console_stop_guest(out);
        return;
    }
    if (c == "quit" || c == "q" || c == "exit") {
        // Ends machine_run's loop at its next test of the state.
        system_state = 0;
        out += "ending the run\n";
        return;
    }
    if (c == "show") {
        std::string what;
        if (w.size() == 2) what = lower(w[1]);
        if (what == "regs" || what == "registers") regs_lines(out);
        else if (what == "devices") devices(out);
        else if (what == "stats") stats(out);
        else if (what == "break" || what == "breaks") show_break(out);
        else out += "show: regs, devices, stats or break\n";
        return;
    }
    if (c == "s" || c == "step") {
        uint32_t n = 1;
        // The count is octal like other numbers: "step 10" runs eight instructions, "step 10."
        // ten.
        if (w.size() > 2 || (w.size() == 2 && (!number(w[1], 100000000, n) || n == 0))) {
            out += w.size() > 2 ? "step: one count at most\n" : "step: a count from 1 to 100000000.: " + w[1] + "\n";
            return;
        }
        uint64_t done = step(n, out);
        // Break, watch and HALT messages raised during the step are taken here, so that they
        // follow its lines in the same answer and are not left for the next client.
        out += console_take_said();
        if (system_state == 0) out += "the run is ending\n";
        else if (done < n) append(out, "stopped after %llu instructions\n", (unsigned long long)done);
        return;
    }
    if (c == "br" || c == "break" || c == "b") return break_cmd(w, out);
    if (c == "nobreak" || c == "nobr") return nobreak(w, out);
    if (c == "go" || c == "g" || c == "continue" || c == "c" || c == "cont") {
        // Only go and g accept an address; "c 1000" is refused and does not quietly run on from
        // the old pc.
        if (w.size() > 2 || (w.size() == 2 && (c != "go" && c != "g"))) {
            out += c + ": " + (c == "go" || c == "g" ? "one address at most\n" : "takes no address (go ADDR does)\n");
            return;
        }
        if (w.size() == 2) {
            uint32_t a;
            if (!number(w[1], 0177777, a)) {
                out += bad_number("address", w[1], 0177777);
                return;
            }
            pc = uint16_t(a);
            cpu_cycle_held = false; // the held instruction is not the one to run now
        }
        skip_break_once = true;
        // What was deposited or loaded while stopped becomes the baseline and is not charged to
        // the first instruction.
        if (!watches.empty()) watch_remember();
        // This ends machine_run's waiting loop, which then releases the clock.
        system_state = 1;
        out += "running\n";
        return;
    }
    if (c == "reset") {
        if (w.size() != 1) {
            out += "reset takes nothing\n";
            return;
        }
        machine_power_reset();
        return;
    }
    if (c == "boot") {
        if (w.size() != 1) {
            out += "boot takes nothing\n";
            return;
        }
        machine_power_reset();
        // Comes after the reset, which would otherwise undo the start state set up here.
        rk11_bootsetup();
        append(out, "pc %06o: the bootstrap from the disk image\n", pc);
        return;
    }
    if (c == "load") return load(w, out);
    if (c == "trace") {
        std::string on = w.size() > 1 ? lower(w[1]) : "";
        if (on == "on" && w.size() == 3) {
            if (!console_hooks.trace_begin(w[2].c_str())) out += "trace: cannot open " + w[2] + "\n";
            return;
        }
        if (on == "off" && w.size() == 2) {
            if (!console_hooks.trace_active()) out += "no trace is on\n";
            // Called in either case; without a trace it has nothing to end and returns.
            console_hooks.trace_end();
            return;
        }
        out += "trace on FILE, or trace off\n";
        return;
    }
    if (c == "save") {
        if (w.size() != 2) {
            out += "save: one file, please\n";
            return;
        }
        // An empty string means success; otherwise it is the message to show. The restore below
        // follows the same rule.
        std::string e = snapshot_save(w[1].c_str());
        out += e.empty() ? "saved " + w[1] + "\n" : e + "\n";
        return;
    }
    if (c == "restore") {
        // The file is the last word with or without -f, which is why w.back() serves both forms.
        bool force = w.size() == 3 && w[1] == "-f";
        if (w.size() != 2 && !force) {
            out += "restore: one file (restore -f FILE for another disk image)\n";
            return;
        }
        std::string e = snapshot_restore(w.back().c_str(), force);
        out += e.empty() ? "restored " + w.back() + "\n" : e + "\n";
        // The restored memory differs from the copies without the guest having written it. After a
        // failure the old baseline stays.
        if (e.empty() && !watches.empty()) watch_remember();
        return;
    }
    out += "unknown command: " + w[0] + " (help lists them)\n";
}

void machine_run(void (*service)()) {
    // Each round is either a stopped phase, which serves the console until the state changes, or
    // one piece of instructions up to the next service step. A stop asked for during a piece is
    // seen at the top of the next round, and state 0 ends the loop.
    service_step = service;
    executed = 0;
    service_left = SERVICE_INTERVAL;
    cpu_break_hook = break_hook;
    bool console = console_host.reachable();
    if (!console) cpu_halt_stops = false; // nowhere to stop: HALT ends the run as always
    timespec last_serve{};
    while (system_state != 0) {
        if (system_state == SS_CONSOLE) {
            // The HALT is reported before the general line below, which then stays out because
            // said is no longer empty.
            if (cpu_halted_at >= 0) {
                char line[80];
                snprintf(line, sizeof line, "HALT at %06o, pc %06o\n", cpu_halted_at, pc);
                console_say(line);
                cpu_halted_at = -1;
            }
            if (said.empty() && !announced) {
                char line[80];
                snprintf(line, sizeof line, "stopped at pc %06o\n", pc);
                console_say(line);
            }
            announced = false;
            clock_hold();
            // go makes the state 1 and quit makes it 0. A step passes through 1 but sets
            // SS_CONSOLE again before it returns, so it neither ends this loop nor causes a second
            // announcement.
            while (system_state == SS_CONSOLE) {
                bool window = console_hooks.stopped_window();
                console_host.serve(window ? 10 : 100);
            }
            // When the run is ending, the guest's clock is not needed again and the hold is left
            // as it is.
            if (system_state == 1) clock_release();
            continue;
        }
        run_piece(service_left);
        if (!console) continue;
        // Clients are looked at every 10 ms of the line clock's readings,
        // which the service step takes anyway.
        if (t2.tv_nsec / 10000000 != last_serve.tv_nsec / 10000000 || t2.tv_sec != last_serve.tv_sec) {
            // 129999999 ns falls into slot 12 and 130000000 into slot 13. The seconds are compared
            // as well, because the same slot comes round again a second later.
            last_serve = t2;
            rate_mark(t2);
            // If the piece has just stopped the guest, serving waits for the next round, which
            // puts the reason into said first.
            if (system_state == 1) console_host.serve(0);
        }
    }
}

void console_end() { console_host.end(); }
