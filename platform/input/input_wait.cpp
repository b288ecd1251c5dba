#include "platform/input/input_wait.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace platform {

namespace {

// The epoll instance of one wait, closed when the wait ends.
struct watch {
    int fd;
    ~watch()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

} // namespace

wait_result wait_for_input(int fd, short& revents, int timeout_ms, const sigset_t& wakers, bool (*signal_pending)())
{
    revents = 0;
    const watch w{epoll_create1(EPOLL_CLOEXEC)};
    if (w.fd < 0) {
        return wait_result::failed;
    }
    epoll_event wanted{};
    wanted.events = EPOLLIN;
    if (epoll_ctl(w.fd, EPOLL_CTL_ADD, fd, &wanted) != 0) {
        // What poll() says of such a descriptor: a closed one is invalid, a
        // plain file is always readable.
        if (errno == EBADF || errno == EPERM) {
            revents = errno == EBADF ? POLLNVAL : POLLIN;
            return wait_result::input;
        }
        return wait_result::failed;
    }
    sigset_t before;
    if (sigprocmask(SIG_BLOCK, &wakers, &before) != 0) {
        return wait_result::failed;
    }
    wait_result result = wait_result::interrupted;
    int error = 0;
    if (!signal_pending()) {
        // epoll_pwait waits under the caller's own mask, which lets the
        // wakers through, and puts the held-back one in place again on
        // return.
        epoll_event got{};
        const int r = epoll_pwait(w.fd, &got, 1, timeout_ms, &before);
        if (r > 0) {
            revents = static_cast<short>(((got.events & EPOLLIN) != 0 ? POLLIN : 0) |
                                         ((got.events & EPOLLHUP) != 0 ? POLLHUP : 0) |
                                         ((got.events & EPOLLERR) != 0 ? POLLERR : 0));
            result = wait_result::input;
        } else if (r == 0) {
            result = wait_result::timed_out;
        } else if (errno != EINTR) {
            error = errno;
            result = wait_result::failed;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (result == wait_result::failed) {
        errno = error;
    }
    return result;
}

} // namespace platform
