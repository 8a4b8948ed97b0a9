// A fixed, repeatable stream of pseudo-random numbers for the random tests.
#pragma once
#include <cstdint>

inline uint32_t xorshift32(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}
