/*
 * Draws the adapter's text page into a buffer of palette indices, one byte per pixel. Each cell's
 * glyph is written with its background, so the buffer needs no clearing beforehand, and the cursor
 * goes on top at the end.
 */
#include "platform/hosted/text_screen.hpp"

#include "platform/hosted/text_font.hpp"

#include <cstring>

namespace platform {

// 80 * 8 = 640 and 25 * 16 = 400: the loops below fill the buffer exactly, with no write past its
// end.
static_assert(TEXT_COLUMNS * GLYPH_WIDTH == TEXT_SCREEN_WIDTH && TEXT_ROWS * GLYPH_HEIGHT == TEXT_SCREEN_HEIGHT);

namespace {

// The cursor is the underline of the normal text mode: the two bottom rows
// of its cell.
constexpr int CURSOR_FIRST_ROW = 14;

} // namespace

void render_text_screen(const platform::video_adapter& a, std::uint8_t (&out)[400][640])
{
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const glyph_rows& glyph = text_glyph(static_cast<unsigned char>(a.text[row][column]));
            for (int y = 0; y < GLYPH_HEIGHT; ++y) {
                std::uint8_t* line = &out[row * GLYPH_HEIGHT + y][column * GLYPH_WIDTH];
                const unsigned bits = glyph[y];
                for (int x = 0; x < GLYPH_WIDTH; ++x) {
                    // Bit 7 is the leftmost pixel: a row of 0xC0 lights x = 0 and 1.
                    line[x] = (bits & (0x80U >> x)) != 0 ? TEXT_FOREGROUND : TEXT_BACKGROUND;
                }
            }
        }
    }
    // A cursor outside the page is not drawn, as its cell would lie outside the buffer. On row 24
    // the underline takes picture rows 398 and 399.
    if (a.cursor_row >= 0 && a.cursor_row < TEXT_ROWS && a.cursor_column >= 0 && a.cursor_column < TEXT_COLUMNS) {
        for (int y = CURSOR_FIRST_ROW; y < GLYPH_HEIGHT; ++y) {
            std::memset(&out[a.cursor_row * GLYPH_HEIGHT + y][a.cursor_column * GLYPH_WIDTH], TEXT_FOREGROUND,
                        GLYPH_WIDTH);
        }
    }
}

} // namespace platform
