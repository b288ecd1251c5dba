// The few X requests the window tests make, kept apart from the test code
// (Xlib's macros clash with the test framework's names).
#pragma once

#include "tests/support/xvfb_server.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct screen_shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

class x_display {
public:
    // Connects to the display; connected() tells whether it worked.
    explicit x_display(const std::string& name);
    ~x_display();
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;

    bool connected() const { return display_ != nullptr; }
    // The top-level window on show that the process made; 0 if none yet.
    unsigned long window_of(pid_t pid);
    // The window's picture as the server holds it; empty if it is gone.
    screen_shot shoot(unsigned long window);
    // Gives the window the keyboard.
    void focus(unsigned long window);
    // What a window manager sends when the close button is pressed.
    void ask_to_close(unsigned long window);

private:
    void* display_ = nullptr;
};

// A request about a window that has just been destroyed, as another client
// would make it: the server answers it with a BadWindow error.
enum class request_on_gone_window {
    send_event, // an event sent to it (how SDL wakes its own event wait)
    map_window, // the window asked to be shown
};

// Puts back the X library's own error handler, which says what failed and
// ends the process, as a program starts with (x_display passes over errors).
void use_default_x_error_handler();

// Makes a window on a connection of its own and destroys it; then, on a
// second connection, makes the request and waits for the server's answer,
// so that the process's X error handler has been called on return. False
// when the display cannot be reached.
bool make_request_on_gone_window(const std::string& display, request_on_gone_window request);

// A virtual X server of a test suite's own and a connection to it, as the
// window, xterm and kitty tests use them.
class x_session {
public:
    explicit x_session(const std::string& screen);
    // Empty once the server is up and connected; else why not.
    const std::string& error() const { return error_; }
    const std::string& name() const { return server_.display(); }
    x_display& display() { return *display_; }

private:
    xvfb_server server_;
    std::unique_ptr<x_display> display_;
    std::string error_;
};

} // namespace testing_support
