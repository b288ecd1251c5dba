// The graphics screen: mode, the two pages, page clearing, the viewport
// frame, the two pixel writers, the page flip and the return to text mode;
// and the bitmap font with the drawing of text and numbers.
#pragma once

#include "platform/port/video.hpp"
#include "scene/wrap.hpp"

namespace telvora {

constexpr int VIEW_WIDTH = 128;
constexpr int VIEW_HEIGHT = 64;

constexpr u8 COLOUR_BACKGROUND = 0;
constexpr u8 COLOUR_FRAME = 4;
constexpr u8 COLOUR_WIRE = 10;

void enter_graphics_mode();
void clear_page(i16 page);
void draw_view_frame(i16 page);
void flip_page(i16& draw_page);
void leave_graphics_mode();

// The pixel writers are defined here, so that the loops that call them
// (the line walk, the glyphs, the frame) can have them inlined.

// Frame and text pixels: colour 4, coordinates wrapped modulo 256.
inline void plot_pixel(i16 x, i16 y, i16 page)
{
    platform::bios_write_pixel(COLOUR_FRAME, static_cast<u8>(page), static_cast<u16>(x) & 0xFFU,
                               static_cast<u16>(y) & 0xFFU);
}

// plot_pixel(x + k, y, page) for each bit 7 - k of the mask that is set (a
// row of a glyph), as one write of the eight columns; where they pass
// column 255, as two: the columns up to 255, and those that wrap to 0 on.
inline void plot_pixels(i16 x, i16 y, u8 mask, i16 page)
{
    const unsigned column = static_cast<u16>(x) & 0xFFU;
    const u16 row = static_cast<u16>(y) & 0xFFU;
    const unsigned before_wrap = 256U - column; // columns up to 255
    if (before_wrap >= 8) {
        platform::vram_write_pixels(COLOUR_FRAME, static_cast<u8>(page), static_cast<u16>(column), row, mask);
        return;
    }
    platform::vram_write_pixels(COLOUR_FRAME, static_cast<u8>(page), static_cast<u16>(column), row,
                                static_cast<u8>(mask & (0xFFU << (8 - before_wrap))));
    platform::vram_write_pixels(COLOUR_FRAME, static_cast<u8>(page), 0, row,
                                static_cast<u8>(unsigned{mask} << before_wrap));
}

// Wireframe pixels: colour 10, kept only inside the 128x64 viewport.
inline void plot_view_pixel(i16 x, i16 y, i16 page)
{
    if (x >= 0 && x < VIEW_WIDTH && y >= 0 && y < VIEW_HEIGHT) {
        platform::bios_write_pixel(COLOUR_WIRE, static_cast<u8>(page), static_cast<u16>(x), static_cast<u16>(y));
    }
}

constexpr int FONT_FIRST = 32;
constexpr int FONT_GLYPHS = 94;
// Per glyph: five pixel rows (bit 7 leftmost) and the advance width.
extern const u8 font[FONT_GLYPHS][6];

void draw_glyph(i16 x, i16 y, const u8* rows, i16 page);
void draw_text(i16 x, i16 y, const char* text, i16 page);
void draw_number(i16 x, i16 y, u16 n, i16 page);

} // namespace telvora
