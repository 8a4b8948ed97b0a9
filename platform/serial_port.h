// The serial port of the terminal mode, on Linux: a tty device named by its
// path, used raw at 38400 baud, 8 data bits, no parity, 1 stop bit.
#pragma once
#include <cstdint>
#include <termios.h>

// Read time-outs: both zero make a read return at once with what has already
// arrived, possibly nothing. The port is non-blocking as well: a write that
// finds no room returns at once, having written nothing.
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

// Bytes that had arrived, at most n; 0 for none; -1 when the port has gone
// (an error such as a hang-up's EIO). A port that has gone may also just
// give nothing: serial_wait tells.
int serial_read(int fd, uint8_t* buf, unsigned n);
int serial_write_byte(int fd, uint8_t b);          // 1 when the byte was written, else 0
// Waits at most ms milliseconds for a byte to arrive (or, for_room, also for
// room to write); fd -1 just waits. False when the port reports a hang-up or
// an error (unplugged, the far end of a pseudo-terminal closed).
bool serial_wait(int fd, bool for_room, int ms);
void serial_close(int fd); // after at most half a second for queued output
