// The emulator's options. Every setting is one row of `settings`: its long
// name, its value, the environment variable it sets and its line in --help.
// The variable is the setting's one home, read where the setting is used;
// the option only sets it for this process, so an option and its variable
// can never mean two things.
#include "host/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "support/cli_options.h"
#include "support/image_size.h"
#include "terminal/terminal.h"
#include "window/window.h"

namespace {

// A value the setting refuses: what the values are; nullptr when it is good.
using Check = const char* (*)(const char* value);

const char* check_scale(const char* v) {
    static char why[64];
    char* end;
    long n = strtol(v, &end, 10);
    if (end != v && *end == 0 && n >= 1 && n <= TERM_MAX_SCALE) return nullptr;
    snprintf(why, sizeof why, "the values are 1 to %d", TERM_MAX_SCALE);
    return why;
}

const char* check_keyboard(const char* v) {
    return !strcmp(v, "de") || !strcmp(v, "host") ? nullptr : "the values are de and host";
}

const char* check_columns(const char* v) {
    return !strcmp(v, "53") || !strcmp(v, "80") ? nullptr : "the values are 53 and 80";
}

const char* check_paste(const char* v) {
    return !strcmp(v, "fast") || !strcmp(v, "paced") ? nullptr : "the values are fast and paced";
}

const char* check_octal(const char* v) {
    char* end;
    unsigned long n = strtoul(v, &end, 8);
    return end != v && *end == 0 && v[0] != '-' && n <= 0177777 ? nullptr : "an octal address 0 to 177777";
}

const char* check_halt(const char* v) {
    return !strcmp(v, "console") ? nullptr : "the value is console";
}

struct Setting {
    const char* name;  // --name
    const char* value; // what the value is, in --help; nullptr: the option takes none
    const char* env;   // the variable it sets
    const char* fixed; // the variable's value for an option without one
    Check check;       // nullptr: every value is taken
    const char* help;
};

constexpr int FIRST_SETTING = 256, IMAGE = 'i', SERIAL = 's';

const Setting settings[] = {
    {"scale", "N", "TAVRO_SCALE", nullptr, check_scale, "window N times 640 x 480, N from 1 to 4"},
    {"keyboard", "de|host", "TAVRO_KEYBOARD", nullptr, check_keyboard, "keys by the German table, or by the host's layout"},
    {"trace", "FILE", "TAVRO_TRACE", nullptr, nullptr, "every guest instruction as a line in FILE"},
    {"trace-from", "ADDR", "TAVRO_TRACE_FROM", nullptr, check_octal, "the trace from the first fetch at ADDR (octal)"},
    {"paste", "fast|paced", "TAVRO_PASTE", nullptr, check_paste, "a paste without or with the wait after each line"},
    {"no-idle", nullptr, "TAVRO_IDLE", "0", nullptr, "never sleep while the guest waits"},
    {"no-blocks", nullptr, "TAVRO_BLOCKS", "0", nullptr, "run every instruction from the decode table, no blocks"},
    {"machine", "KIND", "TAVRO_MACHINE", nullptr, machine_kind_refused, "specified (the default), or hardware: as DEC's (RT-11)"},
    {"columns", "53|80", "TAVRO_COLUMNS", nullptr, check_columns, "a terminal of 53 or 80 columns by 24 lines"},
    {"console", "PATH", "TAVRO_CONSOLE", nullptr, nullptr, "the machine console on a Unix socket at PATH"},
    {"halt", "console", "TAVRO_HALT", nullptr, check_halt, "a guest HALT stops in the machine console"},
};

std::string usage_text() {
    std::string u = "Usage: tavro [OPTION]... [IMAGE | SERIAL-PORT]\n"
                    "Emulates the machine, booting the disk image IMAGE (default: ./image.bin);\n"
                    "an argument that is not a regular file is a serial port, and the program is\n"
                    "a terminal on it at 38400 baud instead.\n\n"
                    "  -i, --image FILE          boot FILE, whatever kind of file it is\n"
                    "  -s, --serial PORT         the terminal on PORT\n";
    for (const Setting& s : settings) {
        std::string left = std::string("      --") + s.name + (s.value ? std::string(" ") + s.value : "");
        left.resize(28, ' ');
        u += left + s.help + "  (" + s.env + ")\n";
    }
    u += "  -h, --help                this help, then exit\n"
         "      --version             the version, then exit\n\n"
         "An option wins over its environment variable. Exit status: 0, 1 when sectors\n"
         "the guest wrote could not be written to the image, 2 for a usage error.\n"
         "See tavro(1).\n";
    return u;
}

bool regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Where the bundled monitor image is for this program: beside an installed
// program in ../share/tavro, or in the build directory's guest/.
std::string bundled_image() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string dir(exe, strrchr(exe, '/') ? size_t(strrchr(exe, '/') - exe) : 0);
    for (const char* rel : {"/../share/tavro/monitor.img", "/guest/image.bin"}) {
        std::string p = dir + rel;
        if (regular_file(p.c_str())) {
            char real[4096];
            return realpath(p.c_str(), real) ? real : p;
        }
    }
    return "";
}

} // namespace

int host_options(int argc, char** argv, HostOptions& o) {
    std::vector<tavro_cli::Option> table = {{"image", IMAGE, true}, {"serial", SERIAL, true}};
    for (size_t i = 0; i < sizeof settings / sizeof settings[0]; i++)
        table.push_back({settings[i].name, FIRST_SETTING + int(i), settings[i].value != nullptr});
    std::string usage = usage_text();
    tavro_cli::Args args;
    int status = tavro_cli::parse(argc, argv, "tavro", table, usage.c_str(), args);
    if (status >= 0) return status;

    // One image or one port: false (said) for a second.
    const char* one = nullptr;
    auto take = [&](const char*& slot, const char* value) {
        if (one) {
            tavro_cli::usage_error("tavro", std::string("more than one image or port: '") + one + "' and '" + value + "'");
            return false;
        }
        one = slot = value;
        return true;
    };
    for (const auto& [key, v] : args.options) {
        if (key == IMAGE) {
            if (!regular_file(v) && access(v, F_OK) != 0)
                return tavro_cli::usage_error("tavro", std::string("no image '") + v + "': " + strerror(errno));
            if (!take(o.image, v)) return 2;
        } else if (key == SERIAL) {
            if (!take(o.serial, v)) return 2;
        } else {
            const Setting& s = settings[key - FIRST_SETTING];
            const char* why = s.check ? s.check(v) : nullptr;
            if (why) return tavro_cli::usage_error("tavro", std::string("--") + s.name + " " + v + ": " + why);
            setenv(s.env, s.value ? v : s.fixed, 1);
        }
    }
    for (const char* v : args.operands) {
        // A regular file is a disk image; anything else (a device, a path
        // that does not exist) the serial terminal's port, as ever.
        if (!take(regular_file(v) ? o.image : o.serial, v)) return 2;
    }
    return -1;
}

void host_say_image(const HostOptions& o) {
    struct stat st;
    if (o.image) {
        std::string size = stat(o.image, &st) == 0 && S_ISREG(st.st_mode)
                               ? ", " + tavro_image::size_text(uint64_t(st.st_size))
                               : "";
        fprintf(stderr, "tavro: booting %s%s\n", o.image, size.c_str());
        return;
    }
    // ./image.bin, as ever without a word; only its absence is helped.
    if (stat("image.bin", &st) == 0) return;
    std::string bundled = bundled_image();
    if (bundled.empty()) {
        fprintf(stderr, "tavro: no disk image: ./image.bin does not exist; name one: tavro IMAGE\n");
    } else {
        fprintf(stderr,
                "tavro: no disk image: ./image.bin does not exist. The bundled monitor image is %s;\n"
                "tavro: to boot a copy of it: cp %s image.bin && tavro\n",
                bundled.c_str(), bundled.c_str());
    }
}
