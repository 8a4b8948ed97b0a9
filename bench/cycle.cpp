// The instruction cycle alone, without the service step: loads a flat guest
// binary, then either counts the instructions to its HALT or runs exactly
// that many and reports the time. Also times the service step's calls. A
// program that uses the disk is given an image for it.
//
//   tavro-bench-cycle count PROGRAM.bin ORIGIN START [IMAGE]
//   tavro-bench-cycle run PROGRAM.bin ORIGIN START COUNT [IMAGE]
//   tavro-bench-cycle service N
//
// TAVRO_MACHINE=hardware runs the programs on the hardware machine.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/host.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "support/std_fds.h"
#include "support/uxprintf.h"
#include "terminal/terminal.h"

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

static void load(const char* path, unsigned origin, unsigned start, const char* image) {
    machine_reset();
    if (image) {
        rk11_image_name = image;
        rk11_init();
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(2);
    }
    size_t n = fread(user_memory_data + origin, 1, RAM_TOP - origin, f);
    code_changed(origin, uint32_t(n));
    fclose(f);
    if (n == 0) exit(2);
    pc = uint16_t(start);
}

static bool at_halt() {
    return pc < RAM_TOP && user_memory_data[pc] == 0 && user_memory_data[pc + 1] == 0;
}

// Times `calls` calls of f, in nanoseconds per call.
template <typename F>
static double per_call(long calls, F f) {
    double t0 = now();
    for (long i = 0; i < calls; ++i) f();
    return (now() - t0) * 1e9 / double(calls);
}

static int service(long n) {
    SDL_Init(0xFFFF);
    screen = SDL_SetVideoMode(WINX, WINY, 16, 0);
    set_outchar_routine(console_out);
    machine_reset();
    console_init(1);
    kl11_init();
    plat_stdin_begin();
    plat_stdin_start_reader();
    for (int i = 0; i < 1000; ++i) serve_console(); // drain the banner
    SDL_Event e;
    printf("serve_console %.1f ns\n", per_call(n, serve_console));
    printf("serve_kl11 %.1f ns\n", per_call(n, serve_kl11));
    printf("line steps (4) %.1f ns\n", per_call(n, [] {
        line_rx_step(1); line_tx_step(1); line_rx_step(2); line_tx_step(2);
    }));
    printf("SDL_PollEvent %.1f ns\n", per_call(n, [&] { SDL_PollEvent(&e); }));
    printf("SDL_GetTicks %.1f ns\n", per_call(n, [] { SDL_GetTicks(); }));
    printf("SDL_PumpEvents %.1f ns\n", per_call(n, [] { SDL_PumpEvents(); }));
    printf("SDL_PeepEvents %.1f ns\n", per_call(n, [&] { SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS); }));
    printf("host_rx_step %.1f ns\n", per_call(n, host_rx_step));
    printf("host_tx_step %.1f ns\n", per_call(n, host_tx_step));
    plat_stdin_end();
    SDL_Quit();
    return 0;
}

int main(int argc, char** argv) {
    std_fds_open();
    if (argc == 3 && !strcmp(argv[1], "service")) return service(atol(argv[2]));
    if (argc < 5) {
        fprintf(stderr, "usage: %s count|run PROGRAM.bin ORIGIN START [COUNT] [IMAGE]\n", argv[0]);
        return 2;
    }
    machine_kind = machine_kind_setting(getenv("TAVRO_MACHINE"));
    // TAVRO_BLOCKS=0: the per-word chain alone, for comparison
    if (const char* b = getenv("TAVRO_BLOCKS")) cpu_blocks = strcmp(b, "0") != 0;
    unsigned origin = unsigned(strtoul(argv[3], nullptr, 8));
    unsigned start = unsigned(strtoul(argv[4], nullptr, 8));
    bool count_only = !strcmp(argv[1], "count");
    int image_arg = count_only ? 5 : 6;
    load(argv[2], origin, start, argc > image_arg ? argv[image_arg] : nullptr);
    if (count_only) {
        unsigned long n = 0;
        while (!at_halt()) {
            if (hardware_machine()) cpu_run(1);
            else do_cycle[cycle_type]();
            ++n;
            if (n > 100000000000ul) return 1;
        }
        printf("%lu\n", n + 1); // the HALT counts
        return 0;
    }
    unsigned long count = strtoul(argv[5], nullptr, 10);
    double t0 = now();
    // The run loop's own path, in slices as long as the service interval
    for (unsigned long left = count - 1; left > 0;) {
        int n = left < SERVICE_INTERVAL ? int(left) : SERVICE_INTERVAL;
        cpu_run(n);
        left -= unsigned(n);
    }
    double t = now() - t0;
    if (getenv("TAVRO_BLOCK_COUNTS"))
        fprintf(stderr, "blocks built %llu dropped %llu entered %llu code stores %llu\n",
                (unsigned long long)block_counts.built, (unsigned long long)block_counts.dropped,
                (unsigned long long)block_counts.entered, (unsigned long long)block_counts.code_stores);
    if (!at_halt()) {
        fprintf(stderr, "not at HALT after %lu instructions: pc %06o\n", count - 1, pc);
        return 1;
    }
    printf("%.6f\n", t);
    return 0;
}
