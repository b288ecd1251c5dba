// The hosted build's pixel write: the software adapter's, small enough to be
// inlined into every pixel writer (a frame is mostly pixel writes). In the
// block where the walk draws, it is three stores to fixed places and the
// pixel's own; elsewhere the flags are read, and stored only when unset.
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
    if (column < BLOCK_COLUMNS && row < BLOCK_ROWS) {
        // Plain stores: the part of the block written is blanked whole at
        // the next clear. (In the line walk's loops the compiler stores
        // these flags once, outside the loop.)
        a.unseen_pixels[p] = 1;
        if (column < VIEW_PART_COLUMNS && row < VIEW_PART_ROWS) {
            a.view_part_written[p] = 1;
        } else {
            a.rim_written[p] = 1;
        }
    } else {
        // Here the pixels come one at a time (the heading's digits, text),
        // and a flag is stored only while it is not set: reading it costs
        // less than storing it again for every pixel.
        if (a.unseen_pixels[p] == 0) {
            a.unseen_pixels[p] = 1;
        }
        if (static_cast<unsigned>(row - HEADING_ROW) < unsigned{HEADING_ROWS} &&
            static_cast<unsigned>(column - HEADING_COLUMN) < unsigned{HEADING_COLUMNS}) {
            // The heading's block, blanked whole in the same way.
            if (a.heading_written[p] == 0) {
                a.heading_written[p] = 1;
            }
        } else {
            std::uint8_t& tile = a.tile_written[p][row * unsigned{TILES_PER_ROW} + column / unsigned{TILE_WIDTH}];
            if (tile == 0) {
                // The first pixel of this tile since the page was last blank.
                tile = 1;
                a.row_written[p][row] = 1;
                a.tiles_written[p] = 1;
            }
        }
    }
    a.pages[p][row][column] = static_cast<std::uint8_t>(colour & 15U);
}

} // namespace platform
