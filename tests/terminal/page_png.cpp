/*
 * Turns a palette PNG of exactly the screen's size into one byte per pixel, through libpng. The
 * file is opened and closed in one function and decoded in the other, and a failure in either
 * gives the caller an empty vector.
 */
#include "page_png.hpp"

#include "platform/adapter.hpp"

#include <cstdio>
#include <png.h>

namespace terminal_testing {

namespace {

bool decode(std::FILE* f, std::vector<std::uint8_t>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng reports an error in the calls below by jumping back here, so this one branch frees
    // its structs for them all.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const bool fits = png_get_image_width(png, info) == platform::SCREEN_WIDTH &&
                      png_get_image_height(png, info) == platform::SCREEN_HEIGHT &&
                      png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (!fits) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Indices of 1, 2 or 4 bits are spread to a byte each, so that a row fills exactly
    // SCREEN_WIDTH bytes.
    png_set_packing(png);
    png_read_update_info(png, info);
    pixels.assign(static_cast<std::size_t>(platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT), 0);
    // The rows point into pixels, which must not be resized until the image is read; at 320
    // across, row 2 starts at byte 640.
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        rows.push_back(&pixels[static_cast<std::size_t>(y * platform::SCREEN_WIDTH)]);
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> read_page_png(const std::string& path)
{
    std::vector<std::uint8_t> pixels;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return pixels;
    }
    // A file cut short fails after pixels got its full size, so the partial page is dropped.
    if (!decode(f, pixels)) {
        pixels.clear();
    }
    std::fclose(f);
    return pixels;
}

} // namespace terminal_testing
