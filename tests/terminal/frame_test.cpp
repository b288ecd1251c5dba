// The cell painter against a model terminal: whatever it sends must make
// the screen show the page, with nothing sent when nothing changed.
#include "ansi_screen.hpp"

#include "driver/demo.hpp"
#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/port/video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using platform::cell_painter;
using platform::colour_depth;
using terminal_testing::ansi_screen;

// Wraps the pixel array so that a page can be held by a unique_ptr and kept in a vector.
struct page {
    platform::page_pixels px;
};

// Runs the walk-through in this process and keeps each screen it waits on.
class snapshot_host final : public platform::host {
public:
    explicit snapshot_host(std::string keys) : keys_(std::move(keys)) {}
    // The program asks for a key once its picture is ready, so each call made in the graphics mode
    // first copies the page then shown. After the last key it returns -1, and that call still
    // keeps a screen.
    int next_key_byte() override
    {
        const platform::video_adapter& a = platform::adapter();
        if (a.mode == platform::MODE_GRAPHICS_320X200) {
            auto p = std::make_unique<page>();
            std::memcpy(p->px, a.pages[a.shown_page], sizeof p->px);
            screens.push_back(std::move(p));
        }
        return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : -1;
    }
    // Polling sees no key, so the keys are handed out only by next_key_byte().
    bool key_byte_waiting() override { return false; }

    std::vector<std::unique_ptr<page>> screens;

private:
    std::string keys_;
    std::size_t next_ = 0;
};

// The title, then a walk with turns, steps, a rise and keys that change
// nothing ("c", "x": the same picture on the other page).
const std::vector<std::unique_ptr<page>>& walk_screens()
{
    // The walk runs once, at the first call, and all tests share its screens; they must copy a
    // page before changing it.
    static const auto screens = [] {
        snapshot_host h(" iiiioouuuuulllqqaakkcjjfbxiiiiiiiio");
        platform::reset_adapter();
        platform::attach_host(&h);
        // The credits go to /dev/null, not into the test's output.
        std::fflush(stdout);
        // The redirection works on the descriptor, so it holds for whatever the program writes to
        // standard output; the saved copy brings the old target back.
        const int saved = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        telvora::demo_main();
        // Must come before the descriptor is restored, or text still in the buffer would appear in
        // the test's output.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(quiet);
        close(saved);
        // h lives only inside this lambda, so it must be detached before the return leaves a
        // dangling pointer behind.
        platform::attach_host(nullptr);
        // A member is not moved from implicitly, and a vector of unique_ptr cannot be copied.
        return std::move(h.screens);
    }();
    return screens;
}

// The pixels the page shows in the top-left rows x columns cells.
std::vector<int> page_part(const platform::page_pixels& p, int rows, int columns)
{
    // Two pixel rows for each cell row, in the same order as screen_pixels(), so that both results
    // compare index by index.
    std::vector<int> px;
    for (int y = 0; y < 2 * rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            px.push_back(p[y][x]);
        }
    }
    return px;
}

// A difference in length counts too: sizes 10 and 8 with one unequal value among the first 8 give
// 3.
int count_differences(const std::vector<int>& a, const std::vector<int>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// True when the output starts with the begin mark and ends with the end mark. The strict size test
// asks for something between them, so an empty pair of marks does not pass.
bool bracketed(const std::string& out)
{
    const std::string begin = platform::SYNC_BEGIN, end = platform::SYNC_END;
    return out.size() > begin.size() + end.size() && out.compare(0, begin.size(), begin) == 0 &&
           out.compare(out.size() - end.size(), end.size(), end) == 0;
}

// Which cursor moves the terminal has besides the absolute one.
enum class moves {
    relative,       // n cells up, down, left, right, and carriage return
    one_cell_forms, // those, with their one-cell forms as in xterm's description (backspace for one left)
    absolute_only,
};

// One terminal to run the whole walk on: its colours, its size and the cursor moves it offers.
struct walk_case {
    const char* name;
    colour_depth depth;
    int rows;
    int columns;
    moves move_set;
    bool last_cell_scrolls; // and the model terminal wraps at once
};

// Starts from the full ANSI set for the depth, then replaces or removes moves to describe a lesser
// or different terminal.
platform::terminal_controls controls_for(const walk_case& w)
{
    platform::terminal_controls controls = platform::ansi_controls(w.depth);
    switch (w.move_set) {
    case moves::relative: break;
    case moves::one_cell_forms: {
        // The old function is copied into the new one, so the result may be assigned over the very
        // member it came from. A move by 1 gives the short form, any other count goes to the old
        // function.
        const auto with_one = [](std::function<std::string(int)> many, const char* one) {
            return [many, one](int n) { return n == 1 ? std::string(one) : many(n); };
        };
        controls.move_left = with_one(controls.move_left, "\b");
        controls.move_right = with_one(controls.move_right, "\x1b[C");
        controls.move_up = with_one(controls.move_up, "\x1b[A");
        controls.move_down = with_one(controls.move_down, "\x1b[B");
        break;
    }
    case moves::absolute_only:
        // An empty function or string stands for a move the terminal lacks, which leaves the
        // absolute one.
        controls.move_left = controls.move_right = controls.move_up = controls.move_down = nullptr;
        controls.to_first_column.clear();
        break;
    }
    controls.last_cell_scrolls = w.last_cell_scrolls;
    return controls;
}

// GoogleTest finds this by its name and shows the case's name in messages instead of its raw
// bytes.
void PrintTo(const walk_case& w, std::ostream* os) { *os << w.name; }

class painter_walk : public ::testing::TestWithParam<walk_case> {};

// One painter and one model go through all the screens, so each update is applied on top of what
// the earlier ones left. A cell missed or a cursor misplaced in one step shows up as a pixel
// difference.
TEST_P(painter_walk, every_screen_arrives_exactly_and_unchanged_ones_cost_nothing)
{
    const walk_case& w = GetParam();
    cell_painter painter(controls_for(w));
    painter.resize(w.rows, w.columns);
    ansi_screen screen(w.rows, w.columns);
    screen.immediate_wrap = w.last_cell_scrolls;

    // Only cells that both the terminal and the page have can be compared; a terminal of 120 x 400
    // is larger than the page.
    const int rows = std::min(w.rows, platform::PAGE_CELL_ROWS);
    const int columns = std::min(w.columns, platform::PAGE_CELL_COLUMNS);
    const auto& screens = walk_screens();
    // Catches a walk that ended early, which would leave little to test, and keeps the divisor of
    // the average below from being 0.
    ASSERT_GT(screens.size(), 30U);
    std::size_t bytes = 0, first_bytes = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const platform::page_pixels& p = screens[i]->px;
        std::string out;
        painter.paint(p, out);
        // Compares the pages' pixels, so the same picture drawn on the other page also counts as
        // unchanged and must cost no bytes, not even the sync marks.
        const bool same_as_before = i > 0 && std::memcmp(p, screens[i - 1]->px, sizeof p) == 0;
        if (same_as_before) {
            EXPECT_TRUE(out.empty()) << "screen " << i << " did not change but cost " << out.size() << " bytes";
        } else {
            EXPECT_TRUE(bracketed(out)) << "screen " << i;
        }
        // The first screen is counted apart, as it has no predecessor to differ from and would
        // distort the average of the updates.
        if (i > 0) {
            bytes += out.size();
        } else {
            first_bytes = out.size();
        }
        screen.feed(out);

        std::vector<int> want = page_part(p, rows, columns);
        // With eight colours the bright ones are shown as bold, so the model has to read bold as
        // brightening there, and only there.
        std::vector<int> got = terminal_testing::screen_pixels(screen, rows, columns, w.depth == colour_depth::eight);
        // Applies only when the terminal's corner lies inside the compared part. On 100 x 320 it
        // sets pixel rows 198 and 199 at column 319 to 0 on both sides.
        if (w.last_cell_scrolls && rows == w.rows && columns == w.columns) {
            // The bottom-right cell is never written on such a terminal.
            for (const int y : {2 * rows - 2, 2 * rows - 1}) {
                want[static_cast<std::size_t>(y * columns + columns - 1)] = 0;
                got[static_cast<std::size_t>(y * columns + columns - 1)] = 0;
            }
        }
        // Stops at the first wrong screen, because the later updates build on it and would only
        // repeat the error.
        ASSERT_EQ(count_differences(got, want), 0) << "screen " << i;

        // The painter must remember what it has just sent; this output is not fed to the model, as
        // it has to be empty.
        std::string again;
        painter.paint(p, again);
        EXPECT_TRUE(again.empty()) << "screen " << i << " painted twice";
    }
    // A scroll would shift the whole picture. Where the model wraps at once, this also shows that
    // the corner cell was left alone.
    EXPECT_EQ(screen.scrolls, 0);
    EXPECT_EQ(screen.sync_begins, screen.sync_ends);
    std::printf("[ figure   ] %s: first screen %zu bytes, then %zu bytes for %zu screens, %.0f per screen\n", w.name,
                first_bytes, bytes, screens.size() - 1,
                static_cast<double>(bytes) / static_cast<double>(screens.size() - 1));
}

// 53 x 129 is the smallest size that gets a picture, and 100 x 320 holds a whole page. The names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    depths_and_sizes, painter_walk,
    ::testing::Values(walk_case{"true_colour_whole_page", colour_depth::true_colour, 100, 320, moves::relative, false},
                      walk_case{"sixteen_whole_page", colour_depth::sixteen, 100, 320, moves::relative, false},
                      walk_case{"eight_whole_page", colour_depth::eight, 100, 320, moves::relative, false},
                      walk_case{"sixteen_smallest", colour_depth::sixteen, 53, 129, moves::relative, false},
                      walk_case{"true_colour_part", colour_depth::true_colour, 70, 200, moves::relative, false},
                      walk_case{"sixteen_larger_than_page", colour_depth::sixteen, 120, 400, moves::relative, false},
                      walk_case{"sixteen_one_cell_moves", colour_depth::sixteen, 53, 160, moves::one_cell_forms, false},
                      walk_case{"eight_one_cell_moves_scrolling", colour_depth::eight, 53, 129, moves::one_cell_forms,
                                true},
                      walk_case{"plain_terminal", colour_depth::sixteen, 53, 129, moves::absolute_only, true},
                      walk_case{"eight_plain_terminal", colour_depth::eight, 100, 320, moves::absolute_only, true}),
    [](const ::testing::TestParamInfo<walk_case>& i) { return std::string(i.param.name); });

TEST(painter, program_draws_only_inside_the_part_a_small_terminal_must_show)
{
    // The smallest terminal that gets the picture must show every pixel the
    // program ever draws.
    for (const auto& s : walk_screens()) {
        // Looks at the whole page, since a pixel outside the needed part would be lost on the
        // smallest terminal without any other test noticing.
        for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
                if (s->px[y][x] != 0) {
                    ASSERT_LT(x, platform::NEEDED_CELL_COLUMNS) << "y " << y;
                    // A cell row holds two pixel rows, so 53 lines reach down to pixel row 105.
                    ASSERT_LT(y, 2 * platform::NEEDED_CELL_ROWS) << "x " << x;
                }
            }
        }
    }
}

// Puts all 256 pairs on one page, the upper colour choosing the cell row and the lower one the
// column. Pair 9/4 sets pixels (18, 4) and (19, 4) and is read back from cell (9, 4).
TEST(painter, every_pair_of_colours_in_one_cell)
{
    auto p = std::make_unique<page>();
    std::memset(p->px, 0, sizeof p->px);
    for (int upper = 0; upper < 16; ++upper) {
        for (int lower = 0; lower < 16; ++lower) {
            p->px[2 * upper][lower] = static_cast<std::uint8_t>(upper);
            p->px[2 * upper + 1][lower] = static_cast<std::uint8_t>(lower);
        }
    }
    for (const colour_depth depth : {colour_depth::true_colour, colour_depth::sixteen, colour_depth::eight}) {
        cell_painter painter(platform::ansi_controls(depth));
        painter.resize(53, 129);
        ansi_screen screen(53, 129);
        std::string out;
        painter.paint(p->px, out);
        screen.feed(out);
        for (int upper = 0; upper < 16; ++upper) {
            for (int lower = 0; lower < 16; ++lower) {
                int got_upper = -1, got_lower = -1;
                terminal_testing::cell_pixels(screen.at(upper, lower), depth == colour_depth::eight, got_upper,
                                              got_lower);
                int want_lower = lower;
                // Pair 12/9 comes back as 12/1, since the background has no bright form here. A
                // pair with one bright colour can give it the foreground by choosing the upper or
                // lower half block, and two equal colours need only one.
                if (depth == colour_depth::eight && upper >= 8 && lower >= 8 && upper != lower) {
                    // Bold brightens only one of the two colours of a cell:
                    // the lower one is shown in its dim form.
                    want_lower = lower - 8;
                }
                EXPECT_EQ(got_upper, upper) << "depth " << static_cast<int>(depth) << " pair " << upper << "/" << lower;
                EXPECT_EQ(got_lower, want_lower)
                    << "depth " << static_cast<int>(depth) << " pair " << upper << "/" << lower;
            }
        }
    }
}

TEST(painter, one_changed_pixel_sends_one_cell)
{
    const auto& screens = walk_screens();
    const platform::page_pixels& before = screens[5]->px;
    auto after = std::make_unique<page>();
    std::memcpy(after->px, before, sizeof after->px);
    // Pixel row 31 is 2 * 15 + 1, the lower half of cell row 15, hence the cell (15, 60) looked
    // for below.
    after->px[31][60] = 12; // a colour the program never draws, so never a blank cell

    for (const colour_depth depth : {colour_depth::true_colour, colour_depth::sixteen, colour_depth::eight}) {
        SCOPED_TRACE("depth " + std::to_string(static_cast<int>(depth)));
        cell_painter painter(platform::ansi_controls(depth));
        painter.resize(100, 320);
        std::string first;
        // Makes the earlier screen the painter's known state, so that the second paint sends only
        // the difference.
        painter.paint(before, first);
        std::string change;
        painter.paint(after->px, change);

        // A blank model screen shows glyphs only where the change wrote.
        ansi_screen blank(100, 320);
        blank.feed(change);
        int written = 0;
        for (int r = 0; r < 100; ++r) {
            for (int c = 0; c < 320; ++c) {
                written += blank.at(r, c).glyph != U' ' ? 1 : 0;
            }
        }
        EXPECT_EQ(written, 1);
        EXPECT_NE(blank.at(15, 60).glyph, U' ');

        ansi_screen screen(100, 320);
        // The change alone proves how little is sent; played after the first screen it must also
        // give the right picture.
        screen.feed(first + change);
        EXPECT_EQ(count_differences(terminal_testing::screen_pixels(screen, 100, 320, depth == colour_depth::eight),
                                    page_part(after->px, 100, 320)),
                  0);
    }
}

// Changes at two places, in one screen or in two after each other: the
// cursor must land on the second by the move that costs least, and the
// screen show the page.
struct move_case {
    // Rows and columns are cells counted from 0, while the numbers inside move are what the
    // terminal gets, counted from 1 in the absolute form.
    const char* name;
    int from_row, from_column, to_row, to_column;
    bool next_screen; // the second change comes with the next screen
    const char* move; // what the painter sends between the two cells
};

void PrintTo(const move_case& c, std::ostream* os) { *os << c.name; }

class painter_moves : public ::testing::TestWithParam<move_case> {};

TEST_P(painter_moves, the_cheapest_move_lands_on_the_cell)
{
    const move_case& m = GetParam();
    constexpr int rows = platform::NEEDED_CELL_ROWS, columns = platform::NEEDED_CELL_COLUMNS;
    cell_painter painter(platform::ansi_controls(colour_depth::sixteen));
    painter.resize(rows, columns);
    ansi_screen screen(rows, columns);
    auto p = std::make_unique<page>();
    std::memset(p->px, 0, sizeof p->px);
    std::string out;
    // Paints a black page first, so that the update holds nothing but the changed cells.
    painter.paint(p->px, out);
    screen.feed(out);

    // Upper pixels in a colour the black around them never shares.
    p->px[2 * m.from_row][m.from_column] = 12;
    std::string first;
    // With next_screen the first cell goes out in an update of its own, and the move must start
    // from where that update left the cursor.
    if (m.next_screen) {
        painter.paint(p->px, first);
        screen.feed(first);
    }
    p->px[2 * m.to_row][m.to_column] = 12;
    std::string update;
    painter.paint(p->px, update);
    screen.feed(update);
    EXPECT_EQ(count_differences(terminal_testing::screen_pixels(screen, rows, columns, false),
                                page_part(p->px, rows, columns)),
              0);
    // The glyph of the first cell, then the move, then the second glyph.
    const std::string half = platform::UPPER_HALF_BLOCK;
    // Both cells have the same colours, so nothing but the move may stand before the second glyph.
    const std::string between = std::string(m.move) + half;
    EXPECT_NE(update.find(between), std::string::npos) << "update: " << ::testing::PrintToString(update);
}

// Writing a cell leaves the cursor one column further: from column 20 it stands at 21, and 19 to
// the right reaches 40. From (10, 40) to (11, 38), down 1 and left 3 take 8 bytes, as many as the
// absolute move, which then wins. From (20, 110) to (21, 105) the relative moves take 8 bytes
// against 9. For a gap of one blank cell, writing the space costs 1 byte and beats any move.
INSTANTIATE_TEST_SUITE_P(kinds, painter_moves,
                         ::testing::Values(move_case{"right_along_the_row", 10, 20, 10, 40, false, "\x1b[19C"},
                                           move_case{"absolute_when_no_shorter", 10, 40, 11, 38, false, "\x1b[12;39H"},
                                           move_case{"down_and_left", 20, 110, 21, 105, false, "\x1b[1B\x1b[6D"},
                                           move_case{"to_the_first_column_below", 20, 50, 21, 0, false, "\r\x1b[1B"},
                                           move_case{"up_at_the_next_screen", 40, 100, 35, 101, true, "\x1b[5A"},
                                           move_case{"gap_written_again", 10, 20, 10, 22, false, " "}),
                         [](const ::testing::TestParamInfo<move_case>& i) { return std::string(i.param.name); });

struct small_case {
    int rows;
    int columns;
};

void PrintTo(const small_case& c, std::ostream* os) { *os << c.rows << "x" << c.columns; }

class too_small : public ::testing::TestWithParam<small_case> {};

// Follows one painter from a terminal that is too small, where it shows a message, to one that is
// just large enough, where it must draw the picture.
TEST_P(too_small, says_how_large_it_must_be_then_draws_when_large_enough)
{
    const small_case s = GetParam();
    cell_painter painter(platform::ansi_controls(colour_depth::sixteen));
    painter.resize(s.rows, s.columns);
    EXPECT_TRUE(painter.too_small());
    ansi_screen screen(s.rows, s.columns);
    const platform::page_pixels& title = walk_screens()[0]->px;
    std::string out;
    painter.paint(title, out);
    screen.feed(out);
    // The message may be broken over several rows: its 39 characters checked below do not fit into
    // 30 columns. all_text() joins the rows with spaces, so the phrase is still found.
    const std::string text = screen.all_text();
    const std::string size = std::to_string(s.columns) + "x" + std::to_string(s.rows);
    // With fewer rows there may be no room for the whole message, so only the other checks apply.
    if (s.rows >= 8) {
        EXPECT_NE(text.find("needs at least 129 columns and 53 lines"), std::string::npos) << text;
        EXPECT_NE(text.find(size), std::string::npos) << text;
    }
    for (int r = 0; r < s.rows; ++r) {
        std::string line = screen.text(r);
        line.erase(line.find_last_not_of(' ') + 1);
        // Strictly less: the last column stays blank, so no line of the message can cause a wrap
        // or a scroll on either kind of terminal.
        EXPECT_LT(static_cast<int>(line.size()), s.columns) << line;
    }
    EXPECT_EQ(screen.scrolls, 0);
    // These bytes are the upper half block in UTF-8.
    EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos) << "no picture on a small terminal";

    // The message too is sent once, not again with every screen.
    std::string again;
    painter.paint(title, again);
    EXPECT_TRUE(again.empty());

    painter.resize(platform::NEEDED_CELL_ROWS, platform::NEEDED_CELL_COLUMNS);
    EXPECT_FALSE(painter.too_small());
    // The new model starts blank and its untouched cells read as -1, so the comparison holds only
    // if the painter sends the whole picture after the resize, black cells included.
    ansi_screen larger(platform::NEEDED_CELL_ROWS, platform::NEEDED_CELL_COLUMNS);
    std::string picture;
    painter.paint(title, picture);
    larger.feed(picture);
    EXPECT_EQ(count_differences(terminal_testing::screen_pixels(larger, platform::NEEDED_CELL_ROWS,
                                                                platform::NEEDED_CELL_COLUMNS, false),
                                page_part(title, platform::NEEDED_CELL_ROWS, platform::NEEDED_CELL_COLUMNS)),
              0);
}

// 52 x 200 lacks a single row and 60 x 128 a single column, so each limit is tested by itself; the
// others are short of both.
INSTANTIATE_TEST_SUITE_P(sizes, too_small,
                         ::testing::Values(small_case{30, 100}, small_case{52, 200}, small_case{60, 128},
                                           small_case{12, 30}, small_case{4, 20}),
                         [](const ::testing::TestParamInfo<small_case>& i) {
                             // Gives names such as 30_rows_100_columns, which differ for each
                             // size.
                             return std::to_string(i.param.rows) + "_rows_" + std::to_string(i.param.columns) +
                                    "_columns";
                         });

} // namespace
