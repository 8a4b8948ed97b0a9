// The control-sequence interpreter: printable characters, a few control
// characters and VT52-style escape sequences, with insert/delete line, cursor
// save and restore, cursor on/off, reverse video and line wrap added.
#include <climits>
#include <cstring>

#include "terminal/terminal.h"

int terminal_x, terminal_y, terminal_sx, terminal_sy;
uint16_t esc_pointer;
static int sy; // the row of a cursor address sequence, until its column comes
int& terminal_pending_row() { return sy; }
int cursormode, inversemode, wrapmode;

namespace {

constexpr int LAST_ROW = TERM_ROWS - 1;
// The last column follows the width (52, or 79 at 80 columns).
inline int last_col() { return term_cols - 1; }
constexpr uint8_t BLANK = ' '; // blanks are plain spaces, whatever inversemode says

enum : uint16_t { ESC_NONE, ESC_CMD, ESC_ROW, ESC_COL };

uint8_t* row_at(int r) { return term_screen + r * TERM_STRIDE; }
void blank_cells(int r, int from) { memset(row_at(r) + from, BLANK, term_cols - from); }
void copy_row(int to, int from) { memcpy(row_at(to), row_at(from), term_cols); }
void toggle_cursor() { row_at(terminal_y)[terminal_x] ^= 0x80; }

void scroll_up() {
    for (int r = 0; r < LAST_ROW; ++r) copy_row(r, r + 1);
    blank_cells(LAST_ROW, 0);
}

// ESC L at row r: rows 1..r move up one, the old row 0 is lost, row r is blank.
void insert_line(int r) {
    for (int i = 1; i <= r; ++i) copy_row(i - 1, i);
    blank_cells(r, 0);
}

// ESC M at row r: rows r+1..23 move up one, row 23 is blank.
void delete_line(int r) {
    for (int i = r + 1; i <= LAST_ROW; ++i) copy_row(i - 1, i);
    blank_cells(LAST_ROW, 0);
}

void reverse_line_feed() {
    terminal_x = 0;
    if (terminal_y == 0) {
        for (int r = LAST_ROW; r > 0; --r) copy_row(r, r - 1);
        blank_cells(0, 0);
    } else {
        insert_line(--terminal_y);
    }
}

void normal_char(uint8_t c) {
    switch (c) {
    case 8: // BS: erase to the left; at column 0 only move up to the row above
        if (terminal_x > 0) row_at(terminal_y)[--terminal_x] = BLANK;
        else if (terminal_y > 0) --terminal_y, terminal_x = last_col();
        return;
    case 9: { // HT: spaces up to the next multiple of 4; from the last column past the edge
        int stop = (terminal_x / 4 + 1) * 4;
        for (; terminal_x < stop; ++terminal_x)
            if (terminal_x <= last_col()) row_at(terminal_y)[terminal_x] = BLANK;
        return;
    }
    case 10: ++terminal_y, terminal_x = 0; return; // LF always returns the carriage too
    case 12: terminal_clear(); return;
    case 13: terminal_x = 0; return;
    case 27: esc_pointer = ESC_CMD; return;
    }
    if (c < 32) return;
    row_at(terminal_y)[terminal_x++] = (c & 0177) | (inversemode ? 0x80 : 0);
}

// The character after ESC. Returns false for ESC H, which needs no fix-up.
bool escape_char(uint8_t c) {
    esc_pointer = ESC_NONE;
    switch (c) {
    case 'A': if (terminal_y > 0) --terminal_y; break;
    case 'B': if (terminal_y < LAST_ROW) ++terminal_y; break;
    case 'C': if (terminal_x < last_col()) ++terminal_x; break;
    case 'D': if (terminal_x > 0) --terminal_x; break;
    case 'E': terminal_clear(); break;
    case 'H': terminal_x = terminal_y = 0; return false;
    case 'I': reverse_line_feed(); break;
    case 'J':
        blank_cells(terminal_y, terminal_x);
        for (int r = terminal_y + 1; r <= LAST_ROW; ++r) blank_cells(r, 0);
        break;
    case 'K': blank_cells(terminal_y, terminal_x); break;
    case 'L': insert_line(terminal_y); break;
    case 'M': delete_line(terminal_y); break;
    case 'Y': esc_pointer = ESC_ROW; break;
    case 'e': cursormode = 1; break;
    case 'f': cursormode = 0; break;
    case 'j': terminal_sx = terminal_x, terminal_sy = terminal_y; break;
    case 'k': terminal_x = terminal_sx, terminal_y = terminal_sy; break;
    case 'p': inversemode = 1; break;
    case 'q': inversemode = 0; break;
    case 'v': wrapmode = 1; break;
    case 'w': wrapmode = 0; break;
    default: normal_char(c); break; // not a command: taken as an ordinary character
    }
    return true;
}

// Brings the cursor back onto the screen after a character has moved it.
void fix_cursor() {
    if (terminal_x > last_col()) {
        if (wrapmode) terminal_x = 0, ++terminal_y;
        else terminal_x = last_col();
    } else if (terminal_x < 0) {
        --terminal_y, terminal_x = last_col();
    }
    if (terminal_y < 0) {
        terminal_x = terminal_y = 0;
    } else if (terminal_y > LAST_ROW) {
        scroll_up();
        // The saved position travels with the text, possibly off the top. Any
        // row above the top restores to home, so the count stops at the
        // bottom of int instead of running over after 2^31 scrolls.
        if (terminal_sy > INT_MIN) --terminal_sy;
        terminal_y = LAST_ROW;
    }
}

} // namespace

void terminal_char(uint8_t c) {
    // The cursor is the cell under it with bit 7 toggled, only between calls.
    if (cursormode == 1) toggle_cursor();
    bool fix = true;
    switch (esc_pointer) {
    case ESC_CMD: fix = escape_char(c); break;
    case ESC_ROW: sy = c - 32, esc_pointer = ESC_COL; break;
    case ESC_COL:
        // Coordinates are taken as they come: too large is clamped here, a
        // character below 32 makes them negative for the fix-up to resolve.
        terminal_x = c - 32 > last_col() ? last_col() : c - 32;
        terminal_y = sy > LAST_ROW ? LAST_ROW : sy;
        esc_pointer = ESC_NONE;
        break;
    default: normal_char(c); break;
    }
    if (fix) fix_cursor();
    if (cursormode == 1) toggle_cursor();
    terminal_redraw();
}

void terminal_clear() {
    for (int r = 0; r < TERM_ROWS; ++r) {
        blank_cells(r, 0);
        memset(term_screen_temp + r * TERM_STRIDE, '#', term_cols); // forces a full repaint
    }
    terminal_x = terminal_y = terminal_sx = terminal_sy = 0;
    esc_pointer = ESC_NONE;
    terminal_redraw();
}
