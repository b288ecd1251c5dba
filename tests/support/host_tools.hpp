// For the tests that drive programs of the host: finding them on PATH,
// running one without a shell, quoting for a shell script, waiting for an
// outcome, and a tmux server of the test's own.
#pragma once

#include "tests/support/process.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host_tools {

// The full path of an executable file of that name on PATH, or "".
inline std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) {
            return candidate.string();
        }
    }
    return "";
}

struct tool_result {
    int status = -1; // exit status, 128 + the signal, or -1 when it could not run
    std::string out;
};

// Runs a program found on PATH with the arguments, no shell, standard input
// empty; returns its status and standard output. What it says on standard
// error is passed on to the test's.
inline tool_result run_tool(const std::vector<std::string>& argv)
{
    tool_result r;
    if (argv.empty()) {
        return r;
    }
    testing_support::launch how;
    how.argv = argv;
    const testing_support::result done = testing_support::run(how);
    std::fputs(done.err.c_str(), stderr);
    r.status = done.status;
    r.out = done.out;
    return r;
}

// s as one word of a POSIX shell script.
inline std::string shell_quoted(const std::string& s)
{
    std::string out = "'";
    for (const char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// s without the newlines and spaces at its end.
inline std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// Asks done every 20 ms until it says yes (true) or the patience runs out
// (false).
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A tmux server of the test's own: its socket in a fresh private directory,
// which also holds what the test puts there. The server is killed and the
// directory removed on destruction.
class tmux_server {
public:
    // tag: a short name, for the directory under the temporary directory (a
    // socket's path must stay short).
    explicit tmux_server(const std::string& tag)
    {
        std::string name = (std::filesystem::temp_directory_path() / ("telvora-" + tag + "-XXXXXX")).string();
        if (mkdtemp(name.data()) != nullptr) {
            dir_ = name;
            socket_ = (dir_ / "tmux.sock").string();
        }
    }
    ~tmux_server()
    {
        if (ok()) {
            run({"kill-server"});
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    tmux_server(const tmux_server&) = delete;
    tmux_server& operator=(const tmux_server&) = delete;

    bool ok() const { return !socket_.empty(); }
    const std::filesystem::path& dir() const { return dir_; }

    // A tmux command to this server, without a configuration file; its
    // standard output.
    std::string run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
        return run_tool(args).out;
    }

private:
    std::filesystem::path dir_;
    std::string socket_;
};

} // namespace host_tools
