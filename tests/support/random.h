// A fixed, repeatable stream of pseudo-random numbers for the random tests.
#pragma once
#include <cstdint>

inline uint32_t xorshift32(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A byte for the terminal interpreter, biased towards escape sequences.
inline uint8_t random_terminal_byte(uint32_t& s) {
    uint32_t r = xorshift32(s);
    switch (r % 8) {
    case 0: return 033;                         // ESC
    case 1: return "AYBCDEHIJKLMYefjkpqvw"[(r >> 8) % 21];
    case 2: return uint8_t((r >> 8) % 32);      // control characters
    case 3: return uint8_t(32 + (r >> 8) % 64); // ESC Y coordinates
    default: return uint8_t(r >> 8);            // anything, bit 7 included
    }
}
