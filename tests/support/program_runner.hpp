// Runs the real program in a child process with its standard streams and
// limits arranged by the test, and collects what it said.
#pragma once

#include "tests/support/process.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace robustness {

enum class output_to {
    file,        // collected
    closed,      // descriptor 1 not open at all
    broken_pipe, // a pipe nobody reads: every write fails with EPIPE
    full_device, // /dev/full: every write fails with ENOSPC
};

struct run_setup {
    std::vector<std::string> args;
    std::filesystem::path input = "/dev/null"; // standard input
    output_to output = output_to::file;
    // When not negative, files the program writes can grow no larger than
    // this many bytes (RLIMIT_FSIZE). SIGXFSZ is left at its default action,
    // which kills a program that does not ignore it.
    long long file_size_limit = -1;
    // Signals ignored when the program starts, as nohup leaves SIGHUP.
    std::vector<int> ignored_signals{};
};

struct run_result {
    bool exited = false; // false: ended by a signal
    int status = -1;     // exit status, or the signal's number
    std::string out;
    std::string err;
};

// The program runs with every signal at its default action and unblocked,
// and no core files. Runs `program` in directory `dir`, which also receives the collected
// standard output and standard error files.
run_result run_program(const std::string& program, const run_setup& setup, const std::filesystem::path& dir);

// The same, started in the background: the test can look at what it does
// and send it signals before collecting the result.
class running_program {
public:
    running_program(const std::string& program, const run_setup& setup, const std::filesystem::path& dir);
    ~running_program(); // kills it if it still runs
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to timeout_ms for the end; a program still running then is
    // killed and the result says so (exited false, status SIGKILL).
    run_result finish(int timeout_ms);

private:
    run_setup setup_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int wstatus_ = 0;
    bool reaped_ = false;
};

// A fresh, empty scratch directory for the current test, removed again by
// the caller.
std::filesystem::path scratch_directory(const std::string& tag);

using testing_support::read_file;

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

} // namespace robustness
