// The serial port on Linux.
#include "platform/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

int port_handle = -1;
termios new_psettings;
const serial_timeouts wtout = {0, 0};

constexpr speed_t PORT_SPEED = B38400;

// O_NONBLOCK from the open on: a port whose modem lines are not yet ignored
// could otherwise wait for carrier here, and later neither a read (a port
// whose settings another program changed) nor a write (a line held by flow
// control) may keep the terminal from its window. The open file is the
// program's own, so the flag touches nobody else.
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
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// With VMIN and VTIME 0 a read of a port with nothing waiting returns 0, as
// does one of a port that was hung up: only errors tell here.
int serial_read(int fd, uint8_t* buf, unsigned n) {
    ssize_t got = read(fd, buf, n);
    if (got > 0) return int(got);
    return got < 0 && errno != EAGAIN && errno != EINTR ? -1 : 0;
}

int serial_write_byte(int fd, uint8_t b) { return write(fd, &b, 1) == 1 ? 1 : 0; }

bool serial_wait(int fd, bool for_room, int ms) {
    pollfd p{fd, short(POLLIN | (for_room ? POLLOUT : 0)), 0};
    return !(poll(&p, 1, ms) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

// Output still queued is given a moment to leave; then it is dropped, so
// that the close cannot wait for a line held by flow control.
void serial_close(int fd) {
    for (int i = 0; i < 50; ++i) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) break;
        usleep(10000);
    }
    tcflush(fd, TCIOFLUSH);
    close(fd);
}
