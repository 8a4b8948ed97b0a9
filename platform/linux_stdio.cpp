// Standard input on Linux: its settings for the run, and the reader thread
// that moves its bytes into a queue, so that the service step takes them
// without a system call.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux_internal.h"
#include "platform/platform.h"

// ---- settings for the run -------------------------------------------------------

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

static termios stdin_run_termios; // the settings of the run, on a terminal
// Standard input is a terminal whose foreground is another process group (a
// job started in the background): setting it or reading it would stop the
// program (SIGTTOU, SIGTTIN), so it is not touched at all.
static bool stdin_left_alone;

// The terminal is the user's while the program is stopped (SIGTSTP), and the
// run's again when it goes on in the foreground (SIGCONT). A terminal that is
// not the program's controlling one has no foreground: it is always set.
static bool in_foreground() {
    pid_t fg = tcgetpgrp(0);
    return fg < 0 || fg == getpgrp();
}

static struct sigaction tstp_action, cont_action;

static void on_tstp(int) {
    int saved = errno;
    if (in_foreground()) tcsetattr(0, TCSANOW, &stdin_termios);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP); // held while this handler runs; the unblock below stops here
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &tstp_action, nullptr); // gone on
    errno = saved;
}

static void on_cont(int) {
    int saved = errno;
    if (in_foreground()) tcsetattr(0, TCSANOW, &stdin_run_termios);
    errno = saved;
}

static void stop_reader();

void plat_stdin_end() {
    stop_reader();
    if (!stdin_changed) return;
    if (stdin_was_tty) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGTSTP, &dfl, nullptr);
        sigaction(SIGCONT, &dfl, nullptr);
    }
    stdin_changed = false;
    stdin_left_alone = false;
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
    ignore_broken_pipes();
    if (tcgetattr(0, &stdin_termios) == 0 && !in_foreground()) {
        stdin_left_alone = true;
        fprintf(stderr, "tavro: standard input is a terminal this run does not have in the foreground (a "
                        "background job): it is left alone, and the second line gets no input from it\n");
    } else if (tcgetattr(0, &stdin_termios) == 0) {
        // A terminal: passed on as a serial line would, every byte as it is
        // typed, all 8 bits, nothing taken by the terminal itself (no CR to
        // LF, no XON/XOFF, no signal keys, no literal-next); no echo; reads
        // that return at once. Output is left as it is.
        termios raw = stdin_termios;
        raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | PARMRK | BRKINT);
        raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE)) | CS8;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        stdin_run_termios = raw;
        if (tcsetattr(0, TCSANOW, &raw) == 0) {
            stdin_was_tty = true;
            tstp_action.sa_handler = on_tstp;
            tstp_action.sa_flags = cont_action.sa_flags = SA_RESTART;
            cont_action.sa_handler = on_cont;
            sigaction(SIGTSTP, &tstp_action, nullptr);
            sigaction(SIGCONT, &cont_action, nullptr);
        }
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

// Only calls that are safe in a signal handler.
void plat_stdin_restore_from_signal() {
    if (!stdin_changed) return;
    if (stdin_was_tty) tcsetattr(0, TCSANOW, &stdin_termios);
    if (stdin_flags >= 0) fcntl(0, F_SETFL, stdin_flags);
}

// One read of one byte, made by the caller itself (before the reader runs).
static int read_now(uint8_t* b) {
    if (stdin_left_alone) return 0;
    if (stdin_poll) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return 0;
    }
    return read(0, b, 1) == 1 ? 1 : 0;
}

// ---- the reader thread --------------------------------------------------------------
//
// One producer (the reader) and one consumer (the service step) share a ring
// of bytes through two counters that only grow: the reader publishes bytes by
// storing `head` with release order after writing them, the consumer frees
// them by storing `tail` after taking one. Neither ever waits for the other.
// The reader asks standard input for no more than the ring's free room, so
// what does not fit stays where it was, as it did when the step read it.

namespace {

constexpr uint32_t QUEUE_SIZE = 4096; // a power of two
uint8_t queue[QUEUE_SIZE];
std::atomic<uint32_t> head{0}, tail{0};

bool reader_running; // the consumer's thread only
pthread_t reader;
std::atomic<bool> reader_stop;

// After end of file or an error the read is tried again at this pace, as the
// step tried it again at every service step: a pipe may get a new writer, a
// file may grow.
constexpr long RETRY_NS = 100000000;
// A full queue is looked at again at this pace.
constexpr long FULL_NS = 1000000;

// The reader is woken from its wait by a signal of its own, which it accepts
// only while it waits: set just before the wait, a stop request is seen at
// the latest when the wait begins.
int wake_signal() { return SIGRTMIN + 4; }
void on_wake(int) {}

// On a terminal the user's way out, since its signal keys are now the
// guest's: Ctrl-] then q ends the run as SIGTERM does; Ctrl-] twice passes
// one Ctrl-]; Ctrl-] and anything else passes both.
constexpr uint8_t ESCAPE = 035;
bool escape_keys; // the reader's, set before it starts
bool escape_held;

// Ctrl-] c asks for the machine console; while it has the terminal
// (console_mode) every byte goes to its own small queue instead of the
// guest's, Ctrl-] q still ending the run.
std::atomic<bool> console_asked{false}, console_mode{false};
constexpr uint32_t CONSOLE_QUEUE_SIZE = 1024;
uint8_t console_queue[CONSOLE_QUEUE_SIZE];
std::atomic<uint32_t> console_head{0}, console_tail{0};

void to_console(uint8_t b) {
    uint32_t h = console_head.load(std::memory_order_relaxed);
    if (h - console_tail.load(std::memory_order_acquire) >= CONSOLE_QUEUE_SIZE) return; // dropped
    console_queue[h % CONSOLE_QUEUE_SIZE] = b;
    console_head.store(h + 1, std::memory_order_release);
}

// The emulator's idle sleep waits on wake_fd (an eventfd, made at the first
// sleep) with `sleeping` set; the reader, having published bytes, writes it
// if the flag is set. Each side stores its own flag or counter, then looks
// at the other's, all in one total order: one of the two always sees the
// other, so no byte is slept on.
std::atomic<int> wake_fd{-1};
std::atomic<bool> sleeping;

void wake_sleeper() {
    if (!sleeping.load(std::memory_order_seq_cst)) return;
    uint64_t one = 1;
    if (write(wake_fd.load(std::memory_order_acquire), &one, sizeof one) < 0) return; // already signalled
}

// Bytes from buf into the queue from h on; returns the new head.
uint32_t pass_on(const uint8_t* buf, ssize_t n, uint32_t h) {
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = buf[i];
        if (escape_keys) {
            if (escape_held) {
                escape_held = false;
                if (b == 'q') {
                    kill(getpid(), SIGTERM);
                    continue;
                }
                if (b == 'c') {
                    console_asked.store(true, std::memory_order_release);
                    continue;
                }
                if (b != ESCAPE) queue[h++ % QUEUE_SIZE] = ESCAPE;
            } else if (b == ESCAPE) {
                escape_held = true;
                continue;
            }
        }
        if (console_mode.load(std::memory_order_acquire)) to_console(b);
        else queue[h++ % QUEUE_SIZE] = b;
    }
    return h;
}

void* reader_main(void*) {
    static uint8_t buf[QUEUE_SIZE];
    sigset_t during_wait;
    pthread_sigmask(SIG_SETMASK, nullptr, &during_wait);
    sigdelset(&during_wait, wake_signal());
    bool retry = false;
    while (!reader_stop.load(std::memory_order_acquire)) {
        uint32_t h = head.load(std::memory_order_relaxed);
        uint32_t room = QUEUE_SIZE - (h - tail.load(std::memory_order_acquire));
        if (escape_held && room > 0) --room; // the held Ctrl-] may go in with the next byte
        bool wait_only = retry || room == 0;
        timespec pace{0, retry ? RETRY_NS : FULL_NS};
        pollfd p{wait_only ? -1 : 0, POLLIN, 0};
        int r = ppoll(&p, 1, wait_only ? &pace : nullptr, &during_wait);
        retry = false;
        if (wait_only || r <= 0) continue;
        if (p.revents & POLLNVAL) {
            retry = true;
            continue;
        }
        ssize_t got = read(0, buf, room);
        if (got <= 0) {
            // End of file, a terminal's empty read, an error: nothing stored.
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) retry = true;
            continue;
        }
        head.store(pass_on(buf, got, h), std::memory_order_seq_cst);
        wake_sleeper();
    }
    return nullptr;
}

} // namespace

int stdin_wake_signal() { return wake_signal(); }

void plat_stdin_start_reader() {
    if (reader_running || !stdin_changed || stdin_left_alone) return;
    // The signals' handler, when they are caught, already lets the wake-up
    // through (and takes the same signal from another process as a request
    // to end).
    struct sigaction wake {};
    if (sigaction(wake_signal(), nullptr, &wake) != 0 || !(wake.sa_flags & SA_SIGINFO)) {
        wake = {};
        wake.sa_handler = on_wake;
        sigemptyset(&wake.sa_mask);
        sigaction(wake_signal(), &wake, nullptr);
    }
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    reader_stop.store(false, std::memory_order_relaxed);
    escape_keys = stdin_was_tty;
    escape_held = false;
    if (escape_keys)
        fprintf(stderr, "tavro: standard input is the second line, raw; Ctrl-] q ends the run, "
                        "Ctrl-] c the machine console, Ctrl-] Ctrl-] sends Ctrl-]\n");
    // Signals are for the emulator's own thread: the reader blocks them all.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    reader_running = pthread_create(&reader, nullptr, reader_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

static void stop_reader() {
    if (!reader_running) return;
    reader_running = false;
    reader_stop.store(true, std::memory_order_release);
    pthread_kill(reader, wake_signal());
    pthread_join(reader, nullptr);
    int fd = wake_fd.exchange(-1);
    if (fd >= 0) close(fd);
}

int plat_stdin_read(uint8_t* b) {
    if (!reader_running) return read_now(b);
    uint32_t t = tail.load(std::memory_order_relaxed);
    if (head.load(std::memory_order_acquire) == t) return 0;
    *b = queue[t % QUEUE_SIZE];
    tail.store(t + 1, std::memory_order_release);
    return 1;
}

bool plat_stdin_waiting() {
    return reader_running && head.load(std::memory_order_acquire) != tail.load(std::memory_order_relaxed);
}

void plat_stdin_wait(int64_t ns) {
    if (ns <= 0) return;
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    if (reader_running && wake_fd.load(std::memory_order_relaxed) < 0)
        wake_fd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), std::memory_order_release);
    int fd = wake_fd.load(std::memory_order_relaxed);
    if (!reader_running || fd < 0) {
        nanosleep(&t, nullptr);
        return;
    }
    sleeping.store(true, std::memory_order_seq_cst);
    if (head.load(std::memory_order_seq_cst) == tail.load(std::memory_order_relaxed)) {
        pollfd p{fd, POLLIN, 0};
        ppoll(&p, 1, &t, nullptr);
    }
    sleeping.store(false, std::memory_order_seq_cst);
    uint64_t count;
    if (read(fd, &count, sizeof count) < 0) return; // nothing was signalled
}

bool plat_stdin_escape_keys() { return reader_running && escape_keys; }

bool plat_stdin_console_asked() { return console_asked.exchange(false, std::memory_order_acq_rel); }

void plat_stdin_console_mode(bool on) { console_mode.store(on, std::memory_order_release); }

int plat_stdin_console_read(uint8_t* b) {
    uint32_t t = console_tail.load(std::memory_order_relaxed);
    if (console_head.load(std::memory_order_acquire) == t) return 0;
    *b = console_queue[t % CONSOLE_QUEUE_SIZE];
    console_tail.store(t + 1, std::memory_order_release);
    return 1;
}
