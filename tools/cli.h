// Command-line helpers the host tools share.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro_cli {

// An argument that is a number in the given base (8 or 10) and at most max.
inline bool number(const std::string& s, int base, unsigned long max, unsigned& out) {
    const char* digits = base == 8 ? "01234567" : "0123456789";
    if (s.empty() || s.size() > 10 || s.find_first_not_of(digits) != std::string::npos) return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, base);
    if (v > max) return false;
    out = unsigned(v);
    return true;
}

// A whole file; false when it cannot be opened.
inline bool read_file(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    data = ss.str();
    return true;
}

// A file the tool reads as its input, of at most limit bytes: a regular
// file's size is looked at before anything is read; a pipe, fifo or socket
// is read up to one byte past the limit. A directory or a device is refused
// (a device such as /dev/zero would never end, a terminal is no input).
// On failure err is one line naming the file and, for one too long, the
// limit as `limit_text` says it ("the 57344 bytes of RAM", ...).
inline bool read_input(const std::string& path, size_t limit, const std::string& limit_text, std::string& data,
                       std::string& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        err = "cannot read '" + path + "': " + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        err = "'" + path + "' is a directory, not a file";
        ok = false;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        err = "'" + path + "' is a device, not a file";
        ok = false;
    } else if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        err = "'" + path + "' has " + std::to_string(uint64_t(st.st_size)) + " bytes, more than " + limit_text;
        ok = false;
    }
    data.clear();
    char buf[65536];
    while (ok && data.size() <= limit) {
        size_t want = std::min(sizeof buf, limit + 1 - data.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = "cannot read '" + path + "': " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            data.append(buf, size_t(n));
        }
    }
    if (ok && data.size() > limit) {
        err = "'" + path + "' holds more than " + limit_text;
        ok = false;
    }
    ::close(fd);
    if (!ok) data.clear();
    return ok;
}

// The tool's output to path, or to standard output when path is empty. Every
// write is checked, the last one too (a full disk, /dev/full): on failure
// err names the output, and a regular file left half written is removed.
inline bool write_output(const std::string& path, const void* data, size_t n, std::string& err) {
    const char* name = path.empty() ? "standard output" : path.c_str();
    int fd = path.empty() ? 1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fflush(stdout);
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    for (size_t done = 0; ok && done < n;) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += size_t(w);
    }
    int saved = errno;
    if (!path.empty() && ::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        err = std::string("cannot write ") + (path.empty() ? name : "'" + path + "'") + ": " + std::strerror(saved);
        struct stat st;
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    return ok;
}

} // namespace tavro_cli
