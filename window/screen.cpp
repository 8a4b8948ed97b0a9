// The cells drawn into the window surface, as the terminal's redraw hands
// them over. A cell is 12 x 20 pixels: every glyph pixel becomes a 2 x 2 block, green on
// black. The 53 columns cover pixels 0-635; 636-639 are never painted (80
// columns cover the whole 960 of their window). A window of term_scale times
// that size draws each of those pixels as a term_scale x term_scale square.
#include <cstdio>
#include <cstdlib>

#include "window/window.h"

SDL_Surface* screen;
int term_scale = 1;

int scale_setting(const char* value) {
    if (!value) return 1;
    char* end;
    long n = strtol(value, &end, 10);
    if (end != value && *end == 0 && n >= 1 && n <= TERM_MAX_SCALE) return int(n);
    fprintf(stderr, "TAVRO_SCALE=%s is not a scale: the values are 1 to %d (times 640 x 480); 1 is used\n", value,
            TERM_MAX_SCALE);
    return 1;
}

void setpixel(SDL_Surface* s, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    Uint32 c = SDL_MapRGB(s->format, r, g, b);
    uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 2;
    p[0] = c & 0xFF; // 16 bits per pixel, low byte first
    p[1] = (c >> 8) & 0xFF;
}

static void draw_cell(int col, int row, uint8_t glyph) {
    const int n = term_scale, side = 2 * n; // one glyph pixel, in window pixels
    Uint32 lit = SDL_MapRGB(screen->format, 0, 255, 0), dark = SDL_MapRGB(screen->format, 0, 0, 0);
    for (int i = 0; i < 10; ++i) {
        uint8_t bits = sysfont[glyph * 10 + i];
        for (int j = 0; j < 6; ++j) {
            Uint32 c = (bits & (0x80 >> j)) ? lit : dark;
            int x = n * (12 * col + 2 * j), y = n * (20 * row + 2 * i);
            for (int dy = 0; dy < side; ++dy) {
                uint8_t* p = static_cast<uint8_t*>(screen->pixels) + (y + dy) * screen->pitch + x * 2;
                for (int dx = 0; dx < side; ++dx, p += 2) {
                    p[0] = c & 0xFF; // 16 bits per pixel, low byte first
                    p[1] = (c >> 8) & 0xFF;
                }
            }
        }
    }
}

// A cell the redraw found changed: painted when there is a surface to paint
// on; the surface is locked at the first cell that needs it, and a surface
// not drawable now leaves the cell to the shadow alone.
namespace {
bool locked;

void paint_cell(int col, int row, uint8_t glyph) {
    if (!screen || !screen->pixels) return;
    if (!locked && SDL_MUSTLOCK(screen)) {
        if (SDL_LockSurface(screen) < 0) return;
        locked = true;
    }
    draw_cell(col, row, glyph);
}

void paint_end() {
    if (locked) SDL_UnlockSurface(screen);
    locked = false;
}

// The terminal's redraw paints here wherever the window is linked in (as it
// is whenever there is a surface to set).
[[maybe_unused]] const bool painter_registered = [] {
    terminal_paint_cell = paint_cell;
    terminal_paint_end = paint_end;
    return true;
}();
} // namespace
