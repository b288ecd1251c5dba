// An Xvfb server of a test's own: how it is started, and the display it
// reports. Started with "-displayfd FD", it writes its number and a newline
// to FD once it accepts clients.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

// The command line of a server on a free display that reports its number to
// report_fd, with one screen of the size ("WIDTHxHEIGHTxDEPTH"), and no TCP.
// -noreset: a server that resets once its last client has gone drops a
// client that connects meanwhile, as a run started right after another
// does.
inline std::vector<std::string> xvfb_command(const std::string& program, int report_fd, const std::string& screen,
                                             const std::vector<std::string>& more = {})
{
    std::vector<std::string> argv{program, "-displayfd", std::to_string(report_fd), "-screen", "0", screen,
                                  "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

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
