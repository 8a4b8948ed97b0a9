// The serial port of the terminal mode, on Linux: a tty device named by its
// path, used raw at 38400 baud, 8 data bits, no parity, 1 stop bit.
#pragma once
#include <cstdint>
#include <termios.h>

// Read time-outs: both zero make a read return at once with what has already
// arrived, possibly nothing. Writes have no time-out.
struct serial_timeouts {
    cc_t vmin, vtime;
};

extern int port_handle;              // the open port, -1 when none
extern termios new_psettings;        // line settings applied to the port
extern const serial_timeouts wtout;  // time-outs applied to the port

// The steps of bringing a port up, each false (or -1) on failure.
int serial_open(const char* path);   // read-write, never our controlling tty
bool serial_build_settings(termios* t);
bool serial_apply_settings(int fd, const termios* t);
bool serial_apply_timeouts(int fd, const serial_timeouts* t);

int serial_read_byte(int fd, uint8_t* b); // 1 when a byte arrived, else 0
int serial_write_byte(int fd, uint8_t b); // 1 when the byte was written, else 0
void serial_close(int fd);
