#include "display/display.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace telvora {
namespace {

using testing_support::pixel;
using testing_support::pixels_of;

// The pixels of one glyph drawn at (x, y), wrapped like plot_pixel.
std::set<pixel> glyph_pixels(char ch, int x, int y)
{
    std::set<pixel> out;
    const u8* rows = font[ch - FONT_FIRST];
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 8; ++k) {
            if ((rows[r] >> (7 - k) & 1) != 0) {
                out.insert({(x + k) & 0xFF, (y + r) & 0xFF});
            }
        }
    }
    return out;
}

std::set<pixel> joined(std::initializer_list<std::set<pixel>> parts)
{
    std::set<pixel> out;
    for (const auto& p : parts) {
        out.insert(p.begin(), p.end());
    }
    return out;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override { platform::reset_adapter(); }
};

TEST_F(Text, GlyphsFollowTheTable)
{
    // "A": E0 A0 E0 A0 00 is a 3-wide box with a bar, 4 rows high.
    draw_glyph(10, 20, font['A' - FONT_FIRST], 0);
    const std::set<pixel> a{{10, 20}, {11, 20}, {12, 20}, {10, 21}, {12, 21},
                            {10, 22}, {11, 22}, {12, 22}, {10, 23}, {12, 23}};
    EXPECT_EQ(pixels_of(0, COLOUR_FRAME), a);

    // Every glyph is narrower than its advance and at most 5 columns wide.
    for (int i = 0; i < FONT_GLYPHS; ++i) {
        int widest = 0;
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 8; ++k) {
                if ((font[i][r] >> (7 - k) & 1) != 0) {
                    widest = std::max(widest, k + 1);
                }
            }
        }
        EXPECT_LE(widest, 5) << "code " << i + FONT_FIRST;
        EXPECT_LT(widest, font[i][5]) << "code " << i + FONT_FIRST;
    }
}

TEST_F(Text, AdvancesByEachGlyphsWidth)
{
    draw_text(50, 10, "TELVORA", 1);
    // Widths 4, 3, 3, 4, 4, 4, 4: the glyphs start at 50, 54, 57, 60, 64, 68, 72.
    const auto expected = joined({glyph_pixels('T', 50, 10), glyph_pixels('E', 54, 10), glyph_pixels('L', 57, 10),
                                  glyph_pixels('V', 60, 10), glyph_pixels('O', 64, 10), glyph_pixels('R', 68, 10),
                                  glyph_pixels('A', 72, 10)});
    EXPECT_EQ(pixels_of(1, COLOUR_FRAME), expected);

    // A space draws nothing and advances by 2; text then ends at x = 76 + 2.
    platform::reset_adapter();
    draw_text(50, 10, "TELVORA !", 1);
    EXPECT_EQ(pixels_of(1, COLOUR_FRAME), joined({expected, glyph_pixels('!', 78, 10)}));
}

TEST_F(Text, WrapsAcrossTheRightEdgeOfColumn255)
{
    draw_text(250, 0, "by", 0);
    const auto lit = pixels_of(0, COLOUR_FRAME);
    EXPECT_EQ(lit, joined({glyph_pixels('b', 250, 0), glyph_pixels('y', 254, 0)}));
    // The "y" glyph's third column lands in column 0.
    EXPECT_TRUE(lit.count({0, 1}) == 1);
}

// A glyph's set pixels replace what is on the page in colour 4, and every
// other pixel of both pages is left as it was: inside the heading's block,
// across its edges, where the eight columns reach past column 255 or the
// rows past row 255, and below the page.
TEST_F(Text, GlyphsChangeOnlyTheirSetPixels)
{
    // Every bit position of a row, the first and the last alone.
    const u8 rows[5] = {0xFF, 0x81, 0x5A, 0x01, 0x80};
    const i16 spots[][2] = {{100, 100}, {64, 100}, {120, 100}, {121, 100}, {63, 102}, {100, 97}, {100, 103},
                            {120, 198}, {248, 10}, {249, 10},  {255, 60},  {10, 253}, {-3, -2}};
    auto& pages = platform::adapter().pages;
    for (const auto& s : spots) {
        for (int p = 0; p < 2; ++p) {
            for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
                for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
                    platform::bios_write_pixel(static_cast<u8>((x * 7 + y * 3 + p) % 16), static_cast<u8>(p),
                                               static_cast<u16>(x), static_cast<u16>(y));
                }
            }
        }
        auto expected = std::make_unique<u8[][platform::SCREEN_HEIGHT][platform::SCREEN_WIDTH]>(2);
        std::memcpy(expected.get(), pages, sizeof pages);
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 8; ++k) {
                const int x = (s[0] + k) & 0xFF;
                const int y = (s[1] + r) & 0xFF;
                if ((rows[r] >> (7 - k) & 1) != 0 && y < platform::SCREEN_HEIGHT) {
                    expected[1][y][x] = COLOUR_FRAME;
                }
            }
        }
        draw_glyph(s[0], s[1], rows, 1);
        EXPECT_EQ(std::memcmp(expected.get(), pages, sizeof pages), 0) << "at " << s[0] << "," << s[1];
    }
}

TEST_F(Text, NumbersAreWrittenFromTheRight)
{
    struct number_case {
        u16 n;
        std::set<pixel> pixels;
    };
    const number_case cases[] = {
        {354, joined({glyph_pixels('4', 100, 100), glyph_pixels('5', 96, 100), glyph_pixels('3', 92, 100)})},
        {0, glyph_pixels('0', 100, 100)},
        {6, glyph_pixels('6', 100, 100)},
        {65535, joined({glyph_pixels('5', 100, 100), glyph_pixels('3', 96, 100), glyph_pixels('5', 92, 100),
                        glyph_pixels('5', 88, 100), glyph_pixels('6', 84, 100)})},
    };
    for (const number_case& c : cases) {
        platform::reset_adapter();
        draw_number(100, 100, c.n, 1);
        EXPECT_EQ(pixels_of(1, COLOUR_FRAME), c.pixels) << c.n;
    }
}

} // namespace
} // namespace telvora
