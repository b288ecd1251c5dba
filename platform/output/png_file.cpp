// PNG pictures written with zlib alone: the signature, IHDR, PLTE, one IDAT
// and IEND, built in memory and written at once. The picture is 8-bit
// indexed in the default palette.
//
// Each row is filtered NONE or UP, whichever has the smaller sum of bytes
// (read as signed), the heuristic libpng uses; ties keep NONE. A row that
// repeats the one above (every upscaled row but the first of six) is UP and
// all zeros without being looked at again. The filtered rows go through one
// deflate stream, kept and reset from one picture to the next, with
// run-length matching: a row is mostly runs of one colour, and the UP rows
// are runs of zeros.
#include "platform/output/png_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/atomic_file.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "telvora_config.hpp"

#if TELVORA_HAVE_PNG
#include <zlib.h>
#endif

namespace platform {

#if TELVORA_HAVE_PNG

namespace {

// Hands out the picture's rows one at a time, in order; a row may be built
// in the scratch buffer (twice width bytes, kept from one row to the next,
// so that a row built there need not overwrite the one above it) or point
// into the picture itself. A row that returns the same pointer as the row
// before is taken to be equal to it.
struct row_source {
    const std::uint8_t* (*row)(const void* picture, int y, std::uint8_t* scratch);
    const void* picture;
};

// The file being built, the filtered rows waiting for deflate and the row
// built by a row_source, all kept from one picture to the next.
std::vector<unsigned char> file_bytes;
std::size_t file_size = 0;
std::vector<unsigned char> filtered;
std::vector<std::uint8_t> row_scratch;

// Filtered bytes gathered before each call of deflate.
constexpr std::size_t DEFLATE_BATCH = 32768;

z_stream deflater{};
bool deflater_ready = false;

// The stream is kept for the whole run and given back at its end.
struct deflater_release {
    ~deflater_release()
    {
        if (deflater_ready) {
            deflateEnd(&deflater);
            deflater_ready = false;
        }
    }
} release_deflater_at_exit;

void reserve(std::size_t more)
{
    if (file_size + more > file_bytes.size()) {
        std::size_t capacity = file_bytes.empty() ? 65536 : file_bytes.size();
        while (capacity < file_size + more) {
            capacity *= 2;
        }
        file_bytes.resize(capacity);
    }
}

void put_bytes(const void* bytes, std::size_t length)
{
    reserve(length);
    std::memcpy(file_bytes.data() + file_size, bytes, length);
    file_size += length;
}

void put_u32(std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16 & 0xFF),
                                static_cast<unsigned char>(v >> 8 & 0xFF), static_cast<unsigned char>(v & 0xFF)};
    put_bytes(b, 4);
}

// A chunk whose type and data are already in place from `start` (the
// length field before them left blank): fills in the length, adds the CRC.
void close_chunk(std::size_t start)
{
    const std::size_t data_length = file_size - start - 8;
    const auto length = static_cast<std::uint32_t>(data_length);
    file_bytes[start] = static_cast<unsigned char>(length >> 24);
    file_bytes[start + 1] = static_cast<unsigned char>(length >> 16 & 0xFF);
    file_bytes[start + 2] = static_cast<unsigned char>(length >> 8 & 0xFF);
    file_bytes[start + 3] = static_cast<unsigned char>(length & 0xFF);
    const uLong crc = crc32_z(crc32_z(0, Z_NULL, 0), file_bytes.data() + start + 4, data_length + 4);
    put_u32(static_cast<std::uint32_t>(crc));
}

std::size_t open_chunk(const char (&type)[5])
{
    const std::size_t start = file_size;
    put_u32(0);
    put_bytes(type, 4);
    return start;
}

bool start_deflate(std::string& why)
{
    if (!deflater_ready) {
        // Compression level 6 and a 32 KiB window as libpng had them; the
        // level does not change run-length matching's output. A raw stream:
        // the zlib header and checksum are put around it here, so that the
        // checksum of a repeated row is not worked out byte by byte again.
        if (deflateInit2(&deflater, 6, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
            why = "out of memory";
            return false;
        }
        deflater_ready = true;
    } else if (deflateReset(&deflater) != Z_OK) {
        why = "compression failed";
        return false;
    }
    return true;
}

// Deflates what is in `filtered` into the IDAT being built.
bool deflate_filtered(int flush, std::string& why)
{
    deflater.next_in = filtered.data();
    deflater.avail_in = static_cast<uInt>(filtered.size());
    for (;;) {
        reserve(16384);
        deflater.next_out = file_bytes.data() + file_size;
        const auto room = static_cast<uInt>(file_bytes.size() - file_size);
        deflater.avail_out = room;
        const int result = deflate(&deflater, flush);
        file_size += room - deflater.avail_out;
        if (result == Z_STREAM_END) {
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            why = "compression failed";
            return false;
        }
        if (deflater.avail_in == 0 && deflater.avail_out != 0 && flush == Z_NO_FLUSH) {
            break;
        }
    }
    filtered.clear();
    return true;
}

// The filter loops below run over fixed stretches of this many bytes, which
// the compiler turns into vector code, then over what is left one by one.
constexpr std::size_t LANES = 32;

// A filtered byte as libpng's filter heuristic counts it: read as signed,
// its magnitude.
inline unsigned magnitude(std::uint8_t b)
{
    const int v = static_cast<std::int8_t>(b);
    return static_cast<unsigned>(v < 0 ? -v : v);
}

// The sum libpng's filter heuristic compares.
std::size_t signed_sum(const std::uint8_t* bytes, std::size_t n)
{
    std::size_t sum = 0;
    std::size_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        unsigned part = 0;
        for (std::size_t j = 0; j < LANES; ++j) {
            part += magnitude(bytes[i + j]);
        }
        sum += part;
    }
    for (; i < n; ++i) {
        sum += magnitude(bytes[i]);
    }
    return sum;
}

void filter_up(unsigned char* __restrict out, const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
               std::size_t n)
{
    std::size_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        for (std::size_t j = 0; j < LANES; ++j) {
            out[i + j] = static_cast<unsigned char>(row[i + j] - above[i + j]);
        }
    }
    for (; i < n; ++i) {
        out[i] = static_cast<unsigned char>(row[i] - above[i]);
    }
}

// The Adler-32 checksum of the uncompressed stream so far, and those of a
// row of `zero_row_width` zeros after the UP filter's byte and after the
// NONE filter's (a row of colour 0 repeated).
uLong adler = 1;
uLong zero_up_row_adler = 1;
uLong zero_none_row_adler = 1;
std::size_t zero_row_width = 0;

// Appends one row, filtered, to the bytes waiting for deflate. `same`: the
// row equals `above`, whose NONE sum was `row_sum`.
void add_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, bool same, std::size_t& row_sum)
{
    const std::size_t at = filtered.size();
    filtered.resize(at + 1 + n);
    unsigned char* out = filtered.data() + at;
    if (same) {
        // UP makes zeros, better than NONE unless the row is zeros itself;
        // either way the row is a filter byte and zeros.
        std::memset(out + 1, 0, n);
        if (zero_row_width != n) {
            out[0] = 0;
            zero_none_row_adler = adler32_z(adler32_z(0, Z_NULL, 0), out, n + 1);
            out[0] = 2;
            zero_up_row_adler = adler32_z(adler32_z(0, Z_NULL, 0), out, n + 1);
            zero_row_width = n;
        }
        out[0] = row_sum != 0 ? 2 : 0;
        adler =
            adler32_combine(adler, row_sum != 0 ? zero_up_row_adler : zero_none_row_adler, static_cast<z_off_t>(n + 1));
        return;
    }
    row_sum = signed_sum(row, n);
    bool up = false;
    if (above != nullptr) {
        filter_up(out + 1, row, above, n);
        up = signed_sum(out + 1, n) < row_sum;
    }
    if (up) {
        out[0] = 2;
    } else {
        out[0] = 0;
        std::memcpy(out + 1, row, n);
    }
    adler = adler32_z(adler, out, n + 1);
}

// Builds the whole file in file_bytes[0, file_size); false and why on error.
bool encode(int width, int height, row_source rows, std::string& why)
{
    if (width <= 0 || height <= 0 || width > INT_MAX / 2 || height > INT_MAX / 2) {
        why = "bad picture size";
        return false;
    }
    const auto n = static_cast<std::size_t>(width);
    if (row_scratch.size() < 2 * n) {
        row_scratch.resize(2 * n);
    }
    filtered.reserve(DEFLATE_BATCH + n + 1);
    if (!start_deflate(why)) {
        return false;
    }
    file_size = 0;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_bytes(signature, sizeof signature);

    std::size_t start = open_chunk("IHDR");
    put_u32(static_cast<std::uint32_t>(width));
    put_u32(static_cast<std::uint32_t>(height));
    // 8 bits, palette, deflate, adaptive filtering, not interlaced.
    static const unsigned char header_rest[5] = {8, 3, 0, 0, 0};
    put_bytes(header_rest, sizeof header_rest);
    close_chunk(start);

    start = open_chunk("PLTE");
    for (const std::uint32_t colour : default_palette) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(colour >> 16 & 0xFF),
                                      static_cast<unsigned char>(colour >> 8 & 0xFF),
                                      static_cast<unsigned char>(colour & 0xFF)};
        put_bytes(rgb, 3);
    }
    close_chunk(start);

    start = open_chunk("IDAT");
    // Deflate with a 32 KiB window, no preset dictionary, the fastest kind.
    static const unsigned char zlib_header[2] = {0x78, 0x01};
    put_bytes(zlib_header, sizeof zlib_header);
    adler = adler32_z(0, Z_NULL, 0);
    const std::uint8_t* above = nullptr;
    std::size_t above_sum = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.row(rows.picture, y, row_scratch.data());
        // A row equal to the one above is filtered as a repeat whether the
        // source says so (the same row handed out again) or not.
        const bool same = above != nullptr && (row == above || std::memcmp(row, above, n) == 0);
        add_row(row, above, n, same, above_sum);
        above = row;
        if (filtered.size() >= DEFLATE_BATCH && !deflate_filtered(Z_NO_FLUSH, why)) {
            return false;
        }
    }
    if (!deflate_filtered(Z_FINISH, why)) {
        return false;
    }
    put_u32(static_cast<std::uint32_t>(adler));
    close_chunk(start);

    start = open_chunk("IEND");
    close_chunk(start);
    return true;
}

// How the bytes built reach the file: replacing it whole (atomic_file), or
// as a new file under its own name (write_new_file).
enum class file_kind { replacing, new_file };

void write_bytes(const std::string& path, file_kind kind)
{
    if (kind == file_kind::new_file) {
        write_new_file(path, file_bytes.data(), file_size);
        return;
    }
    atomic_file file(path);
    errno = 0;
    if (std::fwrite(file_bytes.data(), 1, file_size, file.stream()) != file_size) {
        const int error_number = errno != 0 ? errno : EIO;
        file.abandon();
        fail_errno("cannot write " + quote_path(path), error_number);
    }
    file.commit();
}

void write_png(const std::string& path, int width, int height, row_source rows, file_kind kind)
{
    std::string why;
    if (!encode(width, height, rows, why)) {
        throw run_failure("cannot write " + quote_path(path) + ": " + why);
    }
    write_bytes(path, kind);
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
// is the other five, which the encoder then knows to be equal. Rows built
// for successive page rows take turns in the two halves of the scratch.
const std::uint8_t* upscaled_page_row(const void* picture, int y, std::uint8_t* scratch)
{
    const int source_y = y / UPSCALE_Y;
    std::uint8_t* const row = scratch + (source_y % 2) * SCREEN_WIDTH * UPSCALE_X;
    if (y % UPSCALE_Y != 0) {
        return row;
    }
    const std::uint8_t* source = (*static_cast<const page_pixels*>(picture))[source_y];
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        std::memset(row + x * UPSCALE_X, source[x], UPSCALE_X);
    }
    return row;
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

namespace {

void write_page(const std::string& path, const page_pixels& page, bool upscale, file_kind kind)
{
    if (last_page.valid && last_page.upscale == upscale && std::memcmp(last_page.page, page, sizeof page) == 0) {
        write_bytes(path, kind);
        return;
    }
    last_page.valid = false;
    if (upscale) {
        write_png(path, SCREEN_WIDTH * UPSCALE_X, SCREEN_HEIGHT * UPSCALE_Y, {upscaled_page_row, &page}, kind);
    } else {
        write_png(path, SCREEN_WIDTH, SCREEN_HEIGHT, {page_row, &page}, kind);
    }
    std::memcpy(last_page.page, page, sizeof page);
    last_page.upscale = upscale;
    last_page.valid = true;
}

} // namespace

void write_page_png(const std::string& path, const page_pixels& page, bool upscale)
{
    write_page(path, page, upscale, file_kind::replacing);
}

void write_new_page_png(const std::string& path, const page_pixels& page, bool upscale)
{
    write_page(path, page, upscale, file_kind::new_file);
}

void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    const flat_picture picture{pixels, width};
    last_page.valid = false;
    write_png(path, width, height, {flat_row, &picture}, file_kind::replacing);
}

#else

bool png_supported() { return false; }

void write_page_png(const std::string& path, const page_pixels&, bool)
{
    throw run_failure("cannot write " + quote_path(path) +
                      ": this build has no PNG support (install zlib1g-dev and rebuild)");
}

void write_new_page_png(const std::string& path, const page_pixels& page, bool upscale)
{
    write_page_png(path, page, upscale);
}

void write_indexed_png(const std::string& path, const std::uint8_t*, int, int)
{
    throw run_failure("cannot write " + quote_path(path) +
                      ": this build has no PNG support (install zlib1g-dev and rebuild)");
}

#endif

} // namespace platform
