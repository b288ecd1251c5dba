// Pictures of the screen as files: indexed-colour PNG in the default
// palette, so that each pixel's value is its colour index.
#pragma once

#include "platform/hosted/adapter.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// 5 wide and 6 tall per pixel gives the 4:3 picture a 320x200 mode had.
constexpr int UPSCALE_X = 5;
constexpr int UPSCALE_Y = 6;

using page_pixels = std::uint8_t[SCREEN_HEIGHT][SCREEN_WIDTH];

// True when the program was built with PNG support.
bool png_supported();

// The whole page.
constexpr dirty_rect WHOLE_PAGE{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Writes the page as a 320x200 PNG, or 1600x1200 when upscaled. The file
// appears complete or not at all; throws run_failure naming it on error.
// Every pixel of the page outside `drawn` must be colour 0 (as outside the
// adapter's written_bounds of a page): that part is not read.
void write_page_png(const std::string& path, const page_pixels& page, bool upscale,
                    const dirty_rect& drawn = WHOLE_PAGE);

// Writes the page like write_page_png as a new file at `path`, which must
// not exist yet (see write_new_file): made under its own name with one
// write, removed again if it cannot be completed.
void write_new_page_png(const std::string& path, const page_pixels& page, bool upscale,
                        const dirty_rect& drawn = WHOLE_PAGE);

// How many of the pages written last the writer keeps with their files: a
// page equal to one of them is written from its kept file.
constexpr int KEPT_PNG_PAGES = 16;

// The bytes write_page_png would write for the page, built in memory and
// kept until the next picture (empty without PNG support).
std::span<const unsigned char> page_png_bytes(const page_pixels& page, bool upscale,
                                              const dirty_rect& drawn = WHOLE_PAGE);

// Writes width x height palette indices, row after row, as an indexed PNG in
// the default palette; complete or not at all, like write_page_png.
void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height);

} // namespace platform
