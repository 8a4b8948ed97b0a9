// Standard output on Linux through a writer thread: the program's stdio
// stream puts its bytes into a queue, and the writer alone waits for the
// reader of standard output. A reader that stops reading (a full pipe, a
// stopped terminal) then holds up only the writer, and the run still ends
// when it is asked to.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "platform/linux_internal.h"
#include "platform/platform.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint32_t OUT_SIZE = 1 << 16; // a power of two
// Room kept for what the program prints besides the second line's bytes.
constexpr uint32_t OUT_SPARE = 1024;
// A write into a full queue waits for the writer so long at most, when the
// writer gets nothing out meanwhile; then the rest is dropped.
constexpr auto STALL_LIMIT = std::chrono::milliseconds(100);
// At the end the writer gets so long to deliver what is queued.
constexpr auto END_LIMIT = std::chrono::milliseconds(500);

uint8_t out_queue[OUT_SIZE];
std::atomic<uint32_t> out_head{0}, out_tail{0};
std::atomic<uint32_t> out_seq{0}; // moves at every put and at the stop request: the writer waits on it
std::atomic<bool> out_stop{false};
std::atomic<bool> writer_alive{false};

bool writer_running; // the program's thread only
pthread_t writer;
FILE* direct_stdout;
FILE* queued_stdout;

void wake_writer() {
    out_seq.fetch_add(1, std::memory_order_release);
    out_seq.notify_one();
}

void* writer_main(void*) {
    for (;;) {
        uint32_t seq = out_seq.load(std::memory_order_acquire);
        uint32_t t = out_tail.load(std::memory_order_relaxed);
        uint32_t h = out_head.load(std::memory_order_acquire);
        if (h == t) {
            if (out_stop.load(std::memory_order_acquire)) break;
            out_seq.wait(seq, std::memory_order_acquire);
            continue;
        }
        uint32_t at = t % OUT_SIZE;
        ssize_t n = write(1, out_queue + at, std::min(h - t, OUT_SIZE - at));
        if (n > 0) {
            t += uint32_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            // A standard output that another program made non-blocking.
            pollfd p{1, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            t = h; // a failed write is ignored: the bytes are dropped
        }
        out_tail.store(t, std::memory_order_release);
    }
    writer_alive.store(false, std::memory_order_release);
    return nullptr;
}

uint32_t out_free() {
    return OUT_SIZE - (out_head.load(std::memory_order_relaxed) - out_tail.load(std::memory_order_acquire));
}

// The stdio stream's write: into the queue, waiting only while the writer
// gets bytes out; what finds no room after that is dropped.
ssize_t queue_write(void*, const char* buf, size_t n) {
    size_t done = 0;
    uint32_t seen_tail = out_tail.load(std::memory_order_acquire);
    auto progress = clock_type::now();
    while (done < n) {
        uint32_t room = out_free();
        if (room == 0) {
            uint32_t t = out_tail.load(std::memory_order_acquire);
            auto now = clock_type::now();
            if (t != seen_tail) {
                seen_tail = t;
                progress = now;
            } else if (now - progress > STALL_LIMIT) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        uint32_t h = out_head.load(std::memory_order_relaxed);
        uint32_t k = uint32_t(std::min<size_t>(room, n - done));
        for (uint32_t i = 0; i < k; ++i) out_queue[(h + i) % OUT_SIZE] = uint8_t(buf[done + i]);
        out_head.store(h + k, std::memory_order_release);
        wake_writer();
        done += k;
    }
    return ssize_t(n);
}

} // namespace

void plat_stdout_begin() {
    if (writer_running || writer_alive.load(std::memory_order_acquire)) return;
    ignore_broken_pipes();
    cookie_io_functions_t io{};
    io.write = queue_write;
    FILE* q = fopencookie(nullptr, "w", io);
    if (!q) return;
    fflush(stdout);
    // Buffered as standard output was: by line on a terminal, else in blocks.
    setvbuf(q, nullptr, isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
    out_head.store(0, std::memory_order_relaxed);
    out_tail.store(0, std::memory_order_relaxed);
    out_stop.store(false, std::memory_order_relaxed);
    writer_alive.store(true, std::memory_order_relaxed);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    writer_running = pthread_create(&writer, nullptr, writer_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!writer_running) {
        writer_alive.store(false, std::memory_order_relaxed);
        fclose(q);
        return;
    }
    direct_stdout = stdout;
    queued_stdout = q;
    stdout = q;
    static bool registered;
    if (!registered) {
        registered = true;
        atexit(plat_stdout_end);
    }
}

bool plat_stdout_room() { return !writer_running || out_free() > OUT_SPARE; }

void plat_stdout_end() {
    if (!writer_running) return;
    writer_running = false;
    fflush(queued_stdout);
    stdout = direct_stdout;
    fclose(queued_stdout);
    queued_stdout = nullptr;
    auto end = clock_type::now() + END_LIMIT;
    while (out_tail.load(std::memory_order_acquire) != out_head.load(std::memory_order_relaxed) &&
           clock_type::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out_stop.store(true, std::memory_order_release);
    wake_writer();
    if (out_tail.load(std::memory_order_acquire) == out_head.load(std::memory_order_relaxed)) {
        pthread_join(writer, nullptr);
    } else {
        // Still waiting in a write that nobody takes: what is queued is
        // dropped, and the writer ends with the process. It touches only
        // the queue, which lives as long as the process.
        pthread_detach(writer);
    }
}
