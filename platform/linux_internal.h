// What the Linux files of the platform layer share among themselves.
#pragma once

// The signal that wakes the standard-input reader from its wait; the reader
// sends it to itself, and nothing else should come of it.
int stdin_wake_signal();

// SIGPIPE ignored, so that a write to a reader that has gone fails instead
// of ending the process, unless the signals are caught already (their
// handler ignores the kernel's SIGPIPE of a write just the same).
void ignore_broken_pipes();
