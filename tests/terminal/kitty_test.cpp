// Terminal play in real pixels, in a real terminal: kitty, with its graphics
// protocol, on a virtual X server (software OpenGL). The program must choose
// kitty pictures itself from kitty's reply to its query. The picture kitty
// shows is read back and compared pixel by pixel with the headless run's
// page, scaled as the program scales it for kitty's cells; on the text
// screen after the walk no picture is left.
#include "telvora_config.hpp"

#include "platform/backends/terminal/graphics_fit.hpp"
#include "platform/hosted/adapter.hpp"
#include "tests/support/headless_pages.hpp"
#include "tests/support/host_tools.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"
#include "tests/support/x_display.hpp"
#include "tests/support/x_suite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testing_support;
using clock_type = std::chrono::steady_clock;

constexpr int WAIT_MS = 60000; // software OpenGL starts slowly on a busy machine
// The window's background: no palette colour, so that any pixel of a picture
// left behind stands out from it.
constexpr std::uint32_t BACKGROUND = 0x203040;
const std::string WALK = "iiuu";
// Keys after the walk that change nothing ("x" shows the same picture on the
// other page): the last picture stays on show for them.
const std::string HOLD(24, 'x');

class KittyGraphics : public testing_support::x_suite<KittyGraphics> {
protected:
    static void SetUpTestSuite()
    {
        const std::string not_built = TELVORA_HAVE_CURSES == 0
                                          ? "this build has no terminal play (ncursesw was not found)"
                                      : TELVORA_HAVE_ZLIB == 0 ? "this build has no kitty pictures (zlib was not found)"
                                                               : "";
        start_x("1920x1440x24", {"Xvfb", "kitty", "script"}, not_built);
    }

    // Starts kitty with a window of exactly columns x rows cells (no
    // padding, the cells from the top-left corner) running the program
    // under script, which logs every byte the program writes. Once the
    // program has ended the window stays until release(). Waits for kitty's
    // window; false (with skip_why_ saying why) when kitty ended first.
    bool start(const std::string& keys, int columns, int rows, int delay_ms)
    {
        columns_ = columns;
        rows_ = rows;
        const std::string program = "exec " + host_tools::shell_quoted(telvora_binary()) + " --terminal --delay " +
                                    std::to_string(delay_ms) + " --keys " + host_tools::shell_quoted(keys);
        const std::string inner = "script -q -f -e -E never -O output.log -c " + host_tools::shell_quoted(program) +
                                  "; echo $? > status.part && mv status.part status; "
                                  "while [ ! -e release ]; do sleep 0.05; done";
        launch how;
        how.argv = {"kitty",
                    "--config",
                    "NONE",
                    "-o",
                    "font_size=10",
                    "-o",
                    "window_padding_width=0",
                    "-o",
                    "placement_strategy=top-left",
                    "-o",
                    "remember_window_size=no",
                    "-o",
                    "initial_window_width=" + std::to_string(columns) + "c",
                    "-o",
                    "initial_window_height=" + std::to_string(rows) + "c",
                    "-o",
                    "hide_window_decorations=yes",
                    "-o",
                    "background=#203040",
                    "-o",
                    "foreground=#ffffff",
                    "-o",
                    "cursor_blink_interval=0",
                    "-o",
                    "enable_audio_bell=no",
                    "-o",
                    "update_check_interval=0",
                    "-o",
                    "linux_display_server=x11",
                    "-e",
                    "sh",
                    "-c",
                    inner};
        how.cwd = dir_.path();
        how.env = {"DISPLAY=" + display_name_, "LIBGL_ALWAYS_SOFTWARE=1", "KITTY_CONFIG_DIRECTORY=" + dir_.path(),
                   "KITTY_CACHE_DIRECTORY=" + dir_.path(), "XDG_CACHE_HOME=" + dir_.path()};
        how.unset = {"TMUX", "STY", "WAYLAND_DISPLAY", "COLORTERM", "TERM", "KITTY_WINDOW_ID", "KITTY_PID"};
        kitty_ = std::make_unique<child>(how);
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while ((window_ = display_->window_of(kitty_->pid())) == 0) {
            if (!kitty_->running()) {
                skip_why_ = "kitty did not start on Xvfb: " + kitty_->err();
                return false;
            }
            if (clock_type::now() >= deadline) {
                skip_why_ = "no kitty window appeared";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // script makes its log before it starts the program: without it,
        // kitty never ran the command (seen once on a loaded machine), which
        // says nothing of the program.
        while (!exists(dir_ / "output.log")) {
            if (!kitty_->running() || clock_type::now() >= deadline) {
                skip_why_ = "kitty showed its window but did not run the command: " + kitty_->err();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits for the program to end in kitty; its exit status, or "".
    std::string program_status()
    {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while (!exists(dir_ / "status") && clock_type::now() < deadline && kitty_->running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string s = exists(dir_ / "status") ? read_file(dir_ / "status") : std::string();
        while (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        return s;
    }

    // Lets kitty's window go and waits for kitty to end (how kitty itself
    // ends is not the program's doing: only noted).
    void release()
    {
        std::ofstream(dir_ / "release").put('\n');
        if (const int status = kitty_->wait(WAIT_MS); status != 0) {
            std::printf("[ note     ] kitty %s: %s\n",
                        status < 0 ? "did not end (killed)" : ("ended with status " + std::to_string(status)).c_str(),
                        kitty_->err().c_str());
        }
    }

    static bool exists(const std::string& path) { return std::ifstream(path).good(); }

    // The cell size from kitty's window, and the picture the program fits in them.
    platform::picture_fit fit_in_window(platform::cell_size& cell)
    {
        const screen_shot shot = display_->shoot(window_);
        EXPECT_GT(shot.width, 0);
        // kitty's window holds the cells from its top-left corner, with at
        // most a pixel or so to spare on the right and at the bottom.
        EXPECT_LT(shot.width % columns_, columns_ / 2) << shot.width << " pixels across";
        EXPECT_LT(shot.height % rows_, rows_ / 2) << shot.height << " pixels down";
        cell = platform::cell_size{shot.width / columns_, shot.height / rows_};
        return platform::fit_picture(columns_, rows_, cell, true);
    }

    // Waits until kitty shows the page as the picture placed by fit, while
    // the program runs; the pixels that still differ when the wait ended
    // (-1: none was compared).
    // A picture must also leave the rest of its cells as the background.
    int wait_for_page(const platform::page_pixels& page, const platform::picture_fit& fit, platform::cell_size cell)
    {
        std::vector<std::uint8_t> scaled;
        platform::scale_page(page, fit.width, fit.height, scaled);
        const int left = fit.first_column * cell.width;
        int bad = -1;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while (bad != 0 && clock_type::now() < deadline && !exists(dir_ / "status")) {
            const screen_shot shot = display_->shoot(window_);
            if (shot.width < left + fit.columns * cell.width || shot.height < fit.rows * cell.height) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            bad = 0;
            for (int y = 0; y < fit.rows * cell.height; ++y) {
                for (int x = 0; x < fit.columns * cell.width; ++x) {
                    const std::uint32_t want =
                        x < fit.width && y < fit.height
                            ? platform::default_palette[scaled[static_cast<std::size_t>(y * fit.width + x)]]
                            : BACKGROUND;
                    bad += shot.at(left + x, y) == want ? 0 : 1;
                }
            }
            if (bad != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return bad;
    }

    temp_dir dir_;
    std::unique_ptr<child> kitty_;
    unsigned long window_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::string skip_why_;
};

// The sizes to play at: the usual 80x24, a larger window, and one large
// enough for the 1600x1200 picture (with kitty's 8x17 cells on Xvfb: a
// 520x390 picture, then 1200x900, neither whole cells down). Each walk page seen whole, every
// pixel the headless page's, in its cells from the top row, centred across.
struct window_case {
    const char* name;
    int columns;
    int rows;
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.columns << "x" << c.rows; }

class KittyWalk : public KittyGraphics, public ::testing::WithParamInterface<window_case> {};

TEST_P(KittyWalk, each_picture_is_the_headless_page_exactly)
{
    const window_case& size = GetParam();
    const std::vector<platform::page_pixels> pages = testing_support::headless_pages(dir_ / "frames", WALK);
    ASSERT_EQ(pages.size(), WALK.size() + 1);

    // Each picture stays on show for 1.5 s: time enough to see it whole.
    if (!start(WALK + HOLD.substr(0, 4) + "eq", size.columns, size.rows, 1500)) {
        GTEST_SKIP() << skip_why_;
    }
    platform::cell_size cell;
    const platform::picture_fit fit = fit_in_window(cell);
    ASSERT_FALSE(fit.too_small);
    EXPECT_EQ(fit.width * 3, fit.height * 4);
    EXPECT_EQ(fit.first_column, (size.columns - fit.columns) / 2);
    std::printf("[ figure   ] %s: %dx%d cells of %dx%d pixels, picture %dx%d over %dx%d cells from column %d\n",
                size.name, size.columns, size.rows, cell.width, cell.height, fit.width, fit.height, fit.columns,
                fit.rows, fit.first_column);
    const struct {
        const char* name;
        std::size_t page;
    } screens[] = {{"the title", 0}, {"two steps ahead", 2}, {"after two turns", 4}};
    for (const auto& screen : screens) {
        EXPECT_EQ(wait_for_page(pages[screen.page], fit, cell), 0)
            << screen.name << ": pixels of the " << fit.columns * cell.width << "x" << fit.rows * cell.height
            << " cells under the " << fit.width << "x" << fit.height << " picture that differ";
    }

    // The credits on the text screen: nothing of the picture is left, only
    // the text lines at the top on the background.
    EXPECT_EQ(program_status(), std::to_string('q'));
    const screen_shot shot = display_->shoot(window_);
    ASSERT_GT(shot.width, 0);
    int lowest = -1;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.at(x, y) != BACKGROUND) {
                lowest = y;
            }
        }
    }
    EXPECT_GE(lowest, 0) << "no credits on the text screen";
    EXPECT_LT(lowest, 8 * cell.height) << "a mark on the text screen below the credit lines";
    const std::string log = read_file(dir_ / "output.log");
    const std::size_t last_picture = log.rfind("\x1b_Ga=T,f=100");
    ASSERT_NE(last_picture, std::string::npos) << "no kitty picture was sent";
    EXPECT_NE(log.find("\x1b_Ga=d,d=I,i=4001,q=2\x1b\\", last_picture), std::string::npos)
        << "the picture was not deleted after the walk";
    release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, KittyWalk,
                         ::testing::Values(window_case{"usual", 80, 24}, window_case{"large", 150, 60},
                                           window_case{"exact", 204, 74}),
                         [](const ::testing::TestParamInfo<window_case>& c) { return std::string(c.param.name); });

} // namespace
