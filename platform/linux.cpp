// The host layer on Linux: files and clocks.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK: a read-only open of a fifo would otherwise wait for a writer.
// It changes nothing for a regular file.
static int open_as_is(const char* name, int mode) { return open(name, mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }

int plat_open(const char* name) { return open_as_is(name, O_RDWR); }

int plat_open_read(const char* name) { return open_as_is(name, O_RDONLY); }

int64_t plat_lseek(int fd, int64_t offset) { return lseek(fd, offset, SEEK_SET); }

int plat_read(int fd, void* buf, unsigned n) { return int(read(fd, buf, n)); }

int plat_write(int fd, const void* buf, unsigned n) { return int(write(fd, buf, n)); }

int plat_close(int fd) { return close(fd); }

PlatFileInfo plat_file_info(const char* name) {
    struct stat st;
    if (stat(name, &st) != 0) return {PLAT_NO_FILE, 0};
    PlatFileKind kind = S_ISREG(st.st_mode)                         ? PLAT_REGULAR
                        : S_ISDIR(st.st_mode)                       ? PLAT_DIRECTORY
                        : S_ISFIFO(st.st_mode)                      ? PLAT_FIFO
                        : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? PLAT_DEVICE
                                                                    : PLAT_OTHER;
    return {kind, int64_t(st.st_size)};
}

// ---- clocks ------------------------------------------------------------------

void plat_clock_realtime(timespec* t) { clock_gettime(CLOCK_REALTIME, t); }

int64_t plat_time64() { return int64_t(time(nullptr)); }
