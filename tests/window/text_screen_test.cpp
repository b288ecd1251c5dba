// The program's own font and the text screen drawn with it.
#include "platform/hosted/text_font.hpp"
#include "platform/hosted/text_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <vector>

namespace {

using platform::GLYPH_HEIGHT;
using platform::text_glyph;

std::vector<std::uint8_t> rows_of(unsigned char c)
{
    const platform::glyph_rows& g = text_glyph(c);
    // Copying the rows into a vector lets the tests compare glyphs by content with ==, where bare
    // arrays would compare as addresses.
    return {g, g + GLYPH_HEIGHT};
}

TEST(TextFont, EveryPrintableCharacterHasAGlyphOfItsOwn)
{
    // (Kept as arrays: their fixed size spares GCC 12 at -O3 a false
    // warning about the comparison of vectors.)
    std::set<std::array<std::uint8_t, GLYPH_HEIGHT>> seen;
    // Space (32) is left out because it has to be blank; it is checked on its own after the loop.
    for (int c = 33; c <= 126; ++c) {
        const std::vector<std::uint8_t> rows = rows_of(static_cast<unsigned char>(c));
        int lit = 0;
        for (std::uint8_t r : rows) {
            lit += std::popcount(r);
        }
        EXPECT_GT(lit, 2) << "character " << c << " is (almost) blank";
        std::array<std::uint8_t, GLYPH_HEIGHT> key{};
        std::copy(rows.begin(), rows.end(), key.begin());
        // insert() reports false when an equal set of rows is already in the set, so a repeated
        // shape fails at the later of the two characters.
        EXPECT_TRUE(seen.insert(key).second) << "character " << c << " looks like another one";
    }
    EXPECT_EQ(rows_of(' '), std::vector<std::uint8_t>(GLYPH_HEIGHT, 0));
}

TEST(TextFont, GlyphsLeaveTheCellEdgesAndTheCursorRowsDark)
{
    for (int c = 0; c < 256; ++c) {
        const std::vector<std::uint8_t> rows = rows_of(static_cast<unsigned char>(c));
        for (int y = 0; y < GLYPH_HEIGHT; ++y) {
            // Bit 0 is the rightmost of the cell's eight pixels, since column x is tested with
            // 0x80 >> x.
            EXPECT_EQ(rows[static_cast<std::size_t>(y)] & 1U, 0U)
                << "character " << c << " touches its right neighbour";
        }
        EXPECT_EQ(rows[0], 0) << "character " << c << " touches the line above";
        // Rows 14 and 15 are the two where the cursor's underline is drawn; a glyph lit there
        // would merge with it.
        EXPECT_EQ(rows[14] | rows[15], 0) << "character " << c << " runs into the cursor";
        if (c < 32 || c > 126) {
            EXPECT_FALSE(platform::has_text_glyph(static_cast<unsigned char>(c)));
            EXPECT_EQ(rows, std::vector<std::uint8_t>(GLYPH_HEIGHT, 0)) << "byte " << c << " should show blank";
        }
    }
}

TEST(TextScreen, DrawsEachCellWithItsGlyphAndTheCursorAsAnUnderline)
{
    static platform::video_adapter a{};
    std::memset(a.text, ' ', sizeof a.text);
    a.text[2][5] = 'A';
    a.text[2][6] = 'g';
    a.text[24][79] = '~';
    // 200 does not fit a signed char, so the check below casts the cell back to unsigned char
    // before looking up its glyph.
    a.text[10][10] = static_cast<char>(200); // no glyph: blank
    a.cursor_row = 3;
    a.cursor_column = 0;
    static platform::text_pixels out;
    // The page is filled beforehand so that a pixel the renderer never writes keeps 0xEE and fails
    // the comparison, provided neither text colour has that value.
    std::memset(out, 0xEE, sizeof out);
    platform::render_text_screen(a, out);

    for (int y = 0; y < platform::TEXT_SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::TEXT_SCREEN_WIDTH; ++x) {
            const int row = y / 16;
            const int column = x / 8;
            // Pixel (43, 37), for example, falls in row 2, column 5, the 'A': glyph row 37 % 16 =
            // 5, mask 0x80 >> 3 = 0x10.
            bool lit = (text_glyph(static_cast<unsigned char>(a.text[row][column]))[y % 16] & (0x80U >> (x % 8))) != 0;
            if (row == 3 && column == 0 && y % 16 >= 14) {
                lit = true;
            }
            ASSERT_EQ(out[y][x], lit ? platform::TEXT_FOREGROUND : platform::TEXT_BACKGROUND) << "at " << x << "," << y;
        }
    }
    // The cells drawn really hold their glyphs (not an all-blank page).
    int lit_in_a = 0;
    // Cell [2][5] starts at y = 2 * 16 = 32 and x = 5 * 8 = 40.
    for (int y = 32; y < 48; ++y) {
        for (int x = 40; x < 48; ++x) {
            lit_in_a += out[y][x] == platform::TEXT_FOREGROUND ? 1 : 0;
        }
    }
    EXPECT_GT(lit_in_a, 10);
}

TEST(TextScreen, ACursorOffThePageIsNotDrawn)
{
    static platform::video_adapter a{};
    std::memset(a.text, ' ', sizeof a.text);
    // Rows count from 0, so TEXT_ROWS is the first one below the page, and an underline drawn
    // there would land outside the pixel array.
    a.cursor_row = platform::TEXT_ROWS;
    a.cursor_column = 0;
    static platform::text_pixels out;
    platform::render_text_screen(a, out);
    for (const auto& line : out) {
        for (std::uint8_t p : line) {
            ASSERT_EQ(p, platform::TEXT_BACKGROUND);
        }
    }
}

} // namespace
