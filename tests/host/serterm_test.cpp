// The serial terminal against a pseudo-terminal standing in for the port:
// line settings, bytes both ways through the real console and interpreter,
// and the unconnected state after a failed configuration.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <atomic>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "host/host.h"
#include "platform/serial_port.h"
#include "terminal/terminal.h"
#include "window/window.h"

namespace {

int open_fd_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1; // the directory's own descriptor
}

// n rows from row r as one line (text that wrapped reads as it was sent),
// the cursor's inverse bit removed, trailing spaces cut.
std::string row_text(int r, int n = 1) {
    std::string s;
    for (; n > 0; --n, ++r)
        for (int c = 0; c < TERM_COLS; ++c) s += char(term_screen[r * TERM_STRIDE + c] & 0177);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

uint8_t cell(int r, int c) { return term_screen[r * TERM_STRIDE + c]; }

void key(SDL_EventType type, int sym) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = uint8_t(type);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLKey(sym);
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// A fresh pseudo-terminal pair; the slave stays open here too, so the master
// never sees a hang-up while the program under test opens and closes it.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) return;
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    std::string drain() {
        std::string s;
        char buf[256];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
        return s;
    }
};

class SerialTerminal : public testing::Test {
protected:
    void SetUp() override {
        open_window();
        ASSERT_GE(pty.slave, 0);
    }
    void open_window() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(WINX, WINY, 16, 0);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
    }
    // The end of one run, and a fresh window for the next in the same test.
    void finish() {
        serial_terminal_end(configured);
        started = false;
        open_window();
    }
    void TearDown() override {
        if (started) serial_terminal_end(configured);
        SDL_Quit();
        screen = nullptr;
    }
    void start(const std::string& port) {
        configured = serial_terminal_start(port.c_str());
        started = true;
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) serial_terminal_pass(configured);
    }
    Pty pty;
    int configured = 1;
    bool started = false;
};

TEST_F(SerialTerminal, ConfiguresTheLineRaw38400EightNoneOne) {
    start(pty.path);
    ASSERT_EQ(configured, 0);
    termios t;
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // Nothing has arrived: a pass must come back at once, not wait for a byte.
    auto t0 = std::chrono::steady_clock::now();
    passes(50);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

TEST_F(SerialTerminal, ShowsWhatArrivesAsConsoleOutput) {
    start(pty.path);
    ASSERT_EQ(configured, 0);
    passes(300); // banner and connect message
    EXPECT_EQ(row_text(0), "TAVRO TERMINAL V1.74");
    EXPECT_EQ(row_text(1), std::string(47, '-'));
    EXPECT_EQ(row_text(2), "CONNECT TO " + pty.path + " ... CONFIGURED");
    // "AB", then ESC Y to row 5 column 10, "C", reverse video "D", a byte with
    // bit 7 set that shows as "E", and an ESC j / ESC k round trip.
    const char in[] = "AB\033Y%*C\033pD\033q\305\033j\033Hx\033kF";
    ASSERT_EQ(write(pty.master, in, sizeof in - 1), ssize_t(sizeof in - 1));
    passes(200);
    EXPECT_EQ(row_text(3), "AB");
    EXPECT_EQ(cell(5, 10), 'C');
    EXPECT_EQ(cell(5, 11), 0200 | 'D');
    EXPECT_EQ(cell(5, 12), 'E');
    EXPECT_EQ(cell(5, 13), 'F');
    EXPECT_EQ(cell(0, 0), 'x');
    EXPECT_EQ(cell(5, 14), 0200 | ' '); // the cursor
}

TEST_F(SerialTerminal, SendsKeyBytesInOrderAndNeverAZero) {
    start(pty.path);
    ASSERT_EQ(configured, 0);
    passes(5);
    pty.drain();
    key(SDL_KEYDOWN, SDLK_F1);      // ESC O P
    key(SDL_KEYDOWN, SDLK_LCTRL);
    key(SDL_KEYDOWN, SDLK_SPACE);   // Ctrl+Space: a zero byte
    key(SDL_KEYUP, SDLK_LCTRL);
    key(SDL_KEYDOWN, SDLK_a);
    key(SDL_KEYDOWN, SDLK_UP);      // ESC A
    passes(30);
    EXPECT_EQ(pty.drain(), std::string("\033OPa\033A"));
    EXPECT_EQ(rx_cap8, 0);
}

// Paths longer than any fixed name buffer, through a symlink to the pty: the
// whole path is opened, and a connect message too long for the display ring
// neither overruns it nor stops the terminal.
TEST_F(SerialTerminal, LongPathsAreOpenedWhole) {
    char tmpl[] = "/tmp/tavro-serterm-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string sub = dir + "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The 347-character path's connect message fills the display ring, so
    // the port is read before the first pass there: no place is free yet.
    // The shorter one waits for the first pass, which queues the console
    // transmitter's initial zero byte; bytes that came before it would have
    // that zero inside their escape sequence.
    const struct {
        std::string link;
        int passes_before;
    } cases[] = {{dir + "/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", 1},
                 {sub + "/" + std::string(120, 'p'), 0}};
    for (const auto& [link, passes_before] : cases) {
        SCOPED_TRACE(link.size());
        ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
        termios t;
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        t.c_lflag |= ICANON; // cooked again, so the raw mode below is this run's
        ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
        start(link);
        EXPECT_EQ(configured, 0);
        EXPECT_LE(tx_cap8, 255);
        passes(passes_before);
        ASSERT_EQ(write(pty.master, "\033Y4%Z", 5), 5); // row 20, column 5
        passes(400);
        EXPECT_EQ(tx_cap8, 255); // drained
        EXPECT_EQ(row_text(2).substr(0, 11 + 40), "CONNECT TO " + link.substr(0, 40));
        EXPECT_EQ(cell(20, 5), 'Z');
        ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
        EXPECT_FALSE(t.c_lflag & ICANON);
        finish();
        unlink(link.c_str());
    }
    rmdir(sub.c_str());
    rmdir(dir.c_str());
}

// Whatever cannot be configured leaves the terminal unconnected: the message,
// no descriptor left open, and typed keys go nowhere.
TEST_F(SerialTerminal, UnconfigurablePortsStayUnconnected) {
    char tmpl[] = "/tmp/tavro-serterm-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, file = dir + "/plain-file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string& port : {dir + "/no-such-port", file, dir}) {
        SCOPED_TRACE(port);
        int fds = open_fd_count();
        start(port);
        EXPECT_EQ(configured, -1);
        EXPECT_EQ(port_handle, -1);
        EXPECT_EQ(open_fd_count(), fds);
        passes(300);
        EXPECT_EQ(row_text(0), "TAVRO TERMINAL V1.74");
        EXPECT_EQ(row_text(2, 2), "CONNECT TO " + port + " ... CONFIG FAILED!");
        key(SDL_KEYDOWN, SDLK_a);
        key(SDL_KEYDOWN, SDLK_RETURN);
        passes(10);
        EXPECT_EQ(rx_cap8, 0); // taken and dropped
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        finish();
    }
    unlink(file.c_str());
    rmdir(dir.c_str());
}

volatile sig_atomic_t watchdog_fired;

TEST_F(SerialTerminal, WindowCloseEndsTheLoopAndClosesThePort) {
    int fds = open_fd_count();
    SDL_Event quit;
    memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    // A loop that ignores the close would run forever: stop it from outside
    // and fail instead.
    watchdog_fired = 0;
    signal(SIGALRM, [](int) { watchdog_fired = 1; system_state = 0; });
    alarm(5);
    EXPECT_EQ(serial_terminal_main(pty.path.c_str()), 0);
    alarm(0);
    EXPECT_EQ(watchdog_fired, 0) << "the close event did not end the loop";
    EXPECT_EQ(system_state, 0);
    EXPECT_EQ(port_handle, -1);
    EXPECT_EQ(open_fd_count(), fds);
}

// O_NOCTTY: a session leader without a controlling terminal opens the port
// and still has none afterwards.
TEST(SerialPort, NeverBecomesTheControllingTerminal) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        int fd = serial_open(pty.path.c_str());
        int tty = open("/dev/tty", O_RDWR);
        _exit(fd < 0 ? 2 : tty >= 0 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A line sending without a pause: 100 KB of numbered lines, written as fast
// as the port takes them, while the passes run. The screen is looked at all
// along: every row is a whole line or the beginning of the one being shown,
// and every line number shows up, in order. It must be done in half the
// time the bytes take at 38400 baud (26 s).
std::string stream_line(int n) {
    char head[8];
    snprintf(head, sizeof head, "%05d:", n);
    std::string s = head;
    for (int i = 0; i < 40; ++i) s += char(33 + (n * 7 + i) % 90);
    return s;
}

TEST_F(SerialTerminal, KeepsUpWithALineSendingAtFullSpeed) {
    start(pty.path);
    ASSERT_EQ(configured, 0);
    passes(300);
    ASSERT_EQ(write(pty.master, "\f", 1), 1); // a clear screen to begin with
    constexpr int LINES = 2134;                  // 48 bytes each: 102432 bytes
    std::string all;
    for (int n = 0; n < LINES; ++n) all += stream_line(n) + "\r\n";
    std::atomic<bool> sent{false}, stop{false};
    std::thread sender([&] {
        size_t at = 0;
        while (at < all.size() && !stop) {
            ssize_t k = write(pty.master, all.data() + at, all.size() - at);
            if (k > 0) at += size_t(k);
            else std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        sent = true;
    });
    auto t0 = std::chrono::steady_clock::now();
    int next = 0; // the first number not yet seen
    std::string bad;
    auto look = [&] {
        for (int r = 0; r < TERM_ROWS && bad.empty(); ++r) {
            std::string row = row_text(r);
            if (row.empty()) continue;
            int n = row.size() < 6 ? next : atoi(row.c_str()); // a short row: the line being shown
            if ((row.size() >= 6 && row[5] != ':') || n >= LINES || stream_line(n).compare(0, row.size(), row) != 0) {
                bad = row;
            } else if (n > next) {
                bad = "line " + std::to_string(next) + " never shown, next " + row;
            } else if (n == next && row.size() == 46) {
                ++next;
            }
        }
    };
    for (int i = 0; bad.empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30); ++i) {
        passes(1);
        if (i % 100 == 0) look();
        if (sent && tx_cap8 == 255 && next == LINES) break;
        if (sent && tx_cap8 == 255 && i % 100 == 50) look();
    }
    auto took = std::chrono::steady_clock::now() - t0;
    stop = true;
    sender.join();
    EXPECT_EQ(bad, "") << "a row that is not what was sent";
    EXPECT_EQ(next, LINES) << "lines shown whole, in order";
#ifndef __SANITIZE_ADDRESS__ // redrawing the screen at each scroll takes the sanitizer build 19 s
    EXPECT_LT(took, std::chrono::seconds(13)) << "not twice as fast as the line";
#endif
}

double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Idle, a pass waits for the port instead of spinning, and a byte that
// arrives meanwhile is shown at once.
TEST_F(SerialTerminal, AnIdleLineCostsNothing) {
    start(pty.path);
    ASSERT_EQ(configured, 0);
    passes(300);
    double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500)) passes(1);
    double busy = (cpu_seconds() - c0) / 0.5;
    EXPECT_LT(busy, 0.1) << "share of a core while idle";
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(pty.master, "\033Y%%Q", 5), 5); // row 5, column 5
    });
    auto t1 = std::chrono::steady_clock::now();
    while (cell(5, 5) != 'Q' && std::chrono::steady_clock::now() - t1 < std::chrono::seconds(2)) passes(1);
    late.join();
    EXPECT_EQ(cell(5, 5), 'Q');
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(200));
}

// A port whose read would wait (a pty master, whose reads know no time-out)
// and a line that takes no more output: the passes go on, the keys wait in
// order, and the end comes at once.
TEST_F(SerialTerminal, APortThatWouldWaitNeverHoldsThePass) {
    {
        start("/dev/ptmx");
        ASSERT_EQ(configured, 0);
        auto t0 = std::chrono::steady_clock::now();
        passes(50);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "a read waited";
        finish();
    }
    start(pty.path);
    ASSERT_EQ(configured, 0);
    passes(5);
    pty.drain();
    // Fill what the line holds towards the far end, which reads nothing.
    int out = dup(port_handle);
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    std::string filler;
    char block[512];
    memset(block, '.', sizeof block);
    for (ssize_t k; (k = write(out, block, sizeof block)) > 0;) filler.append(block, size_t(k));
    close(out);
    key(SDL_KEYDOWN, SDLK_a);
    key(SDL_KEYDOWN, SDLK_b);
    auto t0 = std::chrono::steady_clock::now();
    passes(50);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "a write waited";
    std::string got = pty.drain();
    passes(50);
    got += pty.drain();
    EXPECT_EQ(got, filler + "ab");
    t0 = std::chrono::steady_clock::now();
    finish();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

} // namespace
