/*
 * Checks pixel plotting, clearing, flipping and mode changes against an in-memory video adapter
 * with two pages. The fixture resets that shared adapter and enters graphics mode before each
 * test, so a test starts with the frame already on page 0. The plotting tests reset it again for
 * each case, to read one pixel back from a blank page.
 */
#include "display/display.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

using testing_support::pixel;
using testing_support::pixels_of;

// An L of 193 pixels just outside the 128 by 64 viewport: row 64 brings 129 with the corner (128,
// 64), so column 128 stops at row 63.
std::set<pixel> frame_lines()
{
    std::set<pixel> f;
    for (int x = 0; x <= 128; ++x) {
        f.insert({x, 64});
    }
    for (int y = 0; y < 64; ++y) {
        f.insert({128, y});
    }
    return f;
}

class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::reset_adapter();
        enter_graphics_mode();
    }
};

TEST_F(Display, EnteringGraphicsFramesPageZeroOnly)
{
    const auto& a = platform::adapter();
    EXPECT_EQ(a.mode, platform::MODE_GRAPHICS_320X200);
    EXPECT_EQ(a.shown_page, 0);
    EXPECT_EQ(pixels_of(0, COLOUR_FRAME), frame_lines());
    // Lit pixels of whatever colour must match too, so a stray pixel in another colour fails here.
    EXPECT_EQ(testing_support::lit_pixels(0), frame_lines());
    EXPECT_TRUE(testing_support::lit_pixels(1).empty());
}

TEST_F(Display, ViewPixelsStayInsideTheViewport)
{
    struct view_case {
        i16 x, y;
        bool drawn;
    };
    const view_case cases[] = {
        {127, 63, true}, {0, 0, true},   {128, 10, false},   {10, 64, false},
        {-1, 0, false},  {0, -1, false}, {-32768, 5, false}, {5, 32767, false},
    };
    for (const view_case& c : cases) {
        platform::reset_adapter();
        plot_view_pixel(c.x, c.y, 1);
        const auto lit = testing_support::lit_pixels(1);
        EXPECT_EQ(lit.size(), c.drawn ? 1U : 0U) << c.x << "," << c.y;
        // The negative coordinates would index outside the page array, so only drawn cases are
        // looked up.
        if (c.drawn) {
            EXPECT_EQ(platform::adapter().pages[1][c.y][c.x], COLOUR_WIRE);
        }
    }
}

TEST_F(Display, FrameAndTextPixelsWrapModulo256)
{
    struct wrap_case {
        i16 x, y;
        int column, row; // -1: dropped, the row lies below the page
    };
    // Coordinates keep their low 8 bits: 300 becomes 44 and 260 becomes 4, while -1 becomes 255, a
    // valid column but a row past 199.
    const wrap_case cases[] = {
        {300, 10, 44, 10}, {10, 260, 10, 4}, {-1, -1, 255, -1}, {-1, 3, 255, 3}, {5, 199, 5, 199}, {5, 200, 5, -1},
    };
    for (const wrap_case& c : cases) {
        platform::reset_adapter();
        plot_pixel(c.x, c.y, 1);
        const auto lit = pixels_of(1, COLOUR_FRAME);
        if (c.row < 0) {
            EXPECT_TRUE(lit.empty()) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(lit, (std::set<pixel>{{c.column, c.row}})) << c.x << "," << c.y;
        }
    }
}

TEST_F(Display, ClearingLeavesTheFrameOnBackgroundOfThatPageOnly)
{
    // Starts at -20 and ends at 298, so wrapped pixels and both colours are there to be cleared.
    for (i16 x = -20; x < 300; x += 3) {
        plot_pixel(x, static_cast<i16>(x / 2), 0);
        plot_pixel(x, static_cast<i16>(x / 3), 1);
        plot_view_pixel(static_cast<i16>(x / 3), 20, 1);
    }
    const auto page0_before = testing_support::lit_pixels(0);
    clear_page(1);
    EXPECT_EQ(testing_support::lit_pixels(1), frame_lines());
    EXPECT_EQ(pixels_of(1, COLOUR_FRAME), frame_lines());
    EXPECT_EQ(testing_support::lit_pixels(0), page0_before);
    clear_page(0);
    EXPECT_EQ(testing_support::lit_pixels(0), frame_lines());
}

TEST_F(Display, FlippingShowsTheDrawnPageAndSwaps)
{
    i16 draw_page = 1;
    flip_page(draw_page);
    EXPECT_EQ(platform::adapter().shown_page, 1);
    EXPECT_EQ(draw_page, 0);
    flip_page(draw_page);
    EXPECT_EQ(platform::adapter().shown_page, 0);
    EXPECT_EQ(draw_page, 1);
}

TEST_F(Display, LeavingGraphicsShowsTextPageZero)
{
    i16 draw_page = 1;
    // Puts page 1 on show first, otherwise the final check for page 0 would prove nothing.
    flip_page(draw_page);
    leave_graphics_mode();
    EXPECT_EQ(platform::adapter().mode, platform::MODE_TEXT_80X25);
    EXPECT_EQ(platform::adapter().shown_page, 0);
}

} // namespace
} // namespace telvora
