/*
 * Hands the process's arguments to tavro_main, whose result becomes the exit status.
 */
#include <SDL.h>

#include "host/host.h"

int main(int argc, char** argv) { return tavro_main(argc, argv); }
