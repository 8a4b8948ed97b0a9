// The host layer on Linux: files and clocks.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK: a read-only open of a fifo would otherwise wait for a writer.
// It changes nothing for a regular file.
static int open_as_is(const char* name, int mode) { return open(name, mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }

int plat_open(const char* name) { return open_as_is(name, O_RDWR); }

int plat_open_read(const char* name) { return open_as_is(name, O_RDONLY); }

int64_t plat_lseek(int fd, int64_t offset) { return lseek(fd, offset, SEEK_SET); }

// The count may be less than n, 0 means end of file, and -1 leaves the reason in errno; an
// interrupted read is not retried here.
int plat_read(int fd, void* buf, unsigned n) { return int(read(fd, buf, n)); }

int plat_write(int fd, const void* buf, unsigned n) { return int(write(fd, buf, n)); }

int plat_close(int fd) { return close(fd); }

// Works at the given offset and leaves the descriptor's own position alone, so it needs no
// plat_lseek first and does not disturb plat_read.
int plat_pread(int fd, void* buf, unsigned n, int64_t offset) { return int(pread(fd, buf, n, off_t(offset))); }

int plat_pwrite(int fd, const void* buf, unsigned n, int64_t offset) {
    return int(pwrite(fd, buf, n, off_t(offset)));
}

int plat_datasync(int fd) {
    while (fdatasync(fd) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

// O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling symbolic link, so
// an existing file is never truncated.
int plat_create_new(const char* name) { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644); }

bool plat_file_stamp(int fd, PlatFileStamp* s) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    s->size = int64_t(st.st_size);
    // Widened before multiplying to keep the product in 64 bits: 2 s and 5 ns give 2000000005.
    s->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Reads errno as it stands, so call it before another library call can change it.
const char* plat_error_text() { return strerror(errno); }

PlatLock plat_lock(int fd, bool exclusive) {
    // LOCK_NB turns a wait into EWOULDBLOCK, reported as busy; errors other than that and EINTR
    // count as unsupported. The lock belongs to the open file, so a second open of it in this
    // process conflicts too.
    while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? PLAT_LOCK_BUSY : PLAT_LOCK_UNSUPPORTED;
    }
    return PLAT_LOCKED;
}

bool plat_names_file(const char* name, int fd) {
    struct stat by_name, open_file;
    // Device and inode together identify a file, so a name since renamed over or removed gives
    // false.
    return stat(name, &by_name) == 0 && fstat(fd, &open_file) == 0 && by_name.st_dev == open_file.st_dev &&
           by_name.st_ino == open_file.st_ino;
}

static PlatFileInfo info_of(const struct stat& st) {
    PlatFileKind kind = S_ISREG(st.st_mode)                         ? PLAT_REGULAR
                        : S_ISDIR(st.st_mode)                       ? PLAT_DIRECTORY
                        : S_ISFIFO(st.st_mode)                      ? PLAT_FIFO
                        : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? PLAT_DEVICE
                                                                    : PLAT_OTHER;
    return {kind, int64_t(st.st_size)};
}

PlatFileInfo plat_file_info(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 ? info_of(st) : PlatFileInfo{PLAT_NO_FILE, 0};
}

PlatFileInfo plat_file_info_fd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? info_of(st) : PlatFileInfo{PLAT_NO_FILE, 0};
}

// ---- clocks ------------------------------------------------------------------

void plat_clock_realtime(timespec* t) { clock_gettime(CLOCK_REALTIME, t); }

void plat_clock_monotonic(timespec* t) { clock_gettime(CLOCK_MONOTONIC, t); }

uint32_t plat_ticks_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned 32-bit differences stay right across one
    // wrap. 3 s and 250000000 ns give 3250.
    return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

int64_t plat_time64() { return int64_t(time(nullptr)); }
