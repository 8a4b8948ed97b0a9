// The host layer on Linux: one piece of memory mapped at two places.
#include "platform/platform.h"

#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Shared {
    void *base, *view;
    unsigned size, shared;
};
Shared done;

// Both mappings onto a new file holding base's present contents.
bool share(const Shared& s) {
    int fd = memfd_create("tavro-memory", MFD_CLOEXEC);
    if (fd < 0) return false;
    std::vector<unsigned char> keep(static_cast<unsigned char*>(s.base), static_cast<unsigned char*>(s.base) + s.size);
    bool ok = ftruncate(fd, s.size) == 0 && pwrite(fd, keep.data(), s.size, 0) == ssize_t(s.size);
    // Over the arrays' own pages: on success each address keeps its place.
    bool mapped = ok && mmap(s.base, s.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == s.base;
    ok = mapped && mmap(s.view, s.shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == s.view;
    close(fd);
    if (mapped && !ok) {
        // Back to private memory with its contents.
        if (mmap(s.base, s.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == s.base)
            memcpy(s.base, keep.data(), s.size);
    }
    return ok;
}

// A forked child gets memory of its own, as with private pages: the two
// views of the parent's stay the parent's.
void share_again_in_child() {
    if (done.base) share(done);
}

} // namespace

bool plat_share_pages(void* base, void* view, unsigned size, unsigned shared) {
    Shared s{base, view, size, shared};
    if (!share(s)) return false;
    if (!done.base) pthread_atfork(nullptr, nullptr, share_again_in_child);
    done = s;
    return true;
}
