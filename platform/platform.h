// What the machine takes from the host operating system: file calls on the
// disk image, standard input, and the clocks.
#pragma once
#include <cstdint>
#include <ctime>

// Files: opened as they are, never created, never truncated, no text
// translation; an open never waits (for a fifo's other end, a device).
// Results as the POSIX calls: -1 on failure.
int plat_open(const char* name);      // for reading and writing
int plat_open_read(const char* name); // for reading only
int64_t plat_lseek(int fd, int64_t offset); // from the start of the file
int plat_read(int fd, void* buf, unsigned n);
int plat_write(int fd, const void* buf, unsigned n);
int plat_close(int fd);
// Transfers at an offset from the start of the file, the bytes moved or -1;
// plat_pwrite may be called from a signal handler.
int plat_pread(int fd, void* buf, unsigned n, int64_t offset);
int plat_pwrite(int fd, const void* buf, unsigned n, int64_t offset);

// Whatever of the file's data is written reaches the storage device
// (fdatasync); 0 or -1.
int plat_datasync(int fd);
// A new file, created for writing only; -1 when one of that name exists.
int plat_create_new(const char* name);
// The size and the modification time (nanoseconds) of an open file, to see
// whether another program changed it; false when it cannot be found.
struct PlatFileStamp {
    int64_t size, mtime_ns;
};
bool plat_file_stamp(int fd, PlatFileStamp* s);
// The text of the last failed call's error in this thread ("No space left
// on device").
const char* plat_error_text();

// An advisory lock on the whole open file, never waited for: exclusive for
// a file that is written, shared for one only read. Held until the file is
// closed (or the process ends).
enum PlatLock { PLAT_LOCKED, PLAT_LOCK_BUSY, PLAT_LOCK_UNSUPPORTED };
PlatLock plat_lock(int fd, bool exclusive);
// Whether name still names the file open on fd (not a file put in its place
// since, nor nothing).
bool plat_names_file(const char* name, int fd);

// What a name stands for, found without opening it, and its size in bytes
// (meaningful for a regular file).
enum PlatFileKind { PLAT_NO_FILE, PLAT_REGULAR, PLAT_DIRECTORY, PLAT_FIFO, PLAT_DEVICE, PLAT_OTHER };
struct PlatFileInfo {
    PlatFileKind kind;
    int64_t size;
};
PlatFileInfo plat_file_info(const char* name);
PlatFileInfo plat_file_info_fd(int fd);

// Standard input: plat_stdin_begin makes one-byte reads return at once
// (non-canonical, no echo for a terminal; non-blocking otherwise) and
// arranges for the settings to be restored however the process ends. It also
// makes a write to a standard output without a reader fail instead of
// ending the process.
// plat_stdin_start_reader then starts a thread that reads standard input
// into a queue, from which plat_stdin_read takes one byte without a system
// call; without it each plat_stdin_read is one read of its own.
// plat_stdin_end stops the reader and restores the settings.
void plat_stdin_begin();
void plat_stdin_start_reader();
void plat_stdin_end();
int plat_stdin_read(uint8_t* b); // 1 when a byte was taken, else 0
// The settings of standard input put back from a signal handler, with only
// the calls that are safe there.
void plat_stdin_restore_from_signal();
// With the reader: whether a byte waits in the queue; and a wait of at most
// ns nanoseconds that ends as soon as one does (at once if one already
// does). Without the reader the wait is a plain sleep.
bool plat_stdin_waiting();
void plat_stdin_wait(int64_t ns);
// The machine console on the terminal: whether the reader takes the escape
// keys (a terminal on standard input); whether Ctrl-] c was typed since the
// last call; the console taking every byte (on) or the guest again (off);
// one byte for the console, 1 when one was taken.
bool plat_stdin_escape_keys();
bool plat_stdin_console_asked();
void plat_stdin_console_mode(bool on);
int plat_stdin_console_read(uint8_t* b);

// Standard output: plat_stdout_begin sends the program's standard output
// stream through a queue to a writer thread, so that a reader that stops
// reading never holds up the program; plat_stdout_room says whether the
// queue has room for a byte of the second line (always true without the
// writer). plat_stdout_end gives the writer half a second to deliver what
// is queued, drops the rest and puts the stream back; it also runs at exit.
void plat_stdout_begin();
bool plat_stdout_room();
void plat_stdout_end();

// Signals: every one whose default action ends the process is caught.
// One that asks the program to end (sent by another process, a terminal's
// hang-up or interrupt, a resource limit) calls on_stop, from the handler:
// it may only set a flag. A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS raised by the kernel, SIGABRT raised by the program itself) calls
// on_crash once, from the handler, with only calls that are safe there; then
// the process dies of the signal as it would have. A signal the program was
// started with ignored stays ignored, except SIGTERM. The kernel's SIGPIPE
// and SIGXFSZ for the program's own writes only make the write fail.
void plat_signals_begin(void (*on_stop)(), void (*on_crash)(int sig));
// Writes a signal's name ("SIGSEGV", or "signal N") to standard error
// between two texts, from a signal handler.
void plat_say_signal(const char* before, int sig, const char* after);

// Clocks: the real-time clock with nanoseconds, the monotonic clock (which
// a step of the host's clock does not move: for every interval), and
// calendar seconds.
void plat_clock_realtime(timespec* t);
void plat_clock_monotonic(timespec* t);
// Milliseconds on the monotonic clock, wrapping: for the window's short
// intervals (SDL's ticks follow the wall clock).
uint32_t plat_ticks_ms();
int64_t plat_time64();

// Memory seen twice (linux_memory.cpp): base and view are page-aligned
// arrays of size bytes; afterwards the first `shared` bytes of view are the
// same memory as those of base, and a store through one shows through the
// other. base keeps its contents, the rest of view stays as it was. Sizes
// are multiples of the page size. False, with nothing changed, when the
// system cannot.
bool plat_share_pages(void* base, void* view, unsigned size, unsigned shared);
