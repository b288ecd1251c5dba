// Terminal play ended by a signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1,
// SIGALRM, SIGVTALRM): while frames
// pour out as fast as they can be drawn, and while the credits wait for
// their key. The terminal must be left exactly as it was (stty -g before and
// after), with the cursor visible and the normal screen back; the program
// ends with the signal, and the recording it was writing leaves nothing.
//
// tmux runs each case in a pane of its own; the cases run side by side.
#include "telvora_config.hpp"
#include "tests/support/host_tools.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"
#include "tests/support/tmux_pane.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using host_tools::run_tool;
using host_tools::shell_quoted;
using host_tools::trimmed;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto PATIENCE = 30s;

bool eventually(const std::function<bool()>& done) { return host_tools::eventually(done, PATIENCE); }

// A pane and the signal that is to end it.
struct pane : testing_support::pane {
    int sig = 0;
};

class TerminalSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TELVORA_HAVE_CURSES == 0) {
            GTEST_SKIP() << "this build has no terminal play (ncursesw was not found)";
        }
        if (run_tool({"tmux", "-V"}).status != 0) {
            GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        }
        server_ = std::make_unique<host_tools::tmux_server>("sig");
        ASSERT_TRUE(server_->ok()) << "no private directory for the tmux server";
        dir_ = server_->dir();
    }

    std::string tmux(const std::vector<std::string>& args) { return server_->run(args); }

    // A pane of 140 x 60 cells running the program in the terminal.
    pane start(const std::string& name, int sig, const std::vector<std::string>& args)
    {
        testing_support::pane_setup how;
        how.args = args;
        pane p;
        static_cast<testing_support::pane&>(p) = testing_support::start_pane(*server_, name, 60, 140, how);
        p.sig = sig;
        return p;
    }

    // Normal screen and cursor: "01" is the normal screen, cursor shown.
    std::string screen_flags(const pane& p) { return testing_support::screen_flags(*server_, p); }

    std::string text(const pane& p) { return tmux({"capture-pane", "-p", "-t", p.name}); }

    pid_t pid_of(const pane& p) { return testing_support::pane_pid(p, PATIENCE); }

    std::string status_of(const pane& p) { return testing_support::pane_status(p, PATIENCE); }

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

    std::unique_ptr<host_tools::tmux_server> server_;
    fs::path dir_;
};

// The usual ones, and some that a program easily forgets (timers, user
// signals).
const int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGVTALRM};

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
