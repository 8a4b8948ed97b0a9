// The serial port on Linux.
#include "platform/serial_port.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int port_handle = -1;
termios new_psettings;
const serial_timeouts wtout = {0, 0};

constexpr speed_t PORT_SPEED = B38400;

// O_NONBLOCK only for the open itself: a port whose modem lines are not yet
// ignored could otherwise wait for carrier here. It is dropped again with the
// time-outs, so that a write waits for room as it would without a time-out.
int serial_open(const char* path) { return open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

// From a cleared record: raw bytes both ways, 8N1, receiver on, modem lines
// and both kinds of flow control off.
bool serial_build_settings(termios* t) {
    memset(t, 0, sizeof *t);
    cfmakeraw(t);
    t->c_iflag &= ~(IXON | IXOFF | IXANY);
    t->c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    return cfsetispeed(t, PORT_SPEED) == 0 && cfsetospeed(t, PORT_SPEED) == 0;
}

// tcsetattr reports success when any part of the request was taken, so the
// settings that matter are read back.
bool serial_apply_settings(int fd, const termios* t) {
    if (tcsetattr(fd, TCSANOW, t) != 0) return false;
    termios now;
    if (tcgetattr(fd, &now) != 0) return false;
    const tcflag_t frame = CSIZE | PARENB | CSTOPB;
    return cfgetispeed(&now) == PORT_SPEED && cfgetospeed(&now) == PORT_SPEED &&
           (now.c_cflag & frame) == (t->c_cflag & frame) && !(now.c_lflag & (ICANON | ECHO));
}

bool serial_apply_timeouts(int fd, const serial_timeouts* to) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    t.c_cc[VMIN] = to->vmin;
    t.c_cc[VTIME] = to->vtime;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
}

int serial_read_byte(int fd, uint8_t* b) { return read(fd, b, 1) == 1 ? 1 : 0; }

int serial_write_byte(int fd, uint8_t b) { return write(fd, &b, 1) == 1 ? 1 : 0; }

void serial_close(int fd) { close(fd); }
