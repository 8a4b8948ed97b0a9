// The control-sequence interpreter, driven byte by byte on the screen array.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "terminal/terminal.h"
#include "window/window.h"

namespace {

// Being a std::string, it lets a table entry join it with literals by +. It stands ahead of the
// tables because objects in one source file are initialised in the order they are defined, and the
// tables build their strings from it.
const std::string ESC = "\033";
// ESC Y with a row and a column (each sent plus 32; may go below 32)
std::string at(int row, int col) { return ESC + "Y" + char(32 + row) + char(32 + col); }

// Declared ahead because the fixture names both types in its run_case overloads before the tables
// define them.
struct TextCase;
struct RowsCase;

// Fixture that feeds bytes to terminal_char and checks the outcome in term_screen and the cursor
// variables, with no window surface set. The helpers rest on one rule: while cursormode is 1, the
// cell at (terminal_y, terminal_x) is held with bit 7 toggled, so code that places the cursor by
// hand must toggle that cell too.
class Interp : public ::testing::Test {
protected:
    SDL_Surface* saved = nullptr;
    void SetUp() override {
        saved = screen;
        screen = nullptr;
        // The modes are set by hand because a form feed leaves them as they are; a mode switched
        // by an earlier case would otherwise carry over into this one.
        cursormode = 1, inversemode = 0, wrapmode = 1;
        // Must come before the form feed, which an unfinished sequence would take as its next
        // byte, as ESC Y takes a CR for its row.
        esc_pointer = 0;
        terminal_x = terminal_y = 0;
        feed("\f"); // clear with the cursor shown, as after start-up
    }
    void TearDown() override { screen = saved; }

    // Goes by the string's length, so NUL bytes are fed as well. The cast keeps bytes above 127
    // positive where char is signed: at(30, 100) sends 132 as its column.
    static void feed(const std::string& s) {
        for (char c : s) terminal_char(static_cast<uint8_t>(c));
    }
    // Rows lie TERM_STRIDE cells apart at both widths, so the index must not use term_cols. The
    // value is raw, with the cursor's toggle still in it.
    static uint8_t cell(int r, int c) { return term_screen[r * TERM_STRIDE + c]; }
    // The cell as stored, without the cursor's toggle.
    static uint8_t plain(int r, int c) {
        uint8_t v = cell(r, c);
        // Toggling bit 7 a second time restores the stored value: 0240 under the cursor becomes a
        // space, and an inverse A that reads as 65 there becomes 193 again.
        return cursormode == 1 && r == terminal_y && c == terminal_x ? v ^ 0x80 : v;
    }
    // A row's text without the cursor, trailing spaces dropped.
    static std::string row(int r) {
        std::string s;
        for (int c = 0; c < term_cols; ++c) s += char(plain(r, c));
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
        // the empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // Every row r filled with the letter 'A' + r, cursor then put at (y, x).
    static void fill_rows(int y, int x) {
        if (cursormode == 1) term_screen[terminal_y * TERM_STRIDE + terminal_x] ^= 0x80;
        // Fills just the term_cols visible cells and leaves the rest of the stride alone.
        for (int r = 0; r < TERM_ROWS; ++r) memset(term_screen + r * TERM_STRIDE, 'A' + r, term_cols);
        terminal_y = y, terminal_x = x;
        // The interpreter toggles the cursor's cell off before it acts on a byte. Without this
        // line the next byte would instead set bit 7 in the letter lying there.
        if (cursormode == 1) term_screen[y * TERM_STRIDE + x] ^= 0x80;
    }
    // Column 0 of every row: which filled row ended up where (' ' for blank).
    static std::string labels() {
        // Reads through plain() because many cases end with the cursor in column 0, where the raw
        // cell of a blank row would be 0240 and not a space.
        std::string s;
        for (int r = 0; r < TERM_ROWS; ++r) s += char(plain(r, 0));
        return s;
    }
    // A table of cases, each from a fresh SetUp (the subclass's, so at its
    // width) and named in any failure.
    template <class Case, size_t N> void run_cases(const Case (&cases)[N]) {
        for (const Case& t : cases) {
            // Runs again for each case because cases leave text, modes and a saved cursor behind,
            // for example wrap switched off by ESC w.
            SetUp();
            SCOPED_TRACE(t.what);
            run_case(t);
        }
    }
    // run_cases picks the overload by the table's type. The bodies follow further down, once the
    // structs are complete.
    static void run_case(const TextCase& t);
    static void run_case(const RowsCase& t);
};

// The labels() result when no row has moved: one letter for each of the 24 rows.
const std::string ALL = "ABCDEFGHIJKLMNOPQRSTUVWX";

// Text cases start on a clear screen with the cursor at row 0, column 0.
struct TextCase {
    const char* what;
    std::string in;
    int y, x;                                  // cursor afterwards
    // Rows not listed are not checked; an empty list tests the cursor alone.
    std::vector<std::pair<int, std::string>> rows; // rows checked, text without trailing blanks
};

// 0-7, 11, 14-26 and 28-31 between two letters
const char ignored_controls[] = "a\0\1\2\3\4\5\6\7\13\16\17\20\21\22\23\24\25\26\27\30\31\32\34\35\36\37b";
// Counts a, the 8 codes 0-7, 11, the 13 codes 14-26, the 4 codes 28-31, b and the closing NUL, 29
// in all. An octal escape takes in up to three digits, so a digit placed after a short one would
// merge with it and change this size.
static_assert(sizeof ignored_controls == 1 + 8 + 1 + 13 + 4 + 1 + 1);

// In the wrap-off case X lands in column 51, Y in 52, and Z replaces Y because the cursor cannot
// go on. A tab moves to the next multiple of 4 and blanks what it passes: from 50 it wipes the c
// and d in 50 and 51. A column byte below 32 gives a negative column, which ends in the last
// column of the row above however far below it is: 31 (-1) on row 5 gives 4,52 and ESC (27, so -5)
// on row 2 gives 1,52.
const TextCase text_cases[] = {
    {"printable", "AB", 0, 2, {{0, "AB"}}},
    {"wrap on at column 52", at(0, 51) + "XY", 1, 0, {{0, std::string(51, ' ') + "XY"}, {1, ""}}},
    {"wrap off stays at 52 and overwrites", ESC + "w" + at(0, 51) + "XYZ", 0, 52,
     {{0, std::string(51, ' ') + "XZ"}, {1, ""}}},
    {"CR", "abc\r", 0, 0, {{0, "abc"}}},
    {"LF includes CR", "abc\n", 1, 0, {{0, "abc"}}},
    {"BS erases to the left", "abc\b", 0, 2, {{0, "ab"}}},
    {"BS at column 0 goes up without erasing", at(4, 52) + "Q\b", 4, 52, {{4, std::string(52, ' ') + "Q"}}},
    {"BS at the home position", "\b", 0, 0, {{0, ""}}},
    {"HT from 0", "\t", 0, 4, {}},
    {"HT from 4", at(0, 4) + "\t", 0, 8, {}},
    {"HT from 5", at(0, 5) + "\t", 0, 8, {}},
    {"HT from 49", at(0, 49) + "\t", 0, 52, {}},
    {"HT at 50 blanks 50 and 51", at(0, 48) + "abcd" + at(0, 50) + "\t", 0, 52, {{0, std::string(48, ' ') + "ab"}}},
    {"HT at 52 wraps", at(0, 52) + "Z" + at(0, 52) + "\t", 1, 0, {{0, ""}}},
    {"HT at 52 without wrap", ESC + "w" + at(0, 52) + "Z" + at(0, 52) + "\t", 0, 52, {{0, ""}}},
    {"ESC Y inside the screen", at(7, 12) + "k", 7, 13, {{7, std::string(12, ' ') + "k"}}},
    {"ESC Y too large is clamped", at(30, 60), 23, 52, {}},
    {"ESC Y negative column", ESC + "Y" + char(32 + 5) + char(31), 4, 52, {}},
    {"ESC Y negative column on row 0 homes", ESC + "Y" + char(32) + char(31), 0, 0, {}},
    {"ESC Y negative row homes", at(3, 3) + ESC + "Y" + char(31) + char(32 + 10), 0, 0, {}},
    {"ESC Y takes ESC as a column", ESC + "Y" + char(32 + 2) + "\033", 1, 52, {}},
    {"ESC Y takes CR as a row", at(4, 4) + ESC + "Y\r" + char(32 + 9), 0, 0, {}},
    {"ESC Y row then ordinary text", at(2, 3) + "hi", 2, 5, {{2, "   hi"}}},
    {"cursor moves", at(5, 5) + ESC + "A" + ESC + "C" + ESC + "C" + ESC + "D", 4, 6, {}},
    {"ESC A stops at row 0", ESC + "A", 0, 0, {}},
    {"ESC B stops at row 23", at(23, 1) + ESC + "B", 23, 1, {}},
    {"ESC C stops at column 52", at(1, 52) + ESC + "C", 1, 52, {}},
    {"ESC D stops at column 0", at(1, 0) + ESC + "D", 1, 0, {}},
    {"ESC H homes", at(5, 7) + ESC + "H", 0, 0, {}},
    {"ESC E clears and prints nothing", "abc" + at(9, 9) + "d" + ESC + "E", 0, 0, {{0, ""}, {9, ""}}},
    {"FF clears", "abc\f", 0, 0, {{0, ""}}},
    {"ESC j then A saves and prints A", at(3, 4) + ESC + "jA" + ESC + "H" + ESC + "k", 3, 4, {{3, "    A"}}},
    {"FF forgets the saved cursor", at(3, 4) + ESC + "j\f" + ESC + "k", 0, 0, {}},
    {"unknown escape prints the letter", ESC + "x", 0, 1, {{0, "x"}}},
    {"ESC CR is a carriage return", "ab" + ESC + "\r", 0, 0, {{0, "ab"}}},
    {"ESC ESC starts again", at(4, 4) + ESC + ESC + "A", 3, 4, {{4, ""}}},
    {"ignored control characters", std::string(std::begin(ignored_controls), std::end(ignored_controls) - 1),
     0, 2, {{0, "ab"}}},
    {"DEL is stored", "\177", 0, 1, {{0, "\177"}}},
    {"ESC K erases to end of line", "abcdef" + at(0, 2) + ESC + "K", 0, 2, {{0, "ab"}}},
};

void Interp::run_case(const TextCase& t) {
    feed(t.in);
    // Each input must end with its last sequence complete; a nonzero value means the interpreter
    // still waits for bytes.
    EXPECT_EQ(esc_pointer, 0);
    EXPECT_EQ(terminal_y, t.y);
    EXPECT_EQ(terminal_x, t.x);
    for (const auto& [r, text] : t.rows) EXPECT_EQ(row(r), text) << "row " << r;
}

TEST_F(Interp, TextCases) { run_cases(text_cases); }

// Cases on a screen whose rows are filled with 'A' + row number.
struct RowsCase {
    const char* what;
    // Where fill_rows puts the cursor before the input is fed.
    int y0, x0;
    std::string in;
    int y, x;
    // Column 0 from top to bottom, 24 characters, a space standing for a blanked row.
    std::string labels;
};

const RowsCase rows_cases[] = {
    {"printing at 23,52 scrolls", 23, 52, "z", 23, 0, "BCDEFGHIJKLMNOPQRSTUVWX "},
    {"LF at row 23 scrolls", 23, 10, "\n", 23, 0, "BCDEFGHIJKLMNOPQRSTUVWX "},
    {"LF above row 23 does not scroll", 22, 10, "\n", 23, 0, ALL},
    {"BS at column 0 erases nothing", 5, 0, "\b", 4, 52, ALL},
    {"ESC L at row 5", 5, 9, ESC + "L", 5, 9, "BCDEF GHIJKLMNOPQRSTUVWX"},
    {"ESC L at row 0", 0, 9, ESC + "L", 0, 9, " BCDEFGHIJKLMNOPQRSTUVWX"},
    {"ESC M at row 5", 5, 9, ESC + "M", 5, 9, "ABCDEGHIJKLMNOPQRSTUVWX "},
    {"ESC M at row 23", 23, 9, ESC + "M", 23, 9, "ABCDEFGHIJKLMNOPQRSTUVW "},
    {"ESC I at row 0", 0, 7, ESC + "I", 0, 0, " ABCDEFGHIJKLMNOPQRSTUVW"},
    {"ESC I at row 5", 5, 7, ESC + "I", 4, 0, "BCDE FGHIJKLMNOPQRSTUVWX"},
    {"ESC I at row 1", 1, 7, ESC + "I", 0, 0, " BCDEFGHIJKLMNOPQRSTUVWX"},
    {"ESC J at row 1", 1, 3, ESC + "J", 1, 3, "AB                      "},
    {"ESC J at row 1 column 0", 1, 0, ESC + "J", 1, 0, "A                       "},
    {"ESC E clears", 5, 5, ESC + "E", 0, 0, "                        "},
};

void Interp::run_case(const RowsCase& t) {
    fill_rows(t.y0, t.x0);
    feed(t.in);
    EXPECT_EQ(terminal_y, t.y);
    EXPECT_EQ(terminal_x, t.x);
    // Compares column 0 only; that entire rows move is tested separately below.
    EXPECT_EQ(labels(), t.labels);
}

TEST_F(Interp, RowCases) { run_cases(rows_cases); }

TEST_F(Interp, EraseKeepsTheCellsBeforeTheCursor) {
    fill_rows(1, 3);
    feed(ESC + "J");
    EXPECT_EQ(row(0), std::string(53, 'A'));
    EXPECT_EQ(row(1), "BBB");
    // Filled afresh, since ESC J has blanked row 1 from the cursor on and the rows under it.
    fill_rows(1, 3);
    feed(ESC + "K");
    EXPECT_EQ(row(1), "BBB");
    EXPECT_EQ(row(2), std::string(53, 'C'));
}

TEST_F(Interp, ScrollMovesWholeRowsAndBlanksTheLast) {
    fill_rows(23, 52);
    feed("z");
    EXPECT_EQ(row(21), std::string(53, 'W'));
    // The z is stored in column 52 of row 23 before the scroll, so it travels up with the X row.
    EXPECT_EQ(row(22), std::string(52, 'X') + "z");
    EXPECT_EQ(row(23), "");
}

TEST_F(Interp, SavedCursorMovesWithTheScroll) {
    // Two line feeds on row 23 scroll twice, taking the saved row from 5 to 3 while the saved
    // column stays 2.
    feed(at(5, 2) + ESC + "j" + at(23, 0) + "\n\n" + ESC + "k");
    EXPECT_EQ(terminal_sy, 3);
    EXPECT_EQ(terminal_y, 3);
    EXPECT_EQ(terminal_x, 2);
    // saved on row 0, then one scroll: the saved row is off the top and restoring homes
    SetUp();
    feed(at(0, 5) + ESC + "j" + at(23, 0) + "\n" + ESC + "k");
    EXPECT_EQ(terminal_sy, -1);
    EXPECT_EQ(terminal_y, 0);
    EXPECT_EQ(terminal_x, 0);
}

// A saved row scrolled off the top keeps homing the cursor, however many
// scrolls later: the count of rows above the top must not run over.
TEST_F(Interp, SavedRowFarAboveTheTopStillHomes) {
    feed(at(0, 9) + ESC + "j");
    // Set by hand, as reaching it by scrolling is impractical. One more decrement would overflow a
    // signed int, which is undefined behaviour, so the scroll below must leave the value negative.
    terminal_sy = INT_MIN; // as many scrolls as an int counts
    fill_rows(23, 5);
    feed("\n" + ESC + "k");
    EXPECT_LT(terminal_sy, 0);
    EXPECT_EQ(terminal_y, 0);
    EXPECT_EQ(terminal_x, 0);
    EXPECT_EQ(labels(), ALL.substr(1) + " "); // the line feed's scroll, none on the restore
}

TEST_F(Interp, CursorIsTheToggledCell) {
    feed("A");
    EXPECT_EQ(cell(0, 0), 'A');
    EXPECT_EQ(cell(0, 1), 0240); // a space with bit 7 toggled
    feed(ESC + "f");
    EXPECT_EQ(cursormode, 0);
    EXPECT_EQ(cell(0, 1), ' ');
    // With the cursor hidden neither the printed cell nor the next one is toggled.
    feed("B");
    EXPECT_EQ(cell(0, 1), 'B');
    EXPECT_EQ(cell(0, 2), ' ');
    feed(ESC + "e");
    EXPECT_EQ(cell(0, 2), 0240);
    feed(std::string(1, '\0')); // NUL: toggled off and on again, nothing else
    EXPECT_EQ(cell(0, 2), 0240);
    EXPECT_EQ(terminal_x, 2);
}

TEST_F(Interp, InverseMode) {
    feed(ESC + "pA");
    // 193 is 'A' (65) with bit 7 set (128).
    EXPECT_EQ(cell(0, 0), 193);
    EXPECT_EQ(cell(0, 1), 0240); // the cursor on a plain space
    feed(ESC + "D");
    EXPECT_EQ(cell(0, 0), 'A'); // the cursor toggles the inverse A back
    // Moving off column 0 toggles that cell back to 193, and ESC q ends inverse mode before B is
    // stored.
    feed(ESC + "C" + ESC + "qB");
    EXPECT_EQ(cell(0, 0), 193);
    EXPECT_EQ(cell(0, 1), 'B');
    // blanks stay plain spaces in inverse mode
    feed(ESC + "p" + at(0, 0) + ESC + "K" + at(23, 0) + "\n");
    // Confirms that the erase and the scroll really ran in inverse mode, without which the two
    // checks below would show nothing.
    EXPECT_EQ(inversemode, 1);
    EXPECT_EQ(plain(0, 1), ' ');
    EXPECT_EQ(plain(23, 5), ' ');
}

TEST_F(Interp, ClearKeepsTheModes) {
    feed(ESC + "w" + ESC + "p" + ESC + "f" + "\f");
    EXPECT_EQ(wrapmode, 0);
    EXPECT_EQ(inversemode, 1);
    EXPECT_EQ(cursormode, 0);
    // A plain space and not 0240, because the cursor is hidden.
    EXPECT_EQ(cell(0, 0), ' ');
}

TEST_F(Interp, ClearRepaintsEveryCell) {
    // Reset first, since the form feed in SetUp may already have set it.
    terminal_dirty = 0;
    feed("\f");
    EXPECT_EQ(terminal_dirty, 1);
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = 0; c < TERM_COLS; ++c) ASSERT_EQ(term_screen_temp[r * TERM_STRIDE + c], cell(r, c));
}

// ---- 80 columns: the same interpreter, every limit at column 79 ----------

class WideInterp : public Interp {
protected:
    void SetUp() override {
        // Has to precede Interp::SetUp, whose form feed clears the screen at the width then in
        // force.
        term_cols = TERM_WIDE_COLS;
        Interp::SetUp();
    }
    void TearDown() override {
        // Puts the normal width back for the tests that run afterwards and expect 53 columns.
        term_cols = TERM_COLS;
        Interp::TearDown();
    }
};

// The 80th character fills column 79 and wraps at once, so the cursor waits on row 1. Tab stops
// stay multiples of 4: 73 goes to 76, but from 76 the next would be 80, past the edge, so the tab
// blanks 76-79 (the b, c, d and e) and wraps. With wrap off, a tab at 79 blanks that cell and
// stays.
const TextCase wide_text_cases[] = {
    {"ESC Y reaches column 79", at(0, 79), 0, 79, {}},
    {"ESC Y past 52 is not clamped", at(3, 60) + "q", 3, 61, {{3, std::string(60, ' ') + "q"}}},
    {"ESC Y too large is clamped to 23, 79", at(30, 100), 23, 79, {}},
    {"ESC Y negative column is 79 of the row above", ESC + "Y" + char(32 + 5) + char(31), 4, 79, {}},
    {"printing past 52 stays on the row", at(0, 50) + "abcd", 0, 54, {{0, std::string(50, ' ') + "abcd"}, {1, ""}}},
    {"wrap on at column 79", at(0, 78) + "XY", 1, 0, {{0, std::string(78, ' ') + "XY"}, {1, ""}}},
    {"wrap off stays at 79 and overwrites", ESC + "w" + at(0, 78) + "XYZ", 0, 79,
     {{0, std::string(78, ' ') + "XZ"}, {1, ""}}},
    {"80 characters fill one row", std::string(80, 'x'), 1, 0, {{0, std::string(80, 'x')}, {1, ""}}},
    {"BS at column 0 goes up to column 79", at(4, 79) + "Q\b", 4, 79, {{4, std::string(79, ' ') + "Q"}}},
    {"HT from 52 to 56", at(0, 52) + "\t", 0, 56, {}},
    {"HT from 73 to 76", at(0, 73) + "\t", 0, 76, {}},
    {"HT at 76 blanks to the edge and wraps", at(0, 75) + "abcde" + at(0, 76) + "\t", 1, 0,
     {{0, std::string(75, ' ') + "a"}}},
    {"HT at 79 without wrap", ESC + "w" + at(0, 79) + "Z" + at(0, 79) + "\t", 0, 79, {{0, ""}}},
    {"ESC C passes 52", at(1, 52) + ESC + "C", 1, 53, {}},
    {"ESC C stops at column 79", at(1, 79) + ESC + "C", 1, 79, {}},
    {"ESC K erases to column 79", std::string(80, 'k') + at(0, 60) + ESC + "K", 0, 60,
     {{0, std::string(60, 'k')}}},
};

TEST_F(WideInterp, TextCases) { run_cases(wide_text_cases); }

// Position 23,52 scrolls on the narrow screen but is an ordinary column here, so the cursor just
// moves to 53.
const RowsCase wide_rows_cases[] = {
    {"printing at 23,79 scrolls", 23, 79, "z", 23, 0, "BCDEFGHIJKLMNOPQRSTUVWX "},
    {"printing at 23,52 does not scroll", 23, 52, "z", 23, 53, ALL},
    {"LF at row 23 scrolls", 23, 70, "\n", 23, 0, "BCDEFGHIJKLMNOPQRSTUVWX "},
    {"BS at column 0 erases nothing", 5, 0, "\b", 4, 79, ALL},
    {"ESC I at row 0", 0, 77, ESC + "I", 0, 0, " ABCDEFGHIJKLMNOPQRSTUVW"},
};

TEST_F(WideInterp, RowCases) { run_cases(wide_rows_cases); }

// Scrolling, inserting and deleting lines move all 80 cells of a row, and
// blank all 80 of the row they leave.
TEST_F(WideInterp, RowsMoveWhole) {
    fill_rows(23, 79);
    feed("z");
    EXPECT_EQ(row(21), std::string(80, 'W'));
    EXPECT_EQ(row(22), std::string(79, 'X') + "z");
    EXPECT_EQ(row(23), "");
    // Each operation starts from a fresh fill, so the expected letters don't depend on the one
    // before.
    fill_rows(5, 9);
    feed(ESC + "M");
    EXPECT_EQ(row(5), std::string(80, 'G'));
    EXPECT_EQ(row(23), "");
    fill_rows(5, 9);
    feed(ESC + "L");
    EXPECT_EQ(row(4), std::string(80, 'F'));
    EXPECT_EQ(row(5), "");
    fill_rows(1, 3);
    feed(ESC + "J");
    EXPECT_EQ(row(0), std::string(80, 'A'));
    EXPECT_EQ(row(1), "BBB");
    EXPECT_EQ(row(2), "");
}

TEST_F(WideInterp, ClearRepaintsEveryCell) {
    // Puts letters in all the visible cells, so that the spaces found below can only come from the
    // form feed.
    fill_rows(0, 0);
    feed("\f");
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = 0; c < TERM_WIDE_COLS; ++c) {
            // Compared with the raw cell, so the cursor's toggle must be present in both arrays.
            ASSERT_EQ(term_screen_temp[r * TERM_STRIDE + c], cell(r, c)) << r << "," << c;
            ASSERT_EQ(plain(r, c), ' ') << r << "," << c;
        }
}

TEST(Columns, Setting) {
    EXPECT_EQ(columns_setting(nullptr), 53);
    EXPECT_EQ(columns_setting("53"), 53);
    EXPECT_EQ(columns_setting("80"), 80);
    // Only the exact text counts: a lenient number parser such as atoi would read both "080x" and
    // " 80" as 80.
    for (const char* bad : {"", "81", "132", "080x", "eighty", "-80", " 80"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(columns_setting(bad), 53) << bad;
        std::string said = testing::internal::GetCapturedStderr();
        // One newline means the complaint is a single line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << bad;
        // The space after the value makes sure it is quoted whole, with nothing cut off or added;
        // for the empty string the text sought is "TAVRO_COLUMNS= ".
        EXPECT_NE(said.find(std::string("TAVRO_COLUMNS=") + bad + " "), std::string::npos) << said;
    }
}

} // namespace
