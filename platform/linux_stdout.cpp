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
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

// After a write the writer lets what follows gather for so long before it
// writes again, so that a guest writing one character at a time costs one
// write a millisecond rather than one a character.
constexpr long GATHER_NS = 1000000;

uint8_t out_queue[OUT_SIZE];
std::atomic<uint32_t> out_head{0}, out_tail{0};
std::atomic<uint32_t> out_seq{0}; // the futex the writer sleeps on: moved by a wake
std::atomic<bool> writer_asleep{false};
std::atomic<bool> out_stop{false};
std::atomic<bool> writer_alive{false};

bool writer_running; // the program's thread only
pthread_t writer;
FILE* direct_stdout;
FILE* queued_stdout;

// The writer sleeps only when it has found the queue empty, and says so
// first: a put pays a system call only then, once for all that follows
// until the writer has run. Both sides store, then look at the other's
// word (sequentially consistent), so one of them always sees the other.
void wake_writer() {
    if (!writer_asleep.load(std::memory_order_seq_cst)) return;
    if (!writer_asleep.exchange(false, std::memory_order_seq_cst)) return;
    out_seq.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&out_seq), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void writer_sleep() {
    uint32_t seq = out_seq.load(std::memory_order_seq_cst);
    writer_asleep.store(true, std::memory_order_seq_cst);
    if (out_head.load(std::memory_order_seq_cst) != out_tail.load(std::memory_order_relaxed) ||
        out_stop.load(std::memory_order_seq_cst)) {
        writer_asleep.store(false, std::memory_order_relaxed);
        return;
    }
    // Returns at once when a wake moved out_seq meanwhile; a spurious
    // return only makes the writer look again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&out_seq), FUTEX_WAIT_PRIVATE, seq, nullptr, nullptr, 0);
    writer_asleep.store(false, std::memory_order_relaxed);
}

// Everything queued from t to h, in one call where standard output takes it
// all (the part past the end of the queue goes with the part before it).
void write_queued(uint32_t t, uint32_t h) {
    while (t != h) {
        uint32_t at = t % OUT_SIZE;
        uint32_t first = std::min(h - t, OUT_SIZE - at);
        iovec v[2] = {{out_queue + at, first}, {out_queue, h - t - first}};
        ssize_t n = writev(1, v, v[1].iov_len ? 2 : 1);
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
}

void* writer_main(void*) {
    for (;;) {
        uint32_t t = out_tail.load(std::memory_order_relaxed);
        uint32_t h = out_head.load(std::memory_order_acquire);
        if (h == t) {
            if (out_stop.load(std::memory_order_acquire)) break;
            writer_sleep();
            continue;
        }
        write_queued(t, h);
        if (out_stop.load(std::memory_order_acquire)) continue;
        timespec gather{0, GATHER_NS};
        nanosleep(&gather, nullptr);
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
        out_head.store(h + k, std::memory_order_seq_cst); // before wake_writer looks: see there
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
    out_stop.store(true, std::memory_order_seq_cst);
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
