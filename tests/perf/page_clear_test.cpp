// Clearing a page blanks only what was written since it was last blank (the
// block in the top-left corner, each of its two parts whole, the heading's
// block whole, and the marked tiles outside them): after any drawing, a
// cleared page is exactly the frame lines on colour 0, and what the clear
// will blank always holds what was written.
#include "random_numbers.hpp"

#include "display/display.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/port/video.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace platform {

// For the checks below: rectangles compared and printed.
bool operator==(const dirty_rect& a, const dirty_rect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::ostream& operator<<(std::ostream& out, const dirty_rect& r)
{
    return out << "columns " << r.x0 << ".." << r.x1 << ", rows " << r.y0 << ".." << r.y1;
}

} // namespace platform

namespace {

using namespace telvora;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

using page_pixels = std::uint8_t[SCREEN_HEIGHT][SCREEN_WIDTH];

struct page_image {
    page_pixels pixels{};
};

// A page just cleared: the viewport frame in colour 4, everything else 0.
struct framed_page {
    page_pixels pixels{};
    framed_page()
    {
        for (int x = 0; x <= VIEW_WIDTH; ++x) {
            pixels[VIEW_HEIGHT][x] = COLOUR_FRAME;
        }
        for (int y = 0; y < VIEW_HEIGHT; ++y) {
            pixels[y][VIEW_WIDTH] = COLOUR_FRAME;
        }
    }
};

// The first pixel where the page differs from the expected one, or "".
std::string first_difference(const page_pixels& got, const page_pixels& want)
{
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (got[y][x] != want[y][x]) {
                std::ostringstream out;
                out << "pixel (" << x << ", " << y << ") is " << int{got[y][x]} << ", expected " << int{want[y][x]};
                return out.str();
            }
        }
    }
    return "";
}

// The smallest rectangle around the non-zero pixels of a page.
platform::dirty_rect lit_bounds(const page_pixels& page)
{
    platform::dirty_rect r{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (page[y][x] != 0) {
                r.x0 = std::min(r.x0, x);
                r.y0 = std::min(r.y0, y);
                r.x1 = std::max(r.x1, x + 1);
                r.y1 = std::max(r.y1, y + 1);
            }
        }
    }
    return r;
}

// Whether the rectangle holds every pixel of the other one (an empty one is
// held by any).
bool holds(const platform::dirty_rect& outer, const platform::dirty_rect& inner)
{
    return inner.x0 >= inner.x1 ||
           (outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1);
}

// The first lit pixel outside the blocks whose tile or row is not marked, or
// "": the clear blanks only marked tiles of marked rows there.
std::string unmarked_pixel(const platform::video_adapter& a, int page)
{
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool in_block =
                (x < platform::BLOCK_COLUMNS && y < platform::BLOCK_ROWS) ||
                (x >= platform::HEADING_COLUMN && x < platform::HEADING_COLUMN + platform::HEADING_COLUMNS &&
                 y >= platform::HEADING_ROW && y < platform::HEADING_ROW + platform::HEADING_ROWS);
            const bool marked = a.row_written[page][y] != 0 &&
                                a.tile_written[page][y * platform::TILES_PER_ROW + x / platform::TILE_WIDTH] != 0;
            if (a.pages[page][y][x] != 0 && !in_block && !marked) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return "";
}

// A burst of drawing of every kind the program does, at coordinates from
// near the viewport to anywhere in the 16-bit range: frame and text pixels
// wrap to any column and row 0..255 (those below row 199 are dropped).
void scribble(random_numbers& r, i16 page)
{
    const char* const words[] = {"TELVORA", "by", "keypad (4-9)  - movement", "[^] / [ln]", "}|{", "0123456789"};
    const int strokes = 1 + r.below(40);
    for (int i = 0; i < strokes; ++i) {
        switch (r.below(8)) {
        case 0: plot_pixel(r.any16(), r.any16(), page); break;
        case 1: plot_pixel(r.in16(-20, 340), r.in16(-20, 280), page); break;
        case 2: plot_view_pixel(r.in16(-10, 140), r.in16(-10, 75), page); break;
        case 3: draw_line(r.in16(-200, 330), r.in16(-200, 270), r.in16(-200, 330), r.in16(-200, 270), page); break;
        case 4: draw_line(r.any16(), r.any16(), r.any16(), r.any16(), page); break;
        case 5: draw_text(r.any16(), r.in16(-10, 260), words[r.below(6)], page); break;
        // The heading as the walk writes it, and text across its block.
        case 6:
            draw_number(100, 100, static_cast<u16>(r.below(360)), page);
            draw_text(r.in16(40, 140), r.in16(95, 106), words[r.below(6)], page);
            break;
        default: draw_number(r.any16(), r.any16(), static_cast<u16>(r.next()), page); break;
        }
    }
}

class PageClear : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::reset_adapter();
        enter_graphics_mode();
    }
    const platform::video_adapter& a = platform::adapter();
};

// Rounds of drawing on both pages, each followed by clearing one of them:
// the cleared page is exactly the frame on colour 0, the other page is left
// as it was, and what each page's next clear blanks always holds its
// non-zero pixels (every colour drawn is non-zero), outside the block to the
// tile.
TEST_F(PageClear, ClearedPageIsExactlyTheFrameAfterAnyDrawing)
{
    const auto framed = std::make_unique<framed_page>();
    const auto other_before = std::make_unique<page_image>();
    random_numbers r(77);
    for (int round = 0; round < 3000; ++round) {
        scribble(r, 0);
        scribble(r, 1);
        for (int p = 0; p < 2; ++p) {
            const platform::dirty_rect marked = platform::written_bounds(a, p);
            ASSERT_TRUE(holds(marked, lit_bounds(a.pages[p])))
                << "page " << p << " in round " << round << ": " << marked;
            ASSERT_EQ(unmarked_pixel(a, p), "") << "page " << p << " in round " << round;
        }
        const i16 page = static_cast<i16>(r.below(2));
        std::memcpy(other_before->pixels, a.pages[1 - page], sizeof other_before->pixels);
        clear_page(page);
        ASSERT_EQ(first_difference(a.pages[page], framed->pixels), "") << "page " << page << " in round " << round;
        ASSERT_EQ(first_difference(a.pages[1 - page], other_before->pixels), "")
            << "the other page, in round " << round;
        ASSERT_EQ(platform::written_bounds(a, page),
                  (platform::dirty_rect{0, 0, platform::BLOCK_COLUMNS, platform::BLOCK_ROWS}));
    }
}

// The corners of the page and of the wrapped 256x256 range, where the first
// and the last tile of a row meet the page's edges.
TEST_F(PageClear, ClearsPixelsAtTheEdgesOfThePage)
{
    const auto framed = std::make_unique<framed_page>();
    const i16 spots[][2] = {{0, 0}, {255, 0}, {0, 199}, {255, 199}, {-1, -57}, {-1, 199}, {319, 199}, {0, -1}};
    for (const auto& s : spots) {
        for (i16 page = 0; page < 2; ++page) {
            clear_page(page);
            plot_pixel(s[0], s[1], page);
            platform::bios_write_pixel(COLOUR_WIRE, static_cast<std::uint8_t>(page), SCREEN_WIDTH - 1,
                                       SCREEN_HEIGHT - 1);
            clear_page(page);
            EXPECT_EQ(first_difference(a.pages[page], framed->pixels), "") << s[0] << "," << s[1] << " page " << page;
        }
    }
}

// What the next clear blanks, around writes to a blank page: each block
// whole, and the tiles outside them; and that the clear then leaves the page
// blank, with the view's part of the top-left block or its rim written
// alone.
TEST_F(PageClear, WrittenBoundsAreTheBlocksAndTilesWrittenOn)
{
    const auto blank = std::make_unique<page_image>();
    struct bounds_case {
        const char* what;
        void (*draw)();
        platform::dirty_rect bounds;
    };
    const bounds_case cases[] = {
        {"nothing", [] {}, {SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0}},
        {"a view pixel", [] { plot_view_pixel(5, 5, 1); }, {0, 0, 160, 65}},
        {"the frame lines", [] { draw_view_frame(1); }, {0, 0, 160, 65}},
        {"text on the rim right of the frame", [] { draw_text(140, 3, "by", 1); }, {0, 0, 160, 65}},
        {"a pixel at the rim's bottom right", [] { plot_pixel(159, 64, 1); }, {0, 0, 160, 65}},
        {"the heading", [] { draw_number(100, 100, 354, 1); }, {64, 100, 128, 105}},
        {"a pixel below the heading", [] { plot_pixel(200, 150, 1); }, {192, 150, 224, 151}},
        {"the heading and that pixel",
         [] {
             draw_number(100, 100, 6, 1);
             plot_pixel(200, 150, 1);
         },
         {64, 100, 224, 151}},
        {"a view pixel and the heading",
         [] {
             plot_view_pixel(127, 63, 1);
             draw_number(100, 100, 90, 1);
         },
         {0, 0, 160, 105}},
    };
    for (const bounds_case& c : cases) {
        platform::vram_clear_page(1);
        c.draw();
        EXPECT_EQ(platform::written_bounds(a, 1), c.bounds) << c.what;
        platform::vram_clear_page(1);
        EXPECT_EQ(first_difference(a.pages[1], blank->pixels), "") << c.what;
    }
}

// vram_clear_page alone leaves nothing at all; entering the graphics mode
// again blanks both pages, whatever was drawn before or in text mode.
TEST_F(PageClear, BlankPagesAfterAClearAndAfterAModeSwitch)
{
    random_numbers r(78);
    const auto blank = std::make_unique<page_image>();
    for (int round = 0; round < 200; ++round) {
        scribble(r, 0);
        scribble(r, 1);
        platform::vram_clear_page(1);
        ASSERT_EQ(first_difference(a.pages[1], blank->pixels), "") << "round " << round;
        scribble(r, 1);
        leave_graphics_mode();
        enter_graphics_mode();
        const auto framed = std::make_unique<framed_page>();
        ASSERT_EQ(first_difference(a.pages[0], framed->pixels), "") << "page 0, round " << round;
        ASSERT_EQ(first_difference(a.pages[1], blank->pixels), "") << "page 1, round " << round;
    }
}

} // namespace

namespace {

// The backends present the page on show again only when the generation has
// moved. Every pixel written to the page on show moves it, in the block and
// outside it, also in a tile marked long before and on a page that was
// marked while hidden.
TEST_F(PageClear, EveryPixelWrittenOnThePageOnShowMovesTheGeneration)
{
    struct step {
        const char* what;
        int show;   // page put on show first, or -1
        int page;   // page written
        bool moves; // whether the generation must move
    };
    const step steps[] = {
        {"page 0 on show, a tile the frame marked", -1, 0, true},
        {"the same pixel again", -1, 0, true},
        {"page 1, hidden", -1, 1, false},
        {"page 1, hidden, its tile marked now", -1, 1, false},
        {"page 1 on show, the tile marked while hidden", 1, 1, true},
        {"page 0, hidden now", -1, 0, false},
        {"page 0 on show again", 0, 0, true},
    };
    // Column 128 of row 10, a pixel of the viewport frame in the block; and
    // one outside the block.
    const std::uint16_t spots[][2] = {{VIEW_WIDTH, 10}, {200, 150}};
    for (const auto& spot : spots) {
        for (const step& s : steps) {
            if (s.show >= 0) {
                platform::bios_select_page(static_cast<std::uint8_t>(s.show));
            }
            const std::uint32_t before = platform::screen_generation(a);
            platform::bios_write_pixel(COLOUR_FRAME, static_cast<std::uint8_t>(s.page), spot[0], spot[1]);
            EXPECT_EQ(platform::screen_generation(a) != before, s.moves) << s.what << " at column " << spot[0];
            EXPECT_EQ(a.pages[s.page][spot[1]][spot[0]], COLOUR_FRAME) << s.what;
        }
        platform::bios_select_page(0);
    }
}

} // namespace
