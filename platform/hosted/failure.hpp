// A failure of the platform around the program (a file that cannot be
// written, standard output gone). It ends the run with a message on standard
// error and a non-zero status; the core itself never fails.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "WHAT: reason" from errno.
[[noreturn]] void fail_errno(const std::string& what, int error_number);

} // namespace platform
