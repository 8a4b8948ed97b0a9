// The host layer on Linux: files, standard input, clocks.
#include "platform/platform.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

int plat_open(const char* name) { return open(name, O_RDWR | O_CLOEXEC); }

int64_t plat_lseek(int fd, int64_t offset) { return lseek(fd, offset, SEEK_SET); }

int plat_read(int fd, void* buf, unsigned n) { return int(read(fd, buf, n)); }

int plat_write(int fd, const void* buf, unsigned n) { return int(write(fd, buf, n)); }

int plat_close(int fd) { return close(fd); }

// ---- standard input --------------------------------------------------------

static bool stdin_changed;
static bool stdin_was_tty;
static termios stdin_termios;
static int stdin_flags = -1;
static bool stdin_poll;

// A pipe or socket that is standard output or standard error as well.
static bool stdin_shared_with_output() {
    struct stat in, o;
    if (fstat(0, &in) != 0 || !(S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode))) return false;
    for (int fd = 1; fd <= 2; ++fd)
        if (fstat(fd, &o) == 0 && o.st_dev == in.st_dev && o.st_ino == in.st_ino) return true;
    return false;
}

void plat_stdin_end() {
    if (!stdin_changed) return;
    stdin_changed = false;
    stdin_poll = false;
    if (stdin_was_tty) tcsetattr(0, TCSANOW, &stdin_termios);
    if (stdin_flags >= 0) fcntl(0, F_SETFL, stdin_flags);
    stdin_was_tty = false;
    stdin_flags = -1;
}

void plat_stdin_begin() {
    if (stdin_changed) return;
    // Standard output whose reader has gone: the write fails and is ignored,
    // rather than ending the run before the disk is written back.
    signal(SIGPIPE, SIG_IGN);
    if (tcgetattr(0, &stdin_termios) == 0) {
        // A terminal: keystrokes one by one, no echo, reads that return at once.
        termios raw = stdin_termios;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &raw) == 0) stdin_was_tty = true;
    } else if (stdin_shared_with_output()) {
        // O_NONBLOCK belongs to the open file, so on a socket that is also
        // standard output it would make output to a slow reader fail and be
        // lost: ask before each read instead.
        stdin_poll = true;
    } else {
        // A pipe or a file: a read of an empty pipe must not wait.
        stdin_flags = fcntl(0, F_GETFL);
        if (stdin_flags >= 0) fcntl(0, F_SETFL, stdin_flags | O_NONBLOCK);
    }
    stdin_changed = true;
    static bool registered;
    if (!registered) {
        registered = true;
        atexit(plat_stdin_end);
    }
}

int plat_stdin_read(uint8_t* b) {
    if (stdin_poll) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return 0;
    }
    return read(0, b, 1) == 1 ? 1 : 0;
}

// ---- clocks ------------------------------------------------------------------

void plat_clock_realtime(timespec* t) { clock_gettime(CLOCK_REALTIME, t); }

int64_t plat_time64() { return int64_t(time(nullptr)); }
