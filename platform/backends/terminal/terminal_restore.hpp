// The terminal put back however the program ends: what the signal handlers
// need is prepared in advance as plain data, so that they can restore the
// terminal with write() and tcsetattr() alone. A stop (SIGTSTP) gives the
// terminal back and a continue takes it again; a resize is noted for the
// host to answer.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace platform::terminal {

enum screen_state : int { untouched = 0, on_graphics = 1, on_text = 2 };

struct saved_sequence {
    char bytes[256];
    std::size_t size;
    void set(const std::string& s)
    {
        size = std::min(s.size(), sizeof bytes);
        std::memcpy(bytes, s.data(), size);
    }
};

struct terminal_rescue {
    int fd = STDOUT_FILENO;
    termios original{};
    termios playing[3]{}; // per screen_state
    saved_sequence leave[3]{};
    saved_sequence enter[3]{};
    volatile std::sig_atomic_t state = untouched;
    // Given back for a stop (SIGTSTP), not yet taken again.
    volatile std::sig_atomic_t released = 0;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;
};

// The one terminal of the process.
extern terminal_rescue rescue;

// Sends the prepared sequence that leaves the current screen state and puts
// the original settings back (async-signal-safe).
void put_back_terminal();

// Has the handler of the signals that end the program (ending_signals) put
// the terminal back, and installs the handlers of the signals that stop,
// continue or resize it; ignored signals stay ignored.
void install_handlers();
void remove_handlers();

// The signals the handlers take, for blocking them around the key wait.
sigset_t handled_signals();
// Of those, the ones that only note something for the key wait to answer
// (a resize, a stop, a continue).
sigset_t waking_signals();

} // namespace platform::terminal
