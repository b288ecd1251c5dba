// The signals that end the program, owned by one place. Armed first thing in
// main, before any temporary file is made or the terminal is touched: every
// signal whose default action ends the process (except SIGPIPE, which the
// program ignores so that a failed write is reported, and SIGXFSZ, ignored
// so that a write past the file size limit fails with EFBIG) runs the
// clean-ups registered here (the terminal put back, the temporaries
// removed), then ends the process by that same signal, so that whoever
// started it sees the true cause. A signal ignored when the program started
// (nohup) stays ignored.
#pragma once

#include <csignal>

namespace platform {

// A clean-up run by the handler: async-signal-safe code only, and safe to
// run when there is nothing to clean up.
using ending_cleanup = void (*)();

void arm_ending_signals();

// Registers a clean-up (once; registering it again does nothing). Up to
// eight.
void add_ending_cleanup(ending_cleanup cleanup);

// The signals armed, for blocking them around a change that a clean-up
// must see whole.
sigset_t ending_signal_set();

// Blocks the armed signals for its lifetime.
class ending_signals_held {
public:
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t before_;
};

} // namespace platform
