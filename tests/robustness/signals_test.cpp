// The program ended by a signal at any moment of a scripted run, from its
// first microseconds to the end of the walk: it ends by that signal (so whoever
// started it sees the true cause), says nothing, leaves no temporary, and
// the files it would have replaced are either exactly as they were or, when
// the run got to its end first, wholly replaced by a successful run. Frames
// already written are each whole. Every signal whose default action ends a
// process is tried (but SIGXFSZ, which the program ignores so that a write
// past the file size limit is reported instead), with the program started
// as from a plain shell. The credits' wait is in the terminal and window
// signal tests: a key script cannot hold the program there.
#include "tests/support/png_reader.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<int> ending_signals()
{
    std::vector<int> s = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGSEGV,
                          SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
    s.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    s.push_back(SIGPWR);
#endif
#ifdef SIGPOLL
    s.push_back(SIGPOLL);
#endif
    s.push_back(SIGRTMIN);
    s.push_back(SIGRTMIN + 5);
    s.push_back(SIGRTMAX);
    return s;
}

std::string signal_name(int sig)
{
    const char* n = strsignal(sig);
    return std::to_string(sig) + " (" + (n != nullptr ? n : "?") + ")";
}

bool has_temporary(const fs::path& dir)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().front() == '.') {
            return true;
        }
    }
    return false;
}

constexpr const char* OLD_SHOT = "the screenshot from before";
constexpr const char* OLD_RECORDING = "the recording from before";

class Signals : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = robustness::scratch_directory("signals");
        // In the sanitizer build: the runtime catches the fault signals
        // from before main on and reports them as faults of its own; here
        // they are sent from outside, and the program must see them.
        setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0", 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write_keys(std::size_t steps)
    {
        std::ofstream keys(dir_ / "keys", std::ios::binary);
        keys << ' ' << std::string(steps, 'i') << "eZ";
    }

    // The outputs of an earlier run, which this one would replace.
    void lay_old_outputs()
    {
        fs::remove_all(dir_ / "frames");
        std::ofstream(dir_ / "shot.png") << OLD_SHOT;
        std::ofstream(dir_ / "walk.gif") << OLD_RECORDING;
    }

    robustness::running_program start()
    {
        return robustness::running_program(
            testing_support::telvora_binary(),
            {{"--keys-file", "keys", "--frames", "frames", "--screenshot", "shot.png", "--record", "walk.gif"}}, dir_);
    }

    // Ended by the signal with its outputs untouched, or finished with them
    // wholly replaced; never anything in between.
    void expect_all_or_nothing(const robustness::run_result& r, int sig)
    {
        if (r.exited) {
            EXPECT_EQ(r.status, 'Z') << r.err;
            EXPECT_EQ(testing_support::read_png((dir_ / "shot.png").string()).width, 320);
            const std::string gif = robustness::read_file(dir_ / "walk.gif");
            ASSERT_GE(gif.size(), 7U);
            EXPECT_EQ(gif.substr(0, 6), "GIF89a");
            EXPECT_EQ(gif.back(), ';') << "the recording is not complete";
        } else {
            EXPECT_EQ(r.status, sig) << "ended by " << signal_name(r.status);
            EXPECT_EQ(r.err, "");
            // Before the run's end the old files are there; after it (the
            // signal came while the program was exiting) the new ones, both.
            const std::string shot = robustness::read_file(dir_ / "shot.png");
            const std::string gif = robustness::read_file(dir_ / "walk.gif");
            if (shot == OLD_SHOT) {
                EXPECT_TRUE(gif == OLD_RECORDING) << "the screenshot is old, the recording is not";
            } else {
                EXPECT_EQ(testing_support::read_png((dir_ / "shot.png").string()).width, 320);
                EXPECT_TRUE(gif.size() > 6 && gif.substr(0, 6) == "GIF89a" && gif.back() == ';')
                    << "the screenshot is new, the recording is not whole and new";
            }
        }
        EXPECT_FALSE(has_temporary(dir_)) << "a temporary was left behind";
        for (const std::string& name : robustness::names_in(dir_ / "frames")) {
            EXPECT_GT(testing_support::read_png((dir_ / "frames" / name).string()).width, 0) << "incomplete: " << name;
        }
    }

    fs::path dir_;
};

// At moments spread from the start (before exec, the first milliseconds
// before and while the outputs are opened) to the end of a short walk.
TEST_F(Signals, AtAnyMomentFromStartUpToTheEnd)
{
    write_keys(300);
    // How long the whole walk takes here, to spread the moments over it.
    lay_old_outputs();
    const auto began = std::chrono::steady_clock::now();
    robustness::run_result whole = start().finish(60'000);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_TRUE(whole.exited && whole.status == 'Z') << whole.err;
    const std::vector<std::chrono::microseconds> moments = {
        0us, 200us, 1000us, 3000us, length / 8, length / 3, length * 2 / 3, length * 9 / 10, length};
    for (const int sig : ending_signals()) {
        for (const auto moment : moments) {
            SCOPED_TRACE(signal_name(sig) + " after " + std::to_string(moment.count()) + " us");
            lay_old_outputs();
            robustness::running_program p = start();
            std::this_thread::sleep_for(moment);
            kill(p.pid(), sig);
            expect_all_or_nothing(p.finish(60'000), sig);
        }
    }
}

// Mid-walk, for sure: the recording's temporary is there and frames are
// being written.
TEST_F(Signals, MidWalkEndsByTheSignalAndLeavesTheOldOutputs)
{
    // Long enough to be still walking when the signal comes, even in the
    // sanitizer build.
    write_keys(5'000'000);
    for (const int sig : ending_signals()) {
        SCOPED_TRACE(signal_name(sig));
        lay_old_outputs();
        robustness::running_program p = start();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (robustness::names_in(dir_ / "frames").size() < 3 && p.running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_GE(robustness::names_in(dir_ / "frames").size(), 3U) << "the walk never started";
        ASSERT_TRUE(has_temporary(dir_)) << "the recording is written under a temporary name";
        ASSERT_TRUE(p.running()) << "the walk ended before the signal";
        ASSERT_EQ(kill(p.pid(), sig), 0);
        const robustness::run_result r = p.finish(30'000);
        EXPECT_FALSE(r.exited) << "exit status " << r.status;
        expect_all_or_nothing(r, sig);
    }
}

// A signal ignored when the program started (nohup) stays ignored; the
// others still end it cleanly.
TEST_F(Signals, ASignalIgnoredAtStartStaysIgnored)
{
    write_keys(5'000'000);
    lay_old_outputs();
    robustness::running_program p(
        testing_support::telvora_binary(),
        {{"--keys-file", "keys", "--frames", "frames", "--screenshot", "shot.png", "--record", "walk.gif"},
         "/dev/null",
         robustness::output_to::file,
         -1,
         {SIGHUP, SIGUSR1}},
        dir_);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (robustness::names_in(dir_ / "frames").size() < 3 && p.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(p.running());
    ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
    ASSERT_EQ(kill(p.pid(), SIGUSR1), 0);
    const std::size_t frames_before = robustness::names_in(dir_ / "frames").size();
    // Still walking: more frames come.
    while (robustness::names_in(dir_ / "frames").size() < frames_before + 5 && p.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(p.running()) << "an ignored signal ended the program";
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    expect_all_or_nothing(p.finish(30'000), SIGTERM);
}

} // namespace
