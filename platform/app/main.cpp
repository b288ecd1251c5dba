// The program's entry point on a hosted system: the command line, the choice
// of backend, and the run of the demo on it.
#include "driver/demo.hpp"
#include "platform/app/backends.hpp"
#include "platform/app/options.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/ending_signals.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/recorder.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "telvora_config.hpp"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILURE_RUN = 1;

void say(const std::string& message) { std::fprintf(stderr, "telvora: %s\n", message.c_str()); }

// Writes the text of --help or --version to standard output: 0, or 1 after
// saying why it could not be written (a full disk, a closed output).
int print_or_say(const std::string& text, const char* what)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    int error_number = errno;
    if (std::fflush(stdout) == 0 && written) {
        return 0;
    }
    if (error_number == 0) {
        error_number = errno != 0 ? errno : EIO;
    }
    say(std::string("cannot write ") + what + ": " + std::strerror(error_number));
    return EXIT_FAILURE_RUN;
}

// A standard stream the program was started without stays unusable, but its
// descriptor is taken, so that no file opened later (a recording, a picture)
// lands on it and receives what was meant for that stream. /dev/null opened
// the other way round fails every read or write with EBADF, as the closed
// descriptor did.
void hold_closed_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            continue;
        }
        const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

std::unique_ptr<platform::key_script> open_keys(const platform::run_options& o)
{
    if (!o.keys_file.empty()) {
        return std::make_unique<platform::key_script>(o.keys_file);
    }
    if (o.keys_given) {
        return std::make_unique<platform::key_script>(o.keys_text);
    }
    return nullptr;
}

// Picks and starts the backend; nullptr after saying why when none can run.
std::unique_ptr<platform::host> start_backend(const platform::run_options& o,
                                              std::unique_ptr<platform::key_script>& keys, int& status)
{
    using platform::backend_choice;
    std::string why;
    switch (o.backend) {
    case backend_choice::window:
        if (auto h = platform::make_window_host(o, keys.get(), why)) {
            return h;
        }
        say("cannot open a window: " + why);
        status = EXIT_FAILURE_RUN;
        return nullptr;
    case backend_choice::terminal:
        if (auto h = platform::make_terminal_host(o, keys.get(), why)) {
            return h;
        }
        say("cannot play in the terminal: " + why);
        status = EXIT_FAILURE_RUN;
        return nullptr;
    case backend_choice::headless:
    case backend_choice::automatic: break;
    }
    // A redirected standard input is a key script, as a redirected console
    // was; only a person at a terminal gets a window (when a display
    // answers) or else the terminal itself.
    if (o.backend == backend_choice::automatic && !keys && isatty(STDIN_FILENO) != 0) {
        std::string why_window;
        if (auto h = platform::make_window_host(o, nullptr, why_window)) {
            // The window's title says how to end; a terminal the program was
            // started from is told too, since the window may open behind it.
            if (isatty(STDERR_FILENO) != 0) {
                say("playing in a window: e ends the walk, then one more key finishes it");
            }
            return h;
        }
        std::string why_terminal;
        if (auto h = platform::make_terminal_host(o, nullptr, why_terminal)) {
            return h;
        }
        say("nothing to play on: no window (" + why_window + ") and no terminal (" + why_terminal +
            "); run a scripted walk instead, for example: telvora --keys ' iiiouue!' --screenshot walk.png");
        status = EXIT_USAGE;
        return nullptr;
    }
    if (!keys) {
        keys = std::make_unique<platform::key_script>("-");
    }
    return platform::make_headless_host(*keys);
}

int run_with(const platform::run_options& o, std::unique_ptr<platform::recorder>& rec)
{
    int status = 0;
    platform::recorder_options ro;
    ro.frames_dir = o.frames_dir;
    ro.screenshot_file = o.screenshot_file;
    ro.record_file = o.record_file;
    ro.upscale = o.upscale;
    ro.overwrite = o.overwrite;
    ro.fixed_delay_ms = o.delay_ms;

    std::unique_ptr<platform::key_script> keys = open_keys(o);
    if (!ro.frames_dir.empty() || !ro.screenshot_file.empty() || !ro.record_file.empty()) {
        rec = std::make_unique<platform::recorder>(ro);
    }
    std::unique_ptr<platform::host> backend = start_backend(o, keys, status);
    if (!backend) {
        return status;
    }
    // With outputs to keep, the recorder wraps the backend and sees every
    // key wait before the backend does.
    std::unique_ptr<platform::recording_host> recording;
    if (rec) {
        recording = std::make_unique<platform::recording_host>(*backend, *rec);
    }
    platform::reset_adapter();
    platform::attach_host(recording ? static_cast<platform::host*>(recording.get()) : backend.get());
    struct detach {
        ~detach() { platform::attach_host(nullptr); }
    } detach_on_exit;

    const int code = telvora::demo_main();
    if (rec) {
        // The credits are out: the run has succeeded, and its outputs go in
        // place. Until now the files of their names were as they had been.
        rec->finish(platform::adapter());
        rec->commit();
    }
    return code;
}

// A failed run names what failed; with frames, how many of them were
// written (each whole) before it.
int run(const platform::run_options& o)
{
    std::unique_ptr<platform::recorder> rec;
    try {
        return run_with(o, rec);
    } catch (const platform::run_failure& failure) {
        if (!rec || rec->frames_dir().empty()) {
            throw;
        }
        const unsigned n = rec->frames_written();
        throw platform::run_failure(std::string(failure.what()) + " (" + std::to_string(n) +
                                    (n == 1 ? " frame was" : " frames were") + " written into " +
                                    platform::quote_path(rec->frames_dir()) + ")");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any temporary file or terminal change: a signal that ends the
    // program takes them with it, at any moment.
    platform::arm_ending_signals();
    hold_closed_standard_descriptors();
    // A write to a pipe nobody reads fails with EPIPE and is reported.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const platform::parse_result parsed = platform::parse_options(args);
    if (!parsed.options) {
        say(parsed.error);
        return EXIT_USAGE;
    }
    const platform::run_options& o = *parsed.options;
    if (o.show_help) {
        return print_or_say(platform::usage_text(), "the help");
    }
    if (o.show_version) {
        return print_or_say(std::string("telvora ") + TELVORA_VERSION + "\n", "the version");
    }
    try {
        return run(o);
    } catch (const platform::run_failure& failure) {
        say(failure.what());
        return EXIT_FAILURE_RUN;
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return EXIT_FAILURE_RUN;
    }
}
