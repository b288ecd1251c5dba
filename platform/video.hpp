// The video services the display code is written against: set a mode, put a
// page on show, write one pixel, and clear a page's display memory. On a PC
// these are the video BIOS and the adapter's memory; here the platform layer
// provides them.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint8_t MODE_TEXT_80X25 = 0x03;
constexpr std::uint8_t MODE_GRAPHICS_320X200 = 0x0D;

// Switches the mode and leaves page 0 on show. Entering the graphics mode
// clears both pages.
void bios_set_video_mode(std::uint8_t mode);

// Puts the page on show without changing any page's contents.
void bios_select_page(std::uint8_t page);

// Sets one pixel of a page to a palette index (plain replacement). Writes
// outside the 320x200 page are dropped. (Defined inline below on a hosted
// system.)
#if !__STDC_HOSTED__
void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row);
#endif

// Writes zero to the page's display memory in every plane: every pixel of
// the page becomes colour 0.
void vram_clear_page(std::uint8_t page);

} // namespace platform

#if __STDC_HOSTED__
// On a hosted system the adapter is the software one, and its pixel write is
// small enough to be inlined into every pixel writer: a frame is mostly pixel
// writes.
#include "platform/adapter.hpp"

namespace platform {

inline void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row)
{
    if (column >= SCREEN_WIDTH || row >= SCREEN_HEIGHT) {
        return;
    }
    video_adapter& a = the_adapter;
    const int p = page & 1;
    const unsigned offset = row * unsigned{SCREEN_WIDTH} + column;
    std::uint8_t& tile = a.tile_written[p][offset / TILE_WIDTH];
    if (tile == 0 || p == a.shown_page) {
        // The first pixel of this tile since the page was last blank, or
        // any pixel of the page on show (which the frame loop never draws
        // on), where every write moves the generation.
        tile = 1;
        a.row_written[p][row] = 1;
        if (p == a.shown_page) {
            ++a.generation;
        }
    }
    a.pages[p][row][column] = static_cast<std::uint8_t>(colour & 15U);
}

} // namespace platform
#endif
