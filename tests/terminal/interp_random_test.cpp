// The interpreter under 100000 random bytes, biased towards escape
// sequences: the cursor stays on the screen, the cells past the last column
// are never written, at either width, and (under the sanitizers) nothing is touched out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "terminal/terminal.h"
#include "window/window.h"
#include "tests/support/random.h"

namespace {

TEST(InterpRandom, CursorStaysOnTheScreenAndHiddenCellsStayUntouched) {
    SDL_Surface* saved = screen;
    screen = nullptr;
    for (int cols : {TERM_COLS, TERM_WIDE_COLS}) {
        SCOPED_TRACE(cols);
        term_cols = cols;
        cursormode = 1, inversemode = 0, wrapmode = 1;
        esc_pointer = 0;
        terminal_x = terminal_y = 0;
        terminal_char('\f');
        for (int r = 0; r < TERM_ROWS; ++r) // mark the cells that are never drawn
            memset(term_screen + r * TERM_STRIDE + cols, 0xA5, TERM_STRIDE - cols);

        uint32_t seed = 0x2545F491;
        for (int i = 0; i < 100000; ++i) {
            terminal_char(random_terminal_byte(seed));
            ASSERT_GE(terminal_x, 0) << "after byte " << i;
            ASSERT_LE(terminal_x, cols - 1) << "after byte " << i;
            ASSERT_GE(terminal_y, 0) << "after byte " << i;
            ASSERT_LE(terminal_y, TERM_ROWS - 1) << "after byte " << i;
            ASSERT_LE(esc_pointer, 3) << "after byte " << i;
        }
        for (int r = 0; r < TERM_ROWS; ++r)
            for (int c = cols; c < TERM_STRIDE; ++c)
                EXPECT_EQ(term_screen[r * TERM_STRIDE + c], 0xA5) << "row " << r << " column " << c;
    }
    term_cols = TERM_COLS;
    screen = saved;
}

} // namespace
