// The few X requests the window tests make, kept apart from the test code
// (Xlib's macros clash with the test framework's names).
#pragma once

#include <cstdint>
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

} // namespace testing_support
