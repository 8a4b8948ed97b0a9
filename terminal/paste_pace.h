// The pace of a paste into the console keyboard, apart from the window and
// SDL: the text as the keyboard would send it, bounded, and when its next
// byte may go.
//
// Each byte waits until the guest has taken the one before and the console
// shows nothing more from the guest (as a typist waits for the echo, at most
// ECHO_WAIT_MS). A guest such as Unix V6 takes every character at once by
// interrupt into a queue of its own (256 characters, all thrown away when it
// overflows) and a program reads the lines from there when it runs; so by
// default each line end also waits until the guest has been quiet on the
// console for QUIET_STEPS service steps (some tens of milliseconds of guest
// time: 201 instructions a step), LINE_MAX_STEPS at most for a guest that
// never stops writing. A guest that echoes nothing is quiet at once and gets
// one line per QUIET_STEPS. The fast pace (TAVRO_PASTE=fast) leaves the line
// wait out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class PastePace {
public:
    static constexpr size_t LIMIT = size_t(4) << 20; // bytes held at most; the rest is refused
    static constexpr uint32_t ECHO_WAIT_MS = 100;
    static constexpr uint32_t QUIET_STEPS = 150;     // about 30 ms of guest time
    static constexpr uint32_t LINE_MAX_STEPS = 2500; // about half a second of guest time

    void begin(bool fast);
    // Text from the selection's owner, in pieces: 7-bit characters kept, a
    // line end (LF, CR LF, or CR) as the Return key sends it (LF); a
    // character that is not 7-bit is counted in skipped. Beyond LIMIT
    // bytes waiting the rest is refused (counted in refused).
    void append(const uint8_t* data, size_t n, bool utf8);
    bool empty() const { return next_ == bytes_.size(); }
    // One service step: whether the guest has taken the last byte, whether
    // the console is quiet (nothing from the guest on its way to the
    // screen), and the time in milliseconds. The next byte, or -1 when it
    // must wait.
    int step(bool guest_took, bool console_quiet, uint32_t now_ms);
    void clear();

    long skipped = 0, refused = 0;

private:
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
    bool fast_ = false;
    bool after_cr_ = false;  // the last character received was a CR: an LF after it is the same line end
    bool echo_wait_ = false; // waiting for the echo since echo_from_
    uint32_t echo_from_ = 0;
    bool line_wait_ = false; // a line end went: waiting for the guest to be quiet
    uint32_t quiet_ = 0, line_steps_ = 0;
};
