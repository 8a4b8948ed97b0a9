// The character screen, its shadow and the redraw into the window surface.
// A cell is 12 x 20 pixels: every glyph pixel becomes a 2 x 2 block, green on
// black. The 53 columns cover pixels 0-635; 636-639 are never painted.
#include "terminal/terminal.h"

uint8_t term_screen[TERM_ROWS * TERM_STRIDE];
uint8_t term_screen_temp[TERM_ROWS * TERM_STRIDE];
int terminal_dirty;
SDL_Surface* screen;

void setpixel(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    Uint32 c = SDL_MapRGB(s->format, r, g, b);
    uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 2;
    p[0] = c & 0xFF; // 16 bits per pixel, low byte first
    p[1] = (c >> 8) & 0xFF;
}

static void draw_cell(int col, int row, uint8_t glyph) {
    for (int i = 0; i < 10; ++i) {
        uint8_t bits = sysfont[glyph * 10 + i];
        for (int j = 0; j < 6; ++j) {
            uint8_t g = (bits & (0x80 >> j)) ? 255 : 0;
            int x = 12 * col + 2 * j, y = 20 * row + 2 * i;
            setpixel(screen, x, y, 0, g, 0);
            setpixel(screen, x + 1, y, 0, g, 0);
            setpixel(screen, x, y + 1, 0, g, 0);
            setpixel(screen, x + 1, y + 1, 0, g, 0);
        }
    }
}

// Paints every cell whose glyph differs from the one last drawn there. With
// no display the shadow and terminal_dirty still follow the screen, so the
// terminal behaves the same either way.
void terminal_redraw() {
    bool locked = false;
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = 0; c < TERM_COLS; ++c) {
            int i = r * TERM_STRIDE + c;
            if (term_screen[i] == term_screen_temp[i]) continue;
            term_screen_temp[i] = term_screen[i];
            terminal_dirty = 1;
            if (!screen || !screen->pixels) continue;
            if (!locked && SDL_MUSTLOCK(screen)) {
                if (SDL_LockSurface(screen) < 0) continue; // not drawable now; the shadow moves on
                locked = true;
            }
            draw_cell(c, r, term_screen[i]);
        }
    if (locked) SDL_UnlockSurface(screen);
}
