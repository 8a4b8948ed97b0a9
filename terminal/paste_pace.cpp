// The pace of a paste (see paste_pace.h).
#include "terminal/paste_pace.h"

// Queues pasted bytes and hands them out one per step, with -1 meaning nothing to send yet. Append
// filters the text and turns CR and CR LF into LF; step then paces it by the guest's intake and
// the console's output. Unless fast is set, a sent newline also starts a line wait.
void PastePace::begin(bool fast) {
    clear();
    fast_ = fast;
    skipped = refused = 0;
}

void PastePace::clear() {
    bytes_.clear();
    next_ = 0;
    after_cr_ = echo_wait_ = line_wait_ = false;
    quiet_ = line_steps_ = 0;
}

void PastePace::append(const uint8_t* data, size_t n, bool utf8) {
    if (empty()) bytes_.clear(), next_ = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = data[i];
        // Kept across calls, so a CR LF split between two appends still gives one newline.
        bool cr = after_cr_;
        after_cr_ = c == '\r';
        if (c == '\n' && cr) continue; // the LF of a CR LF
        if (c >= 0200) {
            // UTF-8 continuation bytes go uncounted: E2 82 AC adds one.
            if (!utf8 || c >= 0300) ++skipped; // one character: a Latin-1 byte, or the first of a UTF-8 sequence
            continue;
        }
        if (bytes_.size() - next_ >= LIMIT) {
            ++refused;
            continue;
        }
        bytes_.push_back(c == '\r' ? '\n' : c);
    }
}

int PastePace::step(bool guest_took, bool console_quiet, uint32_t now_ms) {
    if (line_wait_) {
        // Quiet steps must be consecutive; line_steps_ bounds the wait on a console that keeps
        // printing.
        quiet_ = console_quiet ? quiet_ + 1 : 0;
        ++line_steps_;
        if (quiet_ < QUIET_STEPS && line_steps_ < LINE_MAX_STEPS) return -1;
        line_wait_ = false;
    }
    if (empty() || !guest_took) return -1;
    if (!console_quiet) {
        if (!echo_wait_) echo_wait_ = true, echo_from_ = now_ms;
        // Output lasting ECHO_WAIT_MS no longer holds the byte back.
        if (now_ms - echo_from_ < ECHO_WAIT_MS) return -1;
    }
    echo_wait_ = false;
    uint8_t c = bytes_[next_++];
    if (c == '\n' && !fast_) {
        line_wait_ = true;
        quiet_ = line_steps_ = 0;
    }
    return c;
}
