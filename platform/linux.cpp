// The host layer on Linux: files and clocks.
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

int plat_open(const char* name) { return open(name, O_RDWR | O_CLOEXEC); }

int64_t plat_lseek(int fd, int64_t offset) { return lseek(fd, offset, SEEK_SET); }

int plat_read(int fd, void* buf, unsigned n) { return int(read(fd, buf, n)); }

int plat_write(int fd, const void* buf, unsigned n) { return int(write(fd, buf, n)); }

int plat_close(int fd) { return close(fd); }

// ---- clocks ------------------------------------------------------------------

void plat_clock_realtime(timespec* t) { clock_gettime(CLOCK_REALTIME, t); }

int64_t plat_time64() { return int64_t(time(nullptr)); }
