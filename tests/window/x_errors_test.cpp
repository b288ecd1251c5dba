// X protocol errors during a window run, in a process of their own: an event
// sent to a window that has gone (as SDL's wake-up of its own event wait can
// be, when a key ends the program) must not end the run; any other error
// still ends it as the X library always did.
#include "tests/support/x_display.hpp"
#include "tests/support/x_suite.hpp"

#include "platform/app/backends.hpp"

#include <gtest/gtest.h>

#if TELVORA_TEST_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace testing_support;

// When the request on a gone window is answered: while the window is open
// (the error reaches SDL's handler first), or once it is closed again (SDL
// has put back the handler it found, and closes its connections).
enum class moment { window_open, window_closed };

struct x_error_case {
    const char* name;
    request_on_gone_window request;
    moment when;
    int status;                // the process's exit status
    const char* error_message; // on standard error, or nullptr for nothing
};

void PrintTo(const x_error_case& c, std::ostream* out) { *out << c.name; }

class XErrorTest : public x_suite<XErrorTest>, public ::testing::WithParamInterface<x_error_case> {
protected:
    static void SetUpTestSuite() { start_x("640x480x24", {"Xvfb"}); }
};

// With the X library's error handler in place, as when the program starts:
// opens the program's window on the display, has the request made, closes
// the window and exits with status 0, unless an error handler ended the
// process first. 3: no window could be opened; 4: the display could not be
// reached for the request.
[[noreturn]] void run_window_with_request(const std::string& display, const x_error_case& c)
{
#if TELVORA_TEST_SANITIZED
    // The system's OpenGL driver and D-Bus keep memory to the end, as in the
    // window tests (which run the program with leak checks off); the
    // program's own code is checked for leaks by the headless runs.
    __lsan_disable();
#endif
    use_default_x_error_handler();
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    const platform::run_options options;
    std::string why;
    std::unique_ptr<platform::host> window = platform::make_window_host(options, nullptr, why);
    if (!window) {
        std::fprintf(stderr, "no window: %s\n", why.c_str());
        std::_Exit(3);
    }
    if (c.when == moment::window_closed) {
        window.reset();
    }
    if (!make_request_on_gone_window(display, c.request)) {
        std::_Exit(4);
    }
    window.reset();
    std::exit(0);
}

TEST_P(XErrorTest, OnlyAnEventToAGoneWindowIsPassedOver)
{
    const x_error_case& c = GetParam();
    const std::string display = display_name_;
    // The child lets go of the suite's server unharmed: an exit through the
    // X library's handler runs the destructors, which would stop it. The
    // session it lets go of is no leak of the child's (once no copy of the
    // pointer is left on its stack, the leak check at its exit would say
    // otherwise and change its exit status).
    const auto child = [&] {
        [[maybe_unused]] x_session* const kept = session_.release();
#if TELVORA_TEST_SANITIZED
        __lsan_ignore_object(kept);
#endif
        run_window_with_request(display, c);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(c.status), c.error_message != nullptr ? c.error_message : "^$");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, XErrorTest,
    ::testing::Values(
        x_error_case{"event_while_open", request_on_gone_window::send_event, moment::window_open, 0, nullptr},
        x_error_case{"event_once_closed", request_on_gone_window::send_event, moment::window_closed, 0, nullptr},
        x_error_case{"map_while_open", request_on_gone_window::map_window, moment::window_open, 1,
                     "X Error of failed request:  BadWindow"},
        x_error_case{"map_once_closed", request_on_gone_window::map_window, moment::window_closed, 1,
                     "X Error of failed request:  BadWindow"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
