// The guest's devices behind the I/O page and their host ends.
#pragma once
#include <cstdint>
#include <ctime>

#include "cpu/cpu.h"
#include "support/snap.h"

// The request lines the devices raise, as cycle_type bits (the line clock
// over the disk over the receivers over the transmitters); the vectors and
// priorities behind them are the machine's wiring (machine/wiring.cpp). The
// disk's transfer steps as the cycle task.
enum : uint16_t { CT_TX = 1, CT_RX = 2, CT_DISK = 4, CT_CLOCK = 8, CT_DISK_ACTIVE = CT_TASK };

// ---- serial.cpp: four serial line units, their rings, interrupt requests --

// console (line 1), second line (line 2, stdin/stdout), third and fourth lines
extern uint16_t tks8, tkb8, tps8, tpb8;
extern uint16_t tks9, tkb9, tps9, tpb9;
extern uint16_t tks1, tkb1, tps1, tpb1;
extern uint16_t tks2, tkb2, tps2, tpb2;

enum : uint16_t { LINE_DONE = 0200, LINE_READY = 0200, LINE_IE = 0100 };

// Rings: 256 bytes, indices modulo 256. Transmit side (towards the far end):
// counter = free places, 255 when empty. Receive side: counter = bytes held.
extern uint8_t txbuffer8[256]; // console display ring (transmit side)
extern uint16_t tx_wptr8, tx_rptr8, tx_cap8;
extern uint8_t rxbuffer8[256]; // console keyboard ring (receive side)
extern uint16_t rx_wptr8, rx_rptr8, rx_cap8;
extern uint8_t txbuffer9[256]; // second-line output ring (transmit side)
extern uint16_t tx_wptr9, tx_rptr9, tx_cap9;
extern uint8_t rxbuffer9[256]; // second-line input ring (receive side)
extern uint16_t rx_wptr9, rx_rptr9, rx_cap9;

// One byte into or out of a ring, its index moving on modulo 256. The
// counter stays with the caller: the two sides count differently.
inline void ring_put(uint8_t (&ring)[256], uint16_t& wptr, uint8_t c) {
    ring[wptr & 0377] = c;
    wptr = (wptr + 1) & 0377;
}
inline uint8_t ring_take(const uint8_t (&ring)[256], uint16_t& rptr) {
    uint8_t c = ring[rptr & 0377];
    rptr = (rptr + 1) & 0377;
    return c;
}

void line_rx_step(int line); // ring -> RBUF, line 1 or 2
void line_tx_step(int line); // XBUF -> ring, line 1 or 2
// Both at once for lines 1 and 2, in the order receiver 1 (when console_rx),
// transmitter 1, receiver 2, transmitter 2.
void serial_lines_step(bool console_rx);
void host_rx_step();         // stdin -> second-line input ring
void host_tx_step();         // second-line output ring -> stdout
// The serial lines' requests: the lines waiting for the transmitter and the
// receiver vector pairs, queued on their request lines.
inline constexpr uint32_t& txint_queue = request_queue[0];
inline constexpr uint32_t& rxint_queue = request_queue[1];
static_assert(CT_TX == 1 << 0 && CT_RX == 1 << 1);
void queue_line_int(uint32_t& queue, uint8_t line);
// The line's request taken back, if it is still waiting (the hardware
// machine's level going down); the others keep their order.
void withdraw_line_int(uint32_t& queue, uint8_t line);
// The hardware machine's INIT (RESET): every line's IE cleared and the
// requests not yet taken withdrawn.
void serial_init_reset();
// Nothing on its way on the console and second lines: their four rings are
// empty and neither transmitter holds a character.
bool serial_idle();
void serial_claim_io();
// The machine console: a word read at a without its side effect (a
// receiver buffer's DONE kept), -1 when a is not such a register; note says
// what the value leaves out. serial_reset: the registers' power-up state.
int serial_peek(uint16_t a, const char** note);
void serial_reset();
void serial_save(SnapOut& s); // registers and rings into a snapshot
void serial_load(SnapIn& s);

// ---- kl11.cpp: line clock, counter, real-time clock, random, power-off ---

extern uint16_t lks;
extern uint16_t tick_counter; // 175422, advanced once per service step
extern timespec t1, t2;
extern int64_t atime;
extern uint32_t basix_lfsr1_state, basix_lfsr2_state;

// A word write of this value to 175274 or 177674 powers the machine off.
constexpr uint16_t POWER_OFF_KEY = 0123456;

void kl11_init();
// The hardware machine's INIT: the line clock's IE cleared.
void kl11_init_reset();
void serve_kl11();
int64_t kl11_ns_to_tick(); // until serve_kl11 will see the next tick due, 0 if it is
void init_lfsr_default();
uint32_t get_lfsr_random();
void kl11_claim_io();
// The machine console: a read without its side effect (the random numbers,
// the real-time clock's latch), -1 for any other address; and the time base
// moved on by ns, the time the guest stood still.
int kl11_peek(uint16_t a, const char** note);
void kl11_shift(int64_t ns);
void kl11_save(SnapOut& s); // registers, generators, the clock's phase
void kl11_load(SnapIn& s);

// The clocks the line clock and the real-time clock register read; the host's
// by default, replaceable so that timing can be driven by hand.
extern void (*kl11_clock_source)(timespec*); // plat_clock_monotonic
// The source that serve_kl11 reads only near the next tick (plat_clock_monotonic).
extern void (*kl11_paced_clock)(timespec*);
extern int64_t (*rtc_time_source)();         // plat_time64: calendar seconds

// ---- rk11.cpp: the cartridge disk controller and its sector cache -------

constexpr int RK_SECTORS_PER_DRIVE = 4872;
constexpr int RK_DRIVES = 3;
constexpr int RK_CACHE_ENTRIES = 20;

extern uint16_t rkds, rker, rkcs, rkwc, rkba, rkda;
extern uint16_t rk11_state, rk11_drive;
extern uint32_t rk11_act_sector;
extern uint8_t rk11_disk_cache[RK_CACHE_ENTRIES][512];
extern uint16_t rk11_disk_cache_entry[RK_CACHE_ENTRIES];
extern uint16_t rk11_disk_cache_pointer;

// RKCS bits; bits 8-12 are stored for the guest, 4, 5 and 13-15 read 0.
enum : uint16_t { RKCS_GO = 1, RKCS_FUNC = 016, RKCS_IE = 0100, RKCS_RDY = 0200, RKCS_HE = 040000, RKCS_ERR = 0100000 };
// RKER holds one of these codes, or 0.
enum : uint16_t { RKER_SECTOR = 040, RKER_CYLINDER = 0100, RKER_DRIVE = 0200, RKER_OVERRUN = 040000 };
// rk11_state values
enum : uint16_t {
    RK_IDLE = 0, RK_START = 1,
    RK_READ_LOOKUP = 0x1000, RK_READ_ADVANCE = 0x1F00,
    RK_WRITE_LOOKUP = 0x2000, RK_WRITE_EVICT = 0x2100, RK_WRITE_FILL = 0x2F00,
    RK_DONE = 0xE000,
};
constexpr uint16_t RK_CACHE_EMPTY = 0xFFFF; // tag of an unused cache entry

// The image file, in the working directory.
extern const char* rk11_image_name; // "image.bin"
// Set before rk11_init: every sector the guest writes goes to the image
// within a second, through a writer thread (rk11_writer.h). Without it a
// written sector reaches the file at its eviction or at rk11_flush.
extern bool rk11_write_through;
// Sectors the guest wrote that the write-through could not get into the
// image by the end of the last rk11_flush (they are in the side file then).
// A missing or read-only image is said at the start and not counted here.
extern int rk11_lost_sectors;

void rk11_init();
// The control reset (INIT, or function 0 with GO on the hardware machine):
// RKCS ready, RKER, RKWC, RKBA and RKDA cleared, a transfer and its request
// ended. The cache and the image stay.
void rk11_init_reset();
void rk11_bootsetup();
void rk11_task();
// The end's write-back: a transfer in progress completed first, then every
// written sector in the image and synced before "Cleanup cache".
void rk11_flush();
// The cache written back from a signal handler, with nothing but the calls
// that are safe there: the last chance when the program crashes.
void rk11_flush_from_signal();
void rk11_claim_io();
// The machine console: the cache written back quietly (false: a sector
// could not be), and the controller with its cache into and out of a
// snapshot (the image itself stays the file it is).
bool rk11_write_cache();
void rk11_save(SnapOut& s);
void rk11_load(SnapIn& s);
// Whether path names the image file this run holds open (the same file by
// any name).
bool rk11_holds(const char* path);

// ---- ports.cpp: analog inputs, PWM outputs, digital input and output -----

extern uint16_t adc_buffer[4];
extern uint8_t adc_flag[4];
extern uint16_t dac_buffer[4];
extern uint8_t dac_flag[4];
extern uint8_t dout_status;

void start_adc();
void start_dac();
void ports_claim_io();
void ports_save(SnapOut& s);
void ports_load(SnapIn& s);
