// tavro-dis: disassembles a flat binary, sectors of a disk image or an
// absolute loader tape, one line per instruction. The listing shows address
// and words, then the instruction; with --source the output is a source that
// tavro-as assembles back to the same bytes, address and words in comments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_options.h"
#include "support/disasm.h"
#include "support/std_fds.h"
#include "tools/as/asm.h"
#include "tools/as/lda.h"
#include "tools/cli.h"
#include "tools/disk/disk.h"

namespace {

using tavro_cli::number;
using tavro_cli::read_input;

// Turns the command line into a list of runs, decodes them into one string and writes that string
// at the end, so an input error leaves the output untouched. The bytes come from disk sectors, a
// flat binary or a tape; the first two make a single run, while tape_runs makes one for every
// loaded stretch. disassemble walks a run and hands its pieces to line, which lays them out as
// listing or source. Errors leave main through fail with status 1 or through usage_error.
const char* const usage_text =
    "Usage: tavro-dis [OPTION]... FILE\n"
    "       tavro-dis [OPTION]... --disk DRIVE SECTOR COUNT IMAGE\n"
    "Disassembles FILE, a flat binary or a paper tape in absolute loader format\n"
    "(named .lda, or whose first frames are 001 000), or COUNT sectors of a disk image.\n\n"
    "  -s, --source       a source for tavro-as instead of a listing\n"
    "  -a, --all-models   accepted for old scripts: the instructions of every model\n"
    "                     are named (FP11, CIS, memory management), also those this\n"
    "                     machine traps as reserved; a source defines ac0-ac5\n"
    "  -o, --output FILE  output file (default: standard output)\n"
    "      --origin ADDR  address of the first byte (octal, default 0); not for tapes\n"
    "      --binary       take FILE for a flat binary even if it looks like a tape\n"
    "      --disk         the operands are DRIVE SECTOR COUNT IMAGE (decimal numbers):\n"
    "                     COUNT sectors of drive DRIVE from sector SECTOR of the image\n"
    "  -h, --help         this help, then exit\n"
    "      --version      the version, then exit\n\n"
    "Exit status: 0, 1 when an input cannot be used or the output cannot be\n"
    "written, 2 for a usage error. See tavro-dis(1).\n";

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& msg) {
    std::fprintf(stderr, "tavro-dis: %s\n", msg.c_str());
    return 1;
}

// Bytes that lie one after another in guest memory.
struct Run {
    // May be odd when it comes from a tape; disassemble then starts with a single byte.
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// One output line: the address, the words (or a byte), the text.
void line(std::string& out, bool source, uint32_t addr, const std::string& items, const std::string& text) {
    if (source) {
        std::string l = "        " + text;
        // Pads short text so the comments line up; longer text is not cut, it pushes its comment
        // to the right.
        if (l.size() < 40) l.resize(40, ' ');
        out += l + " ; " + tavro_asm::octal(addr) + "  " + items + "\n";
    } else {
        std::string l = tavro_asm::octal(addr) + "  " + items;
        // Three words fill 28 columns (6 for the address, 2 blanks, 20 for the words), so at least
        // two blanks stand before the text.
        if (l.size() < 30) l.resize(30, ' ');
        out += l + text + "\n";
    }
}

// Every model's instructions are named, as the assembler takes them all.
void disassemble(const Run& run, bool source, std::string& out) {
    // Sets the location counter for every run, which keeps the gaps between a tape's runs when the
    // source is assembled.
    if (source) out += ". = " + tavro_asm::octal(run.address) + "\n";
    // Wider than an address, since after the byte at 177777 it becomes 0x10000.
    uint32_t addr = run.address;
    size_t i = 0, n = run.bytes.size();
    // Shows one byte that cannot be part of a word and moves addr and i on together; the two must
    // stay in step.
    auto byte_line = [&] {
        char t[16];
        std::snprintf(t, sizeof t, ".byte %03o", run.bytes[i]);
        // The last three of octal's six digits are enough for a byte: 000377 becomes 377.
        line(out, source, addr, tavro_asm::octal(run.bytes[i]).substr(3), t);
        addr++;
        i++;
    };
    // Instruction words lie at even addresses. After this byte addr is even, and the loop keeps it
    // so by moving in steps of two.
    if (addr & 1 && i < n) byte_line();
    while (i + 1 < n) {
        uint16_t w[3] = {};
        size_t count = 0;
        // Collects up to three words, low byte first (001 000 is the word 000001). With five bytes
        // left count stops at 2, and the odd byte waits for the end.
        for (; count < 3 && i + 2 * count + 1 < n; count++)
            w[count] = uint16_t(run.bytes[i + 2 * count] | run.bytes[i + 2 * count + 1] << 8);
        char text[DISASM_TEXT_MAX];
        // used says how many words the instruction took. The loop relies on 1 to 3 here: 0 would
        // repeat the same address for good, and more would index past w.
        int used = disasm(uint16_t(addr), w, count, text, sizeof text, true);
        std::string items;
        for (int k = 0; k < used; k++) items += (k ? " " : "") + tavro_asm::octal(w[k]);
        line(out, source, addr, items, text);
        addr += 2 * unsigned(used);
        i += 2 * size_t(used);
    }
    if (i < n) byte_line();
}

// The tape as the absolute loader leaves memory: later blocks over earlier
// ones, then every stretch of loaded bytes as one run.
std::vector<Run> tape_runs(const tavro_lda::Tape& tape) {
    std::vector<uint8_t> mem(0x10000, 0);
    // Kept apart from mem because a loaded zero must be told from a byte no block has set.
    std::vector<bool> loaded(0x10000, false);
    for (const auto& s : tape.segments)
        for (size_t k = 0; k < s.bytes.size(); k++) {
            mem[s.address + k] = s.bytes[k];
            loaded[s.address + k] = true;
        }
    std::vector<Run> runs;
    // a must be wider than 16 bits, or it would wrap to 0 and the loop would not end. Blocks that
    // touch or overlap join: four bytes at 001000 and two at 001004 give one run of six.
    for (uint32_t a = 0; a < 0x10000;) {
        if (!loaded[a]) {
            a++;
            continue;
        }
        Run r;
        r.address = uint16_t(a);
        while (a < 0x10000 && loaded[a]) r.bytes.push_back(mem[a++]);
        runs.push_back(std::move(r));
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    std_fds_open();
    std::string file, output;
    bool source = false, binary = false, disk = false, have_origin = false;
    unsigned origin = 0, drive = 0, sector = 0, count = 0;
    // Options without a letter start at 256, above the character codes used as keys for the
    // others.
    enum { ORIGIN = 256, BINARY, DISK };
    tavro_cli::Args args;
    int status = tavro_cli::parse(argc, argv, "tavro-dis",
                                  {{"source", 's', false}, {"output", 'o', true}, {"origin", ORIGIN, true},
                                   {"binary", BINARY, false}, {"disk", DISK, false}, {"all-models", 'a', false}},
                                  usage_text, args);
    // A status of 0 or more ends the program here; a negative one means go on.
    if (status >= 0) return status;
    for (const auto& [key, value] : args.options) {
        if (key == 's') source = true;
        else if (key == 'a') continue;   // always so now
        else if (key == BINARY) binary = true;
        else if (key == DISK) disk = true;
        else if (key == 'o') output = value;
        else if (key == ORIGIN) {
            // 0177777 is the highest 16-bit address, so the size computed from origin below is at
            // least one byte.
            if (!number(value, 8, 0177777, origin)) return fail("--origin takes an octal address 0 to 177777");
            if (origin & 1) return fail("origin " + tavro_asm::octal(origin) + " is odd");
            have_origin = true;
        }
    }
    const auto& ops = args.operands;
    size_t want = disk ? 4 : 1;
    // ops[want] is the first operand too many, the one the message names.
    if (ops.size() > want)
        return tavro_cli::usage_error("tavro-dis", std::string("one more operand than wanted: '") + ops[want] + "'");
    if (ops.size() < want)
        return tavro_cli::usage_error("tavro-dis", disk ? "--disk takes DRIVE SECTOR COUNT IMAGE" : "no file named");
    if (disk) {
        // These limits just bound the numbers; read_sectors checks drive and sectors against the
        // image itself.
        if (!number(ops[0], 10, 1000, drive) || !number(ops[1], 10, 1u << 30, sector) ||
            !number(ops[2], 10, 1u << 30, count) || count == 0)
            return fail("--disk takes DRIVE, SECTOR and COUNT as decimal numbers, COUNT at least 1");
    }
    // The file comes last in both forms: ops[3] with --disk, ops[0] without.
    file = ops[want - 1];

    std::vector<uint8_t> data;
    std::vector<Run> runs;
    std::optional<uint16_t> start;
    if (disk) {
        std::string err;
        if (!tavro_disk::read_sectors(file, drive, sector, count, data, err)) return fail(err);
    } else {
        // Only what can be used: a flat binary fills memory from the origin
        // to 177777; a tape may be as long as a drive holds after its boot
        // sector.
        size_t flat = 0x10000 - origin;
        // For origin 001000 this says 65024 bytes, which is 0x10000 less 512.
        std::string flat_text = std::to_string(flat) + " bytes from " + tavro_asm::octal(origin) + " to 177777";
        std::string text, err;
        // Without --binary the kind of file is not known before it is read, so the larger of the
        // two limits applies; the size of a flat binary is checked again below.
        bool ok = binary ? read_input(file, flat, "the " + flat_text, text, err)
                         : read_input(file, std::max<size_t>(flat, tavro_disk::max_tape_bytes),
                                      "the " + std::to_string(tavro_disk::max_tape_bytes) + " bytes of a tape (a binary: " +
                                          flat_text + ")",
                                      text, err);
        if (!ok) return fail(err);
        data.assign(text.begin(), text.end());
    }
    // Sectors of a disk and files given with --binary are not tried as a tape, whatever their
    // first bytes are.
    if (!disk && !binary && tavro_lda::looks_like_tape(file, data)) {
        tavro_lda::Tape tape;
        std::string err;
        if (!tavro_lda::read_tape(data, tape, err)) return fail("'" + file + "': " + err);
        // This can be refused only now, once the file has turned out to be a tape.
        if (have_origin) return fail("a tape's blocks carry their addresses; --origin is for flat binaries");
        runs = tape_runs(tape);
        // start is set for tapes alone; a flat binary or disk sectors leave it empty.
        if (tape.has_start()) start = tape.start;
    } else {
        if (data.empty()) return fail("'" + file + "' is empty");
        // Sectors of a disk come through here too, and no earlier check compares them with memory:
        // from origin 0, 128 sectors of 512 bytes just fit and 129 do not.
        if (origin + data.size() > 0x10000)
            return fail("'" + file + "' has " + std::to_string(data.size()) + " bytes, more than the " +
                        std::to_string(0x10000 - origin) + " bytes from " + tavro_asm::octal(origin) + " to 177777");
        runs.push_back({uint16_t(origin), data});
    }

    std::string out;
    // The floating-point accumulators, as DEC's sources define them.
    if (source)
        for (int k = 0; k < 6; k++) out += "ac" + std::to_string(k) + " = %" + std::to_string(k) + "\n";
    // Runs come in ascending address order and do not overlap, as tape_runs builds them from one
    // pass over memory.
    for (const Run& r : runs) disassemble(r, source, out);
    // A source gets its .end with or without a start address; a listing shows a start line only
    // when there is one.
    if (source) out += start ? "        .end " + tavro_asm::octal(*start) + "\n" : "        .end\n";
    else if (start) out += "start  " + tavro_asm::octal(*start) + "\n";
    std::string err;
    // An empty output name means standard output.
    if (!tavro_cli::write_output(output, out.data(), out.size(), err)) return fail(err);
    return 0;
}
