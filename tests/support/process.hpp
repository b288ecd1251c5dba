// Running the real program from a test: temporary directories, child
// processes with a time limit, and what they printed.
#pragma once

#include "tests/support/telvora_binary.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// A fresh directory, removed with everything in it when the value goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);

struct launch {
    std::vector<std::string> argv;
    std::string input = "/dev/null"; // standard input
    std::string output;              // standard output; empty: collected
    std::string error_output;        // standard error; empty: collected
    std::string cwd;                 // empty: the test's own
    std::vector<std::string> env;    // NAME=VALUE set on top of the test's
    std::vector<std::string> unset;  // names removed from the environment
    // Runs in the child just before exec (resource limits, signals).
    std::function<void()> before_exec;
    // In a process group of its own, so that ending it ends whatever it
    // started (asked with SIGTERM first, so that an X server can remove its
    // lock file).
    bool own_process_group = false;
};

// A child process whose standard output (unless launch.output names where)
// and standard error go to files of its own; standard input is launch.input.
class child {
public:
    explicit child(const launch& how);
    ~child(); // kills it if it still runs
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status (128 + signal when killed), or -1 if it still runs
    // after timeout_ms; then it is killed.
    int wait(int timeout_ms);
    // The exit status, or nothing while it still runs after timeout_ms (it
    // is left running).
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Ends it now, if it still runs.
    void stop();
    // What it wrote to standard output (when collected) and to standard
    // error.
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool own_group_ = false;
    bool out_collected_ = true;
    int status_ = -1;
    temp_dir files_;
    std::string out_path_;
    std::string err_path_;
};

struct result {
    int status = -1; // -1: timed out
    std::string out;
    std::string err;
};

result run(const launch& how, int timeout_ms = 60000);

} // namespace testing_support
