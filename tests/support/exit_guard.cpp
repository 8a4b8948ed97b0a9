// The guest's HALT ends the process with status 0 from inside the cycle. In a
// test that would end the test program as if everything had passed, so a
// process that exits while a test program is running fails instead, unless
// it is a death test's child, which is meant to exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

pid_t program_pid;
bool running;

class ExitGuard : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest&) override { running = true; }
    void OnTestProgramEnd(const testing::UnitTest&) override { running = false; }
};

void on_exit_during_tests() {
    if (!running || getpid() != program_pid || !GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    fprintf(stderr, "\nFAILED: the test program exited inside %s.%s (a guest HALT?)\n",
            t ? t->test_suite_name() : "?", t ? t->name() : "?");
    fflush(stderr);
    _exit(1);
}

const bool installed = [] {
    program_pid = getpid();
    testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);
    atexit(on_exit_during_tests);
    return true;
}();

} // namespace
