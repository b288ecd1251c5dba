// A window run ended by a signal, under Xvfb: mid-walk and while the
// credits wait for their key. It must end promptly and cleanly: either as
// the window's own quit (the exit sequence, status 0, the recording
// completed) or by the signal itself with nothing of its files left half
// written; never a crash, a hang or a sanitizer report.
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"
#include "tests/support/xvfb_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string credits = "Programmed by\nTobin 'Halcyonex'\nPruss.\ne-mail: halcyonex@example.org\n";

class WindowSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (host_tools::find_on_path("Xvfb").empty()) {
            skip_ = "Xvfb is not installed (apt-get install xvfb)";
            return;
        }
        server_ = std::make_unique<testing_support::xvfb_server>("1280x1024x24");
        display_ = server_->display();
        if (display_.empty()) {
            fatal_ = server_->error();
            return;
        }
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // In the sanitizer build: the system's graphics driver and D-Bus,
        // loaded by the window, leave memory behind at exit, which is none of
        // the program's doing; the headless runs check its own leaks.
        setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    }

    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        ASSERT_TRUE(fatal_.empty()) << fatal_;
        dir_ = robustness::scratch_directory("window-signals");
        const robustness::run_result probe =
            robustness::run_program(testing_support::telvora_binary(), {{"--window", "--keys", " eZ"}}, dir_);
        if (probe.status != 'Z' && probe.err.find("not built") != std::string::npos) {
            GTEST_SKIP() << "this build has no window: " << probe.err;
        }
        ASSERT_EQ(probe.status, 'Z') << probe.err;
    }

    void TearDown() override { fs::remove_all(dir_); }

    // How a run ended by a signal may look.
    void expect_clean_end(const robustness::run_result& r, int sig)
    {
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        if (r.exited) {
            // Turned into the window's quit: the exit sequence ran, the
            // recording is complete.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, credits);
            const std::string gif = robustness::read_file(dir_ / "walk.gif");
            ASSERT_GE(gif.size(), 7U) << "no recording";
            EXPECT_EQ(gif.substr(0, 6), "GIF89a");
            EXPECT_EQ(gif.back(), ';') << "the recording is not complete";
        } else {
            EXPECT_EQ(r.status, sig) << "ended by another signal";
            EXPECT_FALSE(fs::exists(dir_ / "walk.gif"));
        }
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            EXPECT_NE(name.front(), '.') << "temporary left behind: " << e.path();
            if (e.path().extension() == ".png") {
                EXPECT_GT(testing_support::read_png(e.path().string()).width, 0) << "incomplete: " << e.path();
            }
        }
    }

    static std::string skip_;
    static std::string fatal_;
    static std::string display_;
    static std::unique_ptr<testing_support::xvfb_server> server_;
    fs::path dir_;
};

std::string WindowSignals::skip_;
std::string WindowSignals::fatal_;
std::string WindowSignals::display_;
std::unique_ptr<testing_support::xvfb_server> WindowSignals::server_;

TEST_F(WindowSignals, MidWalk)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string keys = " " + std::string(2000, 'i') + "eZ";
        robustness::running_program p(
            testing_support::telvora_binary(),
            {{"--window", "--keys", keys, "--delay", "10", "--frames", "frames", "--record", "walk.gif"}}, dir_);
        host_tools::eventually([&] { return robustness::names_in(dir_ / "frames").size() >= 5 || !p.running(); }, 30s);
        ASSERT_GE(robustness::names_in(dir_ / "frames").size(), 5U) << "the walk did not start";
        ASSERT_TRUE(p.running());
        ASSERT_EQ(kill(p.pid(), sig), 0);
        expect_clean_end(p.finish(15'000), sig);
        fs::remove_all(dir_ / "frames");
        fs::remove(dir_ / "walk.gif");
    }
}

// The credits wait for a key typed into the window: xdotool types the keys
// that get there.
TEST_F(WindowSignals, WhileTheCreditsWaitForTheirKey)
{
    if (host_tools::find_on_path("xdotool").empty()) {
        GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";
    }
    robustness::running_program p(testing_support::telvora_binary(), {{"--window", "--record", "walk.gif"}}, dir_);
    // The window, once it is on show.
    std::string window;
    host_tools::eventually(
        [&] {
            const std::string found =
                host_tools::run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(p.pid())}).out;
            window = found.substr(0, found.find('\n'));
            return !window.empty() || !p.running();
        },
        30s);
    if (window.empty()) {
        const robustness::run_result r = p.finish(1000);
        FAIL() << "no window appeared; the program " << (r.exited ? "exited with " : "ended by signal ") << r.status
               << ": " << r.err;
    }
    // Keys typed before the window takes them are lost; the credits are
    // printed on standard output once they are shown.
    for (int attempt = 0; attempt < 10 && robustness::read_file(dir_ / "stdout") != credits && p.running(); ++attempt) {
        std::this_thread::sleep_for(500ms);
        host_tools::run_tool({"xdotool", "windowfocus", "--sync", window});
        host_tools::run_tool({"xdotool", "type", "--delay", "50", " ie"});
        // Wait long enough before typing again: a key typed after the
        // credits have come would end the program before the signal.
        host_tools::eventually([&] { return robustness::read_file(dir_ / "stdout") == credits; }, 5s);
    }
    ASSERT_EQ(robustness::read_file(dir_ / "stdout"), credits) << "the credits did not come";
    ASSERT_TRUE(p.running());
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    expect_clean_end(p.finish(15'000), SIGTERM);
}

} // namespace
