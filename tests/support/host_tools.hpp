// For the tests that drive programs of the host: finding them on PATH,
// running one without a shell, quoting for a shell script, waiting for an
// outcome, and a tmux server of the test's own.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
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
// empty; returns its status and standard output. Standard error is the
// test's own.
inline tool_result run_tool(const std::vector<std::string>& argv)
{
    tool_result r;
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) {
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return r;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        r.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) < 0) {
        return r;
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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
