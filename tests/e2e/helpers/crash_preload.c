/* Loaded into the emulator with LD_PRELOAD by the crash test: a thread that
 * waits for a file named "crash-now" in the working directory, then makes
 * the fault that TAVRO_CRASH names (segv, bus, fpe, ill, abrt), a real one,
 * raised by the processor or by abort(). */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static void fault(const char* kind) {
    if (!strcmp(kind, "segv")) {
        volatile int* volatile nowhere = NULL;
        *nowhere = 1;
    } else if (!strcmp(kind, "bus")) {
        /* A page of a file that has been cut short. */
        char name[] = "/tmp/tavro-crash-XXXXXX";
        int fd = mkstemp(name);
        unlink(name);
        if (ftruncate(fd, 4096) != 0) return;
        volatile char* p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (ftruncate(fd, 0) != 0) return;
        p[0] = 1;
    } else if (!strcmp(kind, "fpe")) {
        volatile int zero = 0, seven = 7;
        volatile int x = seven / zero;
        (void)x;
    } else if (!strcmp(kind, "ill")) {
        __builtin_trap();
    } else if (!strcmp(kind, "abrt")) {
        abort();
    }
}

static void* waiter(void* kind) {
    while (access("crash-now", F_OK) != 0) usleep(10000);
    fault(kind);
    return NULL;
}

__attribute__((constructor)) static void start(void) {
    const char* kind = getenv("TAVRO_CRASH");
    if (!kind) return;
    pthread_t t;
    pthread_create(&t, NULL, waiter, (void*)kind);
}
