// PLACEHOLDER: the formatted-output work replaces this file.
#include "support/uxprintf.h"
outchar_fn printf_output;
void set_outchar_routine(outchar_fn sink) { printf_output = sink; }
void basix_outchar(int c) { printf_output(c & 0xFF); }
void uxprintf(const char*, ...) {}
void output_decimal_long(uint32_t, uint8_t, uint8_t) {}
void output_hex_long(uint32_t, uint8_t, uint8_t) {}
void output_octal_long(uint32_t, uint8_t, uint8_t) {}
