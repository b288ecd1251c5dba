#include "platform/output/atomic_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/png_file.hpp"

#include <cerrno>
#include <csetjmp>

#include "telvora_config.hpp"

#if TELVORA_HAVE_PNG
#include <png.h>
#endif

namespace platform {

#if TELVORA_HAVE_PNG

namespace {

struct png_failure {
    std::string message;
};

void on_png_error(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    failure->message = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Hands out the picture's rows one at a time, in order; a row may be built
// in the scratch buffer (at least width bytes, kept from one row to the
// next) or point into the picture itself.
struct row_source {
    const std::uint8_t* (*row)(const void* picture, int y, std::uint8_t* scratch);
    const void* picture;
};

// Everything libpng touches between setjmp and longjmp lives here, so that
// no C++ object with a destructor is skipped by the jump.
bool encode(std::FILE* out, int width, int height, row_source rows, png_failure& failure)
{
    static std::uint8_t scratch[SCREEN_WIDTH * UPSCALE_X];
    if (width > static_cast<int>(sizeof scratch)) {
        failure.message = "picture too wide";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (png == nullptr) {
        failure.message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        failure.message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i].red = static_cast<png_byte>(default_palette[i] >> 16 & 0xFF);
        palette[i].green = static_cast<png_byte>(default_palette[i] >> 8 & 0xFF);
        palette[i].blue = static_cast<png_byte>(default_palette[i] & 0xFF);
    }
    png_set_PLTE(png, info, palette, 16);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rows.row(rows.picture, y, scratch));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void write_png(const std::string& path, int width, int height, row_source rows)
{
    atomic_file file(path);
    png_failure failure;
    errno = 0;
    if (!encode(file.stream(), width, height, rows, failure)) {
        const int error_number = errno;
        file.abandon();
        if (error_number != 0) {
            fail_errno("cannot write " + quote_path(path), error_number);
        }
        throw run_failure("cannot write " + quote_path(path) + ": " + failure.message);
    }
    file.commit();
}

const std::uint8_t* page_row(const void* picture, int y, std::uint8_t*)
{
    return (*static_cast<const page_pixels*>(picture))[y];
}

// Row y of the 5x6 enlargement: page row y / 6, each pixel five times. The
// rows are asked for in order, so the row built for the first of each six
// serves the other five.
const std::uint8_t* upscaled_page_row(const void* picture, int y, std::uint8_t* scratch)
{
    if (y % UPSCALE_Y != 0) {
        return scratch;
    }
    const std::uint8_t* source = (*static_cast<const page_pixels*>(picture))[y / UPSCALE_Y];
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        for (int k = 0; k < UPSCALE_X; ++k) {
            scratch[x * UPSCALE_X + k] = source[x];
        }
    }
    return scratch;
}

struct flat_picture {
    const std::uint8_t* pixels;
    int width;
};

const std::uint8_t* flat_row(const void* picture, int y, std::uint8_t*)
{
    const auto* p = static_cast<const flat_picture*>(picture);
    return p->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(p->width);
}

} // namespace

bool png_supported() { return true; }

void write_page_png(const std::string& path, const page_pixels& page, bool upscale)
{
    if (upscale) {
        write_png(path, SCREEN_WIDTH * UPSCALE_X, SCREEN_HEIGHT * UPSCALE_Y, {upscaled_page_row, &page});
    } else {
        write_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, {page_row, &page});
    }
}

void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    const flat_picture picture{pixels, width};
    write_png(path, width, height, {flat_row, &picture});
}

#else

bool png_supported() { return false; }

void write_page_png(const std::string& path, const page_pixels&, bool)
{
    throw run_failure("cannot write " + quote_path(path) + ": this build has no PNG support (install libpng-dev and rebuild)");
}

void write_indexed_png(const std::string& path, const std::uint8_t*, int, int)
{
    throw run_failure("cannot write " + quote_path(path) + ": this build has no PNG support (install libpng-dev and rebuild)");
}

#endif

} // namespace platform
