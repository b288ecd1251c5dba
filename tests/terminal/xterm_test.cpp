// Terminal play in real pixels, in a real terminal: xterm as a VT340 with
// sixel graphics on a virtual X server. The picture xterm shows is read back
// and compared pixel by pixel with the headless run's page, scaled as the
// program scales it for the terminal's cells. xterm knows no kitty pictures:
// forced, they must leave nothing visible. Each mode's bytes per key are
// printed as figures.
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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testing_support;
using clock_type = std::chrono::steady_clock;

constexpr int WAIT_MS = 30000;
constexpr int COLUMNS = 160; // large enough for the half blocks too
constexpr int ROWS = 60;
// Keys after the walk that change nothing ("x" shows the same picture on the
// other page): the last picture stays on show for them.
const std::string WALK = "iiuu";
const std::string HOLD(24, 'x');

// xterm's colour registers hold the percentages the sixel pictures define
// their colours in, which round: each channel within 3 (palette colours are
// at least 85 apart).
bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 3) {
            return false;
        }
    }
    return true;
}

class XtermGraphics : public testing_support::x_suite<XtermGraphics> {
protected:
    static void SetUpTestSuite()
    {
        const std::string not_built =
            TELVORA_HAVE_CURSES == 0 ? "this build has no terminal play (ncursesw was not found)" : "";
        start_x("1280x1024x24", {"Xvfb", "xterm", "script"}, not_built);
    }

    // Starts xterm as a VT340 (sixel, 256 colour registers, no border
    // around the cells) running the program under script, which logs every
    // byte the program writes; waits for xterm's window.
    void start(const std::string& graphics, const std::string& keys, int columns = COLUMNS, int rows = ROWS,
               int delay_ms = 300)
    {
        launch how;
        const std::string program = "exec " + host_tools::shell_quoted(telvora_binary()) +
                                    " --terminal --terminal-graphics=" + graphics + " --delay " +
                                    std::to_string(delay_ms) + " --keys " + host_tools::shell_quoted(keys);
        const std::string inner =
            "script -q -f -e -E never -O output.log -c " + host_tools::shell_quoted(program) + "; echo $? > status";
        how.argv = {"xterm",
                    "-ti",
                    "vt340",
                    "-xrm",
                    "XTerm*decTerminalID: vt340",
                    "-xrm",
                    "XTerm*numColorRegisters: 256",
                    "-xrm",
                    "XTerm*internalBorder: 0",
                    "-xrm",
                    "XTerm*scrollBar: false",
                    "-xrm",
                    "XTerm*sixelScrolling: true",
                    "-fn",
                    "fixed",
                    "-geometry",
                    std::to_string(columns) + "x" + std::to_string(rows),
                    "-e",
                    "sh",
                    "-c",
                    inner};
        how.cwd = dir_.path();
        how.env = {"DISPLAY=" + display_name_};
        how.unset = {"TMUX", "STY", "WAYLAND_DISPLAY", "COLORTERM"};
        xterm_ = std::make_unique<child>(how);
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while ((window_ = display_->window_of(xterm_->pid())) == 0) {
            ASSERT_TRUE(xterm_->running()) << "xterm ended before its window appeared: " << xterm_->err();
            ASSERT_LT(clock_type::now(), deadline) << "no xterm window appeared";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Waits for the program to end under xterm; its exit status, or "".
    std::string finish()
    {
        const int status = xterm_->wait(WAIT_MS);
        EXPECT_EQ(status, 0) << xterm_->err();
        std::string s = read_file(dir_ / "status");
        while (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        return s;
    }

    // The sizes of the bracketed updates in the program's output.
    std::vector<std::size_t> updates() const
    {
        const std::string log = read_file(dir_ / "output.log");
        const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
        std::vector<std::size_t> sizes;
        for (std::size_t at = log.find(begin); at != std::string::npos; at = log.find(begin, at + 1)) {
            const std::size_t stop = log.find(end, at);
            if (stop == std::string::npos) {
                break;
            }
            sizes.push_back(stop + end.size() - at);
        }
        return sizes;
    }

    void print_figures(const char* mode) const
    {
        const std::vector<std::size_t> sizes = updates();
        ASSERT_GE(sizes.size(), 3U);
        std::size_t walk = 0;
        for (std::size_t i = 2; i < sizes.size(); ++i) {
            walk += sizes[i];
        }
        std::printf("[ figure   ] %s, %dx%d xterm (6x13 cells): title %zu bytes, first frame %zu bytes, "
                    "%zu walk frames: mean %zu bytes; %zu bytes in all for %zu keys\n",
                    mode, COLUMNS, ROWS, sizes[0], sizes[1], sizes.size() - 2, walk / (sizes.size() - 2),
                    read_file(dir_ / "output.log").size(), WALK.size() + HOLD.size());
    }

    // The picture's place and size in xterm's window, which holds exactly
    // its cells.
    platform::picture_fit fit_in_window(int columns, int rows, platform::cell_size& cell)
    {
        const screen_shot shot = display_->shoot(window_);
        EXPECT_GT(shot.width, 0);
        EXPECT_EQ(shot.width % columns, 0);
        EXPECT_EQ(shot.height % rows, 0);
        cell = platform::cell_size{shot.width / columns, shot.height / rows};
        return platform::fit_picture(columns, rows, cell, true);
    }

    // Waits until xterm shows the page as the picture placed by fit; the
    // pixels that still differ when the wait ended (-1: none was compared).
    int wait_for_page(const platform::page_pixels& page, const platform::picture_fit& fit, platform::cell_size cell)
    {
        std::vector<std::uint8_t> scaled;
        platform::scale_page(page, fit.width, fit.height, scaled);
        const int left = fit.first_column * cell.width;
        int bad = -1;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
        while (bad != 0 && clock_type::now() < deadline && xterm_->running()) {
            const screen_shot shot = display_->shoot(window_);
            if (shot.width < left + fit.width || shot.height < fit.height) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            bad = 0;
            for (int y = 0; y < fit.height; ++y) {
                for (int x = 0; x < fit.width; ++x) {
                    const std::uint8_t index = scaled[static_cast<std::size_t>(y * fit.width + x)];
                    bad += near(shot.at(left + x, y), platform::default_palette[index]) ? 0 : 1;
                }
            }
            if (bad != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return bad;
    }

    temp_dir dir_;
    std::unique_ptr<child> xterm_;
    unsigned long window_ = 0;
};

TEST_F(XtermGraphics, sixel_picture_is_the_headless_page_at_four_by_three)
{
    const std::vector<platform::page_pixels> pages = testing_support::headless_pages(dir_ / "frames", WALK);
    ASSERT_EQ(pages.size(), WALK.size() + 1);

    start("auto", WALK + HOLD);
    platform::cell_size cell;
    const platform::picture_fit fit = fit_in_window(COLUMNS, ROWS, cell);
    ASSERT_FALSE(fit.too_small);
    EXPECT_EQ(fit.width * 3, fit.height * 4);

    // The last picture of the walk comes, and stays for the keys after it.
    EXPECT_EQ(wait_for_page(pages.back(), fit, cell), 0)
        << "pixels of the " << fit.width << "x" << fit.height << " picture that differ from the headless page";
    EXPECT_EQ(finish(), "0");
    const std::string log = read_file(dir_ / "output.log");
    EXPECT_NE(log.find("\x1bP"), std::string::npos) << "no sixel picture was sent";
    EXPECT_EQ(log.find("\x1b_G"
                       "a=T"),
              std::string::npos)
        << "a kitty picture was sent to a sixel terminal";
    print_figures("sixel");
}

// The terminal's usual size: a smaller picture, centred across. The title,
// a frame a few steps on and one after a turn each come whole, every pixel
// the headless page's.
TEST_F(XtermGraphics, sixel_walk_at_80x24_shows_each_headless_page)
{
    constexpr int columns = 80, rows = 24;
    const std::string walk = "iiiuu";
    const std::vector<platform::page_pixels> pages = testing_support::headless_pages(dir_ / "frames", walk);
    ASSERT_EQ(pages.size(), walk.size() + 1);

    // Each picture stays on show for 1.5 s: time enough to see it whole.
    start("auto", walk + "xxxx", columns, rows, 1500);
    platform::cell_size cell;
    const platform::picture_fit fit = fit_in_window(columns, rows, cell);
    ASSERT_FALSE(fit.too_small);
    EXPECT_EQ(fit.width * 3, fit.height * 4);
    EXPECT_LT(fit.columns, columns);
    EXPECT_EQ(fit.first_column, (columns - fit.columns) / 2);
    const struct {
        const char* name;
        std::size_t page;
    } screens[] = {{"the title", 0}, {"three steps ahead", 3}, {"after two turns", 5}};
    for (const auto& screen : screens) {
        EXPECT_EQ(wait_for_page(pages[screen.page], fit, cell), 0)
            << screen.name << ": pixels of the " << fit.width << "x" << fit.height
            << " picture that differ from the headless page";
    }
    EXPECT_EQ(finish(), "0");
    EXPECT_NE(read_file(dir_ / "output.log").find("\x1bP"), std::string::npos) << "no sixel picture was sent";
}

// xterm ignores the kitty commands (and the query) without showing any of
// their bytes: the screen stays blank while the walk is sent, but for the
// status line below where the picture would be.
TEST_F(XtermGraphics, kitty_commands_leave_nothing_on_a_terminal_without_them)
{
    start("kitty", WALK + HOLD);
    const auto deadline = clock_type::now() + std::chrono::milliseconds(WAIT_MS);
    // Every frame of the walk sent: the title, then one for each key.
    while (updates().size() < 1 + WALK.size() && clock_type::now() < deadline && xterm_->running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(updates().size(), 1 + WALK.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const screen_shot shot = display_->shoot(window_);
    ASSERT_GT(shot.width, 0);
    const int cell_height = shot.height / ROWS;
    const platform::picture_fit fit =
        platform::fit_picture(COLUMNS, ROWS, platform::cell_size{shot.width / COLUMNS, cell_height}, true);
    ASSERT_FALSE(fit.too_small);
    int marked = 0;
    for (int y = 0; y < fit.rows * cell_height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            marked += shot.at(x, y) != shot.pixels[0] ? 1 : 0;
        }
    }
    EXPECT_EQ(marked, 0) << "pixels above the status line that are not the background";
    EXPECT_EQ(finish(), "0");
    EXPECT_NE(read_file(dir_ / "output.log").find("\x1b_Ga=T,f=100"), std::string::npos);
    print_figures("kitty");
}

TEST_F(XtermGraphics, half_blocks_when_asked_for)
{
    start("blocks", WALK + HOLD);
    EXPECT_EQ(finish(), "0");
    const std::string log = read_file(dir_ / "output.log");
    EXPECT_EQ(log.find("\x1bP"), std::string::npos);
    EXPECT_EQ(log.find("\x1b_"), std::string::npos);
    EXPECT_NE(log.find("\xE2\x96\x80"), std::string::npos);
    print_figures("blocks");
}

} // namespace
