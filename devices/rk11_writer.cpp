// The disk's write-through to the image file (see rk11_writer.h).
#include "devices/rk11_writer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "devices/devices.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t SECTORS = RK_DRIVES * RK_SECTORS_PER_DRIVE;
// The writer looks for new sectors so often; after a failed write it tries
// again at the slower pace.
constexpr auto PACE = std::chrono::milliseconds(200);
constexpr auto RETRY_PACE = std::chrono::seconds(1);

// Shared with the run loop, under the lock.
std::mutex lock;
uint8_t newest[SECTORS][512]; // the newest contents of every sector the run wrote
bool have[SECTORS];           // the run wrote the sector
bool pending[SECTORS];        // and that contents is not in the image yet
uint16_t queue[SECTORS];      // the pending sectors, in the order they came
uint32_t queue_head, queue_count;
bool stop;
std::condition_variable wake;

// The writer's own (and the program's thread's once the writer is joined).
int image_fd = -1;
const char* image_name = "image.bin";
std::string side_name;
std::thread writer;
bool running;
int64_t size_at_start;
PlatFileStamp expected; // what the image looks like after this run's last write
bool foreign;           // another program changed the image: it is written no more
bool failing;           // the last write failed
bool ever_failed;
uint32_t first_failed_sector;
std::string first_error;
uint16_t written_now[SECTORS]; // the sectors written since the last sync
uint32_t written_count;
std::atomic<bool> extended_seen{false}, extended_unsaid{false};
std::atomic<uint32_t> extended_sector{0};

void enqueue(uint32_t s) { // under the lock
    if (pending[s]) return;
    pending[s] = true;
    queue[(queue_head + queue_count) % SECTORS] = uint16_t(s);
    ++queue_count;
}

bool dequeue(uint32_t* s, uint8_t* buf) {
    std::lock_guard<std::mutex> g(lock);
    if (queue_count == 0) return false;
    *s = queue[queue_head];
    queue_head = (queue_head + 1) % SECTORS;
    --queue_count;
    pending[*s] = false;
    memcpy(buf, newest[*s], 512);
    return true;
}

void requeue(uint32_t s) {
    std::lock_guard<std::mutex> g(lock);
    enqueue(s);
}

bool write_sector(uint32_t s, const uint8_t* buf) {
    int done = 0;
    while (done < 512) {
        int n = plat_pwrite(image_fd, buf + done, unsigned(512 - done), int64_t(s) * 512 + done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

void failed(uint32_t s, const char* what) {
    failing = true;
    if (ever_failed) return;
    ever_failed = true;
    first_failed_sector = s;
    first_error = what;
    fprintf(stderr,
            "tavro: cannot write sector %u to %s (%s): it is kept in memory, the guest reads it back, and it is "
            "tried again every second\n",
            unsigned(s), image_name, what);
}

bool changed_by_another() {
    if (foreign) return true;
    PlatFileStamp now;
    if (!plat_file_stamp(image_fd, &now) || (now.size == expected.size && now.mtime_ns == expected.mtime_ns))
        return false;
    foreign = true;
    fprintf(stderr,
            "tavro: %s was changed by another program during the run (its size or modification time): this run "
            "writes no more into it; what the guest writes goes to %s at the end\n",
            image_name, side_name.c_str());
    return true;
}

// One pass: everything pending into the image, then synced.
void write_pending() {
    if (changed_by_another()) return;
    bool failed_now = false;
    uint32_t s;
    uint8_t buf[512];
    // What is pending now, and no more: a guest that writes on and on still
    // gets its sectors synced, and a sector goes once into written_now.
    uint32_t todo;
    {
        std::lock_guard<std::mutex> g(lock);
        todo = queue_count;
    }
    while (todo-- > 0 && dequeue(&s, buf)) {
        errno = 0;
        if (!write_sector(s, buf)) {
            requeue(s);
            failed(s, errno ? plat_error_text() : "nothing written");
            failed_now = true;
            break;
        }
        written_now[written_count++] = uint16_t(s);
        if ((int64_t(s) + 1) * 512 > size_at_start && !extended_seen.exchange(true)) {
            extended_sector = s;
            extended_unsaid = true;
        }
    }
    if (written_count > 0) {
        if (plat_datasync(image_fd) != 0) {
            for (uint32_t i = 0; i < written_count; ++i) requeue(written_now[i]);
            failed(written_now[0], plat_error_text());
            failed_now = true;
        }
        written_count = 0;
        plat_file_stamp(image_fd, &expected);
    }
    if (!failed_now && failing) {
        failing = false;
        fprintf(stderr, "tavro: %s is written again: every sector the guest wrote is in it\n", image_name);
    }
}

void writer_main() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr); // signals are the program's thread's
    for (;;) {
        {
            std::unique_lock<std::mutex> l(lock);
            wake.wait_for(l, failing ? std::chrono::milliseconds(RETRY_PACE) : PACE, [] { return stop; });
            if (stop) return;
        }
        write_pending();
    }
}

// The side file: a header of whole sectors, text that says where each run
// of sectors belongs and the commands that put them back, then the sectors.
bool save_aside(const char* reason) {
    int fd = -1;
    std::string base = side_name;
    for (int k = 2; k < 100 && (fd = plat_create_new(side_name.c_str())) < 0; ++k)
        side_name = base + "." + std::to_string(k);
    uint32_t count = 0;
    for (uint32_t s = 0; s < SECTORS; ++s) count += pending[s];
    if (fd < 0) {
        fprintf(stderr, "tavro: cannot create %s (%s): %u sectors the guest wrote are lost\n", base.c_str(),
                plat_error_text(), unsigned(count));
        return false;
    }
    std::string lines, dd;
    uint32_t runs = 0;
    // The header's length depends on the commands, which depend on it: the
    // commands are made with a guess of the header's sectors until it fits.
    uint32_t header = 1;
    for (;;) {
        dd.clear();
        runs = 0;
        uint32_t at = header;
        for (uint32_t s = 0; s < SECTORS;) {
            if (!pending[s]) {
                ++s;
                continue;
            }
            uint32_t e = s;
            while (e < SECTORS && pending[e]) ++e;
            dd += "dd if=" + side_name + " of=" + image_name + " bs=512 conv=notrunc skip=" + std::to_string(at) +
                  " seek=" + std::to_string(s) + " count=" + std::to_string(e - s) + "\n";
            at += e - s;
            ++runs;
            s = e;
        }
        lines = "TAVRO: " + std::to_string(count) + " sectors the guest wrote that could not go into " +
                image_name + " (" + reason + ").\nPut them back into the image, once it can be written, with:\n" + dd;
        uint32_t need = uint32_t((lines.size() + 511) / 512);
        if (need <= header) break;
        header = need;
    }
    std::string out = lines;
    out.resize(size_t(header) * 512, '\0');
    for (uint32_t s = 0; s < SECTORS; ++s)
        if (pending[s]) out.append(reinterpret_cast<const char*>(newest[s]), 512);
    size_t done = 0;
    while (done < out.size()) {
        int n = plat_write(fd, out.data() + done, unsigned(std::min<size_t>(out.size() - done, 1 << 20)));
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == out.size() && plat_datasync(fd) == 0;
    if (!ok) fprintf(stderr, "tavro: cannot write %s (%s)\n", side_name.c_str(), plat_error_text());
    plat_close(fd);
    if (!ok) remove(side_name.c_str());
    if (ok) {
        fprintf(stderr,
                "tavro: %u sectors the guest wrote are not in %s (%s): they are in %s, whose first lines say how "
                "to put them back\n",
                unsigned(count), image_name, reason, side_name.c_str());
        if (runs <= 4) fputs(dd.c_str(), stderr);
    } else {
        fprintf(stderr, "tavro: %u sectors the guest wrote are lost\n", unsigned(count));
    }
    return ok;
}

} // namespace

void rk11_writer_begin(int fd, const char* name) {
    if (running) return;
    image_fd = fd;
    image_name = name;
    side_name = std::string(name) + ".unsaved";
    for (uint32_t s = 0; s < SECTORS; ++s) have[s] = pending[s] = false;
    queue_head = queue_count = written_count = 0;
    stop = foreign = failing = ever_failed = false;
    extended_seen = extended_unsaid = false;
    if (!plat_file_stamp(fd, &expected)) expected = {0, 0};
    PlatFileInfo f = plat_file_info_fd(fd);
    size_at_start = f.kind == PLAT_REGULAR ? f.size : INT64_MAX;
    writer = std::thread(writer_main);
    running = true;
}

bool rk11_writer_running() { return running; }

void rk11_writer_put(uint32_t sector, const uint8_t* data) {
    if (sector >= SECTORS) return;
    std::lock_guard<std::mutex> g(lock);
    memcpy(newest[sector], data, 512);
    have[sector] = true;
    enqueue(sector);
}

bool rk11_writer_get(uint32_t sector, uint8_t* data) {
    if (sector >= SECTORS) return false;
    std::lock_guard<std::mutex> g(lock);
    if (!have[sector]) return false;
    memcpy(data, newest[sector], 512);
    return true;
}

bool rk11_writer_extended(uint32_t* sector) {
    if (!extended_unsaid.exchange(false)) return false;
    *sector = extended_sector;
    return true;
}

int rk11_writer_end() {
    if (!running) return 0;
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
    }
    wake.notify_one();
    writer.join();
    running = false;
    write_pending(); // the last of it, on this thread
    int left = 0;
    for (uint32_t s = 0; s < SECTORS; ++s) left += pending[s];
    return left;
}

bool rk11_writer_pending(uint32_t sector) { return sector < SECTORS && pending[sector]; }

bool rk11_writer_save_aside() {
    int left = 0;
    for (uint32_t s = 0; s < SECTORS; ++s) left += pending[s];
    if (left == 0) {
        if (ever_failed)
            fprintf(stderr, "tavro: %s: every sector the guest wrote is in it after all\n", image_name);
        return true;
    }
    std::string reason = foreign ? "another program changed the image during the run" : first_error;
    save_aside(reason.c_str());
    return false;
}

void rk11_writer_from_signal() {
    if (image_fd < 0 || foreign) return;
    for (uint32_t s = 0; s < SECTORS; ++s)
        if (pending[s]) plat_pwrite(image_fd, newest[s], 512, int64_t(s) * 512);
    plat_datasync(image_fd);
}

const char* rk11_writer_side_name() { return side_name.c_str(); }
