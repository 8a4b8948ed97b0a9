// Serial line units: four DL11-style register sets, the rings between the
// console and second line and their far ends, and the line interrupt queues.
#include <cstdio>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "platform/platform.h"

// All sixteen registers start at 0: no transmitter is ready until the first
// service step has taken whatever XBUF holds.
uint16_t tks8, tkb8, tps8, tpb8; // console, 177560
uint16_t tks9, tkb9, tps9, tpb9; // second line, 176500
uint16_t tks1, tkb1, tps1, tpb1; // third line, 176510, no far end
uint16_t tks2, tkb2, tps2, tpb2; // fourth line, 176520, no far end

uint8_t txbuffer8[256], rxbuffer8[256], txbuffer9[256], rxbuffer9[256];
uint16_t tx_wptr8, tx_rptr8, tx_cap8, rx_wptr8, rx_rptr8, rx_cap8;
uint16_t tx_wptr9, tx_rptr9, tx_cap9, rx_wptr9, rx_rptr9, rx_cap9;

// ---- register handlers, one body for all four units ----------------------

namespace {

// On the hardware machine a line's request is a level: IE and DONE (READY)
// both set. A request is raised when either comes up while the other is
// set, and withdrawn, if not yet taken, when either goes down. The
// specified machine raises it only when a character moves (the service
// steps) with IE set.
inline uint32_t& queue_of(bool receiver) { return receiver ? rxint_queue : txint_queue; }

// A status write changes IE only; DONE and READY belong to the service steps.
template <uint16_t& CSR, int LINE, bool RX> void csr_set_ie(uint16_t v) {
    bool was = CSR & LINE_IE;
    CSR = uint16_t((CSR & ~LINE_IE) | (v & LINE_IE));
    if (!hardware_machine()) return;
    bool now = CSR & LINE_IE;
    if (now && !was && (CSR & LINE_DONE)) queue_line_int(queue_of(RX), LINE);
    if (!now && was) withdraw_line_int(queue_of(RX), LINE);
}

template <uint16_t& CSR> uint16_t csr_read() { return CSR; }
template <uint16_t& CSR> uint8_t csr_read_byte() { return uint8_t(CSR); }

// DONE (READY) goes down: on the hardware machine the line's request with it.
template <uint16_t& CSR, int LINE, bool RX> void clear_done() {
    CSR &= uint16_t(~LINE_DONE);
    if (hardware_machine()) withdraw_line_int(queue_of(RX), LINE);
}

// Only the word write can clear DONE (bit 0 set); a byte write never does.
template <uint16_t& RCSR, int LINE> void rcsr_write_word(uint16_t v) {
    csr_set_ie<RCSR, LINE, true>(v);
    if (v & 1) clear_done<RCSR, LINE, true>();
}

// Receive read: the character once, then 0 until the next one arrives. The
// hardware machine's buffer keeps the last character whatever DONE says.
template <uint16_t& RCSR, uint16_t& RBUF, int LINE> uint16_t receive_read() {
    if (!(RCSR & LINE_DONE)) return hardware_machine() ? RBUF : 0;
    clear_done<RCSR, LINE, true>();
    return RBUF;
}
template <uint16_t& RCSR, uint16_t& RBUF, int LINE> uint8_t receive_read_byte() {
    return uint8_t(receive_read<RCSR, RBUF, LINE>());
}

template <uint16_t& XCSR, uint16_t& XBUF, int LINE> void send(uint16_t v) {
    clear_done<XCSR, LINE, false>();
    XBUF = v & 0377;
}
template <uint16_t& XCSR, uint16_t& XBUF, int LINE> void send_byte(uint8_t v) { send<XCSR, XBUF, LINE>(v); }

// Names by address: RCSR at +0, RBUF +2, XCSR +4, XBUF +6; odd byte reads have
// no handler (the registers' high bytes are always 0). What a register ignores
// goes to the I/O page's defaults.
#define SERIAL_UNIT(L, RS, RB, XS, XB, A0, A1, A2, A3, A4, A5, A6, A7)       \
    uint16_t g_##A0() { return csr_read<RS>(); }                             \
    uint8_t r_##A0() { return csr_read_byte<RS>(); }                         \
    void w_##A0(uint8_t v) { csr_set_ie<RS, L, true>(v); }                   \
    void w_##A1(uint8_t v) { w_none(v); }                                    \
    void p_##A0(uint16_t v) { rcsr_write_word<RS, L>(v); }                   \
    uint16_t g_##A2() { return receive_read<RS, RB, L>(); }                  \
    uint8_t r_##A2() { return receive_read_byte<RS, RB, L>(); }              \
    void w_##A2(uint8_t v) { w_none(v); }                                    \
    void w_##A3(uint8_t v) { w_none(v); }                                    \
    void p_##A2(uint16_t v) { p_none(v); }                                   \
    uint16_t g_##A4() { return csr_read<XS>(); }                             \
    uint8_t r_##A4() { return csr_read_byte<XS>(); }                         \
    void w_##A4(uint8_t v) { csr_set_ie<XS, L, false>(v); }                  \
    void w_##A5(uint8_t v) { w_none(v); }                                    \
    void p_##A4(uint16_t v) { csr_set_ie<XS, L, false>(v); }                 \
    uint16_t g_##A6() { return g_zero(); }                                   \
    uint8_t r_##A6() { return r_zero(); }                                    \
    void w_##A6(uint8_t v) { send_byte<XS, XB, L>(v); }                      \
    void w_##A7(uint8_t v) { w_none(v); }                                    \
    void p_##A6(uint16_t v) { send<XS, XB, L>(v); }                          \
    void claim_##A0(uint16_t base) {                                         \
        io_claim(base, g_##A0, p_##A0, r_##A0, nullptr, w_##A0, w_##A1);     \
        io_claim(base + 2, g_##A2, p_##A2, r_##A2, nullptr, w_##A2, w_##A3); \
        io_claim(base + 4, g_##A4, p_##A4, r_##A4, nullptr, w_##A4, w_##A5); \
        io_claim(base + 6, g_##A6, p_##A6, r_##A6, nullptr, w_##A6, w_##A7); \
    }

SERIAL_UNIT(1, tks8, tkb8, tps8, tpb8, FF70, FF71, FF72, FF73, FF74, FF75, FF76, FF77)
SERIAL_UNIT(2, tks9, tkb9, tps9, tpb9, FD40, FD41, FD42, FD43, FD44, FD45, FD46, FD47)
SERIAL_UNIT(3, tks1, tkb1, tps1, tpb1, FD48, FD49, FD4A, FD4B, FD4C, FD4D, FD4E, FD4F)
SERIAL_UNIT(4, tks2, tkb2, tps2, tpb2, FD50, FD51, FD52, FD53, FD54, FD55, FD56, FD57)

#undef SERIAL_UNIT

} // namespace

bool serial_idle() {
    return tx_cap8 == 255 && rx_cap8 == 0 && tx_cap9 == 255 && rx_cap9 == 0 && (tps8 & LINE_READY) &&
           (tps9 & LINE_READY);
}

void serial_claim_io() {
    claim_FF70(0177560);
    claim_FD40(0176500);
    claim_FD48(0176510);
    claim_FD50(0176520);
}

// ---- interrupt requests ----------------------------------------------------

void queue_line_int(uint32_t& queue, uint8_t line) {
    for (int s = 0; s < 32; s += 8)
        if (((queue >> s) & 0377) == line) return; // already waiting: never twice
    cycle_type |= (&queue == &txint_queue) ? CT_TX : CT_RX;
    for (int s = 0; s < 32; s += 8)
        if (((queue >> s) & 0377) == 0) {
            queue |= uint32_t(line) << s;
            return;
        }
}

void withdraw_line_int(uint32_t& queue, uint8_t line) {
    uint32_t kept = 0;
    int at = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t u = (queue >> s) & 0377;
        if (u != 0 && u != line) {
            kept |= u << at;
            at += 8;
        }
    }
    queue = kept;
    if (kept == 0) cycle_type &= uint16_t(~((&queue == &txint_queue) ? CT_TX : CT_RX));
}

void serial_init_reset() {
    for (uint16_t* csr : {&tks8, &tps8, &tks9, &tps9, &tks1, &tps1, &tks2, &tps2}) *csr &= uint16_t(~LINE_IE);
    txint_queue = rxint_queue = 0;
    cycle_type &= uint16_t(~(CT_TX | CT_RX));
}

// ---- service steps -----------------------------------------------------------

namespace {

// Receive-side ring: counter = bytes held. An unread character is overwritten
// without any overrun indication.
template <int LINE, uint16_t& RCSR, uint16_t& RBUF, uint8_t (&RING)[256], uint16_t& RPTR,
          uint16_t& CAP>
void rx_step() {
    if (CAP == 0) return;
    RBUF = ring_take(RING, RPTR);
    --CAP;
    bool ie = RCSR & LINE_IE;
    RCSR |= LINE_DONE;
    if (ie) queue_line_int(rxint_queue, LINE);
}

// Transmit-side ring: counter = free places, 255 when empty. A full ring
// holds the character back in XBUF with READY clear.
template <int LINE, uint16_t& XCSR, uint16_t& XBUF, uint8_t (&RING)[256], uint16_t& WPTR,
          uint16_t& CAP>
void tx_step() {
    if ((XCSR & LINE_READY) || CAP == 0) return;
    ring_put(RING, WPTR, uint8_t(XBUF & 0177));
    --CAP;
    if constexpr (LINE == 1) fflush(stdout);
    bool ie = XCSR & LINE_IE;
    XCSR |= LINE_READY;
    if (ie) queue_line_int(txint_queue, LINE);
}

// The two lines' steps, each named once.
void rx_step1() { rx_step<1, tks8, tkb8, rxbuffer8, rx_rptr8, rx_cap8>(); }
void rx_step2() { rx_step<2, tks9, tkb9, rxbuffer9, rx_rptr9, rx_cap9>(); }
void tx_step1() { tx_step<1, tps8, tpb8, txbuffer8, tx_wptr8, tx_cap8>(); }
void tx_step2() { tx_step<2, tps9, tpb9, txbuffer9, tx_wptr9, tx_cap9>(); }

} // namespace

void line_rx_step(int line) {
    if (line == 1) rx_step1();
    else if (line == 2) rx_step2();
}

void line_tx_step(int line) {
    if (line == 1) tx_step1();
    else if (line == 2) tx_step2();
}

void serial_lines_step(bool console_rx) {
    if (console_rx) rx_step1();
    tx_step1();
    rx_step2();
    tx_step2();
}

// One unbuffered read per step, whatever the ring holds: a byte that finds the
// ring above 252 is lost.
void host_rx_step() {
    uint8_t b;
    if (plat_stdin_read(&b) != 1 || rx_cap9 > 252) return;
    ring_put(rxbuffer9, rx_wptr9, b);
    ++rx_cap9;
}

// A standard output that is not taken as fast as the guest writes holds the
// byte in the ring, as a slow line would; the emulator never waits for it.
void host_tx_step() {
    if (tx_cap9 >= 255 || !plat_stdout_room()) return;
    uint8_t c = ring_take(txbuffer9, tx_rptr9);
    ++tx_cap9;
    putchar(c & 0177);
    fflush(stdout);
}

// ---- the machine console ---------------------------------------------------

// A receiver buffer as the guest's read would give it, its DONE left alone.
int serial_peek(uint16_t a, const char** note) {
    static uint16_t* const units[4][2] = {{&tks8, &tkb8}, {&tks9, &tkb9}, {&tks1, &tkb1}, {&tks2, &tkb2}};
    static const uint16_t rbuf[4] = {0177562, 0176502, 0176512, 0176522};
    for (int u = 0; u < 4; ++u)
        if (a == rbuf[u]) {
            if (!(*units[u][0] & LINE_DONE)) return 0;
            *note = "the byte left for the guest, DONE still set";
            return *units[u][1];
        }
    return -1;
}

// The power-up state of the sixteen registers.
void serial_reset() {
    tks8 = tkb8 = tps8 = tpb8 = 0;
    tks9 = tkb9 = tps9 = tpb9 = 0;
    tks1 = tkb1 = tps1 = tpb1 = 0;
    tks2 = tkb2 = tps2 = tpb2 = 0;
}

// ---- snapshot --------------------------------------------------------------

void serial_save(SnapOut& s) {
    for (uint16_t* r : {&tks8, &tkb8, &tps8, &tpb8, &tks9, &tkb9, &tps9, &tpb9, &tks1, &tkb1, &tps1, &tpb1, &tks2,
                        &tkb2, &tps2, &tpb2, &tx_wptr8, &tx_rptr8, &tx_cap8, &rx_wptr8, &rx_rptr8, &rx_cap8,
                        &tx_wptr9, &tx_rptr9, &tx_cap9, &rx_wptr9, &rx_rptr9, &rx_cap9})
        s.val(*r);
    s.val(txbuffer8), s.val(rxbuffer8), s.val(txbuffer9), s.val(rxbuffer9);
}

void serial_load(SnapIn& s) {
    for (uint16_t* r : {&tks8, &tkb8, &tps8, &tpb8, &tks9, &tkb9, &tps9, &tpb9, &tks1, &tkb1, &tps1, &tpb1, &tks2,
                        &tkb2, &tps2, &tpb2, &tx_wptr8, &tx_rptr8, &tx_cap8, &rx_wptr8, &rx_rptr8, &rx_cap8,
                        &tx_wptr9, &tx_rptr9, &tx_cap9, &rx_wptr9, &rx_rptr9, &rx_cap9})
        s.val(*r);
    s.val(txbuffer8), s.val(rxbuffer8), s.val(txbuffer9), s.val(rxbuffer9);
}
