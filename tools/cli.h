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

// Every byte of data to fd; false with errno set when a write fails (a
// write that takes nothing counts as a full disk).
inline bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    for (size_t done = 0; done < n;) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// A new file at path holding data, made whole before it takes the name: it
// is written to a temporary file in the same directory, synced, and renamed
// over path (or, with keep_existing, linked to path only if no file has that
// name). On failure path is as it was and no temporary file is left; err
// names path and the reason.
inline bool replace_file(const std::string& path, const void* data, size_t n, bool keep_existing, std::string& err) {
    std::string tmpl = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        err = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st;
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = !keep_existing && ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, data, n) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && keep_existing) {
        ok = ::link(tmpl.c_str(), path.c_str()) == 0;
        saved = errno;
        if (!ok && saved == EEXIST) {
            ::unlink(tmpl.c_str());
            err = "'" + path + "' exists already; not overwriting it";
            return false;
        }
        ::unlink(tmpl.c_str());
    } else if (ok) {
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        err = "cannot write '" + path + "': " + std::strerror(saved) + "; '" + path + "' not changed";
    }
    return ok;
}

// The tool's output to path, or to standard output when path is empty. Every
// write is checked, the last one too (a full disk, /dev/full). A regular file
// (or a new one) gets the whole output or stays as it was (replace_file); a
// device or fifo is written as it is. On failure err names the output.
inline bool write_output(const std::string& path, const void* data, size_t n, std::string& err) {
    struct stat st;
    if (!path.empty() && (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))) {
        // Through a symbolic link the file it names is replaced, not the link.
        char* real = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ::realpath(path.c_str(), nullptr) : nullptr;
        std::string target = real ? real : path;
        std::free(real);
        if (!replace_file(target, data, n, false, err)) {
            if (target != path) err += " (the file '" + path + "' links to)";
            return false;
        }
        return true;
    }
    const char* name = path.empty() ? "standard output" : path.c_str();
    int fd = path.empty() ? 1 : ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fflush(stdout);
    bool ok = write_all(fd, data, n);
    int saved = errno;
    if (!path.empty() && ::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) err = std::string("cannot write ") + (path.empty() ? name : "'" + path + "'") + ": " + std::strerror(saved);
    return ok;
}

} // namespace tavro_cli
