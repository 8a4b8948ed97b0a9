// Process-control ports: four analog inputs, four PWM outputs, digital input
// and output. A word access moves a number, a byte access moves decimal text
// one character at a time.
#include <cstdio>

#include "devices/devices.h"
#include "cpu/cpu.h"

uint16_t adc_buffer[4];
uint8_t adc_flag[4];
uint16_t dac_buffer[4];
uint8_t dac_flag[4];
uint8_t dout_status;

constexpr uint16_t DAC_TEXT_LIMIT = 1024;

void start_adc() {
    for (int n = 0; n < 4; ++n) adc_buffer[n] = adc_flag[n] = 0;
}

void start_dac() {
    for (int n = 0; n < 4; ++n) dac_buffer[n] = dac_flag[n] = 0;
}

// ---- host ends, one body per family ----------------------------------------

namespace {

const char* const pwm_format[4] = {"PWM0: %d\n", "PWM1: %d\n", "PWM2: %d\n", "PWM3: %d\n"};

// Fixed inputs: 111, 222, 333, 444.
template <int N> uint16_t read_adc() { return uint16_t(111 * (N + 1)); }

// "0", three digits, line feed; the value is taken at the first character and
// held until the line feed.
template <int N> uint8_t aread_adc() {
    uint16_t& b = adc_buffer[N];
    switch (adc_flag[N]) {
    case 0: b = read_adc<N>(); adc_flag[N] = 1; return '0';
    case 1: { uint16_t d = b / 100; b -= 100 * d; adc_flag[N] = 2; return uint8_t('0' + d); }
    case 2: { uint16_t d = b / 10; b -= 10 * d; adc_flag[N] = 3; return uint8_t('0' + d); }
    case 3: adc_flag[N] = 4; return uint8_t('0' + b);
    default: adc_flag[N] = 0; return '\n';
    }
}

template <int N> void write_dac(uint16_t v) { printf(pwm_format[N], int(v)); }

// Digits accumulate (wrapping at 16 bits); a control character or space ends
// the number, which is limited to 1024; other printable bytes are ignored.
template <int N> void awrite_dac(uint8_t c) {
    if (c >= '0' && c <= '9') {
        dac_buffer[N] = uint16_t(dac_buffer[N] * 10 + (c - '0'));
        dac_flag[N] = 1;
    } else if (c <= 040) {
        if (dac_flag[N]) write_dac<N>(dac_buffer[N] > DAC_TEXT_LIMIT ? DAC_TEXT_LIMIT : dac_buffer[N]);
        dac_flag[N] = 0;
        dac_buffer[N] = 0;
    }
}


// Host ends of the ports: fixed analog inputs 111, 222, 333, 444; outputs
// printed as lines on standard output.
#define PORT_CHANNEL(N, AIN, AOUT)                              \
    uint16_t read_adc##N() { return read_adc<N>(); }            \
    uint8_t aread_adc##N() { return aread_adc<N>(); }           \
    void write_dac##N(uint16_t v) { write_dac<N>(v); }          \
    void awrite_dac##N(uint8_t c) { awrite_dac<N>(c); }         \
    uint16_t g_##AIN() { return read_adc##N(); }                \
    uint8_t r_##AIN() { return aread_adc##N(); }                \
    void p_##AOUT(uint16_t v) { write_dac##N(v); }              \
    void w_##AOUT(uint8_t c) { awrite_dac##N(c); }

PORT_CHANNEL(0, FB20, FB30)
PORT_CHANNEL(1, FB22, FB32)
PORT_CHANNEL(2, FB24, FB34)
PORT_CHANNEL(3, FB26, FB36)

#undef PORT_CHANNEL

void set_dio_out(uint8_t v) { printf("DOUT: %X\n", unsigned(v)); }
uint8_t get_dio_in() { return 1; }

uint16_t g_FB2C() { return get_dio_in(); }
uint8_t r_FB2C() { return get_dio_in(); }

uint16_t g_FB3C() { return dout_status; }
uint8_t r_FB3C() { return dout_status; }
void w_FB3C(uint8_t v) {
    dout_status = v;
    set_dio_out(v);
}
void p_FB3C(uint16_t v) { w_FB3C(uint8_t(v)); }

} // namespace

void ports_claim_io() {
    // Byte handlers answer at both byte addresses of their word.
    io_claim(0175440, g_FB20, nullptr, r_FB20, r_FB20, nullptr, nullptr);
    io_claim(0175442, g_FB22, nullptr, r_FB22, r_FB22, nullptr, nullptr);
    io_claim(0175444, g_FB24, nullptr, r_FB24, r_FB24, nullptr, nullptr);
    io_claim(0175446, g_FB26, nullptr, r_FB26, r_FB26, nullptr, nullptr);
    io_claim(0175454, g_FB2C, nullptr, r_FB2C, r_FB2C, nullptr, nullptr);
    io_claim(0175460, nullptr, p_FB30, nullptr, nullptr, w_FB30, w_FB30);
    io_claim(0175462, nullptr, p_FB32, nullptr, nullptr, w_FB32, w_FB32);
    io_claim(0175464, nullptr, p_FB34, nullptr, nullptr, w_FB34, w_FB34);
    io_claim(0175466, nullptr, p_FB36, nullptr, nullptr, w_FB36, w_FB36);
    io_claim(0175474, g_FB3C, p_FB3C, r_FB3C, r_FB3C, w_FB3C, w_FB3C);
}

// ---- snapshot --------------------------------------------------------------

void ports_save(SnapOut& s) { s.val(adc_buffer), s.val(adc_flag), s.val(dac_buffer), s.val(dac_flag), s.val(dout_status); }
void ports_load(SnapIn& s) { s.val(adc_buffer), s.val(adc_flag), s.val(dac_buffer), s.val(dac_flag), s.val(dout_status); }
