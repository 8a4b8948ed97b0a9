// A guest polling a device in a loop that only the service step can end:
// worked out from the processor's state between slices, never during them.
//
// From the current registers and status word the loop is followed as the
// processor would run it, one instruction at a time, on copies. Only
// instructions that write nothing but the condition codes are followed (TST,
// TSTB, CMP, CMPB, BIT, BITB, the branches, the condition-code operations),
// with operands that move no register (register, (Rn), X(Rn), #n, @#a, a)
// and that read RAM or a device's status register, which changes only in a
// service step and whose read changes nothing. Everything else ends the
// search: any other instruction, an autoincrement or autodecrement, any
// other I/O-page address (buffer registers, the clock counter, the calendar,
// the ports, the status word itself), an odd word address, a fetch outside
// RAM. The registers and memory cannot change on this path, so the state is
// the pc and the four condition codes: once one of them comes round again,
// the processor runs those same instructions in that same order for as long
// as the registers it reads keep their values and no request comes, and
// both need a service step that has something to do.
#include "machine/machine.h"

namespace {

constexpr int MAX_STEPS = 16; // instructions followed before giving up
// Slices left out after a search that found no loop: a busy guest pays for
// one search in BACKOFF + 1 slices.
constexpr int BACKOFF = 63;

// The device status registers a poll may read: the four serial lines'
// receiver and transmitter status, and the line clock's.
bool quiet_register(uint16_t a) {
    switch (a & 0177776) {
    case 0177560: case 0177564: // console
    case 0176500: case 0176504: // second line
    case 0176510: case 0176514: // third line
    case 0176520: case 0176524: // fourth line
    case 0177546:               // line clock
        return true;
    default:
        return false;
    }
}

struct Walk {
    uint16_t r[8];
    uint16_t cc; // N Z V C in bits 3-0

    // The next word of the instruction stream; false outside RAM.
    bool fetch(uint16_t& w) {
        if (r[7] >= RAM_TOP || (r[7] & 1)) return false;
        w = stream_word(r[7]);
        r[7] = uint16_t(r[7] + 2);
        return true;
    }

    // Reads the operand of field f (mode in bits 5-3, register in 2-0), a
    // byte or a word; false if the operand is not one a poll may read.
    bool read(unsigned f, bool byte, uint16_t& v) {
        unsigned mode = (f >> 3) & 7, n = f & 7;
        uint16_t a, x;
        switch (mode) {
        case 0:
            if (n == 7) return false;
            v = byte ? uint16_t(r[n] & 0377) : r[n];
            return true;
        case 1:
            if (n == 7) return false;
            a = r[n];
            break;
        case 2: // only #n: (PC)+ moves the pc past the word it reads
            if (n != 7 || !fetch(x)) return false;
            v = byte ? uint16_t(x & 0377) : x;
            return true;
        case 3: // only @#a
            if (n != 7 || !fetch(a)) return false;
            break;
        case 6:
            if (!fetch(x)) return false;
            a = uint16_t(x + r[n]);
            break;
        default:
            return false;
        }
        if (!byte && (a & 1)) return false;
        if (a < RAM_TOP) {
            v = byte ? bus_read_byte(a) : bus_read_word(a);
            return true;
        }
        if (!quiet_register(a)) return false;
        v = byte ? io_page_read_byte(a) : io_page_read_word(a);
        return true;
    }

    void nz(uint16_t v, bool byte) {
        uint16_t sign = byte ? 0200 : 0100000, mask = byte ? 0377 : 0177777;
        cc = uint16_t((cc & 3) | ((v & sign) ? 010 : 0) | ((v & mask) == 0 ? 4 : 0));
    }

    // The branch of op (000400-003777, 100000-103777) taken?
    bool branch_taken(uint16_t op) const {
        bool n = cc & 010, z = cc & 4, v = cc & 2, c = cc & 1;
        switch (((op >> 8) & 7) | ((op >> 12) & 010)) {
        case 001: return true;               // BR
        case 002: return !z;                 // BNE
        case 003: return z;                  // BEQ
        case 004: return n == v;             // BGE
        case 005: return n != v;             // BLT
        case 006: return !z && n == v;       // BGT
        case 007: return z || n != v;        // BLE
        case 010: return !n;                 // BPL
        case 011: return n;                  // BMI
        case 012: return !c && !z;           // BHI
        case 013: return c || z;             // BLOS
        case 014: return !v;                 // BVC
        case 015: return v;                  // BVS
        case 016: return !c;                 // BCC
        default: return c;                   // BCS
        }
    }

    // One instruction; false if it is not one a poll is made of.
    bool step() {
        uint16_t op;
        if (!fetch(op)) return false;
        bool byte = op & 0100000;
        uint16_t s, d;
        switch (op & 0070000) {
        case 0020000: // CMP(B)
            if (!read(op >> 6, byte, s) || !read(op, byte, d)) return false;
            compare(s, d, byte);
            return true;
        case 0030000: // BIT(B)
            if (!read(op >> 6, byte, s) || !read(op, byte, d)) return false;
            cc = uint16_t(cc & 1); // V cleared, C kept
            nz(uint16_t(s & d), byte);
            return true;
        case 0: break;
        default: return false;
        }
        if ((op & 0077700) == 0005700) { // TST(B)
            if (!read(op, byte, d)) return false;
            cc = 0;
            nz(d, byte);
            return true;
        }
        if ((op & 0177740) == 0000240) { // CLx / SEx / NOP: bit 4 sets, else clears, the codes in bits 3-0
            cc = (op & 020) ? uint16_t(cc | (op & 017)) : uint16_t(cc & ~op & 017);
            return true;
        }
        if ((op & 0074000) == 0 && (byte || (op & 0003400) != 0)) { // a branch
            if (branch_taken(op)) r[7] = uint16_t(r[7] + 2 * int8_t(op & 0377));
            return true;
        }
        return false;
    }

    void compare(uint16_t s, uint16_t d, bool byte) {
        uint32_t mask = byte ? 0377 : 0177777, sign = byte ? 0200 : 0100000;
        uint32_t res = (uint32_t(s) - uint32_t(d)) & mask;
        bool v = ((s ^ d) & (s ^ res)) & sign;
        bool c = (s & mask) < (d & mask);
        cc = uint16_t((v ? 2 : 0) | (c ? 1 : 0));
        nz(uint16_t(res), byte);
    }
};

} // namespace

int poll_backoff;

bool machine_poll_loop() {
    if (cycle_type != 0 || (psw & 020)) return false; // a request, the disk's transfer or a trace trap to come
    Walk w;
    for (int i = 0; i < 8; ++i) w.r[i] = gpr_file[i];
    w.cc = psw & 017;
    uint16_t seen_pc[MAX_STEPS], seen_cc[MAX_STEPS];
    for (int i = 0; i < MAX_STEPS; ++i) {
        seen_pc[i] = w.r[7], seen_cc[i] = w.cc;
        if (!w.step()) return false;
        for (int j = 0; j <= i; ++j)
            if (seen_pc[j] == w.r[7] && seen_cc[j] == w.cc) return true;
    }
    return false;
}

bool machine_poll_search() {
    if (machine_poll_loop()) return true;
    poll_backoff = BACKOFF;
    return false;
}
