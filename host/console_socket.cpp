// The machine console's host end: a Unix socket (TAVRO_CONSOLE=PATH) with
// one client at a time, and the terminal on standard input (Ctrl-] c).
//
// Both speak lines: a command in, its reply out, ending in the prompt. What
// the console says by itself (a breakpoint met, a HALT) goes to the client
// with a prompt of its own, or waits for the next one to connect.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/console.h"
#include "platform/platform.h"

namespace {

constexpr const char* PROMPT = "tavro> ";
constexpr size_t LINE_MAX_BYTES = 4096;

int listen_fd = -1;
std::string socket_path;
dev_t socket_dev;
ino_t socket_ino;
int client = -1;
std::string client_line;
bool client_overlong; // the line being read is past LINE_MAX_BYTES: dropped

bool terminal_on;      // the terminal holds the console
std::string term_line;

// All of text to the client; a client that takes nothing for two seconds
// is let go.
bool send_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 2000) > 0) continue;
        }
        return false;
    }
    return true;
}

void drop_client() {
    if (client >= 0) close(client);
    client = -1;
    client_line.clear();
    client_overlong = false;
}

void to_client(const std::string& text) {
    if (client >= 0 && !send_all(client, text)) drop_client();
}

// The terminal is raw but keeps its output processing: a '\n' is a new line.
// It is standard input's terminal: through standard output when that is the
// same terminal (the guest's bytes and the console's stay in order), else
// written to the terminal itself.
bool stdout_is_the_terminal() {
    struct stat in, out;
    return isatty(0) && isatty(1) && fstat(0, &in) == 0 && fstat(1, &out) == 0 && in.st_rdev == out.st_rdev;
}

void to_terminal(const std::string& text) {
    static const bool through_stdout = stdout_is_the_terminal();
    if (through_stdout || write(0, text.data(), text.size()) < 0) {
        fputs(text.c_str(), stdout);
        fflush(stdout);
    }
}

void accept_client() {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (client >= 0) {
        send_all(fd, "the console has a client already\n");
        close(fd);
        return;
    }
    client = fd;
    std::string hello = console_take_said();
    to_client(hello + PROMPT);
}

// The prompt follows every reply on the socket while the run goes on; on
// the terminal only while the console keeps it (after go it is the guest's).
void run_line(const std::string& line, void (*reply)(const std::string&), bool terminal) {
    std::string out;
    console_command(line.c_str(), out);
    out += console_take_said();
    bool prompt = terminal ? system_state == SS_CONSOLE : system_state != 0;
    reply(out + (prompt ? PROMPT : ""));
}

void client_reply(const std::string& s) { to_client(s); }

void read_client() {
    char buf[4096];
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop_client();
        return;
    }
    for (ssize_t i = 0; i < n && client >= 0; ++i) {
        char c = buf[i];
        if (c == '\n') {
            if (client_overlong) {
                to_client("line too long (4096 characters at most)\n" + std::string(PROMPT));
            } else {
                run_line(client_line, client_reply, false);
            }
            client_line.clear();
            client_overlong = false;
            if (system_state == 0) return;
            continue;
        }
        if (c == '\0') c = ' ';
        if (client_line.size() >= LINE_MAX_BYTES) client_overlong = true;
        else client_line += c;
    }
}

// ---- the terminal -----------------------------------------------------------

void term_reply(const std::string& s) { to_terminal(s); }

void terminal_begin(const std::string& why) {
    terminal_on = true;
    term_line.clear();
    plat_stdin_console_mode(true);
    to_terminal("\n" + why + console_take_said() + PROMPT);
}

void terminal_end() {
    terminal_on = false;
    plat_stdin_console_mode(false);
}

void read_terminal() {
    uint8_t b;
    while (plat_stdin_console_read(&b) == 1) {
        if (b == '\r' || b == '\n') {
            to_terminal("\n");
            std::string line;
            line.swap(term_line);
            run_line(line, term_reply, true);
            if (system_state != SS_CONSOLE) {
                terminal_end();
                return;
            }
        } else if (b == 0177 || b == 010) {
            if (!term_line.empty()) {
                term_line.pop_back();
                to_terminal("\b \b");
            }
        } else if (b == 025) { // Ctrl-U: the line away
            term_line.clear();
            to_terminal(std::string("\r") + PROMPT + "\033[K");
        } else if (b >= 040 && b < 0177 && term_line.size() < LINE_MAX_BYTES) {
            term_line += char(b);
            to_terminal(std::string(1, char(b)));
        }
    }
}

bool reachable() { return listen_fd >= 0 || plat_stdin_escape_keys(); }

void serve(int wait_ms) {
    // Ctrl-] c: the terminal takes the console, stopping the guest
    if (plat_stdin_escape_keys() && plat_stdin_console_asked() && !terminal_on) {
        std::string why;
        if (system_state == 1) console_stop_guest(why);
        terminal_begin(why);
    }
    if (system_state == SS_CONSOLE && plat_stdin_escape_keys() && !terminal_on && client < 0 && listen_fd < 0)
        terminal_begin(""); // a HALT or a breakpoint, and no socket: the terminal answers
    if (terminal_on) read_terminal();
    if (terminal_on && system_state != SS_CONSOLE) terminal_end();
    if (listen_fd < 0) {
        if (wait_ms > 0 && system_state == SS_CONSOLE) plat_stdin_wait(int64_t(wait_ms) * 1000000);
        return;
    }
    if (client >= 0 && system_state == SS_CONSOLE) {
        std::string said = console_take_said();
        if (!said.empty()) to_client(said + PROMPT);
    }
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {client, POLLIN, 0}};
    int n = poll(p, client >= 0 ? 2 : 1, terminal_on ? (wait_ms < 20 ? wait_ms : 20) : wait_ms);
    if (n <= 0) return;
    if (p[0].revents & POLLIN) accept_client();
    if (client >= 0 && p[1].fd == client && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) read_client();
}

void end() {
    if (terminal_on) terminal_end();
    drop_client();
    if (listen_fd < 0) return;
    close(listen_fd);
    listen_fd = -1;
    // only the socket this run made: not a file put in its place since
    struct stat st;
    if (lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socket_dev &&
        st.st_ino == socket_ino)
        unlink(socket_path.c_str());
}

} // namespace

void console_hooks_begin() {
    console_host = {reachable, serve, end};
    trace_console_hooks();
}

bool console_socket_setting(const char* path) {
    console_hooks_begin();
    if (!path || !*path) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        fprintf(stderr, "tavro: console socket %s: the name is too long (%zu characters at most); no console socket\n",
                path, sizeof addr.sun_path - 1);
        return false;
    }
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            fprintf(stderr, "tavro: console socket %s: a file that is not a socket is there; no console socket\n",
                    path);
            return false;
        }
        // A socket: another run's, or one left behind by a run that died.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        strcpy(addr.sun_path, path);
        bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            fprintf(stderr, "tavro: console socket %s: another run listens there; no console socket\n", path);
            return false;
        }
        unlink(path);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fprintf(stderr, "tavro: console socket %s: %s; no console socket\n", path, strerror(errno));
        return false;
    }
    strcpy(addr.sun_path, path);
    mode_t old = umask(0177); // made 0600, never more open than that
    int r = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (r != 0 || listen(fd, 4) != 0) {
        fprintf(stderr, "tavro: console socket %s: %s; no console socket\n", path, strerror(errno));
        close(fd);
        return false;
    }
    if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        fprintf(stderr, "tavro: console socket %s: it changed under the run; no console socket\n", path);
        close(fd);
        return false;
    }
    listen_fd = fd;
    socket_path = path;
    socket_dev = st.st_dev;
    socket_ino = st.st_ino;
    return true;
}

void console_begin_from_env() {
    console_hooks_begin();
    console_socket_setting(getenv("TAVRO_CONSOLE"));
    console_halt_setting(getenv("TAVRO_HALT"));
}
