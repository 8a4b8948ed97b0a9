// Save and restore of the whole machine: memory, registers and psw, every
// device's registers and internal state, pending requests and queues, the
// clock's phase, the terminal's screen and interpreter, the instruction
// count.
//
// The file:
//   "TAVROSNP"          8 bytes
//   version             u32, SNAPSHOT_VERSION
//   payload length      u64
//   image size          i64, -1 when there was no image
//   image hash          u64, FNV-1a over the image's bytes
//   payload             the machine kind (u8: 0 specified, 1 hardware), then
//                       the parts in a fixed order (support/snap.h)
//   checksum            u64, FNV-1a over everything before it
// Host byte order (the machine is little-endian, as the guest is).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "machine/console.h"
#include "support/snap.h"

namespace {

constexpr char MAGIC[8] = {'T', 'A', 'V', 'R', 'O', 'S', 'N', 'P'};
constexpr uint32_t SNAPSHOT_VERSION = 2;
constexpr size_t HEADER_BYTES = 8 + 4 + 8 + 8 + 8;
constexpr size_t SNAPSHOT_MAX_BYTES = size_t(4) << 20; // far above any real one

uint64_t fnv(const uint8_t* p, size_t n, uint64_t h = 14695981039346656037ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The image as the disk sees it once its cache is written back: its size
// and hash; false with the reason when it cannot be read.
bool image_identity(int64_t& size, uint64_t& hash, std::string& err) {
    size = -1;
    hash = fnv(nullptr, 0);
    int fd = open(rk11_image_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return true; // no image: recorded as none
        err = std::string("cannot read the disk image ") + rk11_image_name + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true; // not a file: recorded as none
    }
    static uint8_t buf[1 << 16];
    size = 0;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = std::string("reading the disk image failed: ") + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        hash = fnv(buf, size_t(n), hash);
        size += n;
    }
    close(fd);
    return true;
}

// The payload starts with the machine kind: a snapshot is restored only on
// a machine of its kind.
void machine_save(SnapOut& s) {
    s.val(machine_kind);
    cpu_save(s);
    serial_save(s);
    kl11_save(s);
    rk11_save(s);
    ports_save(s);
    console_hooks.terminal_save(s);
    uint64_t executed = console_executed();
    int32_t left = console_service_left();
    s.val(executed), s.val(left);
}

void machine_load(SnapIn& s) {
    MachineKind kind;
    s.val(kind);
    cpu_load(s);
    serial_load(s);
    kl11_load(s);
    rk11_load(s);
    ports_load(s);
    console_hooks.terminal_load(s);
    uint64_t executed = 0;
    int32_t left = 0;
    s.val(executed), s.val(left);
    console_set_count(executed, left);
}

template <class T> void put_at(std::vector<uint8_t>& b, size_t at, const T& v) { memcpy(b.data() + at, &v, sizeof v); }
template <class T> T get_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    memcpy(&v, b.data() + at, sizeof v);
    return v;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

} // namespace

std::string snapshot_save(const char* path) {
    // A read-only image keeps its written sectors in the cache only: they
    // are in the snapshot all the same.
    rk11_write_cache();
    int64_t image_size;
    uint64_t image_hash;
    std::string err;
    if (!image_identity(image_size, image_hash, err)) return "save: " + err + "; nothing saved";
    SnapOut payload;
    machine_save(payload);
    std::vector<uint8_t> file(HEADER_BYTES);
    memcpy(file.data(), MAGIC, 8);
    put_at(file, 8, SNAPSHOT_VERSION);
    put_at(file, 12, uint64_t(payload.bytes.size()));
    put_at(file, 20, image_size);
    put_at(file, 28, image_hash);
    file.insert(file.end(), payload.bytes.begin(), payload.bytes.end());
    uint64_t sum = fnv(file.data(), file.size());
    file.resize(file.size() + 8);
    put_at(file, file.size() - 8, sum);

    std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "save: cannot create " + tmp + ": " + strerror(errno) + "; nothing saved";
    bool ok = write_all(fd, file.data(), file.size()) && fsync(fd) == 0;
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        if (ok) e = errno;
        unlink(tmp.c_str());
        return std::string("save: writing ") + path + " failed: " + strerror(e) + "; the file is as it was";
    }
    return "";
}

std::string snapshot_restore(const char* path, bool force) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::string("restore: cannot open ") + path + ": " + strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::string("restore: ") + path + " is not a snapshot (not a regular file)";
    }
    std::vector<uint8_t> file;
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        file.insert(file.end(), buf, buf + n);
        if (file.size() > SNAPSHOT_MAX_BYTES) break;
    }
    close(fd);
    std::string name = path;
    if (file.size() < 8 || memcmp(file.data(), MAGIC, 8) != 0) return "restore: " + name + " is not a snapshot";
    if (file.size() < HEADER_BYTES + 8) return "restore: " + name + " is cut short";
    uint32_t version = get_at<uint32_t>(file, 8);
    if (version != SNAPSHOT_VERSION)
        return "restore: " + name + " is a snapshot of version " + std::to_string(version) + ", this build reads " +
               std::to_string(SNAPSHOT_VERSION);
    uint64_t length = get_at<uint64_t>(file, 12);
    if (length > SNAPSHOT_MAX_BYTES || file.size() < HEADER_BYTES + length + 8)
        return "restore: " + name + " is cut short";
    if (file.size() > HEADER_BYTES + length + 8) return "restore: " + name + " has bytes past its end";
    if (fnv(file.data(), file.size() - 8) != get_at<uint64_t>(file, file.size() - 8))
        return "restore: " + name + " has a bad checksum";
    SnapOut now;
    machine_save(now);
    if (now.bytes.size() != length) return "restore: " + name + " does not fit this machine's layout";
    if (MachineKind(file[HEADER_BYTES]) != machine_kind)
        return "restore: " + name + " is a snapshot of the " +
               (machine_kind == MachineKind::hardware ? "specified" : "hardware") + " machine, this is the " +
               (machine_kind == MachineKind::hardware ? "hardware" : "specified") + " one";
    // the image: the one the snapshot was taken with, unless -f
    rk11_write_cache();
    int64_t image_size;
    uint64_t image_hash;
    std::string err;
    if (!image_identity(image_size, image_hash, err)) return "restore: " + err + "; nothing restored";
    if (!force && (image_size != get_at<int64_t>(file, 20) || image_hash != get_at<uint64_t>(file, 28)))
        return "restore: " + name + " was saved with another disk image (size or contents differ); " +
               "restore -f restores it all the same";
    SnapIn in{file.data() + HEADER_BYTES, size_t(length)};
    machine_load(in);
    return "";
}
