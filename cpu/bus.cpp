// The I/O page: four dispatch tables, their defaults and the status register.
#include "cpu/cpu.h"

io_read_word read_iow[4096];
io_write_word write_iow[4096];
io_read_byte read_iob[8192];
io_write_byte write_iob[8192];

uint16_t g_zero() { return 0; }
void p_none(uint16_t) {}
uint8_t r_zero() { return 0; }
void w_none(uint8_t) {}

namespace {

// The hardware machine's defaults: nothing answers, the bus times out.
uint16_t g_timeout() {
    cpu_bus_error();
    return 0;
}
void p_timeout(uint16_t) { cpu_bus_error(); }
uint8_t r_timeout() {
    cpu_bus_error();
    return 0;
}
void w_timeout(uint8_t) { cpu_bus_error(); }

// The hardware machine's status register: an instruction's write leaves the
// T bit (bit 4) as it was; only a trap, an interrupt, RTI and RTT load it.
constexpr uint16_t PSW_T = 020;
void p_FFFE_dec(uint16_t v) { psw = uint16_t((v & ~PSW_T) | (psw & PSW_T)); }
void w_FFFE_dec(uint8_t v) { psw = uint16_t((psw & (0177400 | PSW_T)) | (v & ~PSW_T & 0377)); }

} // namespace

void io_claim(uint16_t a, io_read_word gw, io_write_word pw, io_read_byte rb_even,
              io_read_byte rb_odd, io_write_byte wb_even, io_write_byte wb_odd) {
    unsigned w = (a >> 1) & 07777, b = a & 017776;
    // A register a device claims answers every access on the hardware
    // machine: what it ignores reads 0 or is lost, as on the specified one.
    if (read_iow[w] == g_timeout) read_iow[w] = g_zero;
    if (write_iow[w] == p_timeout) write_iow[w] = p_none;
    for (unsigned i = b; i < b + 2; ++i) {
        if (read_iob[i] == r_timeout) read_iob[i] = r_zero;
        if (write_iob[i] == w_timeout) write_iob[i] = w_none;
    }
    if (gw) read_iow[w] = gw;
    if (pw) write_iow[w] = pw;
    if (rb_even) read_iob[b] = rb_even;
    if (rb_odd) read_iob[b + 1] = rb_odd;
    if (wb_even) write_iob[b] = wb_even;
    if (wb_odd) write_iob[b + 1] = wb_odd;
}

// Processor status register: no bit is masked, a store changes priority and
// condition codes at once.
uint16_t g_FFFE() { return psw; }
void p_FFFE(uint16_t v) { psw = v; }
uint8_t r_FFFE() { return uint8_t(psw); }
uint8_t r_FFFF() { return uint8_t(psw >> 8); }
void w_FFFE(uint8_t v) { psw = (psw & 0177400) | v; }
void w_FFFF(uint8_t v) { psw = (psw & 0377) | uint16_t(v << 8); }


bool io_times_out(uint16_t a) { return read_iow[(a >> 1) & 07777] == g_timeout; }

void io_reset() {
    bool dec = hardware_machine();
    for (auto& h : read_iow) h = dec ? g_timeout : g_zero;
    for (auto& h : write_iow) h = dec ? p_timeout : p_none;
    for (auto& h : read_iob) h = dec ? r_timeout : r_zero;
    for (auto& h : write_iob) h = dec ? w_timeout : w_none;
    if (dec) io_claim(0177776, g_FFFE, p_FFFE_dec, r_FFFE, r_FFFF, w_FFFE_dec, w_FFFF);
    else io_claim(0177776, g_FFFE, p_FFFE, r_FFFE, r_FFFF, w_FFFE, w_FFFF);
}
