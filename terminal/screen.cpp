// The character screen, its shadow and the redraw, which hands every cell
// that changed to the window's drawing; the screen's width.
#include <cstdio>
#include <cstring>

#include "terminal/terminal.h"

uint8_t term_screen[TERM_ROWS * TERM_STRIDE];
uint8_t term_screen_temp[TERM_ROWS * TERM_STRIDE];
int terminal_dirty;
int term_cols = TERM_COLS;

int columns_setting(const char* value) {
    if (!value || !strcmp(value, "53")) return TERM_COLS;
    if (!strcmp(value, "80")) return TERM_WIDE_COLS;
    fprintf(stderr, "TAVRO_COLUMNS=%s is not a width: the values are 53 (the default) and 80; 53 is used\n", value);
    return TERM_COLS;
}

namespace {
void no_paint(int, int, uint8_t) {}
void no_paint_end() {}
} // namespace

using paint_cell_fn = void (*)(int, int, uint8_t);
using paint_end_fn = void (*)();
constinit paint_cell_fn terminal_paint_cell = no_paint;
constinit paint_end_fn terminal_paint_end = no_paint_end;

// Paints every cell whose glyph differs from the one last drawn there. With
// no display the shadow and terminal_dirty still follow the screen, so the
// terminal behaves the same either way.
void terminal_redraw() {
    const int cols = term_cols;
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = 0; c < cols; ++c) {
            int i = r * TERM_STRIDE + c;
            if (term_screen[i] == term_screen_temp[i]) continue;
            term_screen_temp[i] = term_screen[i];
            terminal_dirty = 1;
            terminal_paint_cell(c, r, term_screen[i]);
        }
    terminal_paint_end();
}
