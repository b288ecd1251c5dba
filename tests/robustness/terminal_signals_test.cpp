// Terminal play ended by SIGTERM, SIGHUP, SIGINT or SIGQUIT: while frames
// pour out as fast as they can be drawn, and while the credits wait for
// their key. The terminal must be left exactly as it was (stty -g before and
// after), with the cursor visible and the normal screen back; the program
// ends with the signal, and the recording it was writing leaves nothing.
//
// tmux runs each case in a pane of its own; the cases run side by side.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PATIENCE = 30s;

// A program from PATH, without a shell; its standard output and status.
std::pair<int, std::string> run_tool(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {-1, ""};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    int wstatus = 0;
    if (rc != 0 || waitpid(pid, &wstatus, 0) < 0) {
        return {-1, out};
    }
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), out};
}

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (const char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct pane {
    std::string name;
    fs::path dir;
    int sig;
};

class TerminalSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TELVORA_TERMINAL_PLAY == 0) {
            GTEST_SKIP() << "this build has no terminal play (ncursesw was not found)";
        }
        if (run_tool({"tmux", "-V"}).first != 0) {
            GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        }
        std::string name = (fs::temp_directory_path() / "telvora-sig-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
        socket_ = (dir_ / "tmux.sock").string();
    }

    void TearDown() override
    {
        if (!socket_.empty()) {
            tmux({"kill-server"});
            fs::remove_all(dir_);
        }
    }

    std::string tmux(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
        return run_tool(args).second;
    }

    // A pane of 140 x 60 cells running the program in the terminal; the
    // shell around it keeps the terminal's settings from before and after.
    pane start(const std::string& name, int sig, const std::vector<std::string>& args)
    {
        pane p{name, dir_ / name, sig};
        fs::create_directories(p.dir);
        std::string program = quote(TELVORA_BINARY) + " --terminal";
        for (const std::string& a : args) {
            program += " " + quote(a);
        }
        std::ofstream script(p.dir / "run.sh");
        script << "cd " << quote(p.dir.string()) << " || exit 1\n"
               << "stty -g > before\n"
               << "TERM=tmux-256color; export TERM\n"
               << "sh -c 'echo $$ > pid.new && mv pid.new pid; exec \"$@\"' sh " << program << "\n"
               << "status=$?\n"
               << "stty -g > after\n"
               << "echo $status > status.new && mv status.new status\n"
               << "exec sleep 1000\n";
        script.close();
        tmux({"new-session", "-d", "-s", name, "-x", "140", "-y", "60", "sh " + quote((p.dir / "run.sh").string())});
        return p;
    }

    // Normal screen and cursor: "01" is the normal screen, cursor shown.
    std::string screen_flags(const pane& p)
    {
        return trimmed(tmux({"display-message", "-p", "-t", p.name, "#{alternate_on}#{cursor_flag}"}));
    }

    std::string text(const pane& p) { return tmux({"capture-pane", "-p", "-t", p.name}); }

    pid_t pid_of(const pane& p)
    {
        std::string s;
        eventually([&] { return !(s = trimmed(robustness::read_file(p.dir / "pid"))).empty(); });
        return s.empty() ? -1 : static_cast<pid_t>(std::stol(s));
    }

    std::string status_of(const pane& p)
    {
        std::string s;
        eventually([&] { return !(s = trimmed(robustness::read_file(p.dir / "status"))).empty(); });
        return s;
    }

    bool has_temporary(const pane& p)
    {
        for (const std::string& n : robustness::names_in(p.dir)) {
            if (n.front() == '.') {
                return true;
            }
        }
        return false;
    }

    // Sends the pane's signal, then checks how the program and the terminal
    // were left.
    void end_and_check(const pane& p)
    {
        SCOPED_TRACE(p.name);
        const pid_t pid = pid_of(p);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, p.sig), 0);
        EXPECT_EQ(status_of(p), std::to_string(128 + p.sig));
        EXPECT_EQ(robustness::read_file(p.dir / "after"), robustness::read_file(p.dir / "before"))
            << "the terminal's settings";
        EXPECT_EQ(screen_flags(p), "01") << "normal screen, cursor visible";
        EXPECT_FALSE(has_temporary(p)) << "a temporary was left behind";
        EXPECT_FALSE(fs::exists(p.dir / "walk.gif"));
    }

    fs::path dir_;
    std::string socket_;
};

const int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

TEST_F(TerminalSignals, WhileFramesPourOut)
{
    // Scripted keys played with no pause: the program draws frame after
    // frame, for minutes.
    std::vector<pane> panes;
    for (const int sig : ending_signals) {
        const std::string name = "busy" + std::to_string(sig);
        fs::create_directories(dir_ / name);
        std::ofstream(dir_ / name / "keys", std::ios::binary) << ' ' << std::string(2'000'000, 'i') << "eZ";
        panes.push_back(start(name, sig, {"--keys-file", "keys", "--delay", "0", "--record", "walk.gif"}));
    }
    for (const pane& p : panes) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(eventually([&] { return screen_flags(p) == "10" && has_temporary(p); }))
            << "the walk did not start: " << text(p);
    }
    std::this_thread::sleep_for(300ms);
    for (const pane& p : panes) {
        ASSERT_EQ(screen_flags(p), "10") << p.name << " is no longer walking";
        end_and_check(p);
    }
}

TEST_F(TerminalSignals, WhileTheCreditsWaitForTheirKey)
{
    std::vector<pane> panes;
    for (const int sig : ending_signals) {
        panes.push_back(start("credits" + std::to_string(sig), sig, {"--record", "walk.gif"}));
    }
    for (const pane& p : panes) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(eventually([&] { return screen_flags(p) == "10"; })) << "no title screen: " << text(p);
        tmux({"send-keys", "-t", p.name, "-l", " ie"});
    }
    for (const pane& p : panes) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(eventually([&] { return text(p).find("Programmed by") != std::string::npos; }))
            << "no credits: " << text(p);
        EXPECT_TRUE(has_temporary(p)) << "the recording is finished only once the program ends";
        end_and_check(p);
    }
}

} // namespace
