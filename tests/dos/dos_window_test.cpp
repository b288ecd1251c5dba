// TELVORA.COM in a real DOSBox window on a virtual X server, typed at with
// xdotool. Every screen it shows is compared with the screen the hosted
// program shows for the same keys (--headless --frames), and at the end the
// credits on the text screen and the exit status are checked.
//
// Nothing here waits a fixed time: after each key the test reads the screen
// until it shows the expected picture, within a generous limit.
#include "dos_harness.hpp"
#include "driver/demo.hpp"
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace dos_testing;
using namespace std::string_literals;
using testing_support::indexed_png;
using testing_support::read_png;

constexpr int PAGE_WIDTH = 320;
constexpr int PAGE_HEIGHT = 200;
constexpr auto PICTURE_LIMIT = std::chrono::seconds(60);

struct key_step {
    const char* key;   // as xdotool names it
    std::string bytes; // what DOS hands the program for it
};

// Starting with the key that dismisses the title screen. Every step but
// the upper-case E and Escape changes the picture.
// clang-format off
const std::vector<key_step> walk = {
    {"space", " "},
    {"o", "o"},
    {"i", "i"},
    {"i", "i"},
    {"ctrl+End", "\0u"s}, // scan code 75h, the code of "u": a turn to the left
    {"l", "l"},
    {"q", "q"},
    {"shift+e", "E"},
    {"k", "k"},
    {"Escape", "\x1b"},
    {"j", "j"},
    {"a", "a"},
    {"u", "u"},
};
// clang-format on

// A screen compared with an expected picture: empty when they agree.
using verdict = std::string;

// Each pixel of the page is a block of the window (DOSBox may scale by
// whole factors), and every pixel of the block must show the palette
// colour of the page's pixel, give or take a little for the colour depth.
verdict compare_page(const screen_image& s, const window_geometry& g, const indexed_png& frame)
{
    if (g.width < PAGE_WIDTH || g.height < PAGE_HEIGHT || g.width % PAGE_WIDTH != 0 || g.height % PAGE_HEIGHT != 0) {
        return "the window is " + std::to_string(g.width) + "x" + std::to_string(g.height) +
               ", not a whole multiple of 320x200";
    }
    if (g.x < 0 || g.y < 0 || g.x + g.width > s.width || g.y + g.height > s.height) {
        return "the window is not wholly on the screen";
    }
    const int sx = g.width / PAGE_WIDTH;
    const int sy = g.height / PAGE_HEIGHT;
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
        for (int x = 0; x < PAGE_WIDTH; ++x) {
            const std::uint32_t want = frame.palette.at(frame.at(x, y));
            bool ok = true;
            std::uint32_t seen = 0;
            for (int by = 0; by < sy && ok; ++by) {
                for (int bx = 0; bx < sx && ok; ++bx) {
                    seen = s.at(g.x + x * sx + bx, g.y + y * sy + by);
                    for (int shift = 0; shift <= 16; shift += 8) {
                        const int a = static_cast<int>(seen >> shift & 0xFF);
                        const int b = static_cast<int>(want >> shift & 0xFF);
                        if (a - b > 8 || b - a > 8) {
                            ok = false;
                        }
                    }
                }
            }
            if (!ok) {
                if (wrong < 5) {
                    first << " (" << x << "," << y << ") shows #" << std::hex << seen << " for #" << want << std::dec;
                }
                ++wrong;
            }
        }
    }
    if (wrong == 0) {
        return {};
    }
    return std::to_string(wrong) + " pixels differ, e.g." + first.str();
}

// The credits on the 80x25 text screen: on each of the first four lines
// exactly the cells of the line's visible characters are lit, the same
// character looks the same wherever it stands and different ones differ,
// and below them the screen is blank but for the cursor. (The bytes
// themselves, CR LF included, are checked where standard output is a
// file: DOSBox's console starts a new line on a bare LF as well.)
verdict compare_credits(const screen_image& s, const window_geometry& g)
{
    if (g.width % 80 != 0 || g.height % 25 != 0 || g.width == 0 || g.height == 0) {
        return "the window is " + std::to_string(g.width) + "x" + std::to_string(g.height) +
               ", not a whole multiple of 80x25 cells";
    }
    if (g.x < 0 || g.y < 0 || g.x + g.width > s.width || g.y + g.height > s.height) {
        return "the window is not wholly on the screen";
    }
    const int cw = g.width / 80;
    const int ch = g.height / 25;
    std::vector<std::string> lines;
    std::stringstream text(telvora::credits);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    auto cell = [&](int column, int row) {
        std::vector<bool> lit;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                lit.push_back(s.at(g.x + column * cw + x, g.y + row * ch + y) != 0);
            }
        }
        return lit;
    };
    auto blank = [](const std::vector<bool>& c) {
        for (const bool b : c) {
            if (b) {
                return false;
            }
        }
        return true;
    };
    std::map<char, std::vector<bool>> glyphs;
    for (int row = 0; row < 25; ++row) {
        const std::string line = row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
        for (int column = 0; column < 80; ++column) {
            if (row == static_cast<int>(lines.size()) && column == 0) {
                continue; // where the cursor blinks
            }
            const char c = column < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(column)] : ' ';
            const std::vector<bool> seen = cell(column, row);
            const std::string where = "cell (" + std::to_string(column) + "," + std::to_string(row) + ")";
            if (c == ' ') {
                if (!blank(seen)) {
                    return where + " should be blank";
                }
                continue;
            }
            if (blank(seen)) {
                return where + " should show '" + std::string(1, c) + "'";
            }
            const auto known = glyphs.find(c);
            if (known == glyphs.end()) {
                for (const auto& [other, shape] : glyphs) {
                    if (shape == seen) {
                        return where + " shows '" + std::string(1, other) + "' where '" + std::string(1, c) +
                               "' belongs";
                    }
                }
                glyphs.emplace(c, seen);
            } else if (known->second != seen) {
                return where + " shows '" + std::string(1, c) + "' unlike the other ones";
            }
        }
    }
    return {};
}

class DosWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string com = TELVORA_COM;
        if (com.empty() || !fs::exists(com)) {
            GTEST_SKIP() << "TELVORA.COM was not built (clang-14 or GNU ld was missing when the build was "
                            "configured)";
        }
        for (const char* tool : {"dosbox", "Xvfb", "xdotool"}) {
            if (host_tools::find_on_path(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (apt-get install dosbox xvfb xdotool)";
            }
        }
        scratch.emplace("telvora-doswin");
        session.emplace(scratch->path());
        fs::create_directories(scratch->path() / "x");
        fs::copy_file(com, session->drive_d / "TELVORA.COM");
    }

    void TearDown() override
    {
        dosbox.reset();
        xserver.reset();
        if (scratch && HasFailure()) {
            scratch->keep();
            std::cerr << "the DOS drives and the last screen are kept in " << scratch->path() << "\n";
        }
    }

    std::vector<std::pair<std::string, std::string>> x_env() const { return {{"DISPLAY", xserver->display()}}; }

    run_result xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{host_tools::find_on_path("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, x_env(), scratch->path(), std::chrono::seconds(30));
    }

    std::optional<window_geometry> geometry()
    {
        const run_result r = xdotool({"getwindowgeometry", "--shell", window});
        if (r.status != 0) {
            return std::nullopt;
        }
        window_geometry g;
        std::stringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string name = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (name == "X") {
                g.x = value;
            } else if (name == "Y") {
                g.y = value;
            } else if (name == "WIDTH") {
                g.width = value;
            } else if (name == "HEIGHT") {
                g.height = value;
            }
        }
        return g;
    }

    // Reads the screen until the judge finds nothing wrong with the window,
    // or the time is up; then the last complaint is the answer, and the
    // last screen is kept.
    template <typename Judge> verdict wait_for(const std::string& what, Judge judge)
    {
        const auto until = std::chrono::steady_clock::now() + PICTURE_LIMIT;
        verdict last = "no screen read yet";
        for (;;) {
            std::string why;
            const std::optional<screen_image> s = xserver->capture(why);
            const std::optional<window_geometry> g = geometry();
            if (!s) {
                last = why;
            } else if (!g) {
                last = "xdotool cannot tell where the DOSBox window is";
            } else {
                last = judge(*s, *g);
                if (last.empty()) {
                    return last;
                }
                write_ppm(scratch->path() / "last-screen.ppm", *s, g->x, g->y, g->width, g->height);
            }
            if (!dosbox->running()) {
                return what + ": DOSBox ended early; " + last;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return what + ": " + last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::optional<scratch_dir> scratch;
    std::optional<dos_session> session;
    std::optional<x_server> xserver;
    std::unique_ptr<testing_support::child> dosbox;
    std::string window;
};

TEST_F(DosWindow, ShowsTheSameScreensAsTheHostedProgramForTheSameKeys)
{
    // The hosted program's screens for the walk, then "e" and "x".
    std::string bytes;
    for (const key_step& step : walk) {
        bytes += step.bytes;
    }
    const fs::path frames = scratch->path() / "frames";
    const run_result hosted = run({testing_support::telvora_binary(), "--headless", "--keys",
                                   keys_argument(bytes + "ex"), "--frames", frames.string()},
                                  {}, scratch->path(), std::chrono::seconds(60));
    ASSERT_EQ(hosted.status, 'x') << hosted.err;
    auto frame = [&](std::size_t n) {
        char name[16];
        std::snprintf(name, sizeof name, "%09zu.png", n);
        return read_png((frames / name).string());
    };

    xserver.emplace(host_tools::find_on_path("Xvfb"), scratch->path() / "x");
    ASSERT_TRUE(xserver->ok()) << xserver->error();

    // Standard output stays the console, so the credits land on the screen.
    session->write_batch("D:\\TELVORA");
    const fs::path conf = session->write_config("windowresolution=original\n"
                                                "usescancodes=true\n"
                                                "[render]\n"
                                                "frameskip=0\n"
                                                "aspect=false\n"
                                                "scaler=none\n");
    auto env = session->environment();
    env.emplace_back("DISPLAY", xserver->display());
    dosbox = start_child(std::vector<std::string>{host_tools::find_on_path("dosbox"), "-conf", conf.string()}, env,
                         scratch->path() / "dosbox.out", scratch->path() / "dosbox.err");

    // Only a mapped window can take the focus: wait until it is on show.
    const run_result found = xdotool({"search", "--sync", "--onlyvisible", "--class", "dosbox"});
    ASSERT_EQ(found.status, 0) << "no DOSBox window appeared: " << found.err;
    window = found.out.substr(0, found.out.find('\n'));
    const run_result focused = xdotool({"windowfocus", "--sync", window});
    ASSERT_EQ(focused.status, 0) << focused.err;
    // The X server draws its pointer into the picture; park it in the far
    // corner of the screen, well away from the window.
    ASSERT_EQ(xdotool({"mousemove", "1023", "767"}).status, 0);

    const indexed_png title = frame(0);
    ASSERT_EQ(title.width, PAGE_WIDTH);
    ASSERT_EQ(wait_for("the title screen",
                       [&](const screen_image& s, const window_geometry& g) { return compare_page(s, g, title); }),
              "");

    std::size_t read = 0;
    for (const key_step& step : walk) {
        SCOPED_TRACE(std::string("after the key ") + step.key);
        ASSERT_EQ(xdotool({"key", step.key}).status, 0);
        read += step.bytes.size();
        const indexed_png expected = frame(read);
        ASSERT_EQ(expected.width, PAGE_WIDTH) << "the hosted program wrote no frame " << read;
        ASSERT_EQ(
            wait_for("frame " + std::to_string(read),
                     [&](const screen_image& s, const window_geometry& g) { return compare_page(s, g, expected); }),
            "");
    }

    // "e": back to text mode with the credits; the next key ends the run.
    ASSERT_EQ(xdotool({"key", "e"}).status, 0);
    ASSERT_EQ(
        wait_for("the credits", [](const screen_image& s, const window_geometry& g) { return compare_credits(s, g); }),
        "");
    ASSERT_EQ(xdotool({"key", "x"}).status, 0);
    const std::optional<int> ended = dosbox->wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(ended.has_value()) << "DOSBox did not finish the batch file";
    EXPECT_EQ(session->recorded_status(), 'x');
}

} // namespace
