#include "platform/output/atomic_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/png_file.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "telvora_config.hpp"

#if TELVORA_HAVE_PNG
#include <png.h>
#include <zlib.h>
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

// The encoded file, built in memory and then written out at once. A plain
// buffer that only grows, so that a longjmp out of libpng skips nothing.
struct byte_buffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool out_of_memory = false;
};

void append_bytes(png_structp png, png_bytep bytes, png_size_t length)
{
    auto* b = static_cast<byte_buffer*>(png_get_io_ptr(png));
    if (b->size + length > b->capacity) {
        std::size_t capacity = b->capacity == 0 ? 65536 : b->capacity;
        while (capacity < b->size + length) {
            capacity *= 2;
        }
        void* grown = std::realloc(b->data, capacity);
        if (grown == nullptr) {
            b->out_of_memory = true;
            png_error(png, "out of memory");
        }
        b->data = static_cast<unsigned char*>(grown);
        b->capacity = capacity;
    }
    std::memcpy(b->data + b->size, bytes, length);
    b->size += length;
}

void flush_nothing(png_structp) {}

// Everything libpng touches between setjmp and longjmp lives here, so that
// no C++ object with a destructor is skipped by the jump.
// The row being built, kept from one picture to the next.
std::uint8_t row_scratch[SCREEN_WIDTH * UPSCALE_X];

bool encode(byte_buffer& out, int width, int height, row_source rows, png_failure& failure)
{
    std::uint8_t* const scratch = row_scratch;
    if (width > static_cast<int>(sizeof row_scratch)) {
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
    out.size = 0;
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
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
    // A row is mostly runs of one colour, and most rows of a page (every
    // upscaled row but the first of six) repeat the one above: the UP
    // filter makes those all zeros, and run-length matching is what deflate
    // needs for both. On a walk this is smaller than the default strategy
    // and takes a little over half the time.
    png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rows.row(rows.picture, y, scratch));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

byte_buffer encoded;

void write_bytes(const std::string& path, const byte_buffer& bytes)
{
    atomic_file file(path);
    errno = 0;
    if (std::fwrite(bytes.data, 1, bytes.size, file.stream()) != bytes.size) {
        const int error_number = errno != 0 ? errno : EIO;
        file.abandon();
        fail_errno("cannot write " + quote_path(path), error_number);
    }
    file.commit();
}

void write_png(const std::string& path, int width, int height, row_source rows)
{
    png_failure failure;
    if (!encode(encoded, width, height, rows, failure)) {
        throw run_failure("cannot write " + quote_path(path) + ": " + failure.message);
    }
    write_bytes(path, encoded);
}

// The page encoded last and how, so that a sequence of equal screens is
// encoded once.
struct last_page_png {
    page_pixels page{};
    bool upscale = false;
    bool valid = false;
};
last_page_png last_page;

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
    if (last_page.valid && last_page.upscale == upscale && std::memcmp(last_page.page, page, sizeof page) == 0) {
        write_bytes(path, encoded);
        return;
    }
    last_page.valid = false;
    if (upscale) {
        write_png(path, SCREEN_WIDTH * UPSCALE_X, SCREEN_HEIGHT * UPSCALE_Y, {upscaled_page_row, &page});
    } else {
        write_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, {page_row, &page});
    }
    std::memcpy(last_page.page, page, sizeof page);
    last_page.upscale = upscale;
    last_page.valid = true;
}

void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    const flat_picture picture{pixels, width};
    last_page.valid = false;
    write_png(path, width, height, {flat_row, &picture});
}

#else

bool png_supported() { return false; }

void write_page_png(const std::string& path, const page_pixels&, bool)
{
    throw run_failure("cannot write " + path + ": this build has no PNG support (install libpng-dev and rebuild)");
}

void write_indexed_png(const std::string& path, const std::uint8_t*, int, int)
{
    throw run_failure("cannot write " + path + ": this build has no PNG support (install libpng-dev and rebuild)");
}

#endif

} // namespace platform
