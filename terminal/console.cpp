// The console's start, the keyboard map (German layout) and the display
// and keyboard rings' ends on the host's side.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/devices.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "support/uxprintf.h"
#include "support/snap.h"
#include "terminal/terminal.h"

int kmode;
int key_positions;
int keyboard_host;

namespace {

// ---- the key map ---------------------------------------------------------

// What one key sends: up to four bytes, into the console keyboard ring or,
// for the second-line keys, into the second-line input ring.
struct key_bytes {
    uint8_t len = 0; // 0: the key is not in this table
    uint8_t second_line = 0;
    uint8_t b[4] = {};
};

template <size_t N> constexpr key_bytes K(const char (&s)[N], uint8_t second_line = 0) {
    static_assert(N >= 2 && N <= 5);
    key_bytes k;
    k.len = N - 1;
    k.second_line = second_line;
    for (size_t i = 0; i + 1 < N; ++i) k.b[i] = static_cast<uint8_t>(s[i]);
    return k;
}
template <size_t N> constexpr key_bytes L2(const char (&s)[N]) { return K(s, 1); }
constexpr key_bytes NO{};

enum : int { PLAIN, SHIFT, CTRL, ALT, TABLES };

// One row per key (or pair of keys that share their bytes), as on the keys.
struct key_row {
    int sym, sym2; // sym2 0: no second key
    key_bytes k[TABLES];
};

constexpr key_row key_rows[] = {
    //  key symbols          Plain         Shift       Ctrl        Alt
    {KEY_BACKSPACE, 0,      {K("\010"),   NO,         NO,         NO}},
    {KEY_TAB, 0,            {K("\011"),   NO,         NO,         NO}},
    {KEY_RETURN, 0,         {K("\012"),   K("\015"),  NO,         NO}},
    {KEY_ESCAPE, 0,         {K("\033"),   NO,         NO,         NO}},
    {KEY_SPACE, 0,          {K(" "),      NO,         K("\0"),    NO}},
    {'#', '\\',              {K("#"),      K("'"),     NO,         NO}},
    {'+', ']',               {K("+"),      K("*"),     NO,         K("~")}},
    {',', 0,                 {K(","),      K(";"),     NO,         NO}},
    {'-', '/',               {K("-"),      K("_"),     NO,         NO}},
    {'.', 0,                 {K("."),      K(":"),     NO,         NO}},
    {'0', 0,                 {K("0"),      K("="),     NO,         K("}")}},
    {'1', 0,                 {K("1"),      K("!"),     NO,         NO}},
    {'2', 0,                 {K("2"),      K("\""),    NO,         NO}},
    {'3', 0,                 {K("3"),      K("@"),     NO,         NO}},
    {'4', 0,                 {K("4"),      K("$"),     NO,         NO}},
    {'5', 0,                 {K("5"),      K("%"),     NO,         NO}},
    {'6', 0,                 {K("6"),      K("&"),     NO,         NO}},
    {'7', 0,                 {K("7"),      K("/"),     NO,         K("{")}},
    {'8', 0,                 {K("8"),      K("("),     NO,         K("[")}},
    {'9', 0,                 {K("9"),      K(")"),     NO,         K("]")}},
    {';', KEY_WORLD_63,     {K("\\"),     K("?"),     NO,         NO}}, // 223: sharp s
    {'<', 0,                 {K("<"),      K(">"),     NO,         K("|")}},
    {'^', '`',               {K("^"),      NO,         NO,         NO}},
    // a-x follow the letter rule below; these letters differ from it
    {'q', 0,                 {K("q"),      K("Q"),     K("\021"),  K("@")}},
    {'y', 0,                 {K("z"),      K("Z"),     K("\031"),  NO}}, // y and z exchanged,
    {'z', 0,                 {K("y"),      K("Y"),     K("\032"),  NO}}, // but not under Ctrl
    {KEY_DELETE, 0,         {K("\177"),   NO,         NO,         NO}},
    {KEY_UP, 0,             {K("\033A"),  NO,         NO,         NO}},
    {KEY_DOWN, 0,           {K("\033B"),  NO,         NO,         NO}},
    {KEY_RIGHT, 0,          {K("\033C"),  NO,         NO,         NO}},
    {KEY_LEFT, 0,           {K("\033D"),  NO,         NO,         NO}},
    {KEY_F1, 0,             {K("\033OP"), NO,         NO,         NO}},
    {KEY_F2, 0,             {K("\033OQ"), NO,         NO,         NO}},
    {KEY_F3, 0,             {K("\033OR"), NO,         NO,         NO}},
    {KEY_F4, 0,             {K("\033OS"), NO,         NO,         NO}},
    // these type into the second serial line
    {KEY_F9, 0,             {L2("root"),  NO,         NO,         NO}},
    {KEY_F10, 0,            {L2("halt"),  NO,         NO,         NO}},
    {KEY_F11, 0,            {L2("\r\n"),  NO,         NO,         NO}},
    {KEY_F12, 0,            {L2("\004"),  NO,         NO,         NO}},
};

struct key_tables {
    key_bytes t[TABLES][KEY_LAST];
};

constexpr key_tables build_key_tables() {
    key_tables m{};
    for (int c = 'a'; c <= 'x'; ++c) { // letters: lower, upper, control code
        m.t[PLAIN][c] = K({static_cast<char>(c), 0});
        m.t[SHIFT][c] = K({static_cast<char>(c - 32), 0});
        m.t[CTRL][c] = K({static_cast<char>(c - 96), 0});
    }
    for (const key_row& r : key_rows)
        for (int t = 0; t < TABLES; ++t) {
            m.t[t][r.sym] = r.k[t];
            if (r.sym2) m.t[t][r.sym2] = r.k[t];
        }
    return m;
}

constexpr key_tables keymap = build_key_tables();

// Table for each single-modifier state of kmode; -1: two modifiers held.
constexpr int table_of_kmode[7] = {PLAIN, SHIFT, CTRL, -1, ALT, -1, -1};

int modifier_bit(int sym) {
    switch (sym) {
    case KEY_RSHIFT: case KEY_LSHIFT: return KM_SHIFT;
    case KEY_RCTRL: case KEY_LCTRL: return KM_CTRL;
    case KEY_LALT: case KEY_MODE: return KM_ALT; // left Alt and AltGr; right Alt (307) is a plain key
    default: return 0;
    }
}

void unknown_key(int table, int sym) {
    switch (table) {
    case PLAIN: printf("Unknown key: %08lX\n", static_cast<unsigned long>(sym)); break;
    case SHIFT: printf("Unknown shifted key: %04X\n", sym); break;
    case CTRL: printf("Unknown ctrl key: %04X\n", sym); break;
    case ALT: printf("Unknown alt key: %04X\n", sym); break;
    }
}

void put_ring(uint8_t (&ring)[256], uint16_t& wptr, uint16_t& cap, const key_bytes& k) {
    for (int i = 0; i < k.len; ++i) {
        ring_put(ring, wptr, k.b[i]);
        ++cap;
    }
}

// The letter at a key's place on a US-labelled keyboard, from its X key
// code (an evdev code + 8, the same for a physical key under every layout);
// 0 for keys outside the three rows of letters.
int letter_at(int x_keycode) {
    static constexpr char rows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int first[] = {24, 38, 52};
    for (int r = 0; r < 3; ++r) {
        int i = x_keycode - first[r];
        if (i >= 0 && i < 10 && rows[r][i]) return rows[r][i];
    }
    return 0;
}

bool is_letter(int sym) { return sym >= 'a' && sym <= 'z'; }

// The symbol a key is looked up by. The German table is laid out by the
// places of the keys, a US-labelled keyboard's letters naming them, while the
// window system reports the symbol of the host's layout: under a German host
// layout the key marked z (at the US y place) reports z. So a letter key is
// taken by its place where the key code tells it; under a US host layout
// place and symbol agree. The Ctrl table follows the symbol, as it always
// has: the key that reports z gives 032. The other keys go by their symbol,
// which the table's German symbols (223, 35, 43, 60 ...) already follow.
int lookup_sym(int sym, int scancode, int table) {
    if (!key_positions || scancode == 0) return sym;
    int letter = letter_at(scancode);
    if (!letter) return sym;
    if (table == CTRL && is_letter(sym)) return sym;
    return letter;
}

// TAVRO_KEYBOARD=host: a key that types a character in the host's layout
// (SDL's translation, with AltGr and dead keys as the host resolves them)
// types that character. Return, Backspace, Tab, Escape and Delete, the keys
// that type nothing (arrows, F-keys) and every key with Ctrl held keep the
// table's bytes. False: the table decides.
bool host_key(int sym, unsigned unicode) {
    switch (sym) {
    case KEY_BACKSPACE: case KEY_TAB: case KEY_RETURN: case KEY_ESCAPE: case KEY_DELETE: return false;
    default: break;
    }
    if (unicode == 0 || (kmode & KM_CTRL)) return false;
    if (unicode > 0177) {
        printf("Key gives U+%04X, which the console cannot take\n", unicode);
        return true;
    }
    ring_put(rxbuffer8, rx_wptr8, uint8_t(unicode));
    ++rx_cap8;
    return true;
}

} // namespace

void console_key_down(int sym, int scancode, unsigned unicode) {
    if (keyboard_host && host_key(sym, unicode)) return;
    int table = table_of_kmode[kmode];
    if (table < 0) return; // two modifiers held: every key is ignored
    if (int bit = modifier_bit(sym)) {
        kmode |= bit;
        return;
    }
    sym = lookup_sym(sym, scancode, table);
    const key_bytes* k = sym >= 0 && sym < KEY_LAST ? &keymap.t[table][sym] : nullptr;
    if (!k || !k->len) return unknown_key(table, sym);
    if (!k->second_line) return put_ring(rxbuffer8, rx_wptr8, rx_cap8, *k);
    if (rx_cap9 <= KEY_RING_ROOM) put_ring(rxbuffer9, rx_wptr9, rx_cap9, *k);
}

void console_key_up(int sym) { kmode &= ~modifier_bit(sym); }

int keyboard_setting(const char* value) {
    if (!value || !strcmp(value, "de")) return 0;
    if (!strcmp(value, "host")) return 1;
    fprintf(stderr, "TAVRO_KEYBOARD=%s is not known: the values are de (the German table, the default) "
                    "and host (the host's layout); de is used\n", value);
    return 0;
}

// The display drain of the service step goes to the interpreter wherever
// the console is linked in.
[[maybe_unused]] static const bool drain_registered = (service_hooks.display = terminal_char, true);

void terminal_console_init(int mode) {
    tx_wptr8 = tx_rptr8 = rx_wptr8 = rx_rptr8 = 0;
    tx_wptr9 = tx_rptr9 = rx_wptr9 = rx_rptr9 = 0;
    rx_cap8 = rx_cap9 = 0;
    tx_cap8 = tx_cap9 = 255;
    kmode = 0;
    wrapmode = 1, inversemode = 0, cursormode = 1;
    for (int r = 0; r < TERM_ROWS; ++r) {
        memset(term_screen + r * TERM_STRIDE, ' ', term_cols);
        memset(term_screen_temp + r * TERM_STRIDE, '#', term_cols);
    }
    terminal_x = terminal_y = terminal_sx = terminal_sy = 0;
    esc_pointer = 0;
    terminal_redraw();
    term_screen[0] = 16; // checkerboard marks the cursor until the first character
    terminal_redraw();
    keyboard_host = keyboard_setting(getenv("TAVRO_KEYBOARD"));
    if (mode == 1)
        uxprintf("\f\fTAVRO V1.74\r\n--------------------------------------\r\n\r\r");
    else
        uxprintf("\f\fTAVRO TERMINAL V1.74\r\n-----------------------------------------------\r\n\r\r");
}

// The sink of uxprintf. It never waits: nothing else runs meanwhile, so a
// byte that finds the display ring full is dropped.
void console_out(int c) {
    if (tx_cap8 == 0) return;
    ring_put(txbuffer8, tx_wptr8, uint8_t(c));
    --tx_cap8;
}

uint8_t console_in() {
    if (rx_cap8 == 0) return 0;
    uint8_t c = ring_take(rxbuffer8, rx_rptr8);
    --rx_cap8;
    return c;
}

// ---- snapshot ------------------------------------------------------------------

// The screen, the interpreter's state and the keyboard's modifiers; the
// rings are the serial lines'.
void terminal_save(SnapOut& s) {
    s.val(term_screen);
    for (int* v : {&terminal_x, &terminal_y, &terminal_sx, &terminal_sy, &terminal_pending_row(), &cursormode,
                   &inversemode, &wrapmode, &kmode, &tcount})
        s.val(*v);
    s.val(esc_pointer);
}

void terminal_load(SnapIn& s) {
    s.val(term_screen);
    for (int* v : {&terminal_x, &terminal_y, &terminal_sx, &terminal_sy, &terminal_pending_row(), &cursormode,
                   &inversemode, &wrapmode, &kmode, &tcount})
        s.val(*v);
    s.val(esc_pointer);
    // the shadow is what the window shows: every cell drawn again
    for (size_t i = 0; i < sizeof term_screen_temp; ++i) term_screen_temp[i] = uint8_t(~term_screen[i]);
    terminal_redraw();
    service_hooks.show();
}

// The machine console's snapshot reaches the terminal through its hooks.
[[maybe_unused]] static const bool snapshot_registered =
    (console_hooks.terminal_save = terminal_save, console_hooks.terminal_load = terminal_load, true);
