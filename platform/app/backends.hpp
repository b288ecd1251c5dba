// The backends a run can use. Each lives in a file of its own; this is all
// the front end knows of them.
#pragma once

#include "platform/app/options.hpp"
#include "platform/hosted/host.hpp"
#include "platform/input/key_script.hpp"

#include <memory>
#include <string>

namespace platform {

// Scripted keys, no screen at all.
std::unique_ptr<host> make_headless_host(key_script& keys);

// A desktop window. Returns nullptr and says why when it cannot start (not
// built, no display). With playback, the scripted keys are played at
// options.delay_ms instead of the user's.
std::unique_ptr<host> make_window_host(const run_options& options, key_script* playback, std::string& why_not);

// The terminal on standard input and output; nullptr and why when it cannot
// start.
std::unique_ptr<host> make_terminal_host(const run_options& options, key_script* playback, std::string& why_not);

} // namespace platform
