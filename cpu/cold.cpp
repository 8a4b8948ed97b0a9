// The thunks of cpu/cold.h: each saves the registers an ordinary function
// may change (rax apart, which returns the value), aligns the stack, calls
// the function and puts all back. The C++ functions behind them take and
// return whole registers.
#include "cpu/cold.h"

#if TAVRO_COLD_THUNKS

extern "C" {
// The asm below finds these five functions by name alone, so they need C linkage for an unmangled
// symbol and external linkage so that the compiler keeps them though no C++ code calls them. The
// result is widened to unsigned, which defines all of eax.
unsigned tavro_cold_read_word(unsigned a) { return io_page_read_word(uint16_t(a)); }
unsigned tavro_cold_read_byte(unsigned a) { return io_page_read_byte(uint16_t(a)); }
void tavro_cold_write_word(unsigned a, unsigned v) { io_page_write_word(uint16_t(a), uint16_t(v)); }
void tavro_cold_write_byte(unsigned a, unsigned v) { io_page_write_byte(uint16_t(a), uint8_t(v)); }
// This can change code_map, block_at and cycle_type behind the handler's back; the memory clobber
// at the call makes the handler load them again.
void tavro_cold_code_stored(unsigned a) { code_stored(uint16_t(a)); }
}

// The arguments stay in edi and esi from the handler to the target. Eight pushes of 8 bytes put
// the last one, r11, at rbp - 64; the and may then lower rsp by 8 more, so the lea finds the saved
// registers from rbp, not from rsp. Another push or pop must change that 64 too, and the pops must
// mirror the pushes.
#define TAVRO_THUNK(name, target)                                                                                     \
    ".globl " name "\n"                                                                                                \
    ".type " name ",@function\n"                                                                                      \
    ".p2align 4\n" name ":\n"                                                                                         \
    ".cfi_startproc\n"                                                                                                 \
    "push %rbp\n"                                                                                                      \
    ".cfi_adjust_cfa_offset 8\n"                                                                                       \
    ".cfi_rel_offset %rbp, 0\n"                                                                                        \
    "mov %rsp, %rbp\n"                                                                                                 \
    ".cfi_def_cfa_register %rbp\n"                                                                                     \
    "push %rcx\n push %rdx\n push %rsi\n push %rdi\n push %r8\n push %r9\n push %r10\n push %r11\n"                     \
    "and $-16, %rsp\n"                                                                                                 \
    "call " target "@PLT\n"                                                                                            \
    "lea -64(%rbp), %rsp\n"                                                                                            \
    "pop %r11\n pop %r10\n pop %r9\n pop %r8\n pop %rdi\n pop %rsi\n pop %rdx\n pop %rcx\n"                             \
    "pop %rbp\n"                                                                                                       \
    ".cfi_def_cfa %rsp, 8\n"                                                                                           \
    "ret\n"                                                                                                            \
    ".cfi_endproc\n"                                                                                                   \
    ".size " name ", . - " name "\n"

// Both names are plain text to the compiler: a misspelt one shows up only at link time.
asm(".text\n" TAVRO_THUNK("tavro_thunk_read_word", "tavro_cold_read_word")
        TAVRO_THUNK("tavro_thunk_read_byte", "tavro_cold_read_byte")
            TAVRO_THUNK("tavro_thunk_write_word", "tavro_cold_write_word")
                TAVRO_THUNK("tavro_thunk_write_byte", "tavro_cold_write_byte")
                    TAVRO_THUNK("tavro_thunk_code_stored", "tavro_cold_code_stored"));

#endif
