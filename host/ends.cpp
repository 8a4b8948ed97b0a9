// How a run ends from outside: the stop request that the window's close,
// SIGTERM and every other signal meant to end the program make, and the
// last write-back when the program itself crashes.
#include "host/host.h"
#include "machine/machine.h"
#include "platform/platform.h"

// The run loop sees it within one slice of instructions and takes the end
// steps: disk written back, terminal restored, status 0.
void host_request_stop() { machine_stop(); }

// From the handler of a fault: the written sectors are the guest's, and a
// bug in the emulator must not cost it its disk as well.
static void crashed(int sig) {
    plat_say_signal("tavro: ", sig, ": writing the disk's cache back, then ending\n");
    rk11_flush_from_signal();
    plat_stdin_restore_from_signal();
}

void host_signals_begin() { plat_signals_begin(host_request_stop, crashed); }
