// The program ended by a signal partway through a scripted walk: it ends
// with the signal, and the temporaries of the files it was writing (the
// recording is open for the whole run) go with it.
#include "tests/support/telvora_binary.hpp"
#include "tests/support/program_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool has_temporary(const fs::path& dir)
{
    for (const std::string& name : robustness::names_in(dir)) {
        if (name.front() == '.') {
            return true;
        }
    }
    return false;
}

TEST(Signals, AScriptedRunEndedBySignalLeavesNoPartOfItsFiles)
{
    const fs::path dir = robustness::scratch_directory("signals");
    {
        // Long enough to be still walking when the signal comes, even in the
        // sanitizer build.
        std::ofstream keys(dir / "keys", std::ios::binary);
        keys << ' ' << std::string(5'000'000, 'i') << "eZ";
    }
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        robustness::running_program p(testing_support::telvora_binary(),
                                      {{"--keys-file", "keys", "--record", "walk.gif", "--screenshot", "shot.png"}}, dir);
        // The recording is being written once its temporary exists.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!has_temporary(dir) && p.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(has_temporary(dir)) << "the recording never started";
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(p.running()) << "the walk ended before the signal";
        ASSERT_EQ(kill(p.pid(), sig), 0);
        const robustness::run_result r = p.finish(30'000);
        EXPECT_FALSE(r.exited) << "exit status " << r.status;
        EXPECT_EQ(r.status, sig);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(robustness::names_in(dir), std::vector<std::string>{"keys"});
        for (const std::string& name : robustness::names_in(dir)) {
            if (name != "keys") {
                fs::remove(dir / name);
            }
        }
    }
    fs::remove_all(dir);
}

} // namespace
