// The DOS build's pixel writes: a call of the video BIOS, in dos.cpp, for
// each pixel.
#pragma once

#include <cstdint>

namespace platform {

void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row);

inline void vram_write_pixels(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row,
                              std::uint8_t mask)
{
    for (unsigned k = 0; k < 8; ++k) {
        if ((unsigned{mask} >> (7 - k) & 1U) != 0) {
            bios_write_pixel(colour, page, static_cast<std::uint16_t>(column + k), row);
        }
    }
}

} // namespace platform
