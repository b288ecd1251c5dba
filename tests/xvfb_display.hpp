// The display an Xvfb server started with "-displayfd FD" reports: it writes
// its number and a newline to FD once it accepts clients.
#pragma once

#include <chrono>
#include <string>

#include <poll.h>
#include <unistd.h>

// Reads the report from fd for up to wait: ":N", or "" when no whole number
// came in time. fd is left open.
inline std::string read_xvfb_display(int fd, std::chrono::milliseconds wait)
{
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::size_t end = number.find('\n');
    if (end == std::string::npos || end == 0 || number.find_first_not_of("0123456789") < end) {
        return "";
    }
    return ":" + number.substr(0, end);
}
