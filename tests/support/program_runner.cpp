/*
 * Runs a program in a forked child with chosen standard streams, signal actions and limits, and
 * gathers its exit and output. The constructor builds the strings, blocks signals and forks;
 * child() then rearranges descriptors and execs, while the parent keeps the pid. running() polls
 * and finish() waits, sharing reaped_, since a pid may be waited for only once. Output comes back
 * through files in dir that finish() reads and removes, so overlapping runs need separate
 * directories.
 */
#include "tests/support/program_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace robustness {

namespace fs = std::filesystem;

namespace {

// Filled before the fork, because child() must not allocate: another thread may have held the
// heap's lock when the process was copied.
struct child_paths {
    std::string input;
    std::string out;
    std::string err;
    std::string dir;
};

// Between fork and exec only plain system calls are made.
[[noreturn]] void child(const std::vector<char*>& argv, const run_setup& setup, const child_paths& paths,
                        int pipe_write)
{
    const int in = open(paths.input.c_str(), O_RDONLY);
    const int err = open(paths.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) {
        // _exit leaves alone the stdio buffers and exit handlers copied from the test process;
        // exit would run them a second time.
        _exit(126);
    }
    switch (setup.output) {
    case output_to::file: {
        const int out = open(paths.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0) {
            _exit(126);
        }
        break;
    }
    case output_to::closed: close(1); break;
    case output_to::broken_pipe:
        if (dup2(pipe_write, 1) < 0) {
            _exit(126);
        }
        break;
    case output_to::full_device: {
        const int out = open("/dev/full", O_WRONLY);
        if (out < 0 || dup2(out, 1) < 0) {
            _exit(126);
        }
        break;
    }
    }
    // Nothing else of the test process is handed on.
    for (int fd = 3; fd < 1024; ++fd) {
        // The dup2 calls must come first: this also closes the descriptors they copied from.
        close(fd);
    }
    // The program starts as from a plain shell: every signal at its default
    // action and none blocked (the program must ignore SIGXFSZ itself), and
    // no core files in the test's directory.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signal(sig, SIG_DFL);
        }
    }
    // An ignored signal stays ignored across exec, so this must follow the loop that resets them.
    for (const int sig : setup.ignored_signals) {
        signal(sig, SIG_IGN);
    }
    // The mask survives exec too; without this the program would start with the signals blocked
    // that the constructor blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (setup.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
    }
    if (chdir(paths.dir.c_str()) != 0) {
        _exit(126);
    }
    // execv does not search PATH, and a relative program path counts from the new directory.
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

running_program::running_program(const std::string& program, const run_setup& setup, const fs::path& dir)
    : setup_(setup), dir_(dir)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const child_paths paths{setup.input.string(), (dir / "stdout").string(), (dir / "stderr").string(), dir.string()};

    // The reading end is closed before the child starts: the pipe never has
    // a reader.
    int pipe_ends[2] = {-1, -1};
    if (setup.output == output_to::broken_pipe) {
        if (pipe(pipe_ends) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        close(pipe_ends[0]);
    }
    // Every signal blocked across the fork: one sent to the child before it
    // has reset the dispositions it inherited waits for the reset, and then
    // has its default action.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    pid_ = fork();
    if (pid_ == 0) {
        child(argv, setup, paths, pipe_ends[1]);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pipe_ends[1] >= 0) {
        close(pipe_ends[1]);
    }
    // pid_ is -1 here, as after a failed pipe, so running() answers false and finish() returns a
    // default result.
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed";
    }
}

running_program::~running_program()
{
    // A reaped pid may already belong to another process, so it must not be killed.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wstatus_, 0);
    }
}

bool running_program::running()
{
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    const pid_t r = waitpid(pid_, &wstatus_, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
    }
    return !reaped_;
}

run_result running_program::finish(int timeout_ms)
{
    run_result r;
    if (pid_ <= 0) {
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // With timeout_ms 25 the polls fall near 0, 10, 20 and 30 ms; the last comes after the
    // deadline, yet still notices an end.
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wstatus_, 0);
        reaped_ = true;
        ADD_FAILURE() << "the program did not end within " << timeout_ms << " ms";
    }
    r.exited = WIFEXITED(wstatus_);
    // An exit with 3 gives exited true and status 3; a death by SIGKILL gives false and 9.
    r.status = r.exited ? WEXITSTATUS(wstatus_) : WTERMSIG(wstatus_);
    if (setup_.output == output_to::file) {
        r.out = read_file(dir_ / "stdout");
        fs::remove(dir_ / "stdout");
    }
    r.err = read_file(dir_ / "stderr");
    fs::remove(dir_ / "stderr");
    return r;
}

run_result run_program(const std::string& program, const run_setup& setup, const fs::path& dir)
{
    running_program p(program, setup, dir);
    return p.finish(45 * 60 * 1000);
}

fs::path scratch_directory(const std::string& tag)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Must be called inside a running test, as current_test_info() is null elsewhere. A
    // parameterised test has slashes in its names, which makes nested directories here.
    const fs::path dir = fs::temp_directory_path() / ("telvora-" + tag + "-" + std::to_string(getpid()) + "-" +
                                                      info->test_suite_name() + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace robustness
