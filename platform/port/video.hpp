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
// outside the 320x200 page are dropped. Each build supplies it in its own
// pixel_write.hpp, found on its include path (below): inline where it is
// small enough to be inlined into every pixel writer.
//
// vram_write_pixels(colour, page, column, row, mask), from the same header,
// writes up to eight pixels of a row the way the display memory takes a
// byte through its bit mask: the pixel at column + k for each bit 7 - k of
// the mask that is set (bit 7 the leftmost), the others left as they are;
// the same as one bios_write_pixel per set bit, in any order.

// Writes zero to the page's display memory in every plane: every pixel of
// the page becomes colour 0.
void vram_clear_page(std::uint8_t page);

} // namespace platform

#include <pixel_write.hpp>
