// The real program with outputs that fail: directories that cannot be made
// or written, full devices, files that may not grow, key files that cannot
// be read, and standard output closed, full or a pipe nobody reads. Each
// gives one line on standard error naming what failed and why, a non-zero
// exit status, and no half-written file; the files completed before the
// failure are whole.
//
// The program runs as root here, so "cannot write" never comes from
// permissions: it comes from paths under a regular file, /proc (where even
// root can create nothing), /dev/full, and a file size limit (RLIMIT_FSIZE).
#include "tests/support/png_reader.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;
using robustness::output_to;
using robustness::run_result;
using robustness::run_setup;

const char* const credits = "Programmed by\nTobin 'Halcyonex'\nPruss.\ne-mail: halcyonex@example.org\n";

// Every file left under dir: none may be a temporary (a dot file), and every
// picture must be complete.
::testing::AssertionResult nothing_half_written(const fs::path& dir)
{
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.') {
            return ::testing::AssertionFailure() << "temporary left behind: " << e.path();
        }
        if (e.is_regular_file() && e.path().extension() == ".png" &&
            testing_support::read_png(e.path().string()).width == 0) {
            return ::testing::AssertionFailure() << "incomplete picture: " << e.path();
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult one_clear_message(const run_result& r, const std::string& named, const std::string& reason)
{
    if (!r.exited) {
        return ::testing::AssertionFailure() << "ended by signal " << r.status << "; stderr: " << r.err;
    }
    if (r.status == 0) {
        return ::testing::AssertionFailure() << "exit status 0; stderr: " << r.err;
    }
    if (std::count(r.err.begin(), r.err.end(), '\n') != 1 || r.err.back() != '\n') {
        return ::testing::AssertionFailure() << "not one line on standard error: \"" << r.err << "\"";
    }
    if (r.err.find(named + ": " + reason) == std::string::npos) {
        return ::testing::AssertionFailure() << "does not say \"" << named << ": " << reason << "\": " << r.err;
    }
    return ::testing::AssertionSuccess();
}

class FailingOutputs : public ::testing::Test {
protected:
    void SetUp() override { dir = robustness::scratch_directory("outputs"); }
    void TearDown() override { fs::remove_all(dir); }

    run_result run(const run_setup& setup)
    {
        return robustness::run_program(testing_support::telvora_binary(), setup, dir);
    }

    // A device like /dev/full of the test's own: if a fault ever made the
    // program replace the device with a file, only this copy is lost. Where
    // devices cannot be made (not root), /dev/full itself cannot be replaced
    // either.
    std::string full_device()
    {
        const fs::path node = dir / "full";
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
            return node.string();
        }
        return "/dev/full";
    }

    fs::path dir;
};

TEST_F(FailingOutputs, EachFailedWriteSaysWhatAndWhyAndLeavesNoPart)
{
    std::ofstream(dir / "plain") << "a regular file";
    const std::string full = full_device();
    const std::vector<std::string> walk = {"--keys", " iiouiie"};
    auto with = [&walk](std::vector<std::string> extra) {
        std::vector<std::string> args = walk;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    struct failure_case {
        const char* what;
        run_setup setup;
        std::string named;
        std::string reason; // empty: any reason
        // A recording is completed only once the run is over, after the
        // credits; every other failure comes before them.
        bool after_credits = false;
    };
    const failure_case cases[] = {
        {"frames directory under a regular file",
         {with({"--frames", "plain/frames"})},
         "plain/frames",
         "Not a directory"},
        {"frames directory that cannot be made in /proc",
         {with({"--frames", "/proc/telvora-frames"})},
         "/proc/telvora-frames",
         ""},
        {"frames into /proc, which takes no files", {with({"--frames", "/proc"})}, "/proc/000000000.png", ""},
        {"frames directory on a full device path",
         {with({"--frames", full + "/frames"})},
         full + "/frames",
         "Not a directory"},
        {"frame larger than files may grow",
         {with({"--frames", "frames"}), "/dev/null", output_to::file, 100},
         "frames/000000000.png",
         "File too large"},
        {"upscaled frame larger than files may grow",
         {with({"--frames", "frames", "--upscale"}), "/dev/null", output_to::file, 1000},
         "frames/000000000.png",
         "File too large"},
        {"screenshot to a full device", {with({"--screenshot", full})}, full, "No space left on device"},
        {"upscaled screenshot to a full device",
         {with({"--screenshot", full, "--upscale"})},
         full,
         "No space left on device"},
        {"screenshot in a missing directory",
         {with({"--screenshot", "missing/shot.png"})},
         "missing/shot.png",
         "No such file or directory"},
        {"screenshot under a regular file",
         {with({"--screenshot", "plain/shot.png"})},
         "plain/shot.png",
         "Not a directory"},
        {"screenshot larger than files may grow",
         {with({"--screenshot", "shot.png"}), "/dev/null", output_to::file, 100},
         "shot.png",
         "File too large"},
        {"recording to a full device", {with({"--record", full})}, full, "No space left on device", true},
        {"recording in a missing directory",
         {with({"--record", "missing/walk.gif"})},
         "missing/walk.gif",
         "No such file or directory"},
        {"recording larger than files may grow",
         {with({"--record", "walk.gif"}), "/dev/null", output_to::file, 100},
         "walk.gif",
         "File too large",
         true},
        {"keys file that does not exist",
         {{"--keys-file", "no-such-keys"}},
         "no-such-keys",
         "No such file or directory"},
        {"keys file that is a directory", {{"--keys-file", "."}}, ".", "Is a directory"},
        {"keys file whose reads fail", {{"--keys-file", "/proc/self/mem"}}, "/proc/self/mem", "Input/output error"},
        {"keys on standard input that is a directory", {{"--keys-file", "-"}, dir}, "standard input", "Is a directory"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run(c.setup);
        // File names are printed between quotes.
        const std::string named = c.named == "standard input" ? c.named : "'" + c.named + "'";
        EXPECT_TRUE(one_clear_message(r, named, c.reason));
        if (c.after_credits) {
            EXPECT_EQ(r.out, std::string(credits));
        } else {
            EXPECT_EQ(r.out, "") << "nothing is printed after a failure";
        }
        EXPECT_TRUE(nothing_half_written(dir));
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
        EXPECT_FALSE(fs::exists(dir / "walk.gif"));
        fs::remove_all(dir / "frames");
    }
    // Only what the test made is left.
    std::vector<std::string> expected = {"plain"};
    if (full != "/dev/full") {
        expected.push_back("full");
        struct stat st {};
        ASSERT_EQ(stat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(robustness::names_in(dir), expected);
}

// Standard output that cannot take the credits: the run has failed, so the
// screenshot and the recording it would have replaced are as they were; the
// frames written before are whole and counted in the message.
// With standard output closed, no file the program opens may take its
// place: the credits must not end up in a recording.
TEST_F(FailingOutputs, StandardOutputThatFailsWhileTheCreditsArePrinted)
{
    struct output_case {
        const char* what;
        output_to output;
        const char* reason;
    };
    const output_case cases[] = {
        {"closed", output_to::closed, "Bad file descriptor"},
        {"a pipe nobody reads", output_to::broken_pipe, "Broken pipe"},
        {"a full device", output_to::full_device, "No space left on device"},
    };
    std::ofstream(dir / "shot.png") << "old screenshot";
    std::ofstream(dir / "walk.gif") << "old recording";
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_setup setup{
            {"--keys", " iiouie!", "--frames", "frames", "--screenshot", "shot.png", "--record", "walk.gif"}};
        setup.output = c.output;
        const run_result r = run(setup);
        EXPECT_TRUE(one_clear_message(r, "standard output", c.reason));
        EXPECT_NE(r.err.find("(7 frames were written into 'frames')"), std::string::npos) << r.err;
        EXPECT_EQ(robustness::names_in(dir / "frames").size(), 7U);
        // The run failed: the files it would have replaced are as they were.
        EXPECT_EQ(robustness::read_file(dir / "shot.png"), "old screenshot");
        EXPECT_EQ(robustness::read_file(dir / "walk.gif"), "old recording");
        EXPECT_TRUE(nothing_half_written(dir / "frames"));
        EXPECT_EQ(robustness::names_in(dir), (std::vector<std::string>{"frames", "shot.png", "walk.gif"}));
        fs::remove_all(dir / "frames");
    }
}

// A frame that cannot be written partway through the walk: the walk stops
// there with the message; the frames before it are whole and unchanged, and
// nothing of the failed one is left.
TEST_F(FailingOutputs, AFrameThatCannotBeWrittenStopsTheWalkAndKeepsTheEarlierOnes)
{
    // Walking up to the house and turning gives frames with more lines, and
    // larger files, than the title screen.
    const std::string keys = std::string(1, ' ').append(34, 'i').append(10, 'o').append(60, 'u').append(1, 'e');
    run_result r = run({{"--keys", keys, "--frames", "all"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::uintmax_t> sizes;
    for (const std::string& name : robustness::names_in(dir / "all")) {
        sizes.push_back(fs::file_size(dir / "all" / name));
    }
    // The first frame larger than every one before it fails under a limit
    // that all of those fit.
    std::size_t failing = 0;
    std::uintmax_t largest_before = sizes.at(0);
    for (std::size_t k = 1; k < sizes.size() && failing == 0; ++k) {
        if (sizes[k] > largest_before) {
            failing = k;
        } else {
            largest_before = std::max(largest_before, sizes[k]);
        }
    }
    ASSERT_GT(failing, 0U) << "no frame of this walk is larger than the title screen";

    run_setup limited{{"--keys", keys, "--frames", "frames"}};
    limited.file_size_limit = static_cast<long long>(largest_before);
    r = run(limited);
    char name[32];
    std::snprintf(name, sizeof name, "%09zu.png", failing);
    EXPECT_TRUE(one_clear_message(r, std::string("'frames/") + name + "'", "File too large"));
    EXPECT_NE(
        r.err.find(std::string("(").append(std::to_string(failing)).append(" frames were written into 'frames')")),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> written = robustness::names_in(dir / "frames");
    ASSERT_EQ(written.size(), failing);
    for (const std::string& n : written) {
        EXPECT_EQ(robustness::read_file(dir / "frames" / n), robustness::read_file(dir / "all" / n)) << n;
    }
    EXPECT_TRUE(nothing_half_written(dir));
}

} // namespace
