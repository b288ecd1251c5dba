// The hosted build's pixel write: the software adapter's, small enough to be
// inlined into every pixel writer (a frame is mostly pixel writes).
#pragma once

#include "platform/hosted/adapter.hpp"

#include <cstdint>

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
