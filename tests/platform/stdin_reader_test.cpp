// Standard input through the reader thread: the second line's standard-input
// step takes one byte per step from its queue, in order, with the same rule
// for a full ring as a read of its own; the reader ends with the run and
// with the process.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devices/devices.h"
#include "platform/platform.h"

namespace {

int thread_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// The thread count once it has come down to `want`, or after a second: a
// joined thread may still be listed for a moment while the kernel lets it go.
int thread_count_settled(int want) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int n = thread_count();
    while (n != want && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = thread_count();
    }
    return n;
}

// A pipe in place of descriptor 0, the reader started on it.
class StdinReader : public testing::Test {
protected:
    int saved = -1, wr = -1, rd = -1;
    int threads_before = 0;
    void SetUp() override {
        rx_cap9 = rx_wptr9 = rx_rptr9 = 0;
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved = dup(0);
        ASSERT_EQ(dup2(p[0], 0), 0);
        rd = p[0];
        wr = p[1];
        threads_before = thread_count();
        plat_stdin_begin();
        plat_stdin_start_reader();
    }
    void TearDown() override {
        plat_stdin_end();
        thread_count_settled(threads_before); // the next test counts from there
        if (wr >= 0) close(wr);
        close(rd);
        dup2(saved, 0);
        close(saved);
        rx_cap9 = rx_wptr9 = rx_rptr9 = 0;
    }
    void feed(const std::string& s) { ASSERT_EQ(write(wr, s.data(), s.size()), ssize_t(s.size())); }
    // Until the reader has taken everything from the pipe, and a little more
    // for it to publish what it took.
    void settle() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int held = 1;
        while (ioctl(rd, FIONREAD, &held) == 0 && held > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The second line's input ring emptied into a string.
    std::string take_ring() {
        std::string s;
        while (rx_cap9 > 0) {
            s += char(ring_take(rxbuffer9, rx_rptr9));
            --rx_cap9;
        }
        return s;
    }
};

TEST_F(StdinReader, OneByteEachStepInOrder) {
    EXPECT_EQ(thread_count(), threads_before + 1);
    host_rx_step(); // nothing waiting: returns at once, stores nothing
    EXPECT_EQ(rx_cap9, 0);
    // More than the ring and the queue together, in pieces: all of it
    // arrives, in order, one byte per step.
    std::string sent, got;
    for (int i = 0; i < 10000; ++i) sent += char(i * 7 + i / 256);
    std::thread writer([&] {
        for (size_t i = 0; i < sent.size(); i += 1000) feed(sent.substr(i, 1000));
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        uint16_t before = rx_cap9;
        host_rx_step();
        EXPECT_LE(rx_cap9, before + 1);
        got += take_ring();
    }
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost, doubled or out of order";
}

// Each step takes the next byte whatever the ring holds: above 252 it is lost,
// and the one after it is not.
TEST_F(StdinReader, RingAbove252LosesTheByteTaken) {
    struct Case {
        uint16_t held;
        bool stored;
    } cases[] = {{252, true}, {253, false}, {255, false}};
    for (const Case& c : cases) {
        feed("wv");
        settle();
        rx_cap9 = c.held;
        rx_wptr9 = 10;
        rxbuffer9[10] = 0;
        host_rx_step();
        EXPECT_EQ(rx_cap9, c.held + (c.stored ? 1 : 0)) << c.held;
        EXPECT_EQ(rxbuffer9[10], c.stored ? 'w' : 0) << c.held;
        rx_cap9 = rx_wptr9 = rx_rptr9 = 0;
        host_rx_step();
        EXPECT_EQ(take_ring(), "v") << c.held;
        host_rx_step();
        EXPECT_EQ(rx_cap9, 0) << c.held;
    }
}

// What came before the end of file arrives; then nothing is stored and the
// steps go on.
TEST_F(StdinReader, EndOfFileStoresNothingAndTheStepsGoOn) {
    feed("e");
    close(wr);
    wr = -1;
    settle();
    for (int i = 0; i < 5; ++i) host_rx_step();
    EXPECT_EQ(take_ring(), "e");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host_rx_step();
    EXPECT_EQ(rx_cap9, 0);
}

TEST_F(StdinReader, EndsWithTheRun) {
    ASSERT_EQ(thread_count(), threads_before + 1);
    auto t0 = std::chrono::steady_clock::now();
    plat_stdin_end(); // the reader waits on an empty pipe
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(thread_count_settled(threads_before), threads_before);
    // Started again, it reads again.
    plat_stdin_begin();
    plat_stdin_start_reader();
    feed("r");
    settle();
    host_rx_step();
    EXPECT_EQ(take_ring(), "r");
}

} // namespace

// The guest's HALT ends the process with exit() from inside the cycle, with
// the reader waiting on standard input: the process ends at once, with
// status 0.
TEST(StdinReaderExit, ExitFromTheRunEndsTheProcess) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(p[0], 0);
        plat_stdin_begin();
        plat_stdin_start_reader();
        exit(0);
    }
    auto t0 = std::chrono::steady_clock::now();
    int status = -1;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(done, child) << "the process did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
