// The desktop window, played for real: a virtual X server (Xvfb), keys typed
// with xdotool, and pictures of the real window read back from the server.
// Each picture must be the headless run's page for the same keys, scaled
// and corrected to 4:3.
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"
#include "tests/support/x_display.hpp"
#include "tests/support/x_suite.hpp"

#include "driver/demo.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/text_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;
using clock_type = std::chrono::steady_clock;

constexpr int WAIT_MS = 15000;

// Where the 320x200 page lies in a picture of the window: its top-left
// corner and the size of one page pixel, measured from the red viewport
// frame (row 64 for x 0..128, column 128 for y 0..63).
struct placement {
    double x0 = 0;
    double y0 = 0;
    double sx = 0;
    double sy = 0;
};

bool reddish(std::uint32_t c)
{
    const unsigned r = c >> 16 & 0xFF;
    const unsigned g = c >> 8 & 0xFF;
    const unsigned b = c & 0xFF;
    return r >= 0x55 && g < 0x30 && b < 0x30;
}

std::optional<placement> locate_page(const screen_shot& s)
{
    if (s.width == 0 || s.height == 0) {
        return std::nullopt;
    }
    // The frame row is the longest red run across, the frame column the
    // longest red run down; text drawn in red is much shorter.
    struct run {
        int length = 0;
        int start = 0;
    };
    std::vector<run> rows(static_cast<std::size_t>(s.height));
    std::vector<run> columns(static_cast<std::size_t>(s.width));
    std::vector<run> current_down(static_cast<std::size_t>(s.width));
    for (int y = 0; y < s.height; ++y) {
        run across;
        for (int x = 0; x < s.width; ++x) {
            auto& down = current_down[static_cast<std::size_t>(x)];
            if (reddish(s.at(x, y))) {
                if (across.length == 0) {
                    across.start = x;
                }
                ++across.length;
                if (down.length == 0) {
                    down.start = y;
                }
                ++down.length;
                if (across.length > rows[static_cast<std::size_t>(y)].length) {
                    rows[static_cast<std::size_t>(y)] = across;
                }
                if (down.length > columns[static_cast<std::size_t>(x)].length) {
                    columns[static_cast<std::size_t>(x)] = down;
                }
            } else {
                across = {};
                down = {};
            }
        }
    }
    const auto longest = [](const std::vector<run>& runs) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            if (runs[i].length > runs[best].length) {
                best = i;
            }
        }
        return best;
    };
    const std::size_t row = longest(rows);
    const std::size_t column = longest(columns);
    if (rows[row].length < 129 || columns[column].length < 64) {
        return std::nullopt;
    }
    // The band of rows (columns) next to the longest one that are almost as
    // long: the frame line's thickness.
    const auto band_end = [](const std::vector<run>& runs, std::size_t at) {
        std::size_t end = at;
        while (end + 1 < runs.size() && runs[end + 1].length * 10 >= runs[at].length * 9) {
            ++end;
        }
        return end;
    };
    placement p;
    p.x0 = rows[row].start;
    p.y0 = columns[column].start;
    p.sx = (static_cast<double>(band_end(columns, column)) + 1 - p.x0) / 129.0;
    p.sy = (static_cast<double>(band_end(rows, row)) + 1 - p.y0) / 65.0;
    return p;
}

using page = testing_support::indexed_png;

// Page pixels whose centre in the window does not have their colour.
int mismatches_at_centres(const screen_shot& s, const placement& p, const page& expected, std::string* first = nullptr)
{
    int bad = 0;
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const int wx = static_cast<int>(std::floor(p.x0 + (x + 0.5) * p.sx));
            const int wy = static_cast<int>(std::floor(p.y0 + (y + 0.5) * p.sy));
            const std::uint32_t want = platform::default_palette[expected.at(x, y) & 15];
            const bool inside = wx >= 0 && wy >= 0 && wx < s.width && wy < s.height;
            if (!inside || s.at(wx, wy) != want) {
                if (bad == 0 && first != nullptr) {
                    char text[160];
                    std::snprintf(text, sizeof text, "page (%d,%d) at window (%d,%d): want %06X, got %06X", x, y, wx,
                                  wy, want, inside ? s.at(wx, wy) : 0xFFFFFFFFU);
                    *first = text;
                }
                ++bad;
            }
        }
    }
    return bad;
}

// Pixels outside the picture (one pixel of blending allowed at its edge)
// that are not black.
int lit_outside(const screen_shot& s, const placement& p)
{
    const double x1 = p.x0 + platform::SCREEN_WIDTH * p.sx;
    const double y1 = p.y0 + platform::SCREEN_HEIGHT * p.sy;
    int lit = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const bool inside = x >= p.x0 - 1 && x < x1 + 1 && y >= p.y0 - 1 && y < y1 + 1;
            if (!inside && s.at(x, y) != 0) {
                ++lit;
            }
        }
    }
    return lit;
}

bool shows_text_screen(const screen_shot& s)
{
    bool grey = false;
    for (std::uint32_t c : s.pixels) {
        if (reddish(c)) {
            return false;
        }
        grey = grey || c == 0xAAAAAA;
    }
    return grey;
}

// The text screen after the credits: the four lines from the top-left
// corner, the cursor at the start of the line below.
const platform::text_pixels& credits_screen()
{
    static platform::text_pixels pixels;
    static platform::video_adapter a{};
    std::memset(a.text, ' ', sizeof a.text);
    int row = 0;
    int column = 0;
    for (const char* c = telvora::credits; *c != '\0'; ++c) {
        if (*c == '\n') {
            ++row;
            column = 0;
        } else {
            a.text[row][column++] = *c;
        }
    }
    a.cursor_row = row + 1;
    a.cursor_column = 0;
    platform::render_text_screen(a, pixels);
    return pixels;
}

// Text pixels (a text pixel is half a page pixel each way) whose centre in
// the window is not lit as it should be.
int text_mismatches(const screen_shot& s, const placement& p, const platform::text_pixels& expected)
{
    int bad = 0;
    for (int y = 0; y < platform::TEXT_SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::TEXT_SCREEN_WIDTH; ++x) {
            const int wx = static_cast<int>(std::floor(p.x0 + (x + 0.5) * p.sx / 2));
            const int wy = static_cast<int>(std::floor(p.y0 + (y + 0.5) * p.sy / 2));
            const bool lit = wx >= 0 && wy >= 0 && wx < s.width && wy < s.height && (s.at(wx, wy) & 0xFF) >= 0x55;
            if (lit != (expected[y][x] == platform::TEXT_FOREGROUND)) {
                ++bad;
            }
        }
    }
    return bad;
}

class WindowTest : public testing_support::x_suite<WindowTest> {
protected:
    static void SetUpTestSuite() { start_x("2560x1920x24", {"Xvfb", "xdotool"}); }

    // Starts the program in a window; waits until the window is on screen.
    // plain: the command without --window, its standard input a terminal
    // of its own (a pseudo-terminal), as when a person starts it.
    void start(std::vector<std::string> options, bool plain = false)
    {
        launch how;
        how.argv = {telvora_binary()};
        if (!plain) {
            how.argv.push_back("--window");
        } else {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(grantpt(master), 0);
            ASSERT_EQ(unlockpt(master), 0);
            pty_master_ = master;
            pty_name_ = ptsname(master);
            how.before_exec = [name = pty_name_] {
                const int fd = open(name.c_str(), O_RDWR | O_NOCTTY);
                if (fd >= 0) {
                    dup2(fd, STDIN_FILENO);
                }
            };
            how.unset.push_back("SDL_VIDEODRIVER");
        }
        how.argv.insert(how.argv.end(), options.begin(), options.end());
        how.cwd = dir_.path();
        how.env = {"DISPLAY=" + display_name_};
#if TELVORA_TEST_SANITIZED
        // The system's OpenGL driver (unloaded before the leak check runs,
        // so it cannot be named in a suppression) and D-Bus leave memory
        // behind at exit. Leaks of the program's own code are checked by the
        // headless runs, which go through everything but the window.
        how.env.push_back("LSAN_OPTIONS=detect_leaks=0");
#endif
        how.unset.push_back("WAYLAND_DISPLAY");
        program_ = std::make_unique<child>(how);
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while ((window_ = display_->window_of(program_->pid())) == 0) {
            ASSERT_TRUE(program_->running()) << "the program ended before its window appeared: " << program_->err();
            ASSERT_LT(clock_type::now(), deadline) << "no window appeared";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The window's picture; should the program have replaced its window,
    // the one it shows now.
    screen_shot shoot()
    {
        screen_shot s = display_->shoot(window_);
        if (s.width == 0 && program_) {
            if (const unsigned long w = display_->window_of(program_->pid()); w != 0) {
                window_ = w;
                s = display_->shoot(window_);
            }
        }
        return s;
    }

    // Takes pictures of the window until one passes, within the time limit;
    // returns the last one taken.
    screen_shot wait_for_picture(const std::function<bool(const screen_shot&)>& good, int patience_ms = WAIT_MS)
    {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms);
        for (;;) {
            screen_shot s = shoot();
            if ((s.width > 0 && good(s)) || clock_type::now() >= deadline) {
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    // Waits until the window shows the page; checks where and how it lies.
    // With a wanted layout, waits for that too (a resized window shows the
    // old layout until the program has drawn the new one).
    placement expect_page(const page& expected, const std::string& what,
                          const std::function<bool(const screen_shot&, const placement&)>& laid_out = {})
    {
        const screen_shot s = wait_for_picture([&](const screen_shot& shot) {
            const auto p = locate_page(shot);
            return p && (!laid_out || laid_out(shot, *p)) && mismatches_at_centres(shot, *p, expected) == 0;
        });
        const auto p = locate_page(s);
        EXPECT_TRUE(p) << what << ": no viewport frame in the window";
        if (!p) {
            return {};
        }
        std::string first;
        EXPECT_EQ(mismatches_at_centres(s, *p, expected, &first), 0) << what << ": " << first;
        EXPECT_EQ(lit_outside(s, *p), 0) << what << ": the picture spills into the borders";
        return *p;
    }

    void focus() { display_->focus(window_); }

    void xdotool(std::vector<std::string> args)
    {
        focus();
        launch how;
        how.argv = {"xdotool"};
        how.argv.insert(how.argv.end(), args.begin(), args.end());
        how.env = {"DISPLAY=" + display_name_};
        const result r = run(how, WAIT_MS);
        ASSERT_EQ(r.status, 0) << "xdotool failed: " << r.err;
    }

    void type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }

    // The window's title as the X server has it.
    std::string title()
    {
        launch how;
        how.argv = {"xdotool", "getwindowname", std::to_string(window_)};
        how.env = {"DISPLAY=" + display_name_};
        std::string t = run(how, WAIT_MS).out;
        while (!t.empty() && t.back() == '\n') {
            t.pop_back();
        }
        return t;
    }

    void TearDown() override
    {
        program_.reset();
        if (pty_master_ >= 0) {
            close(pty_master_);
        }
    }
    void key(const std::string& name) { xdotool({"key", name}); }

    // The program's end: "e", the text screen, then the final key.
    void wait_for_text_screen(int patience_ms = WAIT_MS)
    {
        const screen_shot s = wait_for_picture(shows_text_screen, patience_ms);
        ASSERT_TRUE(shows_text_screen(s)) << "the text screen did not appear";
    }

    // The headless run's pages for the same keys.
    std::vector<page> reference(const std::string& keys, const std::vector<std::string>& options = {}) const
    {
        const std::string frames = dir_ / "reference";
        launch how;
        how.argv = {telvora_binary(), "--headless", "--keys", keys, "--frames", frames};
        how.argv.insert(how.argv.end(), options.begin(), options.end());
        const result r = run(how);
        EXPECT_EQ(r.err, "");
        std::vector<page> pages;
        for (int i = 0;; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%09d.png", i);
            page p = testing_support::read_png(frames + name);
            if (p.width == 0) {
                break;
            }
            pages.push_back(std::move(p));
        }
        return pages;
    }

    temp_dir dir_;
    int pty_master_ = -1;
    std::string pty_name_;
    std::unique_ptr<child> program_;
    unsigned long window_ = 0;
};

const std::string credits_out = std::string(telvora::credits) + "\n";

TEST_F(WindowTest, WalkShowsTheHeadlessPagesAt4To3AndEndsWithTheFinalKey)
{
    // Letters typed ahead in one go, an arrow (0 then 72), Escape, then "e"
    // and the final key "x".
    const std::vector<page> pages = reference("iij\\0Hoo\\eex");
    ASSERT_EQ(pages.size(), 9U);

    ASSERT_NO_FATAL_FAILURE(start({}));
    const screen_shot first = wait_for_picture([](const screen_shot& s) { return locate_page(s).has_value(); });
    EXPECT_GE(first.width, 640);
    EXPECT_NEAR(first.width * 3.0 / 4.0, first.height, 1.0) << "the window opens at 4:3";

    const placement title = expect_page(pages[0], "title screen");
    EXPECT_NEAR(title.sy / title.sx, 1.2, 0.02) << "pixels are 1.2 times as tall as wide";
    EXPECT_NEAR(title.sx * 320, first.width, 2.0) << "the picture fills the window";

    type("iij");
    expect_page(pages[3], "after i i j");
    key("Up");
    expect_page(pages[5], "after the up arrow");
    type("oo");
    expect_page(pages[7], "after o o");
    key("Escape");
    expect_page(pages[8], "after Escape");

    // A wider window: the same picture at 4:3 between black bars.
    xdotool({"windowmove", std::to_string(window_), "0", "0"});
    xdotool({"windowsize", std::to_string(window_), "2400", "1440"});
    const screen_shot wide = wait_for_picture([](const screen_shot& s) { return s.width == 2400 && s.height == 1440; });
    ASSERT_EQ(wide.width, 2400);
    const placement boxed = expect_page(pages[8], "in a wide window", [](const screen_shot& s, const placement& p) {
        return std::abs(p.x0 - (s.width - (p.x0 + p.sx * 320))) <= 2.0;
    });
    EXPECT_NEAR(boxed.sy / boxed.sx, 1.2, 0.02);
    EXPECT_NEAR(boxed.sy * 200, 1440, 2.0);
    EXPECT_NEAR(boxed.x0, 2400 - (boxed.x0 + boxed.sx * 320), 2.0) << "the picture is centred";

    type("e");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    const screen_shot text =
        wait_for_picture([&](const screen_shot& s) { return text_mismatches(s, boxed, credits_screen()) == 0; });
    EXPECT_EQ(text_mismatches(text, boxed, credits_screen()), 0) << "the credits on the text screen";

    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
    EXPECT_EQ(program_->out(), credits_out);
}

struct scaling_case {
    const char* name;
    std::vector<std::string> options;
    bool whole_steps;
    double shape; // page pixel height / width
};

void PrintTo(const scaling_case& c, std::ostream* out) { *out << c.name; }

class WindowScalingTest : public WindowTest, public ::testing::WithParamInterface<scaling_case> {};

TEST_P(WindowScalingTest, PicturesKeepTheirShape)
{
    const scaling_case& c = GetParam();
    const std::vector<page> pages = reference("ii");
    ASSERT_EQ(pages.size(), 3U);
    ASSERT_NO_FATAL_FAILURE(start(c.options));
    const placement p = expect_page(pages[0], "title screen");
    if (c.whole_steps) {
        // Every window pixel of the picture is its page pixel's colour.
        EXPECT_DOUBLE_EQ(p.sx, std::round(p.sx));
        EXPECT_DOUBLE_EQ(p.sy, std::round(p.sy));
        const screen_shot s = shoot();
        int bad = 0;
        for (int y = 0; y < static_cast<int>(200 * p.sy); ++y) {
            for (int x = 0; x < static_cast<int>(320 * p.sx); ++x) {
                const std::uint32_t want =
                    platform::default_palette[pages[0].at(static_cast<int>(x / p.sx), static_cast<int>(y / p.sy))];
                bad += s.at(static_cast<int>(p.x0) + x, static_cast<int>(p.y0) + y) != want ? 1 : 0;
            }
        }
        EXPECT_EQ(bad, 0) << "window pixels differ from whole-number blocks";
        EXPECT_NEAR(p.sy / p.sx, c.shape, 0.2);
    } else {
        EXPECT_NEAR(p.sy / p.sx, c.shape, 0.02);
    }
    type("i");
    expect_page(pages[1], "after i");
    type("e");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
}

INSTANTIATE_TEST_SUITE_P(Options, WindowScalingTest,
                         ::testing::Values(scaling_case{"integer", {"--integer-scaling"}, true, 1.2},
                                           scaling_case{"square", {"--square-pixels"}, false, 1.0},
                                           scaling_case{
                                               "integer_square", {"--integer-scaling", "--square-pixels"}, true, 1.0}),
                         [](const auto& p) { return std::string(p.param.name); });

struct final_key_case {
    const char* name;
    const char* keys; // xdotool key names
    int status;
};

void PrintTo(const final_key_case& c, std::ostream* out) { *out << c.name; }

class WindowKeyTest : public WindowTest, public ::testing::WithParamInterface<final_key_case> {};

// The key that dismisses the credits becomes the exit status, so each
// key's console byte (or scan code) can be seen from outside.
TEST_P(WindowKeyTest, FinalKeyGivesItsConsoleCode)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(locate_page(wait_for_picture([](const screen_shot& s) { return locate_page(s).has_value(); })))
        << "the title screen did not appear";
    type("ie");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    key(GetParam().keys);
    EXPECT_EQ(program_->wait(WAIT_MS), GetParam().status) << GetParam().keys << ": " << program_->err();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WindowKeyTest,
    ::testing::Values(final_key_case{"Return", "Return", 13}, final_key_case{"Escape", "Escape", 27},
                      final_key_case{"BackSpace", "BackSpace", 8}, final_key_case{"Tab", "Tab", 9},
                      final_key_case{"ctrl_c", "ctrl+c", 3}, final_key_case{"shift_x", "shift+x", 'X'},
                      final_key_case{"Up", "Up", 72}, final_key_case{"PageDown", "Next", 81},
                      final_key_case{"Delete", "Delete", 83}, final_key_case{"F1", "F1", 59},
                      final_key_case{"F12", "F12", 134}, final_key_case{"keypad_Home", "KP_Home", 71}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowTest, AltEnterNeverReachesTheProgramAndPrintScreenSavesNewFiles)
{
    const std::vector<page> pages = reference("i");
    ASSERT_EQ(pages.size(), 2U);
    // A picture already there is never overwritten.
    const std::string taken = dir_ / "telvora-0001.png";
    {
        std::FILE* f = std::fopen(taken.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("already here", f);
        std::fclose(f);
    }
    ASSERT_NO_FATAL_FAILURE(start({"--frames", dir_ / "frames"}));
    expect_page(pages[0], "title screen");
    type("i");
    expect_page(pages[1], "after i");
    // Without a window manager (as under Xvfb) full screen cannot really be
    // entered, so only what the program sees is checked from here on.
    key("alt+Return");
    key("Print");

    const auto wait_for_png = [&](const std::string& path) {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        page p = testing_support::read_png(path);
        while (p.width == 0 && clock_type::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            p = testing_support::read_png(path);
        }
        return p;
    };
    const page saved = wait_for_png(dir_ / "telvora-0002.png");
    ASSERT_EQ(saved.width, 1600);
    ASSERT_EQ(saved.height, 1200);
    int bad = 0;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) {
            bad += saved.at(x, y) != pages[1].at(x / 5, y / 6) ? 1 : 0;
        }
    }
    EXPECT_EQ(bad, 0) << "the saved picture is the page on show, 5 wide and 6 tall per pixel";
    EXPECT_EQ(saved.palette.size(), 16U);
    EXPECT_EQ(read_file(taken), "already here");

    type("e");
    // The credits are printed just before the final key is awaited.
    const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
    while (program_->out() != credits_out && clock_type::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(program_->out(), credits_out);
    key("Print");
    const page text = wait_for_png(dir_ / "telvora-0003.png");
    ASSERT_EQ(text.width, 1600);
    ASSERT_EQ(text.height, 1200);
    const platform::text_pixels& expected = credits_screen();
    bad = 0;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) {
            bad += text.at(x, y) != expected[y / 3][x * 2 / 5] ? 1 : 0;
        }
    }
    EXPECT_EQ(bad, 0) << "the saved text screen";

    // Were Alt+Enter passed on, the program would end with 13 here.
    key("alt+Return");
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
    // Only the title and the one frame were shown: neither Alt+Enter nor
    // Print Screen gave the program a key.
    std::vector<std::string> frames = list_dir(dir_ / "frames");
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"000000000.png", "000000001.png"}));
    EXPECT_NE(program_->err().find("telvora-0002.png"), std::string::npos) << program_->err();
}

// CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stol(field);
        } else if (i == 15) {
            system = std::stol(field);
        }
    }
    return user + system;
}

TEST_F(WindowTest, WaitingForAKeyUsesNoProcessorTime)
{
    const std::vector<page> pages = reference("i");
    ASSERT_NO_FATAL_FAILURE(start({}));
    type("i");
    expect_page(pages[1], "after i");
    const long before = cpu_ticks(program_->pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = cpu_ticks(program_->pid());
    ASSERT_GE(before, 0);
    const double seconds = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("processor time while waiting 1 s for a key: %.2f s\n", seconds);
    // A loop that polls for keys would take most of the second.
    EXPECT_LT(seconds, 0.2);
    type("e");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramAsEndedInput)
{
    const std::vector<page> pages = reference("ii");
    ASSERT_NO_FATAL_FAILURE(start({}));
    type("ii");
    expect_page(pages[2], "after i i");
    display_->ask_to_close(window_);
    EXPECT_EQ(program_->wait(WAIT_MS), 0) << program_->err();
    EXPECT_EQ(program_->out(), credits_out);
    EXPECT_EQ(program_->err(), "");
}

TEST_F(WindowTest, ClosingTheWindowEndsAPlaybackAtOnce)
{
    // Played a minute apart, the keys would take ten minutes.
    const std::vector<page> pages = reference("iiiiiiiiiie");
    ASSERT_NO_FATAL_FAILURE(start({"--keys", "iiiiiiiiiie", "--delay", "60000"}));
    expect_page(pages[0], "title screen while the keys are played");
    display_->ask_to_close(window_);
    EXPECT_EQ(program_->wait(WAIT_MS), 0) << program_->err();
    EXPECT_EQ(program_->out(), credits_out);
}

TEST_F(WindowTest, PlaysScriptedKeysInTheWindow)
{
    launch headless;
    headless.argv = {telvora_binary(), "--headless", "--keys", "iiuo\\eex", "--screenshot", dir_ / "headless.png"};
    ASSERT_EQ(run(headless).status, 'x');

    ASSERT_NO_FATAL_FAILURE(start(
        {"--keys", "iiuo\\eex", "--delay", "200", "--screenshot", dir_ / "window.png", "--record", dir_ / "w.gif"}));
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
    EXPECT_EQ(program_->out(), credits_out);
    const page a = testing_support::read_png(dir_ / "headless.png");
    const page b = testing_support::read_png(dir_ / "window.png");
    ASSERT_GT(a.width, 0);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_TRUE(file_exists(dir_ / "w.gif"));
}

TEST_F(WindowTest, ThePlainCommandPlaysInAWindowWhenADisplayAnswers)
{
    const std::vector<page> pages = reference("iio");
    ASSERT_NO_FATAL_FAILURE(start({}, true));
    expect_page(pages[0], "title screen");
    EXPECT_EQ(title(), "telvora - e ends the walk");
    type("iio");
    expect_page(pages[3], "after i i o");
    type("e");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    EXPECT_TRUE(host_tools::eventually(
        [&] { return title() == "telvora - press a key to finish (its code is the exit status)"; },
        std::chrono::milliseconds(WAIT_MS)))
        << title();
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
    EXPECT_EQ(program_->out(), credits_out);
}

TEST_F(WindowTest, ABurstOfKeysLosesNone)
{
    // Far more keys than were ever held waiting, typed as fast as xdotool
    // can, then "e"; the final key once the credits show (the program drops
    // keys typed ahead of them).
    std::string walk;
    const std::string moves = "iiiklljjuuooqaafbbcx";
    std::uint32_t seed = 777;
    while (walk.size() < 1500) {
        seed = seed * 1103515245U + 12345U;
        walk += moves[(seed >> 16) % moves.size()];
    }
    launch headless;
    headless.argv = {telvora_binary(), "--headless", "--keys", walk + "ex", "--screenshot", dir_ / "headless.png"};
    ASSERT_EQ(run(headless).status, 'x');

    ASSERT_NO_FATAL_FAILURE(start({"--screenshot", dir_ / "window.png"}));
    xdotool({"type", "--delay", "0", walk + "e"});
    // Each of the keys is a frame shown in the window: on a busy machine
    // that takes a while.
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen(6 * WAIT_MS));
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
    const page a = testing_support::read_png(dir_ / "headless.png");
    const page b = testing_support::read_png(dir_ / "window.png");
    ASSERT_GT(a.width, 0);
    EXPECT_EQ(a.pixels, b.pixels) << "the last screen of the walk";
}

TEST_F(WindowTest, AKeyTypedDuringAPlaybackTakesTheWalkOver)
{
    // Played a minute apart; "l" typed on the title screen is read in the
    // script's place, and the rest of the script is dropped.
    const std::vector<page> pages = reference("lk");
    ASSERT_NO_FATAL_FAILURE(start({"--keys", "iiiiiiiiiie", "--delay", "60000"}));
    expect_page(pages[0], "title screen while the keys are played");
    type("l");
    expect_page(pages[1], "after the typed l");
    type("k");
    expect_page(pages[2], "after the typed k");
    type("e");
    ASSERT_NO_FATAL_FAILURE(wait_for_text_screen());
    type("x");
    EXPECT_EQ(program_->wait(WAIT_MS), 'x') << program_->err();
}

TEST(WindowStart, ADisplayNothingAnswersOnIsNamed)
{
    launch how;
    how.argv = {telvora_binary(), "--window", "--keys", "ie x"};
    how.env = {"DISPLAY=:459"};
    how.unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const result r = run(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open display :459"), std::string::npos) << r.err;
}

TEST(WindowStart, WithoutADisplaySaysWhyAndFails)
{
    launch how;
    how.argv = {telvora_binary(), "--window", "--keys", "ie x"};
    how.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    const result r = run(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

} // namespace
