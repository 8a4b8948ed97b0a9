// Descriptors 0, 1 and 2 made sure of at the very start of a program: one
// that is closed gets /dev/null. Otherwise the first file the program opens
// (the disk image, an output) would take its number, and its standard output,
// its messages or its input would go into that file.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

inline void std_fds_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n < 0) _exit(127); // nowhere to say it, and nothing safe to open
        if (n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
}
