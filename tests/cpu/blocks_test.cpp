// Predecoded blocks against the exact slow path. cpu_run with cpu_blocks on
// runs code from blocks; the single cycle (do_cycle[cycle_type], as step()
// makes it) is the reference. A program is run by single cycles once, its
// state kept after every instruction; then for every k the machine is put
// back to the program's start and run by blocks to exactly k instructions,
// in one cpu_run or in pieces (the service step's 201 among them), and its
// registers, status word, run state, devices and all 64 KB of memory must be
// the reference's after k. The programs store into the block that is
// running, into the next instruction and into their own extension words,
// read the disk over code that already ran (and over the loop that is
// running), raise interrupt requests by stores in the middle of a block,
// jump to odd addresses and take traps; block_counts must show that blocks
// were built, entered and dropped, so that the test cannot pass with the
// engine off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "host/host.h"
#include "tests/support/machine.h"
#include "tests/support/random.h"
#include "tools/as/asm.h"

namespace {

// A seed spread over all 32 bits, never 0 (xorshift32 would stay there).
uint32_t mix(uint32_t seed) {
    uint32_t s = (seed + 0x9E3779B9u) * 0x85EBCA6Bu;
    s ^= s >> 13;
    return s ? s : 1;
}

// ---- the machine a program runs on -------------------------------------------

// A register of the test's own in the I/O page: a word write (or a write of
// its low byte) with bit 0 set raises a request on the receivers' line,
// which no program here uses otherwise, at vector 000300 and level 4.
constexpr uint16_t TEST_DEVICE = 0177300;
constexpr int DEVICE_LINE = 1;
constexpr uint16_t DEVICE_VECTOR = 0300;
uint16_t device_word;

uint16_t device_get() { return device_word; }
void device_put(uint16_t v) {
    device_word = v;
    if (v & 1) cycle_type |= uint16_t(1u << DEVICE_LINE);
}
uint8_t device_get_low() { return uint8_t(device_word); }
uint8_t device_get_high() { return uint8_t(device_word >> 8); }
void device_put_low(uint8_t v) { device_put(uint16_t((device_word & 0177400) | v)); }
void device_put_high(uint8_t v) { device_word = uint16_t((device_word & 0377) | v << 8); }

// The line clock reads a clock that the test moves: the service step at
// instruction k sets it to 6 ms for every 201 instructions, so that a tick
// falls every third step, at the same step in every run.
int64_t fake_ns;
void fake_clock(timespec* t) { *t = timespec{time_t(1000 + fake_ns / 1000000000), long(fake_ns % 1000000000)}; }

// The test's service step, between two slices of a program that has one:
// the line clock and the console's transmitter (its character taken by the
// far end at once), and the counter.
void service_step(int k) {
    fake_ns = int64_t(k / SERVICE_INTERVAL) * 6000000;
    serve_kl11();
    line_tx_step(1);
    tx_rptr8 = tx_wptr8;
    tx_cap8 = 255;
    ++tick_counter;
}

// ---- programs ------------------------------------------------------------------

struct Program {
    std::string name;
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536); // all 64 KB at the start
    uint16_t regs[8] = {0, 0, 0, 0, 0, 0, 01000, 01000};
    uint16_t psw = 0;
    bool service = false;       // service steps every 201 instructions
    std::vector<uint8_t> image; // image.bin, empty for none
    std::vector<tavro_asm::ListingLine> listing;
    std::map<std::string, uint16_t> symbols; // lower case
};

// Assembles source into p's memory; pc from the label START when there is
// one.
testing::AssertionResult assemble_into(Program& p, const std::string& source) {
    tavro_asm::Options o;
    o.filename = p.name + ".s";
    tavro_asm::Result r = tavro_asm::assemble(source, o);
    if (!r.ok()) {
        std::string why;
        for (const tavro_asm::Error& e : r.errors) why += e.text() + "\n";
        return testing::AssertionFailure() << p.name << " does not assemble:\n" << why << source;
    }
    for (size_t i = 0; i < r.bytes.size(); ++i) p.ram[uint16_t(r.origin + i)] = r.bytes[i];
    if (r.symbols.count("start")) p.regs[7] = r.symbols["start"];
    p.listing = std::move(r.listing);
    p.symbols = std::move(r.symbols);
    return testing::AssertionSuccess();
}

// The bytes source assembles to from a to a + n (for a disk image).
testing::AssertionResult assembled_bytes(const std::string& source, uint16_t a, size_t n, std::vector<uint8_t>& out) {
    Program q;
    q.name = "image";
    testing::AssertionResult ok = assemble_into(q, source);
    if (!ok) return ok;
    out.insert(out.end(), q.ram.begin() + a, q.ram.begin() + a + n);
    return ok;
}

// What a run leaves that the guest can see: registers, status word, run
// state, the request queues, the devices' registers, and all of memory (as a
// hash, in which a difference in one word always shows).
struct State {
    uint16_t r[8], psw, cycle_type, system_state, do_wait;
    uint32_t queue[CT_REQUEST_LINES];
    uint16_t rkcs, rker, rkwc, rkba, rkda, rk_state;
    uint16_t lks, tps, tpb, device, ticks;
    uint64_t memory;
    bool operator==(const State&) const = default;
};

uint64_t memory_hash() {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (size_t i = 0; i < sizeof user_memory_data; i += 8) {
        uint64_t w;
        memcpy(&w, user_memory_data + i, 8);
        h = (h ^ w) * 0x100000001B3u;
        h ^= h >> 29;
    }
    return h;
}

State capture() {
    State s{};
    for (int i = 0; i < 8; ++i) s.r[i] = gpr_file[i];
    s.psw = psw;
    s.cycle_type = cycle_type;
    s.system_state = system_state;
    s.do_wait = do_wait;
    for (int i = 0; i < CT_REQUEST_LINES; ++i) s.queue[i] = request_queue[i];
    s.rkcs = rkcs, s.rker = rker, s.rkwc = rkwc, s.rkba = rkba, s.rkda = rkda, s.rk_state = rk11_state;
    s.lks = lks, s.tps = tps8, s.tpb = tpb8, s.device = device_word, s.ticks = tick_counter;
    s.memory = memory_hash();
    return s;
}

// Puts the machine at p's start. Cold: machine_reset first and all of
// memory told changed. Warm: the blocks of the run before are kept, only the
// words that differ from p's start are written back and told changed (as
// the console's deposit tells them).
void restore(const Program& p, bool cold) {
    if (cold) machine_reset();
    io_claim(TEST_DEVICE, device_get, device_put, device_get_low, device_get_high, device_put_low, device_put_high);
    interrupt_source[DEVICE_LINE] = {DEVICE_VECTOR, 0200, false};
    device_word = 0;
    rk11_init();
    serial_reset();
    tx_wptr8 = tx_rptr8 = 0;
    tx_cap8 = 255;
    fake_ns = 0;
    kl11_init();
    tick_counter = 0;
    init_lfsr_default();
    if (cold) {
        memcpy(user_memory_data, p.ram.data(), sizeof user_memory_data);
        code_changed(0, sizeof user_memory_data);
    } else {
        for (uint32_t a = 0; a < sizeof user_memory_data;) {
            if (a % 256 == 0 && memcmp(user_memory_data + a, p.ram.data() + a, 256) == 0) {
                a += 256;
                continue;
            }
            if (memcmp(user_memory_data + a, p.ram.data() + a, 2) == 0) {
                a += 2;
                continue;
            }
            uint32_t b = a;
            while (b < sizeof user_memory_data && memcmp(user_memory_data + b, p.ram.data() + b, 2) != 0) b += 2;
            memcpy(user_memory_data + a, p.ram.data() + a, b - a);
            code_changed(a, b - a);
            a = b;
        }
    }
    for (int i = 0; i < 8; ++i) gpr_file[i] = p.regs[i];
    psw = p.psw;
    cycle_type = 0;
    for (uint32_t& q : request_queue) q = 0;
    system_state = 1;
    do_wait = 0;
    this_cmd = last_addr = 0;
}

void write_image(const Program& p) {
    if (p.image.empty()) {
        unlink("image.bin");
        return;
    }
    std::ofstream f("image.bin", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(p.image.data()), std::streamsize(p.image.size()));
}

// The reference: single cycles from p's start, the state after each, the
// service step after every 201st. Ends early at a stop (a HALT, which the
// fixture has stop in the console, or the power-off register).
std::vector<State> reference(const Program& p, int n) {
    restore(p, true);
    std::vector<State> out;
    out.reserve(size_t(n));
    for (int k = 1; k <= n; ++k) {
        do_cycle[cycle_type]();
        out.push_back(capture());
        if (system_state != 1) break;
        if (p.service && k % SERVICE_INTERVAL == 0) service_step(k);
    }
    return out;
}

// Memory after k single cycles, for a failure's message.
std::vector<uint8_t> reference_memory(const Program& p, int k) {
    restore(p, true);
    for (int i = 1; i <= k; ++i) {
        do_cycle[cycle_type]();
        if (p.service && i % SERVICE_INTERVAL == 0 && i < k) service_step(i);
    }
    return std::vector<uint8_t>(user_memory_data, user_memory_data + sizeof user_memory_data);
}

// How a run to k is cut into cpu_run calls: as few as the service steps
// allow, into pieces of 1-8, or into pieces of any length.
enum class Split { whole, small, any };

// Runs p by blocks from where restore left it to exactly k instructions;
// the counts given to cpu_run go into pieces. False when a run stopped.
bool run_blocks(const Program& p, int k, Split split, uint32_t& s, std::vector<int>& pieces) {
    int done = 0;
    while (done < k) {
        int limit = k - done;
        if (p.service) limit = std::min(limit, SERVICE_INTERVAL - done % SERVICE_INTERVAL);
        int m = limit;
        if (split == Split::small) m = std::min(limit, int(1 + xorshift32(s) % 8));
        else if (split == Split::any) m = int(1 + xorshift32(s) % unsigned(limit));
        pieces.push_back(m);
        if (!cpu_run(m)) return false;
        done += m;
        if (p.service && done % SERVICE_INTERVAL == 0 && done < k) service_step(done);
    }
    return true;
}

std::string pieces_text(const std::vector<int>& pieces) {
    std::string t;
    for (size_t i = 0; i < pieces.size() && i < 24; ++i) t += (i ? " " : "") + std::to_string(pieces[i]);
    if (pieces.size() > 24) t += " ... (" + std::to_string(pieces.size()) + " runs)";
    return t;
}

// The fields of got that differ from want, by name.
std::string differences(const State& got, const State& want, const char* got_by = "blocks",
                        const char* want_by = "single cycles") {
    std::string t;
    auto field = [&](const std::string& name, uint32_t a, uint32_t b) {
        if (a != b) t += "  " + name + ": " + got_by + " " + oct(a) + ", " + want_by + " " + oct(b) + "\n";
    };
    for (int i = 0; i < 8; ++i) field("R" + std::to_string(i), got.r[i], want.r[i]);
    field("psw", got.psw, want.psw);
    field("cycle_type", got.cycle_type, want.cycle_type);
    field("system_state", got.system_state, want.system_state);
    field("do_wait", got.do_wait, want.do_wait);
    for (int i = 0; i < CT_REQUEST_LINES; ++i)
        field("request_queue[" + std::to_string(i) + "]", got.queue[i], want.queue[i]);
    field("rkcs", got.rkcs, want.rkcs);
    field("rker", got.rker, want.rker);
    field("rkwc", got.rkwc, want.rkwc);
    field("rkba", got.rkba, want.rkba);
    field("rkda", got.rkda, want.rkda);
    field("rk11_state", got.rk_state, want.rk_state);
    field("lks", got.lks, want.lks);
    field("tps", got.tps, want.tps);
    field("tpb", got.tpb, want.tpb);
    field("test device", got.device, want.device);
    field("tick_counter", got.ticks, want.ticks);
    return t;
}

// The listing lines around address a.
std::string listing_near(const Program& p, uint16_t a) {
    std::string t;
    for (const tavro_asm::ListingLine& l : p.listing)
        if (l.has_address && !l.bytes && l.address + 12 >= a && l.address <= a + 12)
            t += "    " + oct(l.address) + "  " + l.source + "\n";
    return t;
}

// What the block engine did in the runs of one program.
struct Counts {
    uint64_t built = 0, dropped = 0, entered = 0, runs = 0;
    void add(const BlockCounts& before) {
        built += block_counts.built - before.built;
        dropped += block_counts.dropped - before.dropped;
        entered += block_counts.entered - before.entered;
        ++runs;
    }
};

// p by blocks against the single cycles after every one of its first n
// instructions (fewer if it stops); the first difference fails the test
// with what differs, how the run was cut and the code where it happened.
bool lockstep(const Program& p, int n, uint32_t seed, Counts& counts) {
    SCOPED_TRACE(p.name);
    write_image(p);
    std::vector<State> want = reference(p, n);
    uint32_t s = mix(seed ^ 0x5BD1E995u);
    cpu_blocks = true;
    for (int k = 1; k <= int(want.size()); ++k) {
        uint32_t r = xorshift32(s);
        Split split = r % 4 == 0 ? Split::small : r % 4 == 1 ? Split::any : Split::whole;
        bool cold = k == 1 || (r >> 4) % 3 == 0;
        restore(p, cold);
        BlockCounts before = block_counts;
        std::vector<int> pieces;
        bool ran = run_blocks(p, k, split, s, pieces);
        counts.add(before);
        State got = capture();
        bool stopped_early = !ran && (k < int(want.size()) || want.back().system_state == 1);
        if (got == want[size_t(k - 1)] && !stopped_early) continue;
        std::string where = "after " + std::to_string(k) + " instructions (" + (cold ? "cold" : "warm") +
                            " start, cpu_run counts " + pieces_text(pieces) + ")";
        std::string t = differences(got, want[size_t(k - 1)]);
        if (stopped_early) t += "  cpu_run stopped, " + std::to_string(cpu_run_left) + " left\n";
        if (got.memory != want[size_t(k - 1)].memory) {
            std::vector<uint8_t> mine(user_memory_data, user_memory_data + sizeof user_memory_data);
            std::vector<uint8_t> theirs = reference_memory(p, k);
            int shown = 0;
            for (uint32_t a = 0; a < mine.size() && shown < 8; a += 2)
                if (memcmp(&mine[a], &theirs[a], 2) != 0) {
                    t += "  word " + oct(a) + ": blocks " + oct(mine[a] | mine[a + 1] << 8) + ", single cycles " +
                         oct(theirs[a] | theirs[a + 1] << 8) + "\n";
                    ++shown;
                }
        }
        uint16_t last_pc = k >= 2 ? want[size_t(k - 2)].r[7] : p.regs[7];
        ADD_FAILURE() << "blocks differ from single cycles " << where << ":\n"
                      << t << "  the instruction " << k << " was at " << oct(last_pc) << ":\n"
                      << listing_near(p, last_pc);
        return false;
    }
    return true;
}

// ---- the fixture -----------------------------------------------------------------

// Each test in a directory of its own (for image.bin), with the line clock
// on the test's clock and HALT stopping in the console rather than ending
// the process.
class Blocks : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavro-blocks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char* cwd = get_current_dir_name();
        home = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        saved_clock = kl11_clock_source;
        saved_rtc = rtc_time_source;
        kl11_clock_source = fake_clock;
        rtc_time_source = [] { return int64_t(1700000000); };
        cpu_halt_stops = true;
        machine_reset();
    }
    void TearDown() override {
        rk11_init(); // the image closed
        unlink("image.bin");
        EXPECT_EQ(chdir(home.c_str()), 0);
        rmdir(dir.c_str());
        kl11_clock_source = saved_clock;
        rtc_time_source = saved_rtc;
        cpu_halt_stops = false;
        cpu_halted_at = -1;
        cpu_blocks = true;
        machine_reset();
    }
    std::string dir, home;
    void (*saved_clock)(timespec*) = nullptr;
    int64_t (*saved_rtc)() = nullptr;
};

// ---- hand-written cases ----------------------------------------------------------

// A program at 001000 (START), run by blocks in the given pieces from the
// start, with the outcome worked out by hand; every instruction up to there
// also in lockstep with single cycles. image: a source whose bytes at
// 004000-004777 are sector 1 of the disk. drops: a store hits words the
// blocks decoded, so some block must have been dropped (blocks decode the
// instruction words only: the words after them, immediates, index words
// and addresses, are read as the instruction runs, so a store there drops
// nothing).
struct BlockCase {
    const char* name;
    const char* source;
    std::vector<int> pieces;
    std::vector<RegVal> want;
    std::vector<MemVal> want_mem = {};
    int want_psw = -1;
    const char* image = nullptr;
    bool drops = true;
    bool enters = true; // false: the runs are shorter than the block they start
};

const std::vector<BlockCase> block_cases = {
    {"a store into the next instruction of the running block",
     R"(
        . = 1000
START:  MOV #5, R0
        MOV #005200, L1         ; INC R0 over the DEC R0 below
L1:     DEC R0
        MOV R0, @#2000
L2:     BR L2
)",
     {4, 20},
     {{0, 6}, {7, 01020}},
     {{02000, 6}, {01012, 005200}}},
    {"the same, the run ending right after the store",
     R"(
        . = 1000
START:  MOV #5, R0
        MOV #005200, L1
L1:     DEC R0
        MOV R0, @#2000
L2:     BR L2
)",
     {2, 2, 20},
     {{0, 6}, {7, 01020}},
     {{02000, 6}},
     -1,
     nullptr,
     false}, // a block cut at the run's end need not hold the word stored into
    {"a byte store that makes the next instruction another",
     R"(
        . = 1000
START:  MOV #7, R1
        MOVB #201, L1           ; INC R0 (005200) becomes INC R1
L1:     INC R0
L2:     BR L2
)",
     {3, 20},
     {{0, 0}, {1, 010}, {7, 01014}},
     {{01012, 005201}}},
    {"a store into the next instruction's index word",
     R"(
        . = 1000
START:  MOV #2000, R4
        MOV #6, L1+4
L1:     MOV #111, 2(R4)         ; runs as MOV #111,6(R4)
L2:     BR L2
)",
     {3, 20},
     {{4, 02000}, {7, 01020}},
     {{02006, 0111}, {02002, 0}, {01016, 6}}, -1, nullptr, false},
    {"an instruction that doubles its own immediate, in a loop",
     R"(
        . = 1000
START:  MOV #3, R1
L1:     ADD #1, @#L1+2          ; 1+1, then 2+2, then 4+4
        SOB R1, L1
        MOV L1+2, R0
L2:     BR L2
)",
     {8},
     {{0, 010}, {1, 0}, {7, 01020}},
     {{01006, 010}}, -1, nullptr, false},
    {"an instruction that counts in its own extension word through (PC)+",
     R"(
        . = 1000
START:  MOV #4, R1
L1:     INC #7
        SOB R1, L1
        MOV L1+2, R0
L2:     BR L2
)",
     {10},
     {{0, 013}, {1, 0}},
     {{01006, 013}},
     -1,
     nullptr,
     false},
    {"a store into an instruction of the running loop that already ran",
     R"(
        . = 1000
START:  MOV #3, R1
L1:     ADD #1, R0              ; adds 1, then 3, then 2
        MOV R1, L1+2
        SOB R1, L1
L2:     BR L2
)",
     {10},
     {{0, 6}, {1, 0}, {7, 01016}},
     {{01006, 1}}, -1, nullptr, false},
    {"an EMT handler that rewrites the loop's first instruction",
     R"(
        . = 30
        .WORD EMTH, 0
        . = 1000
START:  MOV #2, R1
L0:     DEC R0                  ; the second pass runs INC R0
        EMT 0
        SOB R1, L0
L2:     BR L2
EMTH:   MOV #005200, @#L0
        RTI
)",
     {11},
     {{0, 0}, {1, 0}, {6, 01000}, {7, 01012}},
     {{01004, 005200}},
     PSW_Z},
    {"a disk read over a loop that ran",
     R"(
        . = 1000
START:  JSR PC, SUB             ; R0 = 3
        MOV #4000, @#177410     ; RKBA
        MOV #-400, @#177406     ; RKWC: one sector
        MOV #1, @#177412        ; RKDA: sector 1
        MOV #5, @#177404        ; read, GO
L1:     TSTB @#177404
        BPL L1
        JSR PC, SUB             ; the loop as the disk had it: R0 = 3 + 300
L2:     BR L2
        . = 4000
SUB:    MOV #3, R1
L3:     ADD #1, R0
        SOB R1, L3
        RTS PC
)",
     {28},
     {{0, 0303}, {1, 0}, {6, 01000}, {7, 01046}},
     {{04006, 0100}},
     -1,
     R"(
        . = 4000
SUB:    MOV #3, R1
L3:     ADD #100, R0
        SOB R1, L3
        RTS PC
)"},
    {"a disk read that lands inside the running loop",
     R"(
        . = 1000
START:  MOV #4000, @#177410
        MOV #-400, @#177406
        MOV #1, @#177412
        JSR PC, SUB
L2:     BR L2
        . = 4000
SUB:    MOV #3, R1
        MOV #5, @#177404        ; the sector comes in before the SOB below
L3:     ADD #1, R0              ; adds 1, then 100 twice
        SOB R1, L3
        RTS PC
)",
     {13},
     {{0, 0201}, {1, 0}, {6, 01000}, {7, 01026}},
     {{04014, 0100}},
     -1,
     R"(
        . = 4000
SUB:    MOV #3, R1
        MOV #5, @#177404
L3:     ADD #100, R0
        SOB R1, L3
        RTS PC
)"},
    {"an interrupt requested by a store in the middle of a block",
     R"(
        . = 300
        .WORD DEVH, 340
        . = 1000
START:  MOV #1, R0
        MOV #1, @#177300        ; the request, taken before the next instruction
        MOV #2, R0
        MOV R0, @#2002
L1:     BR L1
DEVH:   MOV R0, @#2000
        RTI
)",
     {6},
     {{0, 2}, {6, 01000}, {7, 01022}},
     {{02000, 1}, {02002, 2}, {0774, 01012}, {0776, 0}},
     0,
     nullptr,
     false},
    {"a request held off by the priority, taken right after SPL lowers it",
     R"(
        . = 300
        .WORD DEVH, 340
        . = 1000
START:  SPL 7
        MOV #1, @#177300
        INC R0
        SPL 0
        INC R0
L1:     BR L1
DEVH:   MOV R0, @#2000
        RTI
)",
     {7},
     {{0, 2}, {6, 01000}, {7, 01016}},
     {{02000, 1}, {0774, 01014}},
     0,
     nullptr,
     false},
    {"an odd pc reached by a jump into code that ran at the even address",
     R"(
        . = 1000
START:  MOV #L1, -(SP)          ; where the odd pass returns to
        JSR PC, @#SUB
        JMP @#SUB+1
L1:     MOV R0, R2
L2:     BR L2
SUB:    INC R0
        ADD #10, R0
        RTS PC
)",
     {10},
     {{0, 022}, {2, 022}, {6, 01000}, {7, 01016}},
     {},
     -1,
     nullptr,
     false},
    {"a run count that ends inside a straight run",
     R"(
        . = 1000
START:  INC R0
        INC R0
        INC R0
        INC R0
        INC R0
        INC R0
L1:     BR L1
)",
     {3},
     {{0, 3}, {7, 01006}},
     {},
     -1,
     nullptr,
     false,
     false}, // shorter than its block: the run takes the chain
    {"run counts that end inside a loop, then go on",
     R"(
        . = 1000
START:  MOV #5, R1
L1:     INC R0
        ADD #2, R2
        SOB R1, L1
L2:     BR L2
)",
     {4, 3, 5},
     {{0, 4}, {1, 2}, {2, 010}, {7, 01012}},
     {},
     -1,
     nullptr,
     false},
};

TEST_F(Blocks, HandWrittenCases) {
    for (const BlockCase& c : block_cases) {
        SCOPED_TRACE(c.name);
        Program p;
        p.name = c.name;
        ASSERT_TRUE(assemble_into(p, c.source));
        if (c.image) {
            p.image.assign(512, 0);
            ASSERT_TRUE(assembled_bytes(c.image, 04000, 512, p.image));
        }
        int total = 0;
        for (int m : c.pieces) total += m;
        Counts split_runs;
        lockstep(p, total, 0x2545F491u * uint32_t(total + 1), split_runs);

        restore(p, true);
        cpu_blocks = true;
        for (int m : c.pieces) ASSERT_TRUE(cpu_run(m));
        for (const RegVal& r : c.want) EXPECT_EQ(oct(reg(r.r)), oct(r.v)) << "R" << r.r;
        for (const MemVal& m : c.want_mem) EXPECT_EQ(oct(peek(m.a)), oct(m.v)) << "word at " << oct(m.a);
        if (c.want_psw >= 0) {
            EXPECT_EQ(oct(psw), oct(c.want_psw)) << "psw";
        }
        // A run shorter than the block at its start takes the chain: the
        // counts are those of the lockstep's runs to every instruction.
        EXPECT_GT(split_runs.built, 0u) << "no block was built";
        if (c.enters) {
            EXPECT_GT(split_runs.entered, 0u) << "no block was entered";
        }
        if (c.drops) {
            EXPECT_GT(split_runs.dropped, 0u) << "no block was dropped";
        }
    }
}

// A stop ends the run before the next instruction, whether it comes from a
// store in the middle of a block (the power-off register) or from HALT
// stopping in the console; WAIT counts once each time it is fetched again.
TEST_F(Blocks, StopsAndWaitInsideABlock) {
    struct Stop {
        const char* name;
        const char* source;
        int n;
        bool ends;        // cpu_run's result
        int left;         // cpu_run_left when it did not end
        uint16_t r0, pc;
        uint16_t state;   // system_state after
    };
    const Stop stops[] = {
        {"the power-off register", R"(
        . = 1000
START:  INC R0
        MOV #123456, @#177674
        INC R0
        INC R0
L1:     BR L1
)", 50, false, 48, 1, 01010, 0},
        {"HALT, stopping in the console", R"(
        . = 1000
START:  INC R0
        INC R0
        HALT
        INC R0
L1:     BR L1
)", 10, false, 7, 2, 01006, SS_CONSOLE},
        {"WAIT with nothing to wake it", R"(
        . = 1000
START:  INC R0
        WAIT
        INC R0
)", 10, true, 0, 1, 01002, 1},
    };
    for (const Stop& c : stops) {
        SCOPED_TRACE(c.name);
        Program p;
        p.name = c.name;
        ASSERT_TRUE(assemble_into(p, c.source));
        restore(p, true);
        cpu_blocks = true;
        testing::internal::CaptureStdout();
        bool ended = cpu_run(c.n);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ended, c.ends);
        if (!c.ends) {
            EXPECT_EQ(cpu_run_left, c.left);
        }
        EXPECT_EQ(oct(register0), oct(c.r0));
        EXPECT_EQ(oct(pc), oct(c.pc));
        EXPECT_EQ(system_state, c.state);
        if (c.state == SS_CONSOLE) {
            EXPECT_NE(said.find("USR_HALT AT 0204"), std::string::npos) << said;
            EXPECT_EQ(cpu_halted_at, 01004);
        }
        if (c.ends) {
            EXPECT_EQ(do_wait, 1);
        }
        cpu_halted_at = -1;
    }
}

// ---- random programs -------------------------------------------------------------

// Where the parts of a random program lie. The stack grows down from
// 001000; R4 and R5 point into the data and are set again at the start of
// every segment of the main loop (they move by at most a few hundred bytes
// in one), R3 into the table of pointers, which nothing writes.
constexpr uint16_t OVERLAY = 010000;    // one sector, read from the disk in two variants
constexpr uint16_t VARS = 016000;       // counters
constexpr uint16_t POINTERS = 017000;   // 256 words, each an even address in the data
constexpr uint16_t DATA = 020000, DATA_END = 030000;
constexpr uint16_t DISK_BUFFER = 030000;
constexpr uint16_t R3_HOME = 017400, R4_HOME = 022000, R5_HOME = 025000;

// What the code being made may do. w: the registers it may write (bits for
// R0-R2; the loops count in R2, the subroutines keep it); moves: it may move
// R3-R5 (autoincrement and autodecrement); through: it may store through
// them; r5: R5 points into the data (not inside the subroutine called by
// JSR R5); calls, traps: it may call subroutines, take traps; alt: the
// overlay, whose values differ between its two variants.
struct Ctx {
    unsigned w;
    bool moves, through, r5, calls, traps, alt;
};

std::string o(unsigned v) {
    char b[16];
    snprintf(b, sizeof b, "%o", v & 0177777);
    return b;
}
std::string rn(int r) { return r == 6 ? "SP" : r == 7 ? "PC" : "R" + std::to_string(r); }

// Makes the MACRO-11 source of a random program. The two variants differ
// only in the overlay's values (immediates, a one-word instruction here and
// there, the sector its own read fetches), never in a length, so that the
// overlay can be read over itself while it runs.
class Generator {
public:
    Generator(uint32_t seed, int variant) : s(mix(seed)), variant(variant) {}

    bool service = false;

    std::string program() {
        service = chance(50);
        std::string main = main_code(), subs = subroutines(), ovl = overlay();
        std::string t = vectors();
        t += "        . = 1000\nSTART:  MOV #1000, SP\n";
        if (service) t += "        MOV #100, @#177546\n        MOV #100, @#177564\n";
        std::string r0 = o(rnd()), r1 = o(rnd());
        t += "        MOV #" + r0 + ", R0\n        MOV #" + r1 + ", R1\n";
        t += "MAIN:   SPL 0\n" + main + "        JMP MAIN\n";
        t += "        . = 11000\n" + subs;
        t += "        . = 14000\n" + handlers();
        t += "        . = 10000\n" + ovl;
        return t;
    }

private:
    uint32_t s;
    int variant;
    int labels = 0;
    int vars = 0;
    int depth = 0;
    std::vector<std::string> patches; // labels whose word at +2 any store may change
    std::vector<std::string> subs;    // the subroutines' names
    std::string odd;                  // sequences run from odd addresses

    uint32_t rnd() { return xorshift32(s); }
    int below(int n) { return int(rnd() % unsigned(n)); }
    bool chance(int pct) { return below(100) < pct; }
    std::string label() { return "L" + std::to_string(++labels); }
    std::string var() { return o(VARS + 2 * vars++); }
    // In the overlay, one of two values by variant; both are drawn either way.
    uint16_t alt(const Ctx& c, uint16_t a, uint16_t b) { return c.alt && variant ? b : a; }

    uint16_t value(bool byte) {
        static const uint16_t special[] = {0, 1, 0177777, 0100000, 077777, 0200, 0377};
        uint16_t v;
        switch (below(4)) {
        case 0: v = uint16_t(below(8)); break;
        case 1: v = uint16_t(rnd()); break;
        case 2: v = special[below(7)]; break;
        default: v = uint16_t(-1 - below(8)); break;
        }
        return byte ? uint16_t(v & 0377) : v;
    }
    uint16_t value(const Ctx& c, bool byte) {
        uint16_t a = value(byte), b = value(byte);
        return alt(c, a, b);
    }
    std::string data_address(bool byte) {
        int a = DATA + 2 * below((DATA_END - DATA) / 2);
        return o(uint16_t(a + (byte ? below(2) : 0)));
    }
    // "x(Rn)" with Rn one of the data pointers.
    std::string indexed(const Ctx& c, bool byte) {
        std::string x = index(byte);
        return x + "(" + data_reg(c) + ")";
    }
    // Two operands, drawn in order.
    std::string two(const std::string& a, const std::string& b) { return a + ", " + b; }
    std::string index(bool byte) {
        int x = 2 * below(041) - 040;
        return o(uint16_t(x + (byte ? below(2) : 0)));
    }
    int writable(const Ctx& c) {
        int r;
        do r = below(3);
        while (!(c.w >> r & 1));
        return r;
    }
    std::string data_reg(const Ctx& c) { return c.r5 && chance(50) ? "R5" : "R4"; }

    std::string src(const Ctx& c, bool byte) {
        switch (below(20)) {
        case 0: case 1: case 2: case 3: case 4: case 19: return rn(below(6));
        case 5: return "(" + data_reg(c) + ")";
        case 6: case 7: return indexed(c, byte);
        case 8:
            if (c.moves) return chance(50) ? "(" + data_reg(c) + ")+" : "-(" + data_reg(c) + ")";
            return index(byte) + "(R4)";
        case 9:
            if (c.moves) return chance(50) ? "@(R3)+" : "@-(R3)";
            return "@" + index(false) + "(R3)";
        case 10: return "@" + index(false) + "(R3)";
        case 11: case 12: case 13: return "#" + o(value(c, byte));
        case 14: return "@#" + data_address(byte);
        case 15: return data_address(byte);
        case 16: return "@" + o(POINTERS + 2 * below(256));
        case 17: {
            static const char* io[] = {"@#175420", "@#177546", "@#177300", "@#177404", "@#177776", "@#175422"};
            return io[below(6)];
        }
        default: return chance(50) ? "(SP)" : "2(SP)";
        }
    }

    std::string dst(const Ctx& c, bool byte) {
        if (c.w && chance(45)) return rn(writable(c));
        int k = below(12);
        if (k <= 5 && !c.through) k = 6 + below(4);
        switch (k) {
        case 0: return "(" + data_reg(c) + ")";
        case 1: case 2: return indexed(c, byte);
        case 3:
            if (c.moves) return chance(50) ? "(" + data_reg(c) + ")+" : "-(" + data_reg(c) + ")";
            return "(R4)";
        case 4:
            if (c.moves) return chance(50) ? "@(R3)+" : "@-(R3)";
            return "@" + index(false) + "(R3)";
        case 5: return "@" + index(false) + "(R3)";
        case 6: case 7: return "@#" + data_address(byte);
        case 8: return data_address(byte);
        case 9: return "@" + o(POINTERS + 2 * below(256));
        case 10: return "@#177300";
        default: return "#" + o(value(byte)); // the instruction's own extension word
        }
    }

    // A one-word instruction that writes only registers c allows.
    struct Word {
        std::string text;
        uint16_t word;
    };
    Word one_word1(const Ctx& c) {
        static const std::pair<const char*, uint16_t> cc[] = {{"CLC", 0241}, {"SEC", 0261}, {"NOP", 0240},
                                                              {"CCC", 0257}, {"SCC", 0277}, {"SEN", 0270}};
        static const std::pair<const char*, uint16_t> sop[] = {
            {"CLR", 005000}, {"COM", 005100}, {"INC", 005200}, {"DEC", 005300}, {"NEG", 005400},
            {"ADC", 005500}, {"SBC", 005600}, {"ROR", 006000}, {"ROL", 006100}, {"ASR", 006200},
            {"ASL", 006300}, {"SWAB", 000300}, {"SXT", 006700}};
        static const std::pair<const char*, uint16_t> dop[] = {
            {"MOV", 010000}, {"ADD", 060000}, {"SUB", 0160000}, {"BIC", 040000}, {"BIS", 050000}};
        int k = below(4);
        if (!c.w || k == 0) {
            if (chance(50)) {
                auto& e = cc[below(6)];
                return {e.first, e.second};
            }
            int a = below(6), b = below(6);
            return {"CMP " + rn(a) + ", " + rn(b), uint16_t(020000 | a << 6 | b)};
        }
        int r = writable(c);
        if (k <= 2) {
            auto& e = sop[below(13)];
            return {std::string(e.first) + " " + rn(r), uint16_t(e.second | r)};
        }
        int a = below(6);
        if (chance(20)) return {"XOR " + rn(a) + ", " + rn(r), uint16_t(074000 | a << 6 | r)};
        auto& e = dop[below(5)];
        return {std::string(e.first) + " " + rn(a) + ", " + rn(r), uint16_t(e.second | a << 6 | r)};
    }
    Word one_word(const Ctx& c) {
        Word a = one_word1(c), b = one_word1(c);
        return c.alt && variant ? b : a;
    }
    // A one-word single-operand instruction on a register c may write.
    Word one_sop(const Ctx& c, int r) {
        static const std::pair<const char*, uint16_t> sop[] = {
            {"CLR", 005000}, {"COM", 005100}, {"INC", 005200}, {"DEC", 005300}, {"NEG", 005400},
            {"ROR", 006000}, {"ROL", 006100}, {"ASR", 006200}, {"ASL", 006300}, {"SWAB", 000300}};
        auto& a = sop[below(10)];
        auto& b = sop[below(10)];
        auto& e = c.alt && variant ? b : a;
        return {std::string(e.first) + " " + rn(r), uint16_t(e.second | r)};
    }

    // One random instruction (or a pattern of a few) into t.
    void item(const Ctx& c, std::string& t) {
        static const char* dops[] = {"MOV", "CMP", "BIT", "BIC", "BIS", "ADD", "SUB"};
        static const char* bops[] = {"MOVB", "CMPB", "BITB", "BICB", "BISB"};
        static const char* sops[] = {"CLR", "COM", "INC", "DEC", "NEG", "ADC", "SBC",
                                     "TST", "ROR", "ROL", "ASR", "ASL", "SWAB", "SXT"};
        int k = below(40);
        if (depth > 2 && k >= 28) k = below(20);
        ++depth;
        switch (k) {
        case 0: case 1: case 2: case 3: case 4: case 5: {
            const char* op = dops[below(7)];
            bool ro = op[0] == 'C' || (op[1] == 'I' && op[2] == 'T');
            std::string a = src(c, false);
            t += std::string("        ") + op + " " + two(a, ro ? src(c, false) : dst(c, false)) + "\n";
            break;
        }
        case 6: case 7: case 8: {
            const char* op = bops[below(5)];
            bool ro = op[0] == 'C' || op[1] == 'I';
            std::string a = src(c, true);
            t += std::string("        ") + op + " " + two(a, ro ? src(c, true) : dst(c, true)) + "\n";
            break;
        }
        case 9: case 10: case 11: case 12: {
            int i = below(14);
            bool byte = i < 12 && chance(40);
            std::string op = std::string(sops[i]) + (byte ? "B" : "");
            t += "        " + op + " " + (i == 7 ? src(c, byte) : dst(c, byte)) + "\n";
            break;
        }
        case 13: case 14: { // EIS
            int e = below(5);
            bool pair = (c.w & 3) == 3;
            std::string x = rn(below(6));
            if (e == 4) t += "        XOR " + two(x, dst(c, false)) + "\n";
            else if (e == 1 && pair) t += "        DIV " + src(c, false) + ", R0\n";
            else if (c.w & 2) {
                const char* op = e == 0 || e == 1 ? "MUL" : e == 2 ? "ASH" : "ASHC";
                int r = pair && chance(50) ? 0 : 1;
                if (e == 2) r = writable(c);
                t += std::string("        ") + op + " " + src(c, false) + ", " + rn(r) + "\n";
            } else {
                t += "        XOR " + two(x, dst(c, false)) + "\n";
            }
            break;
        }
        case 15: t += "        " + one_word(c).text + "\n"; break;
        case 16: { // the status word
            static const char* raise[] = {"SPL 7", "MTPS #340", "BISB #340, @#177776", "MOV #344, @#177776", "SPL 4"};
            static const char* lower[] = {"SPL 0", "MTPS #0", "CLRB @#177776", "BIC #340, @#177776",
                                          "MOV #11, @#177776", "MTPS #20", "SPL 3"};
            if (chance(50)) t += std::string("        ") + raise[below(5)] + "\n";
            else t += std::string("        ") + lower[below(7)] + "\n";
            if (chance(30)) t += "        MFPS " + dst(c, true) + "\n";
            break;
        }
        case 17: device(c, t); break;
        case 18: case 19: case 20: case 21: case 22: case 23: code_store(c, t); break;
        case 24: case 25: { // a word onto the stack and back
            t += "        MOV " + src(c, false) + ", -(SP)\n";
            for (int i = below(3); i > 0; --i) item(c, t);
            int e = below(3);
            if (e == 0) t += "        TST (SP)+\n";
            else t += "        MOV (SP)+, " + dst(c, false) + "\n";
            break;
        }
        case 26: case 27: { // a forward branch over a few
            static const char* br[] = {"BEQ", "BNE", "BPL", "BMI", "BVC", "BVS", "BCC", "BCS",
                                       "BGE", "BLT", "BGT", "BLE", "BHI", "BLOS", "BR"};
            std::string l = label();
            if (chance(50)) t += "        TST " + src(c, false) + "\n";
            t += std::string("        ") + br[below(15)] + " " + l + "\n";
            for (int i = 1 + below(3); i > 0; --i) item(c, t);
            t += l + ":\n";
            break;
        }
        case 28: case 29: case 30:
            if (c.traps) {
                static const char* traps[] = {"EMT", "TRAP", "IOT", "BPT", ".WORD 7", ".WORD 170000"};
                int i = below(6);
                t += std::string("        ") + traps[i] + (i < 2 ? " " + o(below(0400)) : "") + "\n";
                break;
            }
            [[fallthrough]];
        case 31: case 32: case 33:
            if (c.calls) {
                call(c, t);
                break;
            }
            [[fallthrough]];
        default: {
            const char* op = dops[below(7)];
            bool ro = op[0] == 'C' || (op[1] == 'I' && op[2] == 'T');
            std::string a = src(c, false);
            t += std::string("        ") + op + " " + two(a, ro ? src(c, false) : dst(c, false)) + "\n";
        }
        }
        --depth;
    }

    // A store into the test's register, which raises a request when bit 0
    // of the low byte is set.
    void device(const Ctx& c, std::string& t) {
        switch (below(5)) {
        case 0: t += "        MOV #" + o(value(false)) + ", @#177300\n"; break;
        case 1: t += "        INC @#177300\n"; break;
        case 2: t += "        MOVB " + src(c, true) + ", @#177300\n"; break;
        case 3: t += "        BIS #1, @#177300\n"; break;
        default:
            if (c.w) {
                int r = writable(c);
                t += "        MOV #177300, " + rn(r) + "\n        MOV " + src(c, false) + ", (" + rn(r) + ")\n";
            } else {
                t += "        MOV " + src(c, false) + ", @#177300\n";
            }
        }
    }

    // Stores into code: the next instruction, an immediate or address word
    // of an instruction ahead, the instruction's own words, a branch's
    // offset.
    void code_store(const Ctx& c, std::string& t) {
        std::string l = label();
        switch (below(7)) {
        case 0: { // a one-word instruction ahead, replaced by another
            Word now = one_word(c), then = one_word(c);
            int f = below(3);
            if (f == 2 && c.w) {
                int r = writable(c);
                t += "        MOV #" + l + ", " + rn(r) + "\n        MOV #" + o(then.word) + ", (" + rn(r) + ")\n";
            } else {
                t += "        MOV #" + o(then.word) + ", " + (f ? "@#" : "") + l + "\n";
            }
            if (chance(30)) item(c, t);
            t += l + ":     " + now.text + "\n";
            break;
        }
        case 1: { // the low byte of a single-operand instruction: another register
            if (!c.w) {
                t += "        MOVB #" + o(one_word(c).word & 0377) + ", @#" + l + "+2\n";
                std::string v = o(value(c, false));
                t += l + ":     ADD #" + two(v, "@#" + data_address(false)) + "\n";
                break;
            }
            Word now = one_sop(c, writable(c));
            int r = writable(c);
            t += "        MOVB #" + o((now.word & 0300) | r) + ", " + l + "\n";
            t += l + ":     " + now.text + "\n";
            break;
        }
        case 2: case 3: { // an immediate ahead
            static const char* ops[] = {"ADD", "SUB", "BIC", "BIS", "MOV", "CMP", "BIT"};
            const char* op = ops[below(7)];
            std::string d = c.w && chance(60)           ? rn(writable(c))
                            : c.through && chance(50) ? index(false) + "(R4)"
                                                      : "@#" + data_address(false);
            std::string a = l + "+2";
            switch (below(7)) {
            case 0: t += "        MOV " + src(c, false) + ", " + a + "\n"; break;
            case 1: t += "        MOV " + src(c, false) + ", @#" + a + "\n"; break;
            case 2: t += "        ADD " + src(c, false) + ", " + a + "\n"; break;
            case 3: t += "        INC " + a + "\n"; break;
            case 4: {
                std::string v = src(c, true);
                t += "        MOVB " + two(v, l + (chance(50) ? "+3" : "+2")) + "\n";
                break;
            }
            case 5: t += "        COM @#" + a + "\n"; break;
            default:
                if (c.w) {
                    int r = writable(c);
                    t += "        MOV #" + a + ", " + rn(r) + "\n        ADD " + src(c, false) + ", (" + rn(r) + ")\n";
                } else {
                    t += "        NEG " + a + "\n";
                }
            }
            if (chance(30)) item(c, t);
            t += l + ":     " + op + " #" + o(value(c, false)) + ", " + d + "\n";
            if (!c.alt) patches.push_back(l);
            break;
        }
        case 4: { // an address or index word ahead, replaced by another that is as safe
            if (c.through && chance(50)) {
                t += "        MOV #" + index(false) + ", " + l + "+4\n";
                std::string v = o(value(c, false));
                t += l + ":     MOV #" + two(v, index(false)) + "(R4)\n";
            } else {
                t += "        MOV #" + data_address(false) + ", @#" + l + "+2\n";
                std::string op = chance(50) ? "INC" : "COM";
                t += l + ":     " + op + " @#" + data_address(false) + "\n";
            }
            break;
        }
        case 5: { // the instruction's own extension word
            switch (below(6)) {
            case 0: t += l + ":     ADD #" + o(1 + below(7)) + ", @#" + l + "+2\n"; break;
            case 1: t += l + ":     ADD #" + o(1 + below(7)) + ", " + l + "+2\n"; break;
            case 2: t += l + ":     BISB #" + o(below(0400)) + ", @#" + l + "+3\n"; break;
            case 3: t += l + ":     INC #" + o(value(false)) + "\n"; break;
            case 4: {
                std::string r = rn(below(6));
                t += l + ":     MOV " + two(r, "#" + o(value(false))) + "\n";
                break;
            }
            default: {
                std::string v = o(value(false));
                t += l + ":     SUB #" + two(v, "#" + o(value(false))) + "\n";
            }
            }
            break;
        }
        default: { // a branch's offset: to its target as assembled, or to the next word
            static const char* br[] = {"BEQ", "BNE", "BPL", "BMI", "BCC", "BCS", "BR"};
            std::string to = label();
            if (chance(50)) t += "        MOVB #<<" + to + "-" + l + "-2>/2>, " + l + "\n";
            else t += "        MOVB #0, " + l + "\n";
            item(c, t);
            t += l + ":     " + br[below(7)] + " " + to + "\n";
            for (int i = 1 + below(2); i > 0; --i) item(c, t);
            t += to + ":\n";
        }
        }
    }

    // A call of a subroutine or of the overlay, in one of the ways a call is
    // written; now and then the callee's patchable immediate changed first.
    void call(const Ctx& c, std::string& t) {
        if (chance(15)) { // JSR R5 with an argument word after the call
            std::string l = label();
            if (chance(50)) t += "        MOV " + src(c, false) + ", " + l + "+4\n";
            t += l + ":     JSR R5, SUBR5\n        .WORD " + o(value(false)) + "\n";
            return;
        }
        if (chance(15)) { // from an odd address
            std::string l = label(), back = label();
            std::string seq;
            for (int i = 1 + below(4); i > 0; --i) {
                switch (below(4)) {
                case 0: {
                    std::string v = o(value(false));
                    seq += "        ADD #" + two(v, rn(below(2))) + "\n";
                    break;
                }
                case 1: {
                    std::string a = data_address(false);
                    seq += "        MOV @#" + two(a, rn(below(2))) + "\n";
                    break;
                }
                default: seq += "        " + one_word(Ctx{3, false, false, false, false, false, false}).text + "\n";
                }
            }
            if (chance(50)) {
                odd += l + ":\n" + seq + "        RTS PC\n";
                t += "        JSR PC, @#" + l + "+1\n";
            } else {
                odd += l + ":\n" + seq + "        JMP @#" + back + "\n";
                t += "        JMP @#" + l + "+1\n" + back + ":\n";
            }
            return;
        }
        int n = below(int(subs.size()) + 1);
        std::string name = n == int(subs.size()) ? "OVL" : subs[size_t(n)];
        if (n < int(subs.size()) && chance(30)) t += "        MOV " + src(c, false) + ", P" + name + "+2\n";
        switch (below(4)) {
        case 0: t += "        JSR PC, " + name + "\n"; break;
        case 1: t += "        JSR PC, @#" + name + "\n"; break;
        case 2:
            if (c.w) {
                int r = writable(c);
                t += "        MOV #" + name + ", " + rn(r) + "\n        JSR PC, (" + rn(r) + ")\n";
                break;
            }
            [[fallthrough]];
        default: t += "        JSR PC, @SUBTAB+" + o(2 * n) + "\n";
        }
    }

    void items(const Ctx& c, std::string& t, int n) {
        for (int i = 0; i < n; ++i) item(c, t);
    }

    std::string pointers_home() {
        std::string r4 = o(R4_HOME + 2 * below(0100)), r5 = o(R5_HOME + 2 * below(0100));
        std::string r3 = o(R3_HOME + 2 * below(040));
        return "        MOV #" + r4 + ", R4\n        MOV #" + r5 + ", R5\n        MOV #" + r3 + ", R3\n";
    }

    // Disk reads: a variant of the overlay over itself (sector 1 or 2, a
    // whole or half sector), or random data (sector 3); or a write of data
    // to sector 4 and its read back. Waited for by polling, by WAIT for the
    // interrupt, or not at all.
    void disk(const Ctx& c, std::string& t) {
        int what = below(4);
        uint16_t ba = what == 2 ? DISK_BUFFER : what == 3 ? DATA : OVERLAY;
        uint16_t da = what == 2 ? 3 : what == 3 ? 4 : uint16_t(1 + below(2));
        uint16_t cs = what == 3 ? 3 : 5;
        std::string wc = o(chance(70) ? 0177400 : 0177600);
        t += ready() + "        MOV #" + o(ba) + ", @#177410\n        MOV #" + wc + ", @#177406\n" +
             "        MOV #" + o(da) + ", @#177412\n";
        switch (below(3)) {
        case 0: t += "        MOV #" + o(cs) + ", @#177404\n" + ready(); break;
        case 1: t += "        SPL 0\n        MOV #" + o(cs | 0100) + ", @#177404\n        WAIT\n"; break;
        default:
            t += "        MOV #" + o(cs | (chance(50) ? 0100 : 0)) + ", @#177404\n";
            items(c, t, below(3));
        }
        if (what == 3) // the sector written, read back
            t += ready() + "        MOV #" + o(DISK_BUFFER + 01000) + ", @#177410\n        MOV #" + wc +
                 ", @#177406\n        MOV #4, @#177412\n        MOV #5, @#177404\n";
        if (chance(60)) t += "        JSR PC, OVL\n";
    }

    // Polls until the controller is ready, as a driver does before it
    // writes the registers of a command: a transfer still moving would
    // change the word count just written.
    std::string ready() {
        std::string l = label();
        return l + ":     TSTB @#177404\n        BPL " + l + "\n";
    }

    std::string main_code() {
        subs = {"SUB0", "SUB1", "SUB2", "SUB3"};
        std::string t;
        Ctx straight{7, true, true, true, true, true, false};
        Ctx body{3, true, true, true, true, true, false};
        for (int seg = 6 + below(5); seg > 0; --seg) {
            t += pointers_home();
            switch (below(8)) {
            case 0: case 1: items(straight, t, 3 + below(8)); break;
            case 2: { // SOB loop, counting in R2
                std::string l = label();
                t += "        MOV #" + o(1 + below(5)) + ", R2\n" + l + ":\n";
                std::string b;
                loop_body(body, b);
                t += b + "        SOB R2, " + l + "\n";
                break;
            }
            case 3: { // compare-and-branch loop
                std::string l = label(), v = var();
                int n = 1 + below(5);
                std::string b;
                int form = below(4);
                loop_body(form == 1 ? straight : body, b);
                std::string top = l + ":\n" + b, n8 = o(n);
                switch (form) {
                case 0:
                    t += "        CLR R2\n" + top + "        INC R2\n        CMP R2, #" + n8 + "\n";
                    t += "        BLT " + l + "\n";
                    break;
                case 1:
                    t += "        MOV #" + n8 + ", @#" + v + "\n" + top + "        DEC @#" + v + "\n";
                    t += "        BNE " + l + "\n";
                    break;
                case 2: t += "        MOV #" + n8 + ", R2\n" + top + "        DEC R2\n        BGT " + l + "\n"; break;
                default:
                    t += "        CLR " + v + "\n" + top + "        INC " + v + "\n";
                    t += "        CMP #" + n8 + ", " + v + "\n        BHI " + l + "\n";
                }
                break;
            }
            case 4: disk(straight, t); break;
            case 5: { // a request while the priority holds it off
                static const char* raise[] = {"SPL 7", "MTPS #340", "MOV #200, @#177776", "BISB #300, @#177776"};
                static const char* lower[] = {"SPL 0", "MTPS #0", "CLRB @#177776", "BIC #340, @#177776", "SPL 3"};
                t += std::string("        ") + raise[below(4)] + "\n";
                items(straight, t, below(3));
                device(straight, t);
                items(straight, t, below(3));
                t += std::string("        ") + lower[below(5)] + "\n";
                items(straight, t, 1 + below(3));
                break;
            }
            case 6: { // calls
                for (int i = 1 + below(3); i > 0; --i) {
                    call(straight, t);
                    items(straight, t, below(3));
                }
                break;
            }
            default: { // traps and code stores among a few
                for (int i = 2 + below(4); i > 0; --i) {
                    if (chance(40)) code_store(straight, t);
                    else item(straight, t);
                }
            }
            }
        }
        return t;
    }

    // A loop body: random items, and sometimes a store into an instruction
    // of the body that already ran in this pass.
    void loop_body(const Ctx& c, std::string& t) {
        std::string l;
        if (chance(50)) {
            l = label();
            if (chance(50)) {
                t += l + ":     ADD #" + o(value(false)) + ", R0\n";
            } else {
                t += l + ":     " + one_word(c).text + "\n";
                l += "-2"; // the word itself, below
            }
        }
        items(c, t, 1 + below(5));
        if (!l.empty()) {
            if (l.size() > 2 && l.substr(l.size() - 2) == "-2") {
                std::string at = l.substr(0, l.size() - 2);
                t += "        MOV #" + o(one_word(c).word) + ", " + at + "\n";
            } else {
                t += "        MOV " + src(c, false) + ", " + l + "+2\n";
            }
        }
    }

    std::string subroutines() {
        Ctx c{3, false, true, true, false, true, false};
        std::string t;
        for (const std::string& name : subs) {
            t += name + ":\n";
            t += "P" + name + ": ADD #" + o(value(false)) + ", R0\n";
            patches.push_back("P" + name);
            items(c, t, 2 + below(6));
            if (chance(40)) { // a loop on a counter of its own
                std::string l = label(), v = var();
                t += "        MOV #" + o(1 + below(4)) + ", @#" + v + "\n" + l + ":\n";
                items(c, t, 1 + below(4));
                t += "        DEC @#" + v + "\n        BNE " + l + "\n";
            }
            t += "        RTS PC\n";
        }
        Ctx r5{3, false, true, false, false, true, false};
        t += "SUBR5:  MOV (R5)+, R0\n        ADD R0, @#" + var() + "\n";
        items(r5, t, 1 + below(4));
        t += "        RTS R5\n";
        t += "SUBTAB: .WORD";
        for (size_t i = 0; i < subs.size(); ++i) t += " " + subs[i] + ",";
        t += " OVL\n";
        t += odd;
        return t;
    }

    // The overlay: it may start the read of its other variant over itself,
    // then runs on, a loop among it.
    std::string overlay() {
        Ctx c{3, false, true, true, false, true, true};
        std::string t = "OVL:\n";
        if (chance(60)) {
            uint16_t a = 2, b = 1;
            std::string wc = o(chance(70) ? 0177400 : 0177600);
            std::string cs = o(chance(50) ? 0105 : 5);
            t += ready() + "        MOV #" + o(OVERLAY) + ", @#177410\n        MOV #" + wc + ", @#177406\n";
            t += "        MOV #" + o(alt(c, a, b)) + ", @#177412\n        MOV #" + cs + ", @#177404\n";
        }
        items(c, t, 1 + below(4));
        std::string l = label(), v = var();
        uint16_t n1 = uint16_t(1 + below(4)), n2 = uint16_t(1 + below(4));
        t += "        MOV #" + o(alt(c, n1, n2)) + ", @#" + v + "\n" + l + ":\n";
        items(c, t, 1 + below(5));
        t += "        DEC @#" + v + "\n        BNE " + l + "\n";
        items(c, t, below(3));
        t += "        RTS PC\n";
        return t;
    }

    std::string vectors() {
        return "        . = 10\n        .WORD RSVH, 0, TRPH, 340, TRPH, 340\n"
               "        . = 30\n        .WORD EMTH, 0, TRPH, 340\n"
               "        . = 64\n        .WORD TXH, 200\n"
               "        . = 100\n        .WORD CLKH, 300\n"
               "        . = 220\n        .WORD DSKH, 240\n"
               "        . = 300\n        .WORD DEVH, 340\n";
    }

    // The handlers keep every register they change and store only at fixed
    // addresses; the device's and the clock's rewrite an immediate of the
    // code they interrupt, as a swap does.
    std::string handlers() {
        std::string t;
        auto patch = [&] {
            if (patches.empty()) return "@#" + data_address(false);
            return patches[size_t(below(int(patches.size())))] + "+2";
        };
        t += "DEVCNT = " + var() + "\nCLKCNT = " + var() + "\nDSKCNT = " + var() + "\nEMTCNT = " + var() +
             "\nTRPCNT = " + var() + "\nRSVCNT = " + var() + "\nTXCHAR = " + var() + "\n";
        t += "DEVH:   INC @#DEVCNT\n";
        if (chance(70)) t += "        MOV @#DEVCNT, " + patch() + "\n";
        t += "        RTI\n";
        t += "CLKH:   INC @#CLKCNT\n        COM " + patch() + "\n        RTI\n";
        t += "TXH:    MOVB @#TXCHAR, @#177566\n        INCB @#TXCHAR\n        RTI\n";
        t += "DSKH:   INC @#DSKCNT\n";
        if (chance(50)) t += "        ADD @#DSKCNT, " + patch() + "\n";
        t += "        RTI\n";
        Ctx h0{1, false, false, false, false, false, false};
        t += "EMTH:   MOV R0, -(SP)\n        MOV 2(SP), R0\n        MOV -2(R0), R0\n        BIC #177400, R0\n"
             "        ADD R0, @#EMTCNT\n        INC @#EMTCNT\n";
        items(h0, t, below(4));
        t += "        MOV (SP)+, R0\n        RTI\n";
        Ctx h1{2, false, false, false, false, false, false};
        t += "TRPH:   INC @#TRPCNT\n        MOV R1, -(SP)\n";
        items(h1, t, below(4));
        t += "        MOV (SP)+, R1\n        RTI\n";
        t += "RSVH:   INC @#RSVCNT\n        RTI\n";
        return t;
    }
};

// A random program from seed: the source in its two variants, memory and
// the disk image (sector 1 the overlay as it starts, sector 2 the other
// variant, sector 3 random bytes, sector 4 for a write), the pointer table
// and the data random.
testing::AssertionResult random_program(uint32_t seed, Program& p, std::string& source) {
    Generator a(seed, 0), b(seed, 1);
    source = a.program();
    std::string other = b.program();
    p.name = "random program " + std::to_string(seed);
    p.service = a.service;
    testing::AssertionResult ok = assemble_into(p, source);
    if (!ok) return ok;
    p.image.assign(512, 0);
    p.image.insert(p.image.end(), p.ram.begin() + OVERLAY, p.ram.begin() + OVERLAY + 512);
    ok = assembled_bytes(other, OVERLAY, 512, p.image);
    if (!ok) return ok;
    uint32_t s = mix(seed * 3 + 1);
    for (int i = 0; i < 512; ++i) p.image.push_back(uint8_t(xorshift32(s)));
    p.image.resize(p.image.size() + 512, 0);
    for (uint16_t a2 = POINTERS; a2 < POINTERS + 01000; a2 += 2) {
        uint16_t v = uint16_t(DATA + 2 * (xorshift32(s) % ((DATA_END - DATA) / 2)));
        p.ram[a2] = uint8_t(v), p.ram[a2 + 1] = uint8_t(v >> 8);
    }
    for (uint32_t a2 = DATA; a2 < DATA_END; ++a2) p.ram[a2] = uint8_t(xorshift32(s));
    for (int r = 0; r < 6; ++r) p.regs[r] = uint16_t(xorshift32(s));
    p.regs[3] = R3_HOME, p.regs[4] = R4_HOME, p.regs[5] = R5_HOME;
    return ok;
}

// Each program is run to every one of its first INSTRUCTIONS instructions:
// about INSTRUCTIONS^2 / 2 instructions and INSTRUCTIONS restores a program.
constexpr int PROGRAMS = 40;
constexpr int INSTRUCTIONS = 1500;

TEST_F(Blocks, RandomProgramsInLockstep) {
    Counts all;
    for (uint32_t seed = 1; seed <= uint32_t(PROGRAMS); ++seed) {
        Program p;
        std::string source;
        ASSERT_TRUE(random_program(seed, p, source));
        Counts counts;
        if (!lockstep(p, INSTRUCTIONS, seed, counts)) {
            printf("the program's source:\n%s\n", source.c_str());
            return;
        }
        EXPECT_GT(counts.built, 0u) << p.name << ": no block was built";
        EXPECT_GT(counts.entered, 0u) << p.name << ": no block was entered";
        all.built += counts.built, all.entered += counts.entered, all.dropped += counts.dropped;
        all.runs += counts.runs;
    }
    // A program whose stores hit only the words after instruction words
    // drops no block; all of them together must.
    EXPECT_GT(all.dropped, 0u) << "no block was dropped";
    printf("%llu runs to every instruction of %d programs: %llu blocks built, %llu entered, %llu dropped\n",
           (unsigned long long)all.runs, PROGRAMS, (unsigned long long)all.built, (unsigned long long)all.entered,
           (unsigned long long)all.dropped);
}

// The generated programs do what they are made for: each runs the whole
// count without a stop, and between them they store into their own words,
// into the next instruction and into code of the loop that already ran,
// read the disk over code that ran and over the overlay while it runs, run
// from odd addresses, wait, and take the test's, the disk's and the line
// clock's interrupts and every trap. Seen in the single cycles, instruction
// by instruction.
TEST_F(Blocks, RandomProgramsDoWhatTheyAreMadeFor) {
    std::map<std::string, int> seen; // programs in which each was seen
    constexpr uint16_t CODE = 01000, CODE_END = VARS;
    for (uint32_t seed = 1; seed <= uint32_t(PROGRAMS); ++seed) {
        Program p;
        std::string source;
        ASSERT_TRUE(random_program(seed, p, source));
        write_image(p);
        restore(p, true);
        std::vector<uint8_t> code(user_memory_data + CODE, user_memory_data + CODE_END);
        std::map<std::string, bool> here;
        bool stopped = false;
        for (int k = 1; k <= INSTRUCTIONS; ++k) {
            uint16_t at = pc;
            bool reading = rk11_state == RK_READ_LOOKUP;
            do_cycle[cycle_type]();
            if (system_state != 1) {
                stopped = true;
                break;
            }
            if (at & 1) here["an odd pc"] = true;
            if (do_wait) here["WAIT"] = true;
            if (memcmp(code.data(), user_memory_data + CODE, code.size()) != 0) {
                for (uint32_t a = CODE; a < CODE_END; a += 2) {
                    if (memcmp(&code[a - CODE], user_memory_data + a, 2) == 0) continue;
                    if (reading) {
                        here["a disk read over code"] = true;
                        if (at >= OVERLAY && at < OVERLAY + 512 && a >= OVERLAY && a < OVERLAY + 512)
                            here["a disk read over the running overlay"] = true;
                    } else if (a >= at && a < at + 6u) {
                        here["a store into its own words"] = true;
                    } else if (a >= pc && a < pc + 6u) {
                        here["a store into the next instruction"] = true;
                    } else if (a < at && a + 64u >= at) {
                        here["a store into code just behind"] = true;
                    } else {
                        here["a store into other code"] = true;
                    }
                }
                memcpy(code.data(), user_memory_data + CODE, code.size());
            }
            if (p.service && k % SERVICE_INTERVAL == 0) service_step(k);
        }
        if (!stopped) here["the whole count"] = true;
        for (const char* c : {"devcnt", "dskcnt", "clkcnt", "emtcnt", "trpcnt", "rsvcnt"})
            if (peek(p.symbols.at(c)) != 0) here[c] = true;
        for (auto& [what, yes] : here) seen[what] += yes;
    }
    EXPECT_EQ(seen["the whole count"], PROGRAMS) << "programs that ran the whole count";
    for (const char* what : {"an odd pc", "WAIT", "a disk read over code", "a disk read over the running overlay",
                             "a store into its own words", "a store into the next instruction",
                             "a store into code just behind", "a store into other code", "devcnt", "dskcnt",
                             "clkcnt", "emtcnt", "trpcnt", "rsvcnt"})
        EXPECT_GE(seen[what], PROGRAMS / 8) << what << ": in " << seen[what] << " of " << PROGRAMS << " programs";
    for (auto& [what, n] : seen) printf("%s: %d of %d programs\n", what.c_str(), n, PROGRAMS);
}

// cpu_run_traced (with a trace being written) leaves the state the block
// run leaves, slice by slice, and both the single cycles'.
TEST_F(Blocks, TracedRunLeavesTheSameState) {
    constexpr int SLICES = 6;
    for (uint32_t seed = 101; seed <= 106; ++seed) {
        Program p;
        std::string source;
        ASSERT_TRUE(random_program(seed, p, source));
        SCOPED_TRACE(p.name);
        write_image(p);
        std::vector<State> want = reference(p, SLICES * SERVICE_INTERVAL);
        ASSERT_EQ(want.size(), size_t(SLICES * SERVICE_INTERVAL));
        std::vector<State> blocks, traced;
        for (int how = 0; how < 2; ++how) {
            restore(p, true);
            if (how == 1) {
                ASSERT_TRUE(trace_begin("/dev/null", -1));
            }
            std::vector<State>& out = how ? traced : blocks;
            for (int k = SERVICE_INTERVAL; k <= SLICES * SERVICE_INTERVAL; k += SERVICE_INTERVAL) {
                bool ran = how ? cpu_run_traced(SERVICE_INTERVAL) : cpu_run(SERVICE_INTERVAL);
                ASSERT_TRUE(ran);
                out.push_back(capture());
                if (p.service) service_step(k);
            }
            if (how == 1) trace_end();
        }
        for (int i = 0; i < SLICES; ++i) {
            const State& w = want[size_t((i + 1) * SERVICE_INTERVAL - 1)];
            EXPECT_TRUE(traced[size_t(i)] == blocks[size_t(i)])
                << "after slice " << i + 1 << ", traced against blocks:\n"
                << differences(traced[size_t(i)], blocks[size_t(i)], "traced", "blocks");
            EXPECT_TRUE(traced[size_t(i)] == w)
                << "after slice " << i + 1 << ", traced against single cycles:\n"
                << differences(traced[size_t(i)], w, "traced");
            if (!(traced[size_t(i)] == blocks[size_t(i)] && traced[size_t(i)] == w)) break;
        }
    }
}

} // namespace
