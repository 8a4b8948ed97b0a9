// The emulator's command line: tavro [OPTION]... [IMAGE | SERIAL-PORT].
#pragma once

struct HostOptions {
    const char* image = nullptr;  // the disk image to boot instead of ./image.bin
    const char* serial = nullptr; // the serial terminal's port, no emulation
};

// Parses the command line before anything else starts: each setting option
// becomes its environment variable for this process (an option wins over a
// variable set outside). Returns -1 when the program goes on; otherwise the
// exit status: 0 after --help or --version, 2 after a usage error (one line
// on standard error, nothing opened).
int host_options(int argc, char** argv, HostOptions& o);

// The emulator's disk image for this run on standard error at the start:
// the one named with its size; nothing for ./image.bin, as before; without
// either, where the bundled monitor image is and how to boot it.
void host_say_image(const HostOptions& o);
