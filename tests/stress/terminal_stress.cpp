// The console terminal under random input: bytes through the control-sequence
// interpreter (biased towards escape sequences), then key presses and releases
// through the keyboard handling, with the keyboard rings drained at random as
// the guest would. Everything follows from the seed, which is printed.
// Usage: tavro-stress-terminal SEED BYTES EVENTS
// Unknown keys are reported on standard output as in a run; the summary and
// any fault go to standard error. Exit status 1 on a fault.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "tests/stress/checks.h"
#include "tests/support/random.h"

namespace {

int fault(const char* what, const char* where, long i) {
    fprintf(stderr, "terminal stress: FAIL: %s after %s %ld\n", what, where, i);
    return 1;
}

const int modifier_keys[] = {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL,
                             SDLK_LALT,   SDLK_RALT,   SDLK_MODE,  SDLK_LMETA};

// Mostly keys of the map and the modifiers, sometimes any number at all.
int random_key(uint32_t& s) {
    uint32_t r = xorshift32(s);
    switch (r % 4) {
    case 0: return modifier_keys[(r >> 8) % 8];
    case 1: return int((r >> 8) % 512); // past the table too, as far as SDLKey goes
    default: return int((r >> 8) % SDLK_LAST);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: tavro-stress-terminal SEED BYTES EVENTS\n");
        return 2;
    }
    uint32_t seed = uint32_t(strtoul(argv[1], nullptr, 0));
    long bytes = atol(argv[2]), events = atol(argv[3]);
    if (seed == 0) seed = 1; // xorshift stays at 0
    fprintf(stderr, "terminal stress: seed 0x%08X, %ld bytes, %ld key events\n", unsigned(seed), bytes, events);

    screen = nullptr; // cells only, no window
    console_init(1);
    terminal_char('\f');
    mark_hidden_cells();
    uint32_t s = seed;
    for (long i = 0; i < bytes; ++i) {
        terminal_char(random_terminal_byte(s));
        if (const char* f = terminal_fault()) return fault(f, "byte", i);
    }
    if (const char* f = hidden_cells_fault()) return fault(f, "byte", bytes);

    long keyboard_bytes = 0;
    for (long i = 0; i < events; ++i) {
        SDL_Event e{};
        uint32_t r = xorshift32(s);
        e.type = r % 3 ? SDL_KEYDOWN : SDL_KEYUP;
        int key = random_key(s);
        // Releases are mostly of modifiers, or two held ones would block every key.
        if (e.type == SDL_KEYUP && (r >> 4) % 4) key = modifier_keys[(r >> 6) % 8];
        e.key.keysym.sym = SDLKey(key);
        e.key.keysym.mod = SDLMod(r >> 16);
        e.key.keysym.unicode = uint16_t(r >> 8);
        // The places of the keys (X key codes) and the host's layout, at times.
        e.key.keysym.scancode = uint8_t(r >> 24);
        key_positions = (r >> 3) & 1;
        keyboard_host = ((r >> 5) & 3) == 0;
        console_event(e);
        if (const char* f = keyboard_fault()) return fault(f, "key event", i);
        for (uint32_t d = xorshift32(s) % 8; d > 0 && rx_cap8 > 0; --d, --rx_cap8, ++keyboard_bytes)
            ring_take(rxbuffer8, rx_rptr8);
        for (uint32_t d = xorshift32(s) % 8; d > 0 && rx_cap9 > 0; --d, --rx_cap9, ++keyboard_bytes)
            ring_take(rxbuffer9, rx_rptr9);
    }
    fflush(stdout);
    fprintf(stderr, "terminal stress: no fault; the keys gave %ld bytes\n", keyboard_bytes);
    return 0;
}
