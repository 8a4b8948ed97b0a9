// libFuzzer target: any bytes through the console terminal's control-sequence
// interpreter; after every byte the cursor is on the screen and no cell past
// the last column has been written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/stress/checks.h"

static void must(const char* fault) {
    if (!fault) return;
    fprintf(stderr, "interpreter: %s\n", fault);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    screen = nullptr;
    console_init(1); // a fresh screen and interpreter for every input
    mark_hidden_cells();
    for (size_t i = 0; i < size; ++i) {
        terminal_char(data[i]);
        must(terminal_fault());
    }
    must(hidden_cells_fault());
    return 0;
}
