/* Loaded into the emulator with LD_PRELOAD by the durability tests: what the
 * host's disk and clocks do, as the tests need them.
 *
 * - Every write to and sync of a file whose name ends in "image.bin", and
 *   every write of "Cleanup cache" to standard output (by write or writev),
 *   gets a line in the file that TAVRO_FAULT_LOG names: "write N", "sync", "cleanup", each with
 *   the monotonic time in milliseconds.
 * - While a file named "fail-writes" exists in the working directory, every
 *   write to the image fails with ENOSPC, as on a full file system.
 * - Once a file named "clock-back" exists, the real-time clock steps back
 *   (below), as the host's clock does when it is set back. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

static int is_image(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 9) return 0;
    path[n] = 0;
    return strcmp(path + n - 9, "image.bin") == 0;
}

static long long now_ms(void) {
    struct timespec t;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void note(const char* what, long long n) {
    const char* name = getenv("TAVRO_FAULT_LOG");
    if (!name) return;
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[96];
    int len = snprintf(line, sizeof line, "%lld %s %lld\n", now_ms(), what, n);
    ssize_t (*real_write)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    real_write(fd, line, (size_t)len);
    close(fd);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    if (is_image(fd)) {
        if (access("fail-writes", F_OK) == 0) {
            errno = ENOSPC;
            return -1;
        }
        note("write", (long long)(off / 512));
    }
    return real(fd, buf, n, off);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (is_image(fd)) note("sync", 0);
    return real(fd);
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (is_image(fd)) note("sync", 0);
    return real(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (fd == 1 && memmem(buf, n, "Cleanup cache", 13)) note("cleanup", 0);
    return real(fd, buf, n);
}

/* Standard output's thread writes the two parts of its queue in one call:
 * the text is looked for across both. */
ssize_t writev(int fd, const struct iovec* v, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (!real) real = (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    if (fd == 1) {
        size_t n = 0;
        for (int i = 0; i < count; i++) n += v[i].iov_len;
        char* all = malloc(n ? n : 1);
        if (all) {
            size_t at = 0;
            for (int i = 0; i < count; i++) {
                memcpy(all + at, v[i].iov_base, v[i].iov_len);
                at += v[i].iov_len;
            }
            if (memmem(all, n, "Cleanup cache", 13)) note("cleanup", 0);
            free(all);
        }
    }
    return real(fd, v, count);
}

/* From the moment "clock-back" is seen the real-time clock steps back an
 * hour, and then 50 ms more every 60 ms: many small steps back, as a clock
 * that is set back again and again. */
int clock_gettime(clockid_t id, struct timespec* t) {
    static long long back_from = -1;
    int r = (int)syscall(SYS_clock_gettime, id, t);
    if (r != 0 || id != CLOCK_REALTIME) return r;
    if (back_from < 0 && access("clock-back", F_OK) == 0) back_from = now_ms();
    if (back_from >= 0) {
        long long back_ns = 3600000000000LL + (now_ms() - back_from) / 60 * 50000000LL;
        long long ns = (long long)t->tv_sec * 1000000000LL + t->tv_nsec - back_ns;
        t->tv_sec = ns / 1000000000LL;
        t->tv_nsec = ns % 1000000000LL;
    }
    return r;
}
