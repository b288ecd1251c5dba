#include "display/display.hpp"
#include "tests/support/test_support.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

using testing_support::pixel;
using testing_support::pixels_of;

class LineWalk : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    static void fresh()
    {
        platform::reset_adapter();
        platform::bios_set_video_mode(platform::MODE_GRAPHICS_320X200);
    }
    static std::set<pixel> walk(i16 x0, i16 y0, i16 x1, i16 y1)
    {
        fresh();
        draw_line(x0, y0, x1, y1, 0);
        return pixels_of(0, COLOUR_WIRE);
    }
};

TEST_F(LineWalk, ChoosesPixelsByTheDirectionOfDrawing)
{
    struct line_case {
        i16 x0, y0, x1, y1;
        std::set<pixel> pixels;
    };
    const line_case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {5, 5, 5, 5, {{5, 5}}},
        {10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}, {13, 13}}}, // a tie drives along x
        {20, 20, 20, 16, {{20, 20}, {20, 19}, {20, 18}, {20, 17}, {20, 16}}},
        {127, 63, 126, 63, {{127, 63}, {126, 63}}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x0 << "," << c.y0 << ")->(" << c.x1 << "," << c.y1 << ")");
        EXPECT_EQ(walk(c.x0, c.y0, c.x1, c.y1), c.pixels);
    }
}

TEST_F(LineWalk, KeepsOnlyTheViewport)
{
    std::set<pixel> row;
    for (int x = 0; x < 128; ++x) {
        row.insert({x, 10});
    }
    EXPECT_EQ(walk(-50, 10, 200, 10), row);
    EXPECT_TRUE(walk(130, 70, 140, 80).empty());
    // Nothing else on the page either: the frame lines stay untouched.
    EXPECT_TRUE(testing_support::lit_pixels(0).empty());
    EXPECT_TRUE(walk(-1, -1, -1, 100).empty());
}

// A line from a point to itself (every line of a scene seen from far off)
// is that one pixel where it lies in the viewport, and nothing elsewhere,
// on the page the number's low bit names.
TEST_F(LineWalk, APointIsOnePixelOnlyInsideTheViewport)
{
    struct point_case {
        i16 x, y;
        bool shown;
    };
    const point_case cases[] = {
        {0, 0, true},       {127, 63, true},       {127, 0, true},   {0, 63, true},     {63, 32, true},
        {-1, 10, false},    {128, 10, false},      {10, -1, false},  {10, 64, false},   {128, 64, false},
        {-32768, 0, false}, {32767, 32767, false}, {160, 64, false}, {319, 199, false},
    };
    for (const point_case& c : cases) {
        for (const i16 page : {i16{0}, i16{1}, i16{2}, i16{-1}}) {
            SCOPED_TRACE(testing::Message() << "(" << c.x << "," << c.y << ") on page " << page);
            fresh();
            draw_line(c.x, c.y, c.x, c.y, page);
            const int drawn_on = page & 1;
            const std::set<pixel> expected = c.shown ? std::set<pixel>{{c.x, c.y}} : std::set<pixel>{};
            EXPECT_EQ(pixels_of(drawn_on, COLOUR_WIRE), expected);
            EXPECT_EQ(testing_support::lit_pixels(drawn_on), expected);
            EXPECT_TRUE(testing_support::lit_pixels(1 - drawn_on).empty());
        }
    }
}

TEST_F(LineWalk, EndPointsFarApartWalkThroughTheWrapAround)
{
    // From x = 100 to x = -32700 the difference wraps to +32736: the walk
    // goes right from 100, off the viewport, and never comes back left.
    std::set<pixel> right_part;
    for (int x = 100; x < 128; ++x) {
        right_part.insert({x, 5});
    }
    EXPECT_EQ(walk(100, 5, -32700, 5), right_part);

    // A difference of exactly 2^15 reads as -32768 whichever end comes
    // first, so both directions walk left: from 127 across the viewport, or
    // from -32641 the long way round, reaching the viewport only at its end.
    std::set<pixel> whole_row;
    for (int x = 0; x < 128; ++x) {
        whole_row.insert({x, 7});
    }
    EXPECT_EQ(walk(127, 7, -32641, 7), whole_row);
    EXPECT_EQ(walk(-32641, 7, 127, 7), (std::set<pixel>{{127, 7}}));
}

} // namespace
} // namespace telvora
