/*
 * Decodes a PNG file through libpng into one byte per pixel plus a packed palette. read_png owns
 * the file handle and decode owns the libpng structures, so each is released whether decoding
 * succeeds or fails.
 */
#include "tests/support/png_reader.hpp"

#include <cstdio>
#include <png.h>

namespace testing_support {

namespace {

bool decode(std::FILE* f, indexed_png& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng reports an error by jumping back here, where setjmp then returns non-zero.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Pictures of fewer than 8 bits a pixel are read one pixel to a byte.
    png_set_packing(png);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    // This is the depth stored in the file, although packing spreads the pixels to whole bytes.
    out.bit_depth = png_get_bit_depth(png, info);
    out.colour_type = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0) {
        for (int i = 0; i < entries; ++i) {
            // Red 255, green 128, blue 0 becomes 0xFF8000.
            out.palette.push_back(static_cast<std::uint32_t>(palette[i].red) << 16 |
                                  static_cast<std::uint32_t>(palette[i].green) << 8 | palette[i].blue);
        }
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    rows.resize(static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        // Rows point into pixels, so libpng fills it directly and it must not be resized before
        // the read. With width 320, row 2 starts at 640.
        rows[static_cast<std::size_t>(y)] = &out.pixels[static_cast<std::size_t>(y * out.width)];
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

indexed_png read_png(const std::string& path)
{
    indexed_png out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    const bool ok = decode(f, out);
    std::fclose(f);
    // A failed decode may have filled some fields already, so a blank picture is returned instead.
    return ok ? out : indexed_png{};
}

} // namespace testing_support
