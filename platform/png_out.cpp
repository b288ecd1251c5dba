/*
 * Pictures held as one palette index per pixel become 8-bit palette PNG files. Each public writer
 * opens an atomic_file for the path, hands its stream to an encoder, then commits on success, or
 * abandons the file and throws run_failure. libpng errors come back to the encoders by longjmp,
 * with the text left in a png_failure owned by the writer. Without TELVORA_HAVE_PNG the writers
 * only throw.
 */
#include "platform/atomic_file.hpp"
#include "platform/failure.hpp"
#include "platform/picture.hpp"

#include <cerrno>
#include <csetjmp>

#if TELVORA_HAVE_PNG
#include <png.h>
#endif

namespace platform {

#if TELVORA_HAVE_PNG

namespace {

// Belongs to the caller of the encoder, so the string outlives the jump and its destructor still
// runs.
struct png_failure {
    std::string message;
};

// libpng does not allow an error handler to return, so this one jumps to the encoder's setjmp once
// the message is copied.
void on_png_error(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    failure->message = message;
    png_longjmp(png, 1);
}

// An empty handler rather than a null one, which would leave libpng to print warnings itself.
void on_png_warning(png_structp, png_const_charp) {}

// Everything libpng touches between setjmp and longjmp lives here, so that
// no C++ object with a destructor is skipped by the jump.
bool encode(std::FILE* out, const page_pixels& page, bool upscale, png_failure& failure)
{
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
    static std::uint8_t wide_row[SCREEN_WIDTH * UPSCALE_X];
    // Returns 0 at first; a later libpng error lands here again with a nonzero value. It must come
    // before the first call that can jump, and png and info must not change after it, or their
    // values would be indeterminate here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const int sx = upscale ? UPSCALE_X : 1;
    const int sy = upscale ? UPSCALE_Y : 1;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(SCREEN_WIDTH * sx), static_cast<png_uint_32>(SCREEN_HEIGHT * sy),
                 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        // Entries are 0xRRGGBB: 0xAA5500 would give red 0xAA, green 0x55 and blue 0.
        palette[i].red = static_cast<png_byte>(default_palette[i] >> 16 & 0xFF);
        palette[i].green = static_cast<png_byte>(default_palette[i] >> 8 & 0xFF);
        palette[i].blue = static_cast<png_byte>(default_palette[i] & 0xFF);
    }
    png_set_PLTE(png, info, palette, 16);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (!upscale) {
            png_write_row(png, page[y]);
            continue;
        }
        // Each pixel is repeated across and the finished row is sent UPSCALE_Y times, so the row
        // count matches the height given in the header.
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            for (int k = 0; k < UPSCALE_X; ++k) {
                wide_row[x * UPSCALE_X + k] = page[y][x];
            }
        }
        for (int k = 0; k < UPSCALE_Y; ++k) {
            png_write_row(png, wide_row);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool png_supported() { return true; }

void write_page_png(const std::string& path, const page_pixels& page, bool upscale)
{
    atomic_file file(path);
    png_failure failure;
    // Cleared so that a nonzero value after a failure does not stem from some earlier call.
    errno = 0;
    if (!encode(file.stream(), page, upscale, failure)) {
        // Saved first, because abandoning the file may change errno.
        const int error_number = errno;
        file.abandon();
        // A system error explains more than libpng's general message, which serves when errno
        // stayed 0.
        if (error_number != 0) {
            fail_errno("cannot write " + path, error_number);
        }
        throw run_failure("cannot write " + path + ": " + failure.message);
    }
    file.commit();
}

namespace {

// Like encode, for any size of picture given row after row.
bool encode_indexed(std::FILE* out, const std::uint8_t* pixels, int width, int height, png_failure& failure)
{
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
        // Rows are packed without padding: at width 640, row 2 starts at byte 1280. Widening
        // before the multiplication keeps large offsets out of int.
        png_write_row(png, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// The caller supplies width * height bytes, with values below 16 to stay within the palette.
void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    atomic_file file(path);
    png_failure failure;
    errno = 0;
    if (!encode_indexed(file.stream(), pixels, width, height, failure)) {
        const int error_number = errno;
        file.abandon();
        if (error_number != 0) {
            fail_errno("cannot write " + path, error_number);
        }
        throw run_failure("cannot write " + path + ": " + failure.message);
    }
    // Reached only once the encoder has written the end of the PNG.
    file.commit();
}

#else

bool png_supported() { return false; }

// Throws before any file is opened, so whatever is at the path stays as it was.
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
