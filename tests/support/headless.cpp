/*
 * Points descriptor 0 at /dev/null and the global screen at null for each test, keeping the
 * originals in the fixture until TearDown.
 */
#include "tests/support/headless.h"

#include <fcntl.h>
#include <unistd.h>

#include "terminal/terminal.h"
#include "window/window.h"

void HeadlessTest::SetUp() {
    saved_stdin = dup(0);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    saved_screen = screen;
    screen = nullptr;
}

void HeadlessTest::TearDown() {
    dup2(saved_stdin, 0);
    close(saved_stdin);
    screen = saved_screen;
}
