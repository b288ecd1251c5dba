// The key wait against a pipe and a signal of the test's own: a signal that
// came just before the wait must end it at once instead of being slept
// through, and the wait must leave the caller's signal mask as it was.
#include "platform/input/input_wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::wait_for_input;
using platform::wait_result;

} // namespace

namespace platform {
void PrintTo(wait_result r, std::ostream* os)
{
    const char* names[] = {"input", "timed_out", "interrupted", "failed"};
    *os << names[static_cast<int>(r)];
}
} // namespace platform

namespace {

volatile std::sig_atomic_t woken = 0;
// When set, the signal comes right after its flag was asked, just before
// the wait begins: the moment a wait that polls after looking misses.
bool signal_after_asking = false;

void on_waker(int) { woken = 1; }

bool waker_pending()
{
    const bool pending = woken != 0;
    if (signal_after_asking) {
        signal_after_asking = false;
        raise(SIGUSR1);
    }
    return pending;
}

class InputWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds_), 0);
        struct sigaction action {};
        action.sa_handler = on_waker;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);
        sigemptyset(&wakers_);
        sigaddset(&wakers_, SIGUSR1);
        woken = 0;
        signal_after_asking = false;
    }

    void TearDown() override
    {
        sigaction(SIGUSR1, &previous_, nullptr);
        close(fds_[0]);
        if (fds_[1] >= 0) {
            close(fds_[1]);
        }
    }

    wait_result wait(short& revents, int timeout_ms)
    {
        return wait_for_input(fds_[0], revents, timeout_ms, wakers_, waker_pending);
    }

    int fds_[2] = {-1, -1};
    sigset_t wakers_{};
    struct sigaction previous_ {};
};

TEST_F(InputWait, ASignalThatCameJustBeforeTheWaitEndsItAtOnce)
{
    // Either way the signal is delivered before the wait starts, and nothing
    // interrupts the wait itself any more.
    struct before_case {
        const char* name;
        bool noted_before; // its handler ran before the wait was called
    };
    const before_case cases[] = {{"before the call", true}, {"between asking its flag and waiting", false}};
    for (const before_case& c : cases) {
        SCOPED_TRACE(c.name);
        woken = 0;
        if (c.noted_before) {
            ASSERT_EQ(raise(SIGUSR1), 0);
            ASSERT_EQ(woken, 1);
        } else {
            signal_after_asking = true;
        }
        short revents = -1;
        EXPECT_EQ(wait(revents, 2000), wait_result::interrupted);
        EXPECT_EQ(revents, 0);
        EXPECT_EQ(woken, 1);
    }
}

TEST_F(InputWait, ASignalDuringTheWaitEndsIt)
{
    const pthread_t waiter = pthread_self();
    std::thread sender([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(waiter, SIGUSR1);
    });
    short revents = -1;
    const wait_result r = wait(revents, 10'000);
    sender.join();
    EXPECT_EQ(r, wait_result::interrupted);
    EXPECT_EQ(woken, 1);
}

TEST_F(InputWait, InputHangUpAndSilenceAreToldApart)
{
    struct wait_case {
        const char* name;
        bool write_byte;
        bool close_writer;
        wait_result want;
        short want_revents;
    };
    const wait_case cases[] = {
        {"a byte waiting", true, false, wait_result::input, POLLIN},
        {"the writer gone", false, true, wait_result::input, POLLHUP},
        {"nothing", false, false, wait_result::timed_out, 0},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.write_byte) {
            ASSERT_EQ(write(fds_[1], "i", 1), 1);
        }
        if (c.close_writer) {
            close(fds_[1]);
            fds_[1] = -1;
        }
        short revents = -1;
        EXPECT_EQ(wait(revents, 20), c.want);
        EXPECT_EQ(revents & (POLLIN | POLLHUP), c.want_revents);
    }
}

TEST_F(InputWait, LeavesTheCallersSignalMaskAsItWas)
{
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a signal pending" : "no signal");
        woken = pending ? 1 : 0;
        sigset_t before;
        sigset_t after;
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
        short revents = 0;
        wait(revents, 10);
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
        EXPECT_EQ(sigismember(&after, SIGUSR1), sigismember(&before, SIGUSR1));
        EXPECT_EQ(sigismember(&after, SIGUSR1), 0) << "the waker is left held back";
    }
}

} // namespace
