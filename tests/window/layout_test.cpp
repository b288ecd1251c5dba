// Where the picture goes in the window, worked out without a display: the
// 4:3 shape, the whole-number steps and the bars around the picture.
#include "platform/backends/window/window_layout.hpp"

#include <gtest/gtest.h>

namespace {

using platform::lay_out;
using platform::window_layout;

struct layout_case {
    const char* what;
    int src_w, src_h, out_w, out_h;
    bool square_pixels, integer_scaling;
    int x, y, w, h;           // expected target
    int upscale_x, upscale_y; // expected enlargement before the smooth step
    bool smooth;
};

TEST(WindowLayout, PlacesThePictureInItsShape)
{
    const layout_case cases[] = {
        // 320x200 at 4:3 fills a 4:3 window exactly: 1600x1200 is 5x6 per pixel.
        {"4:3 window, exact", 320, 200, 1600, 1200, false, false, 0, 0, 1600, 1200, 5, 6, false},
        // A wider window gets bars left and right.
        {"wide window", 320, 200, 1920, 1200, false, false, 160, 0, 1600, 1200, 5, 6, false},
        // A taller window gets bars above and below.
        {"tall window", 320, 200, 1600, 1400, false, false, 0, 100, 1600, 1200, 5, 6, false},
        // Not a whole multiple: enlarged past the size, then scaled down smoothly.
        {"odd size", 320, 200, 1000, 750, false, false, 0, 0, 1000, 750, 4, 4, true},
        // Square pixels keep the grid's 16:10.
        {"square pixels", 320, 200, 1280, 1000, true, false, 0, 100, 1280, 800, 4, 4, false},
        // The text screen (640x400) has the same 4:3 shape.
        {"text screen", 640, 400, 1280, 960, false, false, 0, 0, 1280, 960, 2, 3, true},
        // Whole-number steps only: each pixel 3 wide and 4 tall, centred.
        {"integer steps", 320, 200, 1024, 900, false, true, 32, 50, 960, 800, 1, 1, false},
        {"integer steps, square", 320, 200, 1024, 900, true, true, 32, 150, 960, 600, 1, 1, false},
        // Smaller than the picture: never less than one pixel per pixel in steps.
        {"integer steps, tiny window", 320, 200, 100, 100, false, true, -110, -50, 320, 200, 1, 1, false},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        const window_layout l = lay_out(c.src_w, c.src_h, c.out_w, c.out_h, c.square_pixels, c.integer_scaling, 16384);
        EXPECT_EQ(l.target.x, c.x);
        EXPECT_EQ(l.target.y, c.y);
        EXPECT_EQ(l.target.w, c.w);
        EXPECT_EQ(l.target.h, c.h);
        EXPECT_EQ(l.upscale_x, c.upscale_x);
        EXPECT_EQ(l.upscale_y, c.upscale_y);
        EXPECT_EQ(l.smooth, c.smooth);
    }
}

TEST(WindowLayout, EnlargementStaysWithinTheLargestTexture)
{
    // A huge window: the whole-number enlargement is capped so that the
    // enlarged picture fits the renderer's largest texture.
    const window_layout l = lay_out(320, 200, 16000, 12000, false, false, 4096);
    EXPECT_EQ(l.target.w, 16000);
    EXPECT_EQ(l.target.h, 12000);
    EXPECT_EQ(l.upscale_x, 4096 / 320);
    EXPECT_EQ(l.upscale_y, 4096 / 200);
    EXPECT_TRUE(l.smooth);
}

TEST(WindowLayout, NeverEmptyInADegenerateWindow)
{
    const window_layout l = lay_out(320, 200, 1, 1, false, false, 16384);
    EXPECT_GE(l.target.w, 1);
    EXPECT_GE(l.target.h, 1);
}

} // namespace
