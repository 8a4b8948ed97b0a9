// PLACEHOLDER: the serial-terminal work replaces this file.
#include "host/host.h"
int serial_terminal_main(const char*) { return 0; }
