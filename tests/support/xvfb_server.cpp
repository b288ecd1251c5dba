/*
 * Runs an Xvfb server for as long as the object lives. The constructor gives it the writing end of
 * a pipe and reads the display number from the other; it leaves either display_ or error_ filled.
 * The number comes once the server accepts clients, so a caller can connect at once.
 */
#include "tests/support/xvfb_server.hpp"

#include "tests/support/host_tools.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Reads the report from fd for up to patience: ":N", or "" when no whole
// number came in time.
std::string read_display(int fd, std::chrono::milliseconds patience)
{
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // At end of file the server has gone, so there is nothing left to wait for.
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::size_t end = number.find('\n');
    // "99" and a newline give ":99"; "9x" has a non-digit at 1, before the newline at 2, and gives
    // "".
    if (end == std::string::npos || end == 0 || number.find_first_not_of("0123456789") < end) {
        return "";
    }
    return ":" + number.substr(0, end);
}

} // namespace

xvfb_server::xvfb_server(const std::string& screen, const std::vector<std::string>& more,
                         std::chrono::milliseconds patience)
{
    const std::string program = host_tools::find_on_path("Xvfb");
    if (program.empty()) {
        error_ = "Xvfb is not installed (apt-get install xvfb)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("no pipe for Xvfb: ") + std::strerror(errno);
        return;
    }
    // Only the reading end is closed on exec; the server needs the other.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    launch how;
    how.argv = {program, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    how.argv.insert(how.argv.end(), more.begin(), more.end());
    process_ = std::make_unique<child>(how);
    // While this copy is open, read_display() would see no end of file if the server died.
    close(fds[1]);
    display_ = read_display(fds[0], patience);
    close(fds[0]);
    if (display_.empty()) {
        // err() must be read before process_ is reset.
        error_ = "Xvfb did not report a display: " + process_->err();
        process_.reset();
    }
}

xvfb_server::~xvfb_server()
{
    if (process_) {
        kill(process_->pid(), SIGTERM);
        process_->wait(5000);
    }
}

} // namespace testing_support
