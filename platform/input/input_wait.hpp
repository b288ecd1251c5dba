// Waiting for input without sleeping through a signal: a program that looks
// at a signal's flag and then calls poll() misses a signal that comes in
// between, and sleeps until the next key. Here the signals that wake the
// wait are held back while the flag is asked and let through only inside
// the wait itself.
#pragma once

#include <csignal>

namespace platform {

enum class wait_result {
    input,       // fd is readable, or hung up: see revents
    timed_out,   // nothing came within the time
    interrupted, // a signal came, before the wait or during it
    failed,      // the wait itself failed: see errno
};

// Waits up to timeout_ms (-1: for ever) for input on fd. `signal_pending`
// says whether a signal in `wakers` came and is not dealt with yet; it is
// asked while those signals are held back.
wait_result wait_for_input(int fd, short& revents, int timeout_ms, const sigset_t& wakers, bool (*signal_pending)());

} // namespace platform
