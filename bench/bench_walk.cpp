// The walk the benchmarks share, and their scratch directories.
#include "walk_state.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Plays a fixed sequence of keys on a fresh demo state, runs other programs to completion and
// makes temporary directories, all for the benchmarks. walk_screens draws the keys of walk_cycle
// through the shared platform adapter and copies out each page shown, and as_page lends such a
// copy back as a page. Both public run functions go through run_with_stdout and differ only in
// where the child's output goes.
extern char** environ;

namespace bench_support {

// The counts pair off: 37 i with 37 k, 25 o with 25 u, 4 l with 4 j, 5 q with 5 a, 142 keys in
// all.
std::string walk_cycle()
{
    return repeat('i', 37) + repeat('o', 10) + repeat('l', 4) + repeat('j', 4) + repeat('u', 10) + repeat('k', 37) +
           repeat('u', 15) + repeat('o', 15) + repeat('q', 5) + repeat('a', 5);
}

// Screen i is drawn before key i is dispatched, so 142 keys give 142 screens and the last key's
// effect is not drawn. Rectangles are appended, so drawn must come in empty for its indices to
// match the screens.
std::vector<std::vector<std::uint8_t>> walk_screens(std::vector<platform::dirty_rect>* drawn)
{
    demo_state s{};
    start_walk(s);
    std::vector<std::vector<std::uint8_t>> screens;
    const auto keep = [&screens, drawn] {
        const platform::video_adapter& a = platform::adapter();
        const std::uint8_t* p = &a.pages[a.shown_page][0][0];
        screens.emplace_back(p, p + sizeof a.pages[0]);
        if (drawn != nullptr) {
            drawn->push_back(platform::written_bounds(a, a.shown_page));
        }
    };
    for (const char k : walk_cycle()) {
        draw_frame(s);
        keep();
        dispatch_key(s, static_cast<u8>(k));
    }
    return screens;
}

// Borrows the vector's bytes: the result lasts only as long as that storage, and the size is not
// checked.
const platform::page_pixels& as_page(const std::vector<std::uint8_t>& screen)
{
    return *reinterpret_cast<const platform::page_pixels*>(screen.data());
}

namespace {

// Runs args with stdin from /dev/null and stdout into the file out (or
// /dev/null); false and why unless it exits with status 0.
bool run_with_stdout(std::vector<std::string> args, const char* out, std::string& why)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, and returns the error number itself.
    const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        why = "cannot start " + args[0] + ": " + std::strerror(spawn_error);
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = args[0] + " did not exit with status 0";
        return false;
    }
    return true;
}

} // namespace

bool run_quietly(std::vector<std::string> args, std::string& why)
{
    return run_with_stdout(std::move(args), "/dev/null", why);
}

bool run_for_output(std::vector<std::string> args, const std::filesystem::path& out, std::string& why)
{
    return run_with_stdout(std::move(args), out.c_str(), why);
}

scratch_dir::scratch_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "telvora-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "telvora_bench: cannot make a scratch directory: %s\n", std::strerror(errno));
        std::exit(1);
    }
    // mkdtemp has written the real name over the X's in pattern.
    path = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace bench_support
