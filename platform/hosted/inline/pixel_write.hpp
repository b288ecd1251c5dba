// The hosted build's pixel writes: the software adapter's, small enough to be
// inlined into every pixel writer (a frame is mostly pixel writes). In the
// block where the walk draws, a pixel is three stores to fixed places and the
// pixel's own; elsewhere the flags are read, and stored only when unset. A
// row of a glyph inside the heading's block (the heading's digits, every
// frame) is one eight-byte store.
#pragma once

#include "platform/hosted/adapter.hpp"

#include <cstdint>
#include <cstring>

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

namespace pixel_write_detail {

// For each mask of eight pixels (bit 7 the leftmost): 0xFF in the bytes of
// the pixels it sets, in the order of the page's bytes.
struct byte_masks {
    std::uint8_t of[256][8];
};

constexpr byte_masks masks = [] {
    byte_masks m{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        for (unsigned k = 0; k < 8; ++k) {
            m.of[mask][k] = (mask >> (7 - k) & 1U) != 0 ? 0xFF : 0x00;
        }
    }
    return m;
}();

} // namespace pixel_write_detail

inline void vram_write_pixels(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row,
                              std::uint8_t mask)
{
    if (static_cast<unsigned>(row - HEADING_ROW) < unsigned{HEADING_ROWS} &&
        static_cast<unsigned>(column - HEADING_COLUMN) <= unsigned{HEADING_COLUMNS - 8}) {
        // All eight inside the heading's block, which the clear blanks whole:
        // the pixels set are merged into the eight bytes at once.
        video_adapter& a = the_adapter;
        const int p = page & 1;
        a.unseen_pixels[p] = 1;
        a.heading_written[p] = 1;
        std::uint8_t* at = &a.pages[p][row][column];
        std::uint64_t bytes = 0;
        std::uint64_t set = 0;
        std::memcpy(&bytes, at, sizeof bytes);
        std::memcpy(&set, pixel_write_detail::masks.of[mask], sizeof set);
        const std::uint64_t fill = std::uint64_t{0x0101010101010101} * (colour & 15U);
        bytes = (bytes & ~set) | (fill & set);
        std::memcpy(at, &bytes, sizeof bytes);
        return;
    }
    for (unsigned k = 0; k < 8; ++k) {
        if ((unsigned{mask} >> (7 - k) & 1U) != 0) {
            bios_write_pixel(colour, page, static_cast<std::uint16_t>(column + k), row);
        }
    }
}

} // namespace platform
