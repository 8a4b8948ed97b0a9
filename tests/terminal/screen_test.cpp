// The font table and the redraw into a 16-bit surface.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "window/window.h"

namespace {

using Rows = std::vector<uint8_t>; // ten glyph rows, bit 7 leftmost

// Copies the ten bytes of glyph g out of the flat sysfont array, so glyphs compare by value and
// can be kept in a set. 'A' (65) is bytes 650 to 659. Nothing checks g, which must stay within 0
// to 255.
Rows glyph(int g) { return Rows(sysfont + g * 10, sysfont + g * 10 + 10); }

// Glyphs whose bytes are fixed exactly.
struct FontCase {
    int g;
    Rows rows;
};
// A glyph is six pixels wide, so in the lower half the low two bits of a row stay clear and a full
// row is FC. Glyph 160 is the complement of the blank 32, which sets those two bits as well and
// gives FF.
const FontCase fixed_glyphs[] = {
    {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {32, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {1, {0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0, 0, 0, 0, 0}},
    {15, {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}},
    {16, {0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54}},
    {'A', {0x00, 0x38, 0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x00, 0x00}},
    {'g', {0x00, 0x00, 0x00, 0x3C, 0x44, 0x44, 0x3C, 0x04, 0x38, 0x00}},
    {127, {0x00, 0x00, 0x10, 0x08, 0xFC, 0x08, 0x10, 0x00, 0x00, 0x00}},
    {128 + 32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(Font, FixedGlyphs) {
    for (const auto& c : fixed_glyphs) EXPECT_EQ(glyph(c.g), c.rows) << "glyph " << c.g;
}

TEST(Font, MosaicQuadrants) {
    // quadrants of 3 x 5 pixels: left E0, right 1C; top rows 0-4, bottom 5-9
    for (int n = 1; n <= 15; ++n) {
        // Bits 0 and 1 of n light the upper left and upper right quadrants, bits 2 and 3 the lower
        // two. For n = 6 the top rows are 1C and the bottom rows E0.
        uint8_t top = (n & 1 ? 0xE0 : 0) | (n & 2 ? 0x1C : 0);
        uint8_t bottom = (n & 4 ? 0xE0 : 0) | (n & 8 ? 0x1C : 0);
        Rows want = {top, top, top, top, top, bottom, bottom, bottom, bottom, bottom};
        EXPECT_EQ(glyph(n), want) << "mosaic " << n;
    }
}

TEST(Font, UpperHalfIsComplement) {
    // The cast is needed because ~ works on int: ~0x38 is a negative number that would never equal
    // the byte C7. The glyph number in the message comes back from i / 10.
    for (int i = 0; i < 128 * 10; ++i)
        ASSERT_EQ(sysfont[1280 + i], static_cast<uint8_t>(~sysfont[i])) << "glyph " << 128 + i / 10;
}

TEST(Font, PrintableShapes) {
    // insert() returns false in .second when an equal glyph is already in the set, so two
    // characters drawn alike are caught without comparing each pair.
    std::set<Rows> seen;
    for (int g = 33; g <= 126; ++g) {
        Rows r = glyph(g);
        bool lit = false;
        for (int i = 0; i < 10; ++i) {
            // The blank leftmost column keeps a gap between a character and the cell to its left.
            EXPECT_EQ(r[i] & 0x80, 0) << "pixel column 0 lit in '" << char(g) << "' row " << i;
            lit |= r[i] != 0;
        }
        EXPECT_TRUE(lit) << "'" << char(g) << "' is blank";
        EXPECT_TRUE(seen.insert(r).second) << "'" << char(g) << "' repeats another glyph";
    }
    // Capitals share one height: rows 1 and 7 must have pixels and rows 0, 8 and 9 none. For 'A'
    // row 1 is 38 and row 7 is 44.
    for (int g = 'A'; g <= 'Z'; ++g) {
        Rows r = glyph(g);
        EXPECT_TRUE(r[0] == 0 && r[8] == 0 && r[9] == 0) << "capital '" << char(g) << "' outside rows 1-7";
        EXPECT_TRUE(r[1] != 0 && r[7] != 0) << "capital '" << char(g) << "' does not fill rows 1-7";
    }
    // Row 8 is the first below the baseline. The letters in neither list, such as 'b' and 't', are
    // not checked here.
    for (char g : std::string("gjpqy")) EXPECT_NE(glyph(g)[8], 0) << "'" << g << "' has no descender";
    for (char g : std::string("acemnorsuvwxz")) EXPECT_EQ(glyph(g)[8], 0) << "'" << g << "' descends";
}

// GREEN565 is the whole green mask of a 5-6-5 pixel. MARK is neither green nor black, the two
// colours a cell is drawn in, so a pixel that still holds it was not painted.
constexpr uint16_t GREEN565 = 0x07E0, MARK = 0x1234;

class Render : public ::testing::Test {
protected:
    SDL_Surface* saved = nullptr;
    SDL_Surface* s = nullptr;

    // saved is set before anything can fail, because TearDown runs even when an ASSERT ends SetUp
    // early, and it puts saved back into the global.
    void SetUp() override {
        saved = screen;
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->pitch, 1280);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) put(x, y, MARK);
        screen = s;
        // With the picture and its shadow equal, terminal_redraw has nothing to draw until a test
        // makes a cell differ.
        memset(term_screen, ' ', sizeof term_screen);
        memset(term_screen_temp, ' ', sizeof term_screen_temp); // everything counts as drawn
        terminal_dirty = 0;
    }
    void TearDown() override {
        // The global is put back before the surface is freed, so it does not point at freed
        // memory.
        screen = saved;
        SDL_FreeSurface(s);
    }
    // Reads through memcpy, which avoids casting the byte pointer to uint16_t*. Rows are found
    // through the pitch, in bytes, and each pixel takes two.
    uint16_t px(int x, int y) const {
        uint16_t v;
        memcpy(&v, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 2, 2);
        return v;
    }
    void put(int x, int y, uint16_t v) { memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 2, &v, 2); }

    // Every pixel of the cell against a glyph given as ten row bytes.
    void expect_cell(int col, int row, const Rows& rows) const {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 12; ++x) {
                // Each font pixel covers 2 x 2 screen pixels. For 'A', x 4 and y 2 give row 1 (38)
                // and mask 20, which is lit. x / 2 stops at 5, so the lowest mask is 04 and the
                // low two bits of a row do not matter.
                uint16_t want = (rows[y / 2] & (0x80 >> (x / 2))) ? GREEN565 : 0;
                ASSERT_EQ(px(12 * col + x, 20 * row + y), want) << "cell pixel x " << x << " y " << y;
            }
    }
};

TEST_F(Render, CellPixels) {
    // The expected rows hold just the six visible columns, so the inverse glyphs differ from their
    // font bytes: row 1 of 'A' is 38, its complement C7, and what shows is C4.
    const FontCase cells[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {32, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {160, {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}}, // inverse space: solid
        {16, {0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54, 0xA8, 0x54}},
        {'A', {0x00, 0x38, 0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x00, 0x00}},
        {'A' + 128, {0xFC, 0xC4, 0xB8, 0xB8, 0xB8, 0x80, 0xB8, 0xB8, 0xFC, 0xFC}},
    };
    for (const auto& c : cells) {
        // The assertion in expect_cell names only the pixel, so the trace adds which glyph was
        // being drawn.
        SCOPED_TRACE("glyph " + std::to_string(c.g));
        term_screen[2 * TERM_STRIDE + 3] = c.g;
        // Flipping bit 0 gives a value that cannot equal c.g, so the cell is repainted whatever
        // the previous case left in the shadow.
        term_screen_temp[2 * TERM_STRIDE + 3] = c.g ^ 1; // differs: must be drawn
        terminal_redraw();
        expect_cell(3, 2, c.rows);
        EXPECT_EQ(term_screen_temp[2 * TERM_STRIDE + 3], c.g);
    }
    // neighbours were never drawn
    EXPECT_EQ(px(35, 40), MARK);
    // The cell spans x 36 to 47 and y 40 to 59. The four pixels tested lie one step outside it on
    // each side.
    EXPECT_EQ(px(48, 40), MARK);
    EXPECT_EQ(px(36, 39), MARK);
    EXPECT_EQ(px(36, 60), MARK);
}

TEST_F(Render, FullRepaintLeavesRightEdge) {
    // No cell holds '#', so each one differs from its shadow and is repainted as a space, which is
    // all black.
    memset(term_screen_temp, '#', sizeof term_screen_temp);
    terminal_redraw();
    EXPECT_EQ(terminal_dirty, 1);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 636; ++x) ASSERT_EQ(px(x, y), 0) << x << "," << y;
        // 53 columns of 12 pixels end at 636, which leaves four pixels that belong to no cell.
        for (int x = 636; x < 640; ++x) ASSERT_EQ(px(x, y), MARK) << x << "," << y;
    }
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = 0; c < TERM_COLS; ++c) ASSERT_EQ(term_screen_temp[r * TERM_STRIDE + c], ' ');
}

TEST_F(Render, ShadowSuppressesRedraw) {
    term_screen[5 * TERM_STRIDE + 10] = 'A';
    terminal_redraw();
    EXPECT_EQ(terminal_dirty, 1);
    // Cleared by hand so that the 0 expected below proves that neither of the next two redraws set
    // it.
    terminal_dirty = 0;
    // This is the cell's top left pixel, which is blank in both 'A' and 'B'. Any repaint turns it
    // black, so MARK survives only if the cell is left alone.
    put(120, 100, MARK); // inside cell (10, 5)
    terminal_redraw();   // nothing changed
    term_screen[5 * TERM_STRIDE + 10] = 'A';
    terminal_redraw();   // the same glyph written again
    EXPECT_EQ(terminal_dirty, 0);
    EXPECT_EQ(px(120, 100), MARK);
    term_screen[5 * TERM_STRIDE + 10] = 'B';
    terminal_redraw();
    EXPECT_EQ(terminal_dirty, 1);
    EXPECT_NE(px(120, 100), MARK);
}

TEST_F(Render, NoDisplayStillTracksShadow) {
    // Without a surface the change is still copied to the shadow and flagged, though no pixel is
    // touched. The cell then counts as drawn.
    screen = nullptr;
    term_screen[TERM_STRIDE] = 'x';
    terminal_redraw();
    EXPECT_EQ(terminal_dirty, 1);
    EXPECT_EQ(term_screen_temp[TERM_STRIDE], 'x');
    screen = s;
    EXPECT_EQ(px(0, 20), MARK);
}

// A 15-bit surface whose lines are longer than 1280 bytes: the colour comes
// from the surface's own format and rows are found through its own pitch.
TEST_F(Render, OwnFormatAndPitch) {
    // 1280 bytes of pixels and 128 of padding per line. Code that assumed a pitch of 1280 would
    // paint the wrong place from the second line on.
    constexpr int PITCH = 1408;
    static uint8_t buf[PITCH * 480];
    memset(buf, 0xEE, sizeof buf);
    // The surface uses buf directly instead of copying it, so the pixels can be read from the
    // array, and freeing the surface leaves the array alone.
    SDL_Surface* t = SDL_CreateRGBSurfaceFrom(buf, 640, 480, 16, PITCH, 0x7C00, 0x03E0, 0x001F, 0);
    ASSERT_NE(t, nullptr);
    screen = t;
    term_screen[TERM_STRIDE + 1] = 160;
    terminal_redraw();
    // Put back before the assertions, since a failing ASSERT returns from the test at once.
    screen = s;
    // Joins the low byte first, as a little-endian machine stores a 16-bit pixel: E0 then 03 reads
    // as 03E0.
    auto at = [&](int x, int y) { return uint16_t(buf[y * PITCH + 2 * x] | buf[y * PITCH + 2 * x + 1] << 8); };
    for (int y = 20; y < 40; ++y)
        for (int x = 12; x < 24; ++x) ASSERT_EQ(at(x, y), 0x03E0) << x << "," << y;
    EXPECT_EQ(at(11, 20), 0xEEEE);
    EXPECT_EQ(at(24, 20), 0xEEEE);
    EXPECT_EQ(at(12, 19), 0xEEEE);
    EXPECT_EQ(at(12, 40), 0xEEEE);
    SDL_FreeSurface(t);
}

// At scale 3 a 1920 x 1440 surface: each pixel of the picture is a 3 x 3
// square, the cells at the same places times three.
TEST_F(Render, ScaledCell) {
    SDL_Surface* big = SDL_CreateRGBSurface(SDL_SWSURFACE, 1920, 1440, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(big, nullptr);
    memset(big->pixels, 0xEE, size_t(big->pitch) * big->h);
    screen = big;
    term_scale = 3;
    term_screen[2 * TERM_STRIDE + 52] = 'A'; // the last column
    terminal_redraw();
    // The scale is a global that TearDown does not reset, so it goes back to 1 before any later
    // ASSERT can leave the test and pass 3 on to the next one.
    term_scale = 1;
    screen = s;
    auto at = [&](int x, int y) {
        uint16_t v;
        memcpy(&v, static_cast<uint8_t*>(big->pixels) + y * big->pitch + x * 2, 2);
        return v;
    };
    const Rows a = glyph('A');
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 36; ++x) {
            // A font pixel is now 2 x 3 = 6 screen pixels each way, so the cell is 36 x 60. Its
            // left edge is 3 * 12 * 52 = 1872 and its top 120.
            uint16_t want = (a[y / 6] & (0x80 >> (x / 6))) ? GREEN565 : 0;
            ASSERT_EQ(at(3 * 12 * 52 + x, 3 * 20 * 2 + y), want) << x << "," << y;
        }
    EXPECT_EQ(at(3 * 12 * 52 - 1, 120), 0xEEEE);
    EXPECT_EQ(at(3 * 636, 120), 0xEEEE); // the right edge stays unpainted
    EXPECT_EQ(at(3 * 624, 119), 0xEEEE);
    EXPECT_EQ(at(3 * 624, 180), 0xEEEE);
    SDL_FreeSurface(big);
}

// At 80 columns a 960 x 480 surface: a full repaint covers every pixel of
// it, and column 79 is the 12 pixels at its right edge.
TEST_F(Render, EightyColumns) {
    SDL_Surface* wide = SDL_CreateRGBSurface(SDL_SWSURFACE, window_width(TERM_WIDE_COLS), WINY, 16, 0xF800, 0x07E0,
                                             0x001F, 0);
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->w, 960);
    memset(wide->pixels, 0xEE, size_t(wide->pitch) * wide->h);
    screen = wide;
    term_cols = TERM_WIDE_COLS;
    // Fills row by row, because the buffer's rows are TERM_STRIDE apart and just the first 80
    // cells of each are shown.
    for (int r = 0; r < TERM_ROWS; ++r) memset(term_screen_temp + r * TERM_STRIDE, '#', TERM_WIDE_COLS);
    terminal_redraw(); // every cell from '#' to a space: all black
    term_screen[2 * TERM_STRIDE + 79] = 'A';
    terminal_redraw();
    // As with the scale, the column count is restored before the assertions that may end the test.
    term_cols = TERM_COLS;
    screen = s;
    auto at = [&](int x, int y) {
        uint16_t v;
        memcpy(&v, static_cast<uint8_t*>(wide->pixels) + y * wide->pitch + x * 2, 2);
        return v;
    };
    const Rows a = glyph('A');
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 960; ++x) {
            // Column 79 starts at 79 * 12 = 948 and row 2 at 40. Since 80 * 12 is exactly 960, no
            // strip is left at the right, and all pixels outside the 'A' must be black.
            bool in_a = x >= 948 && y >= 40 && y < 60;
            uint16_t want = in_a && (a[(y - 40) / 2] & (0x80 >> ((x - 948) / 2))) ? GREEN565 : 0;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    SDL_FreeSurface(wide);
}

TEST(Scale, Setting) {
    EXPECT_EQ(scale_setting(nullptr), 1);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(scale_setting(std::to_string(n).c_str()), n);
    // The whole text has to be a number in range: "2x" is refused although it starts with a valid
    // digit.
    for (const char* bad : {"0", "5", "2x", "", "-1", "two"}) {
        // Capturing starts anew for each value, because reading the captured text also ends the
        // capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(scale_setting(bad), 1) << bad;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("TAVRO_SCALE=") + bad + " is not a scale: the values are 1 to 4 (times 640 x 480); 1 is used\n");
    }
}

} // namespace
