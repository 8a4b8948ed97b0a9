// Prints the terminal's font, one glyph per line as ten hexadecimal bytes,
// so that screenshots can be read back cell by cell.
#include <cstdio>

#include "terminal/terminal.h"

int main() {
    for (int g = 0; g < 256; ++g)
        for (int i = 0; i < 10; ++i) printf("%02x%c", sysfont[g * 10 + i], i == 9 ? '\n' : ' ');
    return 0;
}
