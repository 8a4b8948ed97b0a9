// Signals on Linux: every signal whose default action ends the process is
// caught, so that it ends the run in order instead; a real fault gets one
// last call before the process dies of it as it would have.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/linux_internal.h"
#include "platform/platform.h"

namespace {

void (*stop_request)();
void (*crash_call)(int);
// The dispositions as the program found them, before any library (SDL
// ignores SIGALRM, and its "parachute" would shut the display down from
// inside a fault): an inherited ignore is kept, and a crash goes on to what
// was there (the default, or a sanitizer's handler).
struct sigaction at_start[_NSIG];
bool at_start_known[_NSIG];

struct TakeDispositions {
    TakeDispositions() {
        for (int sig = 1; sig < _NSIG; ++sig) at_start_known[sig] = sigaction(sig, nullptr, &at_start[sig]) == 0;
    }
} take_dispositions;
std::atomic<bool> crashing{false};

// Signals of a fault in the program when the kernel raises them (or the
// program raises them itself, as abort() does with SIGABRT).
bool fault_signal(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGABRT ||
           sig == SIGSYS;
}

// The kernel sends these to the program itself for what it just did (a
// write to a pipe nobody reads, past the file size limit), and the reader
// thread its wake-up: the call then fails or wakes, nothing more.
bool quiet_when_own(int sig) { return sig == SIGPIPE || sig == SIGXFSZ || sig == stdin_wake_signal(); }

// kill(), sigqueue() or tgkill() by another process; the kernel's own
// signals have a positive code (a fault, a terminal's hang-up or interrupt).
bool from_another_process(const siginfo_t* si) { return si->si_code <= 0 && si->si_pid != getpid(); }

// A fault the processor repeats when the handler returns: the instruction
// runs again and faults again, now with the disposition put back.
bool faults_again(int sig, const siginfo_t* si) {
    return si->si_code > 0 && si->si_code != SI_KERNEL &&
           (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

void on_signal(int sig, siginfo_t* si, void*) {
    int saved = errno;
    bool outside = from_another_process(si);
    if (fault_signal(sig) && !outside) {
        if (!crashing.exchange(true) && crash_call) crash_call(sig);
        sigaction(sig, &at_start[sig], nullptr);
        if (!faults_again(sig, si)) raise(sig); // held until this handler returns
    } else if (outside || !quiet_when_own(sig)) {
        if (stop_request) stop_request();
    }
    errno = saved;
}

// Whether the default action of sig ends the process (SIGKILL cannot be
// caught, the stop, continue and ignore signals do not end it).
bool ends_by_default(int sig) {
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return false;
    default: return sig < 32 || (sig >= SIGRTMIN && sig <= SIGRTMAX); // 32, 33 belong to the C library
    }
}

// A stack for the handler when the fault is a stack overflow.
alignas(16) char handler_stack[1 << 16];

} // namespace

void ignore_broken_pipes() {
    struct sigaction now;
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

void plat_signals_begin(void (*on_stop)(), void (*on_crash)(int)) {
    stop_request = on_stop;
    crash_call = on_crash;
    stack_t old;
    if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) {
        stack_t s{};
        s.ss_sp = handler_stack;
        s.ss_size = sizeof handler_stack;
        sigaltstack(&s, nullptr);
    }
    struct sigaction act {};
    act.sa_sigaction = on_signal;
    act.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigfillset(&act.sa_mask); // one handler at a time
    for (int sig = 1; sig < _NSIG; ++sig) {
        if (!ends_by_default(sig) || !at_start_known[sig]) continue;
        // A signal the program was started with ignored (nohup, a background
        // job of a shell) stays ignored, except the ones it must see: the
        // request to end, and those whose own kind the handler ignores.
        bool ignored = !(at_start[sig].sa_flags & SA_SIGINFO) && at_start[sig].sa_handler == SIG_IGN;
        if (ignored && sig != SIGTERM && !quiet_when_own(sig)) continue;
        sigaction(sig, &act, nullptr);
    }
}

void plat_say_signal(const char* before, int sig, const char* after) {
    static const struct {
        int sig;
        const char* name;
    } names[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
                 {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGSYS, "SIGSYS"}};
    char line[256];
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < sizeof line) line[n++] = *s++;
    };
    put(before);
    const char* name = nullptr;
    for (const auto& e : names)
        if (e.sig == sig) name = e.name;
    if (name) {
        put(name);
    } else {
        char digits[16], *p = digits + sizeof digits;
        *--p = 0;
        for (unsigned v = unsigned(sig); p == digits + sizeof digits - 1 || v; v /= 10) *--p = char('0' + v % 10);
        put("signal ");
        put(p);
    }
    put(after);
    for (size_t done = 0; done < n;) {
        ssize_t w = write(2, line + done, n - done);
        if (w <= 0) break;
        done += size_t(w);
    }
}
