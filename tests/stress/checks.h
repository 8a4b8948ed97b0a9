// What must hold after every byte the console terminal takes and every key
// event it handles, for the stress programs: the cursor on the screen, an
// escape sequence never longer than ESC Y row column, the cells past the last
// column never written, and keyboard rings whose counters match their indices.
#pragma once
#include <cstdio>
#include <cstring>

#include "devices/devices.h"
#include "terminal/terminal.h"
#include "window/window.h"

constexpr uint8_t HIDDEN_MARK = 0xA5;

// Marks the cells past the last column that no sequence may write.
inline void mark_hidden_cells() {
    for (int r = 0; r < TERM_ROWS; ++r)
        memset(term_screen + r * TERM_STRIDE + term_cols, HIDDEN_MARK, TERM_STRIDE - term_cols);
}

// What is wrong with the interpreter's state, or null.
inline const char* terminal_fault() {
    if (terminal_x < 0 || terminal_x >= term_cols) return "cursor column off the screen";
    if (terminal_y < 0 || terminal_y >= TERM_ROWS) return "cursor row off the screen";
    if (esc_pointer > 3) return "escape sequence longer than four bytes";
    return nullptr;
}

inline const char* hidden_cells_fault() {
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = term_cols; c < TERM_STRIDE; ++c)
            if (term_screen[r * TERM_STRIDE + c] != HIDDEN_MARK) return "a cell past the last column was written";
    return nullptr;
}

inline bool ring_consistent(uint16_t wptr, uint16_t rptr, uint16_t count) {
    return wptr < 256 && rptr < 256 && count <= 256 && ((wptr - rptr) & 0377) == (count & 0377);
}

inline const char* keyboard_fault() {
    if (!ring_consistent(rx_wptr8, rx_rptr8, rx_cap8)) return "console keyboard ring inconsistent";
    if (!ring_consistent(rx_wptr9, rx_rptr9, rx_cap9)) return "second-line input ring inconsistent";
    if (kmode < 0 || kmode > 7) return "modifier state out of range";
    return nullptr;
}
