// The calls a handler makes on its cold paths: the I/O page and a store into
// decoded code. Made as an ordinary call, such a call costs every handler
// that has one a frame (the stack aligned for the callee, the registers it
// keeps saved), on the hot path as well. Where the handlers are built for
// it (TAVRO_COLD_THUNKS: clang on x86-64, the handlers keeping no register
// for their caller, the code built without the red zone below the stack
// pointer), the call goes through a thunk (cpu/cold.cpp) that keeps every
// register but rax and aligns the stack itself: to the handler it is an
// instruction that returns a value in rax, and the hot path keeps no frame.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

#if TAVRO_COLD_THUNKS
#define TAVRO_THUNK_CLOBBERS                                                                                          \
    "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", \
        "xmm12", "xmm13", "xmm14", "xmm15"

[[gnu::always_inline]] inline uint16_t cold_read_word(uint16_t a) {
    unsigned r;
    asm volatile("call tavro_thunk_read_word" : "=a"(r) : "D"(unsigned(a)) : TAVRO_THUNK_CLOBBERS);
    return uint16_t(r);
}
[[gnu::always_inline]] inline uint8_t cold_read_byte(uint16_t a) {
    unsigned r;
    asm volatile("call tavro_thunk_read_byte" : "=a"(r) : "D"(unsigned(a)) : TAVRO_THUNK_CLOBBERS);
    return uint8_t(r);
}
[[gnu::always_inline]] inline void cold_write_word(uint16_t a, uint16_t v) {
    unsigned r;
    asm volatile("call tavro_thunk_write_word" : "=a"(r) : "D"(unsigned(a)), "S"(unsigned(v)) : TAVRO_THUNK_CLOBBERS);
}
[[gnu::always_inline]] inline void cold_write_byte(uint16_t a, uint8_t v) {
    unsigned r;
    asm volatile("call tavro_thunk_write_byte" : "=a"(r) : "D"(unsigned(a)), "S"(unsigned(v)) : TAVRO_THUNK_CLOBBERS);
}
[[gnu::always_inline]] inline void cold_code_stored(uint16_t a) {
    unsigned r;
    asm volatile("call tavro_thunk_code_stored" : "=a"(r) : "D"(unsigned(a)) : TAVRO_THUNK_CLOBBERS);
}
#undef TAVRO_THUNK_CLOBBERS
#else
[[gnu::always_inline]] inline uint16_t cold_read_word(uint16_t a) { return io_page_read_word(a); }
[[gnu::always_inline]] inline uint8_t cold_read_byte(uint16_t a) { return io_page_read_byte(a); }
[[gnu::always_inline]] inline void cold_write_word(uint16_t a, uint16_t v) { io_page_write_word(a, v); }
[[gnu::always_inline]] inline void cold_write_byte(uint16_t a, uint8_t v) { io_page_write_byte(a, v); }
[[gnu::always_inline]] inline void cold_code_stored(uint16_t a) { code_stored(a); }
#endif

// A store into RAM at a, from a handler: blocks decoded from there go.
[[gnu::always_inline]] inline void handler_code_check(uint16_t a) {
    if (code_map[a]) [[unlikely]]
        cold_code_stored(a);
}
