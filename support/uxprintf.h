// Formatted output in the program's own format language, through a
// replaceable character sink.
#pragma once
#include <cstdint>

using outchar_fn = void (*)(int);
extern outchar_fn printf_output;

void set_outchar_routine(outchar_fn sink);
void basix_outchar(int c);
void uxprintf(const char* fmt, ...);
void output_decimal_long(uint32_t value, uint8_t flags, uint8_t digits);
void output_hex_long(uint32_t value, uint8_t flags, uint8_t digits);
void output_octal_long(uint32_t value, uint8_t flags, uint8_t digits);

// conversion flags
enum : uint8_t { UXF_LONG = 0x80, UXF_WORD = 0x40, UXF_SPACE = 0x02, UXF_ZERO = 0x01 };
