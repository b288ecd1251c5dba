// The real program, run from scripted keys with no screen.
#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::indexed_png;
using testing_support::read_png;

// The exact bytes a normal run prints; whole-string comparison makes anything extra on standard
// output a failure.
const std::string credits = "Programmed by\nTobin 'Halcyonex'\nPruss.\ne-mail: halcyonex@example.org\n";

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using testing_support::read_file;

// Each test gets an empty directory that is also the program's working directory, so relative
// names in the arguments, such as "frames", land where the helpers look.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("telvora-e2e-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name holds the process id, and ids are reused, so leftovers of a run cut short could
        // otherwise upset the frame counts and directory listings.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with the arguments; standard input from the given
    // bytes (a file, so that it is not a terminal).
    // Standard output goes to a file of the test's, or to output_to (such
    // as /dev/full) when given.
    outcome run(const std::vector<std::string>& args, const std::string& input = "", const char* output_to = nullptr)
    {
        const fs::path in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the program starts.
        std::ofstream(in, std::ios::binary) << input;
        // Clears what an earlier run in the same test printed. With output_to given the file stays
        // empty, and so does the outcome's out.
        std::ofstream(out, std::ios::binary).flush();
        testing_support::launch how;
        how.argv = {testing_support::telvora_binary()};
        how.argv.insert(how.argv.end(), args.begin(), args.end());
        how.cwd = dir.string();
        how.input = in.string();
        how.output = output_to != nullptr ? std::string(output_to) : out.string();
        const testing_support::result r = testing_support::run(how);
        outcome o;
        o.status = r.status;
        o.out = read_file(out);
        o.err = r.err;
        // Kept on disk too, which is why directory listings after a run include stderr.
        std::ofstream(err, std::ios::binary) << r.err;
        return o;
    }

    // Gives no names if the directory was not made. Iteration order is unspecified, hence the
    // sort; the nine-digit zero padding makes it number order.
    std::vector<std::string> frame_files()
    {
        std::vector<std::string> names;
        if (fs::exists(dir / "frames")) {
            for (const auto& e : fs::directory_iterator(dir / "frames")) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    indexed_png frame(int n)
    {
        // Nine digits, ".png" and the terminator take 14 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "%09d.png", n);
        return read_png((dir / "frames" / name).string());
    }

    fs::path dir;
};

TEST_F(Program, WritesOneFramePerKeyAndEndsOnTheFinalKey)
{
    // The program decodes the backslash escapes itself. \x takes two hex digits here, so the 7
    // after \x1b is a key of its own. The \r after "e" is the final key, whose code 13 becomes the
    // status.
    const outcome o = run({"--keys", " iiouZ\\e\\x1b7e\\r", "--frames", "frames"});
    EXPECT_EQ(o.status, 13);
    EXPECT_EQ(o.out, credits);
    EXPECT_EQ(o.err, "");
    // Title, then one frame for each of i i o u Z Esc Esc 7 and the one on
    // which "e" was read.
    const auto files = frame_files();
    ASSERT_EQ(files.size(), 10U);
    EXPECT_EQ(files.front(), "000000000.png");
    EXPECT_EQ(files.back(), "000000009.png");
}

TEST_F(Program, PicturesAreIndexedInTheDefaultPalette)
{
    const outcome o = run({"--keys", " e", "--frames", "frames", "--screenshot", "shot.png"});
    EXPECT_EQ(o.status, 0);
    const indexed_png title = frame(0);
    ASSERT_EQ(title.width, 320);
    EXPECT_EQ(title.height, 200);
    EXPECT_EQ(title.bit_depth, 4);   // 16 colours, two pixels to a byte
    EXPECT_EQ(title.colour_type, 3); // palette
    const std::vector<std::uint32_t> palette{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    EXPECT_EQ(title.palette, palette);
    // The screenshot is the last screen shown: the first frame.
    const indexed_png shot = read_png((dir / "shot.png").string());
    ASSERT_EQ(shot.width, 320);
    EXPECT_EQ(shot.pixels, frame(1).pixels);
    EXPECT_NE(shot.pixels, title.pixels);
}

// Upscaled pictures are the page enlarged exactly: each pixel five wide
// and six high.
TEST_F(Program, UpscaledPicturesAreThePageEnlargedFiveBySix)
{
    // Equal keys make frame n show the same screen in both runs: 0 the title, 1 the first view, 2
    // the view after "i".
    ASSERT_EQ(run({"--keys", " ie", "--frames", "plain"}).status, 0);
    fs::rename(dir / "plain", dir / "kept");
    ASSERT_EQ(run({"--keys", " ie", "--frames", "frames", "--upscale", "--screenshot", "shot.png"}).status, 0);
    for (const char* name : {"000000000.png", "000000002.png"}) {
        SCOPED_TRACE(name);
        const indexed_png page = read_png((dir / "kept" / name).string());
        const indexed_png big = read_png((dir / "frames" / name).string());
        ASSERT_EQ(page.width, 320);
        ASSERT_EQ(big.width, 1600);
        ASSERT_EQ(big.height, 1200);
        int wrong = 0;
        for (int y = 0; y < big.height; ++y) {
            for (int x = 0; x < big.width; ++x) {
                // Integer division maps each block to one page pixel, so (1599, 1199) reads (319,
                // 199). Counting mismatches gives one failure for a bad picture instead of up to
                // 1,920,000.
                wrong += big.at(x, y) != page.at(x / 5, y / 6) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(read_png((dir / "shot.png").string()).pixels,
              read_png((dir / "frames" / "000000002.png").string()).pixels);
}

TEST_F(Program, TitleScreenShowsItsTextInTheFrame)
{
    // With no keys the input ends on the title screen, leaving one frame.
    run({"--keys", "", "--frames", "frames"});
    ASSERT_EQ(frame_files(), std::vector<std::string>{"000000000.png"});
    const indexed_png t = frame(0);
    ASSERT_EQ(t.width, 320);
    // "T" of the title at (50, 10): top bar E0 then the stem.
    EXPECT_EQ(t.at(50, 10), 4);
    // E0 is 1110 0000 with the leftmost pixel first, so x = 50 to 52 are lit and 53 is dark.
    // Colour 4 is a palette index.
    EXPECT_EQ(t.at(52, 10), 4);
    EXPECT_EQ(t.at(53, 10), 0);
    EXPECT_EQ(t.at(51, 13), 4);
    // "C" of CONTROLS at (10, 34): 40 80 80 40.
    EXPECT_EQ(t.at(11, 34), 4);
    // 40 lights the second pixel, x = 11, on row 34; 80 lights the first, x = 10, on row 35.
    EXPECT_EQ(t.at(10, 35), 4);
    // The frame lines, and nothing drawn outside text and frame.
    EXPECT_EQ(t.at(128, 0), 4);
    EXPECT_EQ(t.at(0, 64), 4);
    EXPECT_EQ(t.at(129, 64), 0);
    int lit_outside = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The comparisons are strict because the frame lines themselves lie on x = 128 and y =
            // 64.
            lit_outside += (x > 128 || y > 64) && t.at(x, y) != 0;
        }
    }
    EXPECT_EQ(lit_outside, 0);
}

TEST_F(Program, FirstFrameShowsTheHouseTheFrameAndTheHeading)
{
    run({"--keys", " ", "--frames", "frames"});
    const indexed_png f = frame(1);
    ASSERT_EQ(f.width, 320);
    struct expected_pixel {
        int x, y, colour;
    };
    // Points expected to be 0 check that shapes stop where they should: (129, 64) is one pixel
    // right of the frame's corner.
    const expected_pixel cases[] = {
        {34, 16, 10},  {34, 41, 10},  {92, 41, 10}, // house corners
        {0, 64, 4},    {128, 64, 4},  {128, 0, 4},   {129, 64, 0},
        {100, 100, 4}, {102, 100, 4}, {101, 101, 0}, {100, 104, 0}, // the "0" of the heading
        {63, 60, 0},
    };
    for (const expected_pixel& c : cases) {
        EXPECT_EQ(f.at(c.x, c.y), c.colour) << c.x << "," << c.y;
    }
}

TEST_F(Program, NonCommandKeysRedrawTheSameViewAndTurnsShowTheHeading)
{
    // Frame 1 is the first view; 2 to 6 follow A, I, x, \r and \t, 7 follows 0 and 8 follows o.
    run({"--keys", " AIx\\r\\t0o", "--frames", "frames"});
    const indexed_png first = frame(1);
    for (int n = 2; n <= 6; ++n) {
        EXPECT_EQ(frame(n).pixels, first.pixels) << "frame " << n;
    }
    // After "o" the heading reads 6.
    const indexed_png turned = frame(8);
    ASSERT_EQ(turned.width, 320);
    EXPECT_NE(turned.pixels, first.pixels);
    EXPECT_EQ(turned.at(100, 100), 4); // "6": 80 E0 A0 E0
    EXPECT_EQ(turned.at(101, 100), 0);
    // This pixel tells the digits apart: lit in "6", dark in the "0" of the first view.
    EXPECT_EQ(turned.at(101, 101), 4);
}

TEST_F(Program, EExitsWithoutDrawingAndTheFinalKeyIsTheStatus)
{
    struct exit_case {
        const char* keys;
        int status;
        std::size_t frames;
    };
    // Walks start with two frames, the title and the first view. "i" adds one and "e" none, so "
    // ii" gives 4 and " ex" gives 2. Extended keys are a 0 and a scan code, and the code is the
    // status: \x48 is 72.
    const exit_case cases[] = {
        {" ex", 'x', 2},
        {" e\\0\\x48", 72, 2},         // an extended final key: its scan code
        {"\\0\\x50e\\0\\x86", 134, 2}, // extended keys on the title screen too
        {" e", 0, 2},                  // the input ends at the final wait
        {" ii", 0, 4},                 // ... in the walk
        {"", 0, 1},                    // ... on the title screen
        {" \\0e", 0, 3},               // 0 then "e": the "e" acts, no final key
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Without this, files of a longer case would be counted again: " ii" leaves 4 and the next
        // case expects 1.
        fs::remove_all(dir / "frames");
        const outcome o = run({"--keys", c.keys, "--frames", "frames"});
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, credits);
        EXPECT_EQ(frame_files().size(), c.frames);
    }
}

TEST_F(Program, KeysComeFromFilesAndStandardInput)
{
    // The explicit length keeps the zero byte, where a plain C string would end. The final key is
    // 0 then 0x4b, giving status 75.
    std::ofstream(dir / "keys.bin", std::ios::binary) << std::string("\x20ie\x00\x4b", 5);
    outcome o = run({"--keys-file", "keys.bin", "--frames", "frames"});
    EXPECT_EQ(o.status, 75);
    EXPECT_EQ(frame_files().size(), 3U);

    o = run({"--keys-file", "-"}, std::string(" oe\x00\x4d", 5));
    EXPECT_EQ(o.status, 77);
    EXPECT_EQ(o.out, credits);

    o = run({}, " e!");
    EXPECT_EQ(o.status, '!');
    EXPECT_EQ(o.out, credits);
}

TEST_F(Program, UsageErrorsSayOneLineAndExitTwo)
{
    // After "--", --help is an operand and not an option. --s is refused, although --hel passes as
    // a short form of --help in the next test.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--keys", "\\q"}, {"--keys"},       {"--delay", "soon"},
        {"stray"},   {"--", "--help"},  {"--s", "x.png"}, {"--terminal-graphics=ascii"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const outcome o = run(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Must stop here on an empty message, because the next check would pass: find gives npos,
        // and size() - 1 wraps to the same value.
        ASSERT_FALSE(o.err.empty());
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
    }
}

TEST_F(Program, HelpAndVersion)
{
    for (const char* help : {"--help", "-h", "--hel"}) {
        SCOPED_TRACE(help);
        const outcome o = run({help});
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find("--keys-file"), std::string::npos);
        EXPECT_EQ(o.err, "");
    }
    for (const char* version : {"--version", "-V"}) {
        SCOPED_TRACE(version);
        const outcome o = run({version});
        EXPECT_EQ(o.status, 0);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test.
        EXPECT_EQ(o.out.rfind("telvora ", 0), 0U);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(Program, HelpAndVersionThatCannotBeWrittenSaySoAndExitOne)
{
    struct full_case {
        const char* option;
        const char* says;
    };
    // Writes to /dev/full fail for lack of space. Status 1 sets this apart from the 2 of usage
    // errors.
    const full_case cases[] = {
        {"--help", "telvora: cannot write the help: No space left on device\n"},
        {"--version", "telvora: cannot write the version: No space left on device\n"},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.option);
        const outcome o = run({c.option}, "", "/dev/full");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.says);
    }
}

// A picture whose name says another format stops the run before it starts:
// no frame, no picture, no temporary; only a device or a pipe takes any name.
TEST_F(Program, PictureNamesOfAnotherFormatStopBeforeTheRun)
{
    struct format_case {
        std::vector<std::string> args;
        const char* named;
    };
    // The last argument is the refused file name, which the message must repeat. A name with no
    // extension, "walk", is refused too.
    const format_case cases[] = {
        {{"--keys", " ie", "--frames", "frames", "--screenshot", "shot.gif"}, ".png"},
        {{"--keys", " ie", "--frames", "frames", "--record", "walk.png"}, ".gif"},
        {{"--keys", " ie", "--frames", "frames", "--record", "walk"}, ".gif"},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const outcome o = run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.args.back()), std::string::npos) << o.err;
    }
    std::vector<std::string> left;
    // One listing after the loop covers the three cases, since nothing is removed between them.
    for (const auto& e : fs::directory_iterator(dir)) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"stderr", "stdin", "stdout"}));

    // Standard output as a device takes the PNG whatever its name.
    const outcome o = run({"--keys", " e", "--screenshot", "/dev/stdout"}, "", "/dev/null");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
}

TEST_F(Program, FailedWritesAreReportedAndLeaveNothingBehind)
{
    // A regular file used as a directory fails for root as well, which permissions would not.
    std::ofstream(dir / "plain-file") << "x";
    struct failure_case {
        std::vector<std::string> args;
        const char* named;
    };
    // The first four cases fail on output, the last two on reading the keys.
    const failure_case cases[] = {
        {{"--keys", " e", "--screenshot", "missing-dir/shot.png"}, "missing-dir/shot.png"},
        {{"--keys", " e", "--screenshot", "/dev/full"}, "/dev/full"},
        {{"--keys", " e", "--frames", "plain-file/frames"}, "plain-file/frames"},
        {{"--keys", " e", "--frames", "plain-file"}, "plain-file"},
        {{"--keys-file", "no-such-keys"}, "no-such-keys"},
        {{"--keys-file", "."}, "."},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.named);
        const outcome o = run(c.args);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    // Only the files this test made are left.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain-file", "stderr", "stdin", "stdout"}));
}

} // namespace
