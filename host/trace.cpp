// The instruction trace: one line per executed instruction, written through
// the traced cycle's hooks into a file named by the environment.
//
//   001000 012701 000040        mov #40,r1                   r0=000000 ... nzvc=0000
//
// address, the instruction's words as they were before it ran, its
// disassembly, then the registers and the status word after it.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "machine/console.h"
#include "support/disasm.h"

namespace {

int from = -1;     // address whose first fetch starts the trace, -1 none
bool started;      // lines are written
bool pending;      // an instruction is between its fetch and its end
uint16_t at;       // its address
uint16_t words[3]; // the words at at, at + 2, at + 4 before it ran
int nwords;        // how many of them it takes
char text[DISASM_TEXT_MAX];
CpuTraceHooks untraced; // the hooks before the trace began
bool hooked;            // cpu_trace_hooks are this file's
void (*echo)(const char* line, size_t n); // the console's step: every line, the file's or not

// ---- the file ----------------------------------------------------------------
//
// Lines collect in a buffer that goes to the file when it is full and at the
// end. The file is non-blocking: a reader that does not keep up holds the
// run back (the trace stays complete) until a stop is requested; from then
// on, and at the end, it gets half a second, then what is left is dropped
// and said. A write that fails (a full disk, an I/O error) is said once with
// the number of lines the file holds, and the run goes on untraced.

int out = -1;            // the trace file while a trace runs
std::string out_name;
char buffer[1 << 20];
size_t buffered;
uint64_t lines_made;     // lines put into the buffer
uint64_t lines_written;  // complete lines in the file
int64_t complete_bytes;  // the file's bytes up to the end of its last complete line
int64_t bytes_written;

constexpr auto END_LIMIT = std::chrono::milliseconds(500);
constexpr int STALL_POLL_MS = 10;

bool stop_requested() { return system_state == 0; }

void stop_tracing();
void hook();

void account(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '\n') {
            ++lines_written;
            complete_bytes = bytes_written + int64_t(i) + 1;
        }
    bytes_written += int64_t(n);
}

// Writes the buffer out; false when the trace has ended on the way.
bool drain(bool ending) {
    using clock = std::chrono::steady_clock;
    clock::time_point deadline{};
    bool counting = false;
    size_t done = 0;
    while (done < buffered) {
        ssize_t n = write(out, buffer + done, buffered - done);
        if (n > 0) {
            account(buffer + done, size_t(n));
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!counting && (ending || stop_requested())) {
                counting = true;
                deadline = clock::now() + END_LIMIT;
            }
            if (counting && clock::now() >= deadline) {
                uint64_t waiting = lines_made - lines_written;
                fprintf(stderr, "TAVRO_TRACE: %s took no more within half a second of the end: %llu lines written, "
                                "%llu dropped\n",
                        out_name.c_str(), (unsigned long long)lines_written, (unsigned long long)waiting);
                stop_tracing();
                return false;
            }
            pollfd p{out, POLLOUT, 0};
            poll(&p, 1, STALL_POLL_MS);
            continue;
        }
        // An error: the file keeps its complete lines only.
        fprintf(stderr, "TAVRO_TRACE: writing %s failed after %llu lines: %s; running on without a trace\n",
                out_name.c_str(), (unsigned long long)lines_written, n < 0 ? strerror(errno) : "nothing written");
        struct stat st;
        if (fstat(out, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(out, complete_bytes) != 0) {
            // the cut line stays: nothing more to be done about it
        }
        stop_tracing();
        return false;
    }
    buffered = 0;
    return true;
}

void emit(const char* line, size_t n) {
    if (echo) echo(line, n);
    if (out < 0 || !started) return;
    if (buffered + n > sizeof buffer && !drain(false)) return;
    memcpy(buffer + buffered, line, n);
    buffered += n;
    ++lines_made;
}

constexpr uint16_t WAIT = 000001;

char* octal(char* p, unsigned v) {
    for (int shift = 15; shift >= 0; shift -= 3) *p++ = char('0' + ((v >> shift) & 7));
    return p;
}

char* pad(char* p, char* from_here, int width) {
    while (p < from_here + width) *p++ = ' ';
    return p;
}

// " r0=... sp=... pc=... psw=... nzvc=..." and the newline, then the line out.
void finish_line(char* line, char* p) {
    static const char* const names[8] = {"r0", "r1", "r2", "r3", "r4", "r5", "sp", "pc"};
    for (int r = 0; r < 8; ++r) {
        *p++ = ' ';
        memcpy(p, names[r], 2);
        p[2] = '=';
        p = octal(p + 3, gpr_file[r]);
    }
    memcpy(p, " psw=", 5);
    p = octal(p + 5, psw);
    memcpy(p, " nzvc=", 6);
    p += 6;
    for (int bit = 3; bit >= 0; --bit) *p++ = char('0' + ((psw >> bit) & 1));
    *p++ = '\n';
    emit(line, size_t(p - line));
}

constexpr int WORDS_WIDTH = 7 + 3 * 7; // address and three words, each with its space
constexpr int TEXT_WIDTH = 28;

void write_instruction() {
    char line[256];
    char* p = octal(line, at);
    for (int i = 0; i < nwords; ++i) {
        *p++ = ' ';
        p = octal(p, words[i]);
    }
    p = pad(p, line, WORDS_WIDTH);
    char* t = p;
    size_t len = strlen(text);
    memcpy(p, text, len);
    p = pad(p + len, t, TEXT_WIDTH);
    finish_line(line, p);
}

void on_interrupt(uint16_t vector) {
    if (!started && !echo) return;
    char line[256];
    memcpy(line, "interrupt ", 10);
    char* p = octal(line + 10, vector);
    finish_line(line, pad(p, line, WORDS_WIDTH + TEXT_WIDTH));
}

void on_fetch(uint16_t a) {
    pending = false;
    if (!started && a == from && out >= 0) started = true;
    if (!started && !echo) return;
    for (int i = 0; i < 3; ++i) words[i] = stream_word(uint16_t(a + 2 * i));
    // A WAIT is fetched again and again until an interrupt wakes it: it gets
    // a line when it starts waiting and one when it completes, none between.
    if (words[0] == WAIT && do_wait == 1) return;
    at = a;
    nwords = disasm_at(a, words, text);
    pending = true;
}

void on_done() {
    if (!pending) return;
    write_instruction();
    pending = false;
}

// Parses a guest address in octal: digits 0-7 only, at most 177777.
bool parse_octal(const char* s, int& v) {
    if (!*s) return false;
    long n = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '7') return false;
        n = n * 8 + (*s - '0');
        if (n > 0177777) return false;
    }
    v = int(n);
    return true;
}

} // namespace

bool trace_begin(const char* path, int start_at) {
    trace_end();
    // Opened for writing with truncation, the disk image (by any of its
    // names) would lose its sectors to the trace's text.
    if (rk11_holds(path)) {
        fprintf(stderr, "TAVRO_TRACE: %s is the disk image this run holds; running without a trace\n", path);
        return false;
    }
    // Never waits: a fifo that nobody reads is refused at once.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        if (errno == ENXIO)
            fprintf(stderr, "TAVRO_TRACE: %s is a fifo that nobody reads; running without a trace\n", path);
        else
            fprintf(stderr, "TAVRO_TRACE: cannot open %s: %s; running without a trace\n", path, strerror(errno));
        return false;
    }
    // HALT ends the process from inside the cycle: its line is written and
    // the file closed on the way out.
    static bool at_exit = false;
    if (!at_exit) at_exit = atexit(trace_end) == 0;
    out = fd;
    out_name = path;
    buffered = 0;
    lines_made = lines_written = 0;
    complete_bytes = bytes_written = 0;
    from = start_at;
    started = start_at < 0;
    pending = false;
    hook();
    trace_console_hooks();
    return true;
}

bool trace_begin_from_env() {
    const char* path = getenv("TAVRO_TRACE");
    if (!path || !*path) return false;
    int start_at = -1;
    const char* f = getenv("TAVRO_TRACE_FROM");
    if (f && !parse_octal(f, start_at)) {
        fprintf(stderr, "TAVRO_TRACE_FROM=%s is not an octal address (0 to 177777); running without a trace\n", f);
        return false;
    }
    return trace_begin(path, start_at);
}

bool trace_active() { return out >= 0; }

// The machine's run loop and console see the trace through their hooks.
void trace_console_hooks() {
    console_hooks.trace_begin = [](const char* path) { return trace_begin(path, -1); };
    console_hooks.trace_end = trace_end;
    console_hooks.trace_active = trace_active;
    console_hooks.trace_echo = trace_echo;
}

namespace {
void hook() {
    if (hooked) return;
    hooked = true;
    untraced = cpu_trace_hooks;
    cpu_trace_hooks = {on_interrupt, on_fetch, on_done};
}

void unhook() {
    if (!hooked || out >= 0 || echo) return;
    hooked = false;
    cpu_trace_hooks = untraced;
}

void stop_tracing() {
    close(out);
    out = -1;
    buffered = 0;
    pending = false;
    unhook();
}
} // namespace

void trace_echo(void (*sink)(const char* line, size_t n)) {
    echo = sink;
    pending = false;
    if (sink) hook();
    else unhook();
}

void trace_end() {
    if (out < 0) return;
    on_done(); // the HALT that ended the process
    if (out >= 0 && drain(true)) stop_tracing();
}
