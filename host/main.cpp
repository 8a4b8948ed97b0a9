/*
 * Calls std_fds_open before tavro_main, whose return value becomes the exit status.
 */
#include <SDL.h>

#include "host/host.h"
#include "support/std_fds.h"

int main(int argc, char** argv) {
    std_fds_open();
    return tavro_main(argc, argv);
}
