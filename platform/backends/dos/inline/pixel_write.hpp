// The DOS build's pixel write: a call of the video BIOS, in dos.cpp.
#pragma once

#include <cstdint>

namespace platform {

void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row);

} // namespace platform
