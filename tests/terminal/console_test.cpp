// Keyboard map, modifier states, the console service step and start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "support/uxprintf.h"
#include "terminal/paste_pace.h"
#include "terminal/terminal.h"
#include "window/window.h"
#include "tests/support/headless.h"

namespace {

SDL_Event key_event(Uint8 type, int sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(sym);
    return e;
}
void press(int sym) { console_event(key_event(SDL_KEYDOWN, sym)); }
void release(int sym) { console_event(key_event(SDL_KEYUP, sym)); }

std::string ring_bytes(const uint8_t* buf, uint16_t rptr, uint16_t count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(buf[(rptr + i) & 0xFF]);
    return s;
}
std::string keyboard_ring() { return ring_bytes(rxbuffer8, rx_rptr8, rx_cap8); }
std::string second_line_ring() { return ring_bytes(rxbuffer9, rx_rptr9, rx_cap9); }
std::string display_ring() { return ring_bytes(txbuffer8, tx_rptr8, 255 - tx_cap8); }

// Every test starts from console_init(1) with no display, standard input at
// end of file and both transmitters idle (READY), so the line steps move
// nothing unless a test asks for it.
class Console : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        set_outchar_routine(console_out);
        console_init(1);
        tps8 = tps9 = LINE_READY;
        tks8 = tks9 = 0;
        serial_terminal = 0;
        system_state = 1;
        tcount = 0;
    }
    void TearDown() override {
        serial_terminal = 0;
        HeadlessTest::TearDown();
    }
    static void empty_display_ring() { tx_rptr8 = tx_wptr8, tx_cap8 = 255; }
};

// ---- the key map -----------------------------------------------------------

struct KeyCase {
    int kmode, sym;
    std::string bytes;   // into the console keyboard ring
    std::string message; // on standard output
};

const KeyCase key_cases[] = {
    {0, 'a', "a", ""},
    {1, 'a', "A", ""},
    {2, 'a', "\001", ""},
    {0, 'x', "x", ""},
    {1, 'x', "X", ""},
    {2, 'x', "\030", ""},
    {0, 'y', "z", ""}, // German layout: y and z exchanged ...
    {1, 'y', "Z", ""},
    {2, 'y', "\031", ""}, // ... but Ctrl follows the key symbol
    {0, 'z', "y", ""},
    {1, 'z', "Y", ""},
    {2, 'z', "\032", ""},
    {0, 'q', "q", ""},
    {2, 'q', "\021", ""},
    {4, 'q', "@", ""},
    {0, SDLK_RETURN, "\n", ""},
    {1, SDLK_RETURN, "\r", ""},
    {2, 'm', "\r", ""},
    {0, SDLK_BACKSPACE, "\b", ""},
    {0, SDLK_TAB, "\t", ""},
    {0, SDLK_ESCAPE, "\033", ""},
    {0, ' ', " ", ""},
    {2, ' ', std::string(1, '\0'), ""},
    {0, '#', "#", ""},
    {0, '\\', "#", ""},
    {1, '\\', "'", ""},
    {0, '+', "+", ""},
    {1, ']', "*", ""},
    {4, '+', "~", ""},
    {4, ']', "~", ""},
    {1, ',', ";", ""},
    {1, '-', "_", ""},
    {1, '/', "_", ""},
    {1, '.', ":", ""},
    {1, '0', "=", ""},
    {4, '0', "}", ""},
    {1, '1', "!", ""},
    {1, '2', "\"", ""},
    {1, '3', "@", ""},
    {1, '4', "$", ""},
    {1, '5', "%", ""},
    {1, '6', "&", ""},
    {1, '7', "/", ""},
    {4, '7', "{", ""},
    {1, '8', "(", ""},
    {4, '8', "[", ""},
    {1, '9', ")", ""},
    {4, '9', "]", ""},
    {0, '9', "9", ""},
    {0, ';', "\\", ""},
    {0, 223, "\\", ""}, // sharp s
    {1, 223, "?", ""},
    {0, '<', "<", ""},
    {1, '<', ">", ""},
    {4, '<', "|", ""},
    {0, '^', "^", ""},
    {0, '`', "^", ""},
    {0, SDLK_DELETE, "\177", ""},
    {0, SDLK_UP, "\033A", ""},
    {0, SDLK_DOWN, "\033B", ""},
    {0, SDLK_RIGHT, "\033C", ""},
    {0, SDLK_LEFT, "\033D", ""},
    {0, SDLK_F1, "\033OP", ""},
    {0, SDLK_F2, "\033OQ", ""},
    {0, SDLK_F3, "\033OR", ""},
    {0, SDLK_F4, "\033OS", ""},
    // keys outside the tables
    {0, SDLK_RALT, "", "Unknown key: 00000133\n"}, // right Alt is no modifier
    {0, SDLK_F5, "", "Unknown key: 0000011E\n"},
    {1, SDLK_F1, "", "Unknown shifted key: 011A\n"},
    {1, SDLK_F9, "", "Unknown shifted key: 0122\n"},
    {1, SDLK_BACKSPACE, "", "Unknown shifted key: 0008\n"},
    {1, '^', "", "Unknown shifted key: 005E\n"},
    {2, '0', "", "Unknown ctrl key: 0030\n"},
    {2, SDLK_UP, "", "Unknown ctrl key: 0111\n"},
    {4, 'a', "", "Unknown alt key: 0061\n"},
    {4, 'y', "", "Unknown alt key: 0079\n"},
    {4, SDLK_RETURN, "", "Unknown alt key: 000D\n"},
    // two modifiers held: silence
    {3, 'a', "", ""},
    {5, '7', "", ""},
    {6, SDLK_F1, "", ""},
};

TEST_F(Console, KeyMap) {
    for (const auto& k : key_cases) {
        SCOPED_TRACE("kmode " + std::to_string(k.kmode) + " key " + std::to_string(k.sym));
        rx_rptr8 = rx_wptr8 = 250, rx_cap8 = 0; // across the ring's wrap
        kmode = k.kmode;
        testing::internal::CaptureStdout();
        press(k.sym);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
        EXPECT_EQ(keyboard_ring(), k.bytes);
        EXPECT_EQ(rx_wptr8, (250 + k.bytes.size()) & 0xFF);
        EXPECT_EQ(kmode, k.kmode);
        EXPECT_EQ(rx_cap9, 0);
    }
}

// A key as the X11 driver reports it: the host layout's symbol and the X key
// code of the key's place.
void press_at(int sym, int keycode) {
    SDL_Event e = key_event(SDL_KEYDOWN, sym);
    e.key.keysym.scancode = static_cast<Uint8>(keycode);
    console_event(e);
}

struct PlaceCase {
    const char* layout;
    int kmode, sym, keycode;
    std::string bytes;
};

// Keys of a German keyboard as a German and a French host layout report them,
// and a US keyboard under a US layout (where nothing may change): letters go
// by their place, Ctrl by the letter the host reports, the rest by symbol.
const PlaceCase place_cases[] = {
    {"de", 0, 'z', 29, "z"}, // the key marked z, at the US y place
    {"de", 1, 'z', 29, "Z"},
    {"de", 2, 'z', 29, "\032"},
    {"de", 0, 'y', 52, "y"}, // marked y, at the US z place
    {"de", 1, 'y', 52, "Y"},
    {"de", 2, 'y', 52, "\031"},
    {"de", 4, 'q', 24, "@"},
    {"de", 0, 223, 20, "\\"}, // sharp s
    {"de", 1, 223, 20, "?"},
    {"de", 0, '#', 51, "#"},
    {"de", 1, '+', 35, "*"},
    {"de", 0, '-', 61, "-"},
    {"de", 4, '<', 94, "|"},
    {"de", 0, '^', 49, "^"},
    {"fr", 0, 'a', 24, "q"}, // AZERTY: the place decides
    {"fr", 4, 'a', 24, "@"},
    {"fr", 0, ',', 58, "m"},
    {"fr", 0, 'w', 52, "y"},
    {"fr", 2, 'a', 24, "\001"}, // Ctrl follows the letter the host reports
    {"us", 0, 'y', 29, "z"},
    {"us", 1, 'y', 29, "Z"},
    {"us", 2, 'y', 29, "\031"},
    {"us", 0, 'z', 52, "y"},
    {"us", 2, 'z', 52, "\032"},
    {"us", 0, 'a', 38, "a"},
    {"us", 0, 'm', 58, "m"},
    {"us", 0, 'p', 33, "p"},
    {"us", 0, '-', 20, "-"},
    {"us", 0, SDLK_RETURN, 36, "\n"},
    {"us", 0, SDLK_F1, 67, "\033OP"},
};

TEST_F(Console, LettersByTheirPlace) {
    key_positions = 1;
    for (const auto& k : place_cases) {
        SCOPED_TRACE(std::string(k.layout) + " kmode " + std::to_string(k.kmode) + " key " + std::to_string(k.sym) +
                     " code " + std::to_string(k.keycode));
        rx_rptr8 = rx_wptr8 = rx_cap8 = 0;
        kmode = k.kmode;
        press_at(k.sym, k.keycode);
        EXPECT_EQ(keyboard_ring(), k.bytes);
    }
    key_positions = 0;
}

// Without the X key code (another video driver, or an event made by a
// program) the symbol alone decides, as on a US layout.
TEST_F(Console, SymbolAloneWithoutThePlace) {
    key_positions = 0;
    press_at('z', 29);
    key_positions = 1;
    press_at('z', 0);
    key_positions = 0;
    EXPECT_EQ(keyboard_ring(), "yy");
}

struct HostCase {
    int kmode, sym, unicode;
    std::string bytes, message;
};

// TAVRO_KEYBOARD=host: the character the host's layout gives, but the keys
// that send control codes and Ctrl with a letter send what the table says.
const HostCase host_cases[] = {
    {0, 'y', 'y', "y", ""},
    {1, 'z', 'Z', "Z", ""},
    {0, ';', ';', ";", ""},
    {4, 'q', '@', "@", ""},        // AltGr+q on a German layout
    {0, 0, '^', "^", ""},          // a dead key composed with space: no symbol
    {0, 224, 0340, "", "Key gives U+00E0, which the console cannot take\n"},
    {4, 'e', 0x20AC, "", "Key gives U+20AC, which the console cannot take\n"},
    {5, '7', '{', "{", ""},        // Shift and AltGr
    {0, SDLK_RETURN, '\r', "\n", ""},
    {1, SDLK_RETURN, '\r', "\r", ""},
    {0, SDLK_BACKSPACE, '\b', "\b", ""},
    {0, SDLK_TAB, '\t', "\t", ""},
    {0, SDLK_ESCAPE, 033, "\033", ""},
    {0, SDLK_DELETE, 0177, "\177", ""},
    {2, 'c', 003, "\003", ""},
    {2, 'y', 031, "\031", ""},
    {2, ' ', ' ', std::string(1, '\0'), ""},
    {0, SDLK_UP, 0, "\033A", ""},
    {0, SDLK_F4, 0, "\033OS", ""},
    {0, SDLK_F5, 0, "", "Unknown key: 0000011E\n"},
    {3, 'a', 1, "", ""},
};

TEST_F(Console, HostLayout) {
    keyboard_host = 1;
    for (const auto& k : host_cases) {
        SCOPED_TRACE("kmode " + std::to_string(k.kmode) + " key " + std::to_string(k.sym));
        rx_rptr8 = rx_wptr8 = rx_cap8 = 0;
        kmode = k.kmode;
        SDL_Event e = key_event(SDL_KEYDOWN, k.sym);
        e.key.keysym.unicode = static_cast<Uint16>(k.unicode);
        testing::internal::CaptureStdout();
        console_event(e);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.message);
        EXPECT_EQ(keyboard_ring(), k.bytes);
        EXPECT_EQ(kmode, k.kmode);
    }
    keyboard_host = 0;
}

TEST_F(Console, KeyboardSetting) {
    EXPECT_EQ(keyboard_setting(nullptr), 0);
    EXPECT_EQ(keyboard_setting("de"), 0);
    EXPECT_EQ(keyboard_setting("host"), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(keyboard_setting("us"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "TAVRO_KEYBOARD=us is not known: the values are de (the German table, the default) "
                   "and host (the host's layout); de is used\n");
}

// ---- paste -------------------------------------------------------------------

// The guest's side: takes what the receiver holds, as a read of RBUF does.
std::string guest_reads(int steps) {
    std::string got;
    for (int i = 0; i < steps; ++i) {
        serve_console();
        if (tks8 & LINE_DONE) {
            got += char(tkb8);
            tks8 &= ~LINE_DONE;
        }
    }
    return got;
}

void paste(const std::string& text, bool utf8 = true) {
    paste_begin();
    paste_append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), utf8);
    paste_finish();
}

TEST_F(Console, PasteLineEndsAndSevenBits) {
    empty_display_ring();
    testing::internal::CaptureStderr();
    paste("a\nb\r\nc\rd\n\ne\x7f\t\xc3\xa9" "f\xe2\x82\xac" "g\n");
    std::string err = testing::internal::GetCapturedStderr();
    // Every line end as the Return key sends it, LF; each waits for a quiet guest.
    EXPECT_EQ(guest_reads(7 * (PastePace::QUIET_STEPS + 10)), "a\nb\nc\nd\n\ne\x7f\tfg\n");
    EXPECT_EQ(err, "Paste: 2 characters that the console cannot take (not 7-bit) left out\n");
    EXPECT_FALSE(paste_active());
    testing::internal::CaptureStderr();
    paste("x\xe9" "y", false); // Latin-1: one character a byte
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Paste: 1 character that the console cannot take (not 7-bit) left out\n");
    EXPECT_EQ(guest_reads(10), "xy");
}

// A CR at the end of one piece and the LF at the start of the next are one line end.
TEST_F(Console, PasteInPieces) {
    empty_display_ring();
    paste_begin();
    paste_append(reinterpret_cast<const uint8_t*>("ab\r"), 3, true);
    EXPECT_EQ(guest_reads(10), "ab\n");
    EXPECT_TRUE(paste_active()); // more may come
    paste_append(reinterpret_cast<const uint8_t*>("\ncd"), 3, true);
    paste_finish();
    EXPECT_EQ(guest_reads(PastePace::QUIET_STEPS + 10), "cd");
    EXPECT_FALSE(paste_active());
}

// Each byte waits until the guest has read the one before, however long it takes.
TEST_F(Console, PasteWaitsForTheGuest) {
    empty_display_ring();
    std::string text;
    for (int i = 0; i < 2000; ++i) text += char('!' + i % 90);
    paste(text);
    std::string got;
    for (int round = 0; round < 2000 && paste_active(); ++round) {
        for (int i = 0; i < 37; ++i) serve_console(); // the guest is busy
        EXPECT_EQ(rx_cap8, 0);
        ASSERT_NE(tks8 & LINE_DONE, 0);
        got += char(tkb8);
        tks8 &= ~LINE_DONE;
        serve_console();
    }
    EXPECT_EQ(got + guest_reads(3), text);
}

// The next character waits while the console still shows what the guest wrote.
TEST_F(Console, PasteWaitsForTheEcho) {
    empty_display_ring();
    for (int i = 0; i < 50; ++i) console_out('.');
    paste("ab");
    EXPECT_EQ(guest_reads(40), "");
    EXPECT_EQ(rx_cap8, 0);
    EXPECT_EQ(guest_reads(20), "ab");
    tps8 = 0, tpb8 = 'q'; // the guest's echo held in the transmitter
    paste("c");
    EXPECT_EQ(guest_reads(1), "");   // the transmit step comes after the paste's turn
    EXPECT_EQ(guest_reads(5), "c");
}

// The emulator does not sleep in the guest's WAIT while a paste is being typed.
TEST_F(Console, NoIdleWhilePasting) {
    empty_display_ring();
    EXPECT_TRUE(console_idle());
    paste("ab");
    EXPECT_FALSE(console_idle());
    EXPECT_EQ(guest_reads(5), "ab");
    EXPECT_TRUE(console_idle());
}

TEST_F(Console, KeyPressEndsAPaste) {
    empty_display_ring();
    paste("hello world");
    EXPECT_EQ(guest_reads(3), "hel");
    press('x');
    EXPECT_FALSE(paste_active());
    EXPECT_EQ(guest_reads(20), "x");
}

TEST_F(Console, PasteKeysWithoutADisplay) {
    kmode = 1;
    testing::internal::CaptureStdout();
    press(SDLK_INSERT); // Shift+Insert: no message, no byte
    kmode = 3;
    press('v');         // Ctrl+Shift+V
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rx_cap8, 0);
    EXPECT_FALSE(paste_active());
}

TEST_F(Console, ShiftThenLetter) {
    press(SDLK_LSHIFT);
    press('a');
    release(SDLK_LSHIFT);
    press('a');
    EXPECT_EQ(keyboard_ring(), "Aa");
}

// Every state and every modifier press and release, with both keys of each
// modifier. Columns: Shift, Ctrl, Alt pressed; Shift, Ctrl, Alt released.
TEST_F(Console, ModifierTransitions) {
    const int next[7][6] = {
        {1, 2, 4, 0, 0, 0}, {1, 3, 5, 0, 1, 1}, {3, 2, 6, 2, 0, 2}, {3, 3, 3, 2, 1, 3},
        {5, 6, 4, 4, 4, 0}, {5, 5, 5, 4, 5, 1}, {6, 6, 6, 6, 4, 2},
    };
    const int keys[3][2] = {{SDLK_RSHIFT, SDLK_LSHIFT}, {SDLK_RCTRL, SDLK_LCTRL}, {SDLK_LALT, SDLK_MODE}};
    for (int from = 0; from < 7; ++from) {
        for (int action = 0; action < 6; ++action)
            for (int sym : keys[action % 3]) {
                kmode = from;
                console_event(key_event(action < 3 ? SDL_KEYDOWN : SDL_KEYUP, sym));
                EXPECT_EQ(kmode, next[from][action]) << "from " << from << " action " << action << " key " << sym;
            }
    }
    EXPECT_EQ(rx_cap8, 0);
}

TEST_F(Console, FullKeyboardRingDropsPresses) {
    rx_cap8 = 253;
    rx_wptr8 = 7;
    press('a');
    press(SDLK_LSHIFT);
    EXPECT_EQ(rx_cap8, 253);
    EXPECT_EQ(rx_wptr8, 7);
    EXPECT_EQ(kmode, 0);
    kmode = 1; // releases still count
    release(SDLK_RSHIFT);
    EXPECT_EQ(kmode, 0);
    rx_cap8 = 252; // room for one more key of up to three bytes
    press(SDLK_F1);
    EXPECT_EQ(rx_cap8, 255);
    EXPECT_EQ(rx_wptr8, 10);
    EXPECT_EQ(ring_bytes(rxbuffer8, 7, 3), "\033OP");
}

TEST_F(Console, SecondLineKeys) {
    const std::pair<int, std::string> keys[] = {
        {SDLK_F9, "root"}, {SDLK_F10, "halt"}, {SDLK_F11, "\r\n"}, {SDLK_F12, "\004"}};
    for (const auto& [sym, bytes] : keys) {
        rx_rptr9 = rx_wptr9 = 254, rx_cap9 = 0;
        press(sym);
        EXPECT_EQ(second_line_ring(), bytes) << sym;
        EXPECT_EQ(rx_cap8, 0) << sym;
    }
    rx_cap9 = 253;
    uint16_t w = rx_wptr9;
    press(SDLK_F9);
    EXPECT_EQ(rx_cap9, 253);
    EXPECT_EQ(rx_wptr9, w);
}

TEST_F(Console, QuitEventStopsTheRun) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    console_event(e);
    EXPECT_EQ(system_state, 0);
    system_state = 1;
    e.type = SDL_MOUSEMOTION; // other events are ignored
    console_event(e);
    EXPECT_EQ(system_state, 1);
}

// ---- console_out, console_in -------------------------------------------

TEST_F(Console, ConsoleOutDropsWhatDoesNotFit) {
    empty_display_ring();
    uint16_t start = tx_wptr8;
    for (int i = 0; i < 300; ++i) console_out(0x100 + i); // low 8 bits stored
    EXPECT_EQ(tx_cap8, 0);
    EXPECT_EQ(tx_wptr8, (start + 255) & 0xFF);
    EXPECT_EQ(txbuffer8[start], 0x00);
    EXPECT_EQ(txbuffer8[(start + 254) & 0xFF], 254);
    serve_console(); // one character drained makes room for one
    console_out('z');
    EXPECT_EQ(tx_cap8, 0);
    EXPECT_EQ(txbuffer8[(start + 255) & 0xFF], 'z');
}

TEST_F(Console, ConsoleIn) {
    EXPECT_EQ(console_in(), 0);
    EXPECT_EQ(rx_cap8, 0);
    press('h');
    press('i');
    EXPECT_EQ(console_in(), 'h');
    EXPECT_EQ(console_in(), 'i');
    EXPECT_EQ(console_in(), 0);
    EXPECT_EQ(rx_cap8, 0);
}

// ---- start-up and the banner --------------------------------------------

struct BannerCase {
    int mode;
    std::string title;
    int dashes;
};

TEST_F(Console, Banners) {
    const BannerCase cases[] = {{1, "TAVRO V1.74", 38}, {0, "TAVRO TERMINAL V1.74", 47}};
    for (const auto& b : cases) {
        SCOPED_TRACE(b.title);
        console_init(b.mode);
        std::string want = "\f\f" + b.title + "\r\n" + std::string(b.dashes, '-') + "\r\n\r\r";
        EXPECT_EQ(display_ring(), want);
        EXPECT_EQ(tx_rptr8, 0);
        for (size_t i = 0; i < want.size(); ++i) serve_console();
        EXPECT_EQ(tx_cap8, 255);
        std::string row0(reinterpret_cast<const char*>(term_screen), TERM_COLS);
        std::string row1(reinterpret_cast<const char*>(term_screen + TERM_STRIDE), TERM_COLS);
        EXPECT_EQ(row0, b.title + std::string(TERM_COLS - b.title.size(), ' '));
        EXPECT_EQ(row1, std::string(b.dashes, '-') + std::string(TERM_COLS - b.dashes, ' '));
        EXPECT_EQ(terminal_y, 2);
        EXPECT_EQ(terminal_x, 0);
        EXPECT_EQ(term_screen[2 * TERM_STRIDE], 0240); // the cursor
    }
}

TEST_F(Console, BannerAppearsOneCharacterPerStep) {
    for (int i = 0; i < 5; ++i) serve_console(); // FF FF T A V
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(term_screen), 3), "TAV");
    EXPECT_EQ(term_screen[3], 0240);
    EXPECT_EQ(terminal_x, 3);
}

TEST_F(Console, InitResetsTheTerminal) {
    tx_wptr8 = 9, tx_rptr8 = 3, tx_cap8 = 17, rx_wptr8 = 5, rx_rptr8 = 1, rx_cap8 = 4;
    tx_wptr9 = 8, tx_rptr9 = 2, tx_cap9 = 100, rx_wptr9 = 6, rx_rptr9 = 6, rx_cap9 = 9;
    kmode = 5, wrapmode = 0, inversemode = 1, cursormode = 0;
    terminal_x = 7, terminal_y = 9, terminal_sx = 3, terminal_sy = -2, esc_pointer = 3;
    set_outchar_routine(nullptr); // look at the state before any banner
    console_init(1);
    set_outchar_routine(console_out);
    EXPECT_EQ(tx_wptr8 | tx_rptr8 | rx_wptr8 | rx_rptr8 | tx_wptr9 | tx_rptr9 | rx_wptr9 | rx_rptr9, 0);
    EXPECT_EQ(tx_cap8, 255);
    EXPECT_EQ(tx_cap9, 255);
    EXPECT_EQ(rx_cap8, 0);
    EXPECT_EQ(rx_cap9, 0);
    EXPECT_EQ(kmode, 0);
    EXPECT_EQ(wrapmode, 1);
    EXPECT_EQ(inversemode, 0);
    EXPECT_EQ(cursormode, 1);
    EXPECT_EQ(terminal_x | terminal_y | terminal_sx | terminal_sy | esc_pointer, 0);
    EXPECT_EQ(term_screen[0], 16); // checkerboard at the cursor, already drawn
    EXPECT_EQ(term_screen_temp[0], 16);
    for (int r = 0; r < TERM_ROWS; ++r)
        for (int c = r ? 0 : 1; c < TERM_COLS; ++c) {
            ASSERT_EQ(term_screen[r * TERM_STRIDE + c], ' ');
            ASSERT_EQ(term_screen_temp[r * TERM_STRIDE + c], ' ');
        }
}

// ---- the service step ------------------------------------------------------

TEST_F(Console, DrainShowsSevenBits) {
    empty_display_ring();
    console_out(0301);
    EXPECT_EQ(display_ring(), "\301");
    serve_console();
    EXPECT_EQ(term_screen[0], 'A');
    EXPECT_EQ(terminal_x, 1);
    EXPECT_EQ(tx_cap8, 255);
    serve_console(); // nothing more to show
    EXPECT_EQ(terminal_x, 1);
    console_out(0212); // a line feed with bit 7 set is still a line feed
    serve_console();
    EXPECT_EQ(terminal_y, 1);
    EXPECT_EQ(terminal_x, 0);
    EXPECT_EQ(term_screen[1], ' ');
}

TEST_F(Console, RefreshEveryHundredSteps) {
    empty_display_ring();
    terminal_dirty = 1;
    for (int i = 0; i < 99; ++i) serve_console();
    EXPECT_EQ(terminal_dirty, 1);
    EXPECT_EQ(tcount, 99);
    serve_console();
    EXPECT_EQ(terminal_dirty, 0);
    EXPECT_EQ(tcount, 0);
}

TEST_F(Console, ReceiveStepOnlyOutsideSerialTerminalMode) {
    empty_display_ring();
    press('k');
    serial_terminal = 1;
    serve_console();
    EXPECT_EQ(keyboard_ring(), "k");
    EXPECT_EQ(tks8 & LINE_DONE, 0);
    serial_terminal = 0;
    serve_console();
    EXPECT_EQ(rx_cap8, 0);
    EXPECT_EQ(tkb8, 'k');
    EXPECT_NE(tks8 & LINE_DONE, 0);
}

TEST_F(Console, GuestOutputReachesTheScreen) {
    empty_display_ring();
    tps8 = 0, tpb8 = 'Q'; // the guest wrote XBUF
    serve_console();     // transmit step, then the drain of the same step
    EXPECT_EQ(tx_cap8, 255);
    EXPECT_EQ(term_screen[0], 'Q');
    EXPECT_NE(tps8 & LINE_READY, 0);
}

// With the dummy video driver: events come through SDL_PollEvent, one per step.
class ConsoleSdl : public Console {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        Console::SetUp();
        screen = SDL_SetVideoMode(640, 480, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        empty_display_ring();
        serial_terminal = 1; // keep the keyboard ring for the test to read
    }
    void TearDown() override {
        Console::TearDown();
        console_exit();
    }
    static void push(const SDL_Event& e) {
        SDL_Event copy = e;
        ASSERT_EQ(SDL_PushEvent(&copy), 0);
    }
};

TEST_F(ConsoleSdl, OneEventPerStep) {
    push(key_event(SDL_KEYDOWN, 'a'));
    push(key_event(SDL_KEYDOWN, 'b'));
    serve_console();
    EXPECT_EQ(keyboard_ring(), "a");
    serve_console();
    EXPECT_EQ(keyboard_ring(), "ab");
}

TEST_F(ConsoleSdl, QuitThroughTheServiceStep) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    serve_console();
    EXPECT_EQ(system_state, 0);
}

// The ring's fill is counted after the receive step of the same service step.
TEST_F(ConsoleSdl, KeyAcceptedAfterTheReceiveStepMadeRoom) {
    serial_terminal = 0;
    rx_cap8 = 253, rx_rptr8 = 0, rx_wptr8 = 253;
    push(key_event(SDL_KEYDOWN, 'a'));
    serve_console();
    EXPECT_EQ(rx_cap8, 253);
    EXPECT_EQ(rxbuffer8[253], 'a');
}

TEST_F(ConsoleSdl, StartUpCheckerboardOnTheWindow) {
    console_init(1);
    auto px = [](int x, int y) {
        uint16_t v;
        memcpy(&v, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + x * 2, 2);
        return v;
    };
    uint16_t green = SDL_MapRGB(screen->format, 0, 255, 0);
    EXPECT_EQ(px(0, 0), green); // A8: lit, dark, lit ...
    EXPECT_EQ(px(1, 1), green);
    EXPECT_EQ(px(2, 0), 0);
    EXPECT_EQ(px(0, 2), 0); // 54: dark, lit ...
    EXPECT_EQ(px(2, 2), green);
    EXPECT_EQ(px(12, 0), 0); // the next cell is blank
    EXPECT_EQ(terminal_dirty, 1);
}

} // namespace

// A guest that takes its terminal input as Unix V6 does: each character at
// once, at interrupt time, into a queue of 256, echoed there and then; a
// queue that would overflow is thrown away whole. A program reads one line
// from the queue every READ_EVERY service steps (some milliseconds of guest
// time). The paste's pace keeps every byte of 20 KB; today's fast pace
// (TAVRO_PASTE=fast) does not, which shows that the guest is as hard to
// feed as V6.
struct V6Input {
    static constexpr size_t QUEUE = 256;
    static constexpr int READ_EVERY = 60; // about 12,000 instructions
    std::string queue, read;
    long thrown = 0;
    int steps = 0;

    void step() {
        if (tks8 & LINE_DONE) { // the receiver interrupt
            char c = char(tkb8);
            tks8 &= ~LINE_DONE;
            if (queue.size() >= QUEUE) {
                thrown += long(queue.size());
                queue.clear();
            }
            queue += c;
            console_out(c);
        }
        if (++steps % READ_EVERY == 0) { // the reading program's turn
            size_t nl = queue.find('\n');
            if (nl != std::string::npos) {
                read += queue.substr(0, nl + 1);
                queue.erase(0, nl + 1);
            }
        }
    }
};

std::string twenty_kb_of_lines() {
    std::string text;
    unsigned r = 12345;
    while (text.size() < 20000) {
        r = r * 1103515245 + 12345;
        unsigned len = 1 + (r >> 16) % 100;
        for (unsigned i = 0; i < len; ++i) text += char('!' + (r >> (i % 16)) % 90);
        text += '\n';
    }
    return text;
}

TEST_F(Console, PasteKeepsEveryByteOfAV6LikeGuest) {
    const std::string text = twenty_kb_of_lines();
    unsetenv("TAVRO_PASTE");
    empty_display_ring();
    V6Input guest;
    paste(text);
    for (long i = 0; i < 5000000 && (paste_active() || !guest.queue.empty()); ++i) {
        serve_console();
        guest.step();
    }
    EXPECT_FALSE(paste_active());
    EXPECT_EQ(guest.thrown, 0);
    EXPECT_EQ(guest.read.size(), text.size());
    EXPECT_TRUE(guest.read == text) << "the lines the program read differ from the text";
}

// The pace alone: what it holds is bounded, and every line end waits for a
// quiet guest (at most LINE_MAX_STEPS), unless the pace is the fast one.
TEST(PastePace, BoundedAndWaitingAfterEachLine) {
    PastePace p;
    p.begin(false);
    std::vector<uint8_t> big(PastePace::LIMIT + 1000, 'x');
    p.append(big.data(), big.size(), true);
    EXPECT_EQ(p.refused, 1000);
    p.begin(false);
    const uint8_t text[] = "a\r\nb";
    p.append(text, 4, true);
    EXPECT_EQ(p.step(true, true, 0), 'a');
    EXPECT_EQ(p.step(true, true, 0), '\n');
    for (uint32_t i = 0; i + 1 < PastePace::QUIET_STEPS; ++i) EXPECT_EQ(p.step(true, true, 0), -1);
    EXPECT_EQ(p.step(true, true, 0), 'b');
    // A guest that never stops writing: the line waits LINE_MAX_STEPS, and the echo wait then 100 ms.
    p.begin(false);
    p.append(text, 4, true);
    p.step(true, true, 0);
    p.step(true, true, 0);
    for (uint32_t i = 0; i + 1 < PastePace::LINE_MAX_STEPS; ++i) ASSERT_EQ(p.step(true, false, 0), -1);
    EXPECT_EQ(p.step(true, false, 0), -1);
    EXPECT_EQ(p.step(true, false, PastePace::ECHO_WAIT_MS), 'b');
    p.begin(true);
    p.append(text, 4, true);
    EXPECT_EQ(p.step(true, true, 0), 'a');
    EXPECT_EQ(p.step(true, true, 0), '\n');
    EXPECT_EQ(p.step(true, true, 0), 'b');
}
