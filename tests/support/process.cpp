/*
 * Starts programs with fork and exec and sends their output to files, so a child that prints a lot
 * does not stall on a full pipe. run() waits for the child and reads those files before the child
 * object, and the temporary directory it owns, goes away. The waiting and stopping methods share
 * pid_, reaped_ and status_: whichever sees the exit first collects it, and after that the pid is
 * neither waited for nor signalled.
 */
#include "tests/support/process.hpp"
#include "tests/support/telvora_binary.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

void remove_tree(const std::string& path)
{
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string full = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a link to a directory is unlinked and the directory
            // it points to keeps its contents.
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                remove_tree(full);
            } else {
                unlink(full.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

} // namespace

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/telvora-window-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = name.data();
}

temp_dir::~temp_dir() { remove_tree(path_); }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// stat follows links, so a link whose target is gone counts as missing.
bool file_exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Names come in the order readdir gives them, unsorted; a directory that cannot be opened gives an
// empty list.
std::vector<std::string> list_dir(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// Argument and environment arrays are built before the fork, leaving the child only to set itself
// up and exec. files_ must be declared before the two paths, because their initialisers use it.
child::child(const launch& how)
    : own_group_(how.own_process_group), out_collected_(how.output.empty()),
      out_path_(how.output.empty() ? files_ / "stdout" : how.output),
      err_path_(how.error_output.empty() ? files_ / "stderr" : how.error_output)
{
    const std::string& out_path = out_path_;
    const std::string& err_path = err_path_;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : how.unset) {
            drop = drop || u == name;
        }
        for (const std::string& s : how.env) {
            // An inherited entry is dropped when how.env sets the same name, so the new program
            // sees one value. With LANG=C in how.env, an inherited LANG=de goes and LANG=C is
            // appended below.
            drop = drop || s.substr(0, s.find('=')) == name;
        }
        if (!drop) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), how.env.begin(), how.env.end());
    std::vector<char*> argv;
    for (const std::string& a : how.argv) {
        // These pointers refer to strings held by how.argv and, further down, env; both must stay
        // unchanged until exec.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Nothing outlives a test program that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Input and output are opened before chdir, so relative paths count from the test's
        // directory, while a relative argv[0] counts from how.cwd.
        const int in = open(how.input.c_str(), O_RDONLY);
        if (how.own_process_group) {
            setpgid(0, 0);
        }
        // A file of the test's own is made afresh; a device (such as
        // /dev/full) is opened as it is.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | (how.output.empty() ? O_TRUNC : 0), 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) {
            _exit(126);
        }
        if (how.before_exec) {
            how.before_exec();
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve could not run argv[0] as a path; this call searches PATH for a
        // name without a slash. If that fails too, the child ends with 127, as a shell does for an
        // unknown command.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

child::~child() { stop(); }

void child::stop()
{
    if (reaped_ || pid_ <= 0) {
        return;
    }
    if (own_group_) {
        // A negative pid signals the whole group. Its leader gets three seconds to end by itself
        // before the group is killed.
        kill(-pid_, SIGTERM);
        if (wait_for(std::chrono::milliseconds(3000))) {
            return;
        }
        kill(-pid_, SIGKILL);
    } else {
        kill(pid_, SIGKILL);
    }
    int st = 0;
    // A signal can interrupt waitpid before the child is collected, so it is asked again.
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::optional<int> child::wait_for(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Unlike wait(), this leaves the child running, so the caller may ask again.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool child::running()
{
    if (reaped_) {
        return false;
    }
    // WNOHANG returns 0 at once while the child still runs. Once it has ended, this call collects
    // it and keeps its status: exit 3 gives 3, death by SIGTERM (15) gives 143.
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int child::wait(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            // stop() has just stored how the child ended, such as 137 for SIGKILL; -1 replaces it
            // so that a timeout can be told from a real status.
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// Output sent to a path the caller named is not read back, since it may be a device.
std::string child::out() const { return out_collected_ ? read_file(out_path_) : std::string(); }
std::string child::err() const { return read_file(err_path_); }

result run(const launch& how, int timeout_ms)
{
    child c(how);
    result r;
    r.status = c.wait(timeout_ms);
    r.out = c.out();
    r.err = c.err();
    return r;
}

} // namespace testing_support
