// PNG pictures: the signature, IHDR, PLTE, one IDAT and IEND, built in
// memory and written at once. The picture is indexed in the default palette
// at 4 bits a pixel, two pixels to a byte, the first in the high half: the
// screen has 16 colours.
//
// A row equal to the one above is filtered UP and so is all zeros (NONE
// when the row is all colour 0, which is zeros as it is); any other row is
// UP when that makes clearly fewer runs of equal bytes (see UP_GAIN), else
// NONE. The filtered rows go through the program's run-length deflate coder
// (deflate_runs.hpp), kept from one picture to the next: a row is mostly
// runs of one colour, and the repeated rows are runs of zeros, which it
// takes whole. zlib gives the chunks' CRC. An upscaled page is filtered as
// the page, and each page row widened once: the five rows after it repeat
// it.
#include "platform/output/png_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/atomic_file.hpp"
#include "platform/output/byte_runs.hpp"
#include "platform/output/deflate_runs.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "telvora_config.hpp"

#if TELVORA_HAVE_PNG
#include <zlib.h>
#endif

namespace platform {

#if TELVORA_HAVE_PNG

namespace {

// The file being built, kept from one picture to the next.
std::vector<unsigned char> file_bytes;
std::size_t file_size = 0;

// A picture's rows filtered as they go into the deflate stream, each a
// filter byte and the packed pixels (a row that repeats the one above has
// only its filter byte: it goes into the stream as the zeros UP makes of
// it).
std::vector<unsigned char> filtered;

// The pages encoded lately, each with its file: a walk that turns back
// comes to screens it showed a few keys before, and such a screen's file is
// written again from the bytes kept. Outside its drawn part, a kept page is
// colour 0. `newest` lists them from the last one encoded or found (first)
// to the one longest unused (last), which the next page encoded replaces.
// A slot of kind `none` holds nothing yet (and its drawn part is empty).
enum class picture_kind { none, page, upscaled_page };
struct kept_picture {
    page_pixels page;
    dirty_rect drawn{};
    picture_kind kind = picture_kind::none;
    std::vector<unsigned char> file;
};
constexpr std::size_t KEPT_PICTURES = KEPT_PNG_PAGES;
kept_picture kept[KEPT_PICTURES];
std::array<std::size_t, KEPT_PICTURES> newest = [] {
    std::array<std::size_t, KEPT_PICTURES> order{};
    for (std::size_t i = 0; i < KEPT_PICTURES; ++i) {
        order[i] = i;
    }
    return order;
}();

// The kept picture whose file file_bytes holds, or NO_PICTURE.
constexpr std::size_t NO_PICTURE = KEPT_PICTURES;
std::size_t file_holds = NO_PICTURE;

// The deflate coder, kept from one picture to the next.
run_deflater deflater;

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

// The filter loops below run over fixed stretches of this many bytes, which
// the compiler turns into vector code, then over what is left one by one:
// one 16-byte vector, so that the bytes of a row's drawn part (80 of the
// page's 160) leave nothing over.
constexpr std::size_t LANES = 16;

// Packs `width` palette indices two to a byte, the first in the high half;
// an odd last pixel has zeros after it.
void pack_row(unsigned char* __restrict out, const std::uint8_t* __restrict pixels, std::size_t width)
{
    const std::size_t pairs = width / 2;
    std::size_t i = 0;
    for (; i + LANES <= pairs; i += LANES) {
        for (std::size_t j = 0; j < LANES; ++j) {
            out[i + j] = static_cast<unsigned char>((pixels[2 * (i + j)] & 15U) << 4 | (pixels[2 * (i + j) + 1] & 15U));
        }
    }
    for (std::size_t k = 2 * i; k + 1 < width; k += 2) {
        out[k / 2] = static_cast<unsigned char>((pixels[k] & 15U) << 4 | (pixels[k + 1] & 15U));
    }
    if (width % 2 != 0) {
        out[pairs] = static_cast<unsigned char>((pixels[width - 1] & 15U) << 4);
    }
}

bool all_zero(const unsigned char* bytes, std::size_t n) { return same_bytes(bytes, n, 0) == n; }

// How each row filtered into `filtered` was filtered.
enum row_filter : unsigned char { new_row, repeat_row, up_row };
std::vector<unsigned char> row_filters;

// How often a byte of `bytes` differs from the one before it, the byte
// before the first (which must be readable) taken as 0: about the number of
// runs that run-length matching makes of them.
std::size_t changes(const unsigned char* bytes, std::size_t n)
{
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        unsigned part = 0;
        for (std::size_t j = 0; j < LANES; ++j) {
            part += bytes[i + j] != bytes[i + j - 1] ? 1U : 0U;
        }
        count += part;
    }
    for (; i < n; ++i) {
        count += bytes[i] != bytes[i - 1] ? 1U : 0U;
    }
    return count;
}

void filter_up(unsigned char* __restrict out, const unsigned char* __restrict row,
               const unsigned char* __restrict above, std::size_t n)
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

// A row filtered UP (after a 0 byte) and the pixels of the last row so
// filtered, the row above the next.
std::vector<unsigned char> up_filtered;
std::vector<unsigned char> kept_row;

// A row that differs from the one above is filtered UP when that makes at
// least this many runs fewer: the differences of a row that changes in a
// few places are zeros around those places, but they are bytes the rest of
// the picture does not have, and cost more each. On a walk this gives
// smaller files than NONE alone or libpng's signed sums.
constexpr std::size_t UP_GAIN = 4;

// The part of a picture that may hold other colours than 0: columns x0 ..
// x1 - 1 of rows y0 .. y1 - 1, inside the picture (empty when x0 >= x1 or
// y0 >= y1).
struct drawn_part {
    std::size_t x0;
    std::size_t y0;
    std::size_t x1;
    std::size_t y1;
};

// The page's part inside `drawn`, cut to the page; every pixel of the page
// outside it is colour 0.
drawn_part page_part(const dirty_rect& drawn)
{
    const auto cut = [](int v, int limit) { return static_cast<std::size_t>(v < 0 ? 0 : v > limit ? limit : v); };
    drawn_part p{cut(drawn.x0, SCREEN_WIDTH), cut(drawn.y0, SCREEN_HEIGHT), cut(drawn.x1, SCREEN_WIDTH),
                 cut(drawn.y1, SCREEN_HEIGHT)};
    if (p.x0 >= p.x1 || p.y0 >= p.y1) {
        p = {0, 0, 0, 0};
    }
    return p;
}

bool outside_rows(const drawn_part& part, std::size_t y) { return y < part.y0 || y >= part.y1; }

// How often a byte of the packed row differs from the one before it (as
// changes() counts them) where only bytes b0 .. b1 - 1 of its n may be other
// than 0.
std::size_t changes_within(const unsigned char* row, std::size_t b0, std::size_t b1, std::size_t n)
{
    return changes(row + b0, b1 - b0) + (b1 < n && row[b1 - 1] != 0 ? 1U : 0U);
}

// Filters `height` rows of `width` pixels, row y at pixels + y * stride,
// into `filtered`; with try_up false, a row is only UP where it repeats the
// row above (the enlargement widens each row as it is). Outside `part` the
// pixels are colour 0: two rows are compared inside its columns only, two
// rows outside it are equal, and a row is packed, filtered and counted only
// in the bytes that hold its columns, the rest being zeros.
void filter_rows(const std::uint8_t* pixels, std::size_t stride, std::size_t width, std::size_t height, bool try_up,
                 const drawn_part& part)
{
    const std::size_t n = (width + 1) / 2;
    filtered.resize((n + 1) * height);
    row_filters.resize(height);
    up_filtered.assign(n + 1, 0);
    kept_row.assign(n, 0);
    // The packed bytes that hold the part's columns, and the pixels they
    // hold.
    const std::size_t b0 = part.x0 / 2;
    const std::size_t b1 = part.x1 > part.x0 ? (part.x1 + 1) / 2 : b0;
    const std::size_t packed_pixels = (2 * b1 < width ? 2 * b1 : width) - 2 * b0;
    unsigned char* out = filtered.data();
    // The row above, and whether it is all zeros, once asked (-1 before).
    const unsigned char* above = nullptr;
    int above_zero = -1;
    for (std::size_t y = 0; y < height; ++y, out += n + 1, pixels += stride) {
        unsigned char* const row = out + 1;
        out[0] = 0;
        // A row of pixels equal to the one above is not packed again.
        if (above != nullptr && ((outside_rows(part, y) && outside_rows(part, y - 1)) ||
                                 std::memcmp(pixels + part.x0, pixels + part.x0 - stride, part.x1 - part.x0) == 0)) {
            // UP makes zeros, and a row of colour 0 is zeros as it is.
            if (above_zero < 0) {
                above_zero = all_zero(above + b0, b1 - b0) ? 1 : 0;
            }
            row_filters[y] = repeat_row;
            out[0] = above_zero != 0 ? 0 : 2;
            continue;
        }
        std::memset(row, 0, b0);
        pack_row(row + b0, pixels + 2 * b0, packed_pixels);
        std::memset(row + b1, 0, n - b1);
        row_filters[y] = new_row;
        if (try_up && above != nullptr) {
            unsigned char* const up = up_filtered.data() + 1;
            filter_up(up + b0, row + b0, above + b0, b1 - b0);
            if (changes_within(up, b0, b1, n) + UP_GAIN <= changes_within(row, b0, b1, n)) {
                row_filters[y] = up_row;
                std::memcpy(kept_row.data() + b0, row + b0, b1 - b0);
                std::memcpy(row + b0, up + b0, b1 - b0);
                out[0] = 2;
            }
        }
        above = row_filters[y] == up_row ? kept_row.data() : row;
        above_zero = -1;
    }
}

// Adds `count` filtered rows of zeros, `n` bytes wide after their filter
// byte, UP (2) or NONE (0).
void add_zero_rows(bool up, std::size_t n, std::size_t count) { deflater.add_rows(up ? 2 : 0, n, count); }

// Deflates the rows filtered in `filtered`.
void deflate_rows()
{
    const std::size_t n = filtered.size() / row_filters.size() - 1;
    for (std::size_t y = 0; y < row_filters.size();) {
        const unsigned char* const row = filtered.data() + y * (n + 1);
        std::size_t same = 1;
        if (row_filters[y] == repeat_row) {
            while (y + same < row_filters.size() && row_filters[y + same] == repeat_row) {
                ++same;
            }
            add_zero_rows(row[0] == 2, n, same);
        } else {
            deflater.add(row, n + 1);
        }
        y += same;
    }
}

static_assert(UPSCALE_X == 5, "the enlargement of a pair of pixels is five bytes");

// Adds a row of n packed bytes, filtered NONE, widened five times: a
// stretch of bytes that each hold one colour twice is one run, however
// long, and any other byte is its five.
void add_widened(const unsigned char* pixels, std::size_t n)
{
    deflater.add_run(0, 1);
    for (std::size_t x = 0; x < n;) {
        const unsigned b = pixels[x];
        if (b >> 4 == (b & 15U)) {
            const std::size_t same = same_bytes(pixels + x, n - x, b);
            deflater.add_run(static_cast<std::uint8_t>(b), same * UPSCALE_X);
            x += same;
        } else {
            // Two bytes of the first pixel, the pair, two of the second.
            deflater.add_two_one_two(static_cast<std::uint8_t>((b >> 4) * 0x11U), static_cast<std::uint8_t>(b),
                                     static_cast<std::uint8_t>((b & 15U) * 0x11U));
            ++x;
        }
    }
}

// Deflates the 5x6 enlargement of the page filtered in `filtered` (with no
// UP rows but repeats): each page row that differs from the one above is
// widened and filtered NONE, and the five rows after it repeat it, as do
// the six rows of each page row after it that repeats it.
void deflate_upscaled()
{
    constexpr std::size_t n = SCREEN_WIDTH / 2;
    constexpr std::size_t wide = n * UPSCALE_X;
    // Whether the last page row widened is all zeros.
    bool zero = false;
    for (std::size_t y = 0; y < SCREEN_HEIGHT;) {
        std::size_t repeats = UPSCALE_Y;
        if (row_filters[y] != repeat_row) {
            const unsigned char* const row = filtered.data() + y * (n + 1) + 1;
            add_widened(row, n);
            zero = all_zero(row, n);
            repeats = UPSCALE_Y - 1;
            ++y;
        }
        for (; y < SCREEN_HEIGHT && row_filters[y] == repeat_row; ++y) {
            repeats += UPSCALE_Y;
        }
        add_zero_rows(!zero, wide, repeats);
    }
}

// The signature, IHDR and PLTE of a width x height picture, the same for
// every picture of that size: built once for the size last asked for.
const std::vector<unsigned char>& file_start(std::size_t width, std::size_t height)
{
    static std::vector<unsigned char> start;
    static std::size_t start_width = 0;
    static std::size_t start_height = 0;
    if (start.empty() || start_width != width || start_height != height) {
        file_size = 0;
        static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        put_bytes(signature, sizeof signature);

        std::size_t chunk = open_chunk("IHDR");
        put_u32(static_cast<std::uint32_t>(width));
        put_u32(static_cast<std::uint32_t>(height));
        // 4 bits, palette, deflate, adaptive filtering, not interlaced.
        static const unsigned char header_rest[5] = {4, 3, 0, 0, 0};
        put_bytes(header_rest, sizeof header_rest);
        close_chunk(chunk);

        chunk = open_chunk("PLTE");
        for (const std::uint32_t colour : default_palette) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(colour >> 16 & 0xFF),
                                          static_cast<unsigned char>(colour >> 8 & 0xFF),
                                          static_cast<unsigned char>(colour & 0xFF)};
            put_bytes(rgb, 3);
        }
        close_chunk(chunk);
        start.assign(file_bytes.data(), file_bytes.data() + file_size);
        start_width = width;
        start_height = height;
    }
    return start;
}

// Builds the whole file in file_bytes[0, file_size) for a width x height
// picture whose rows are in `filtered` (or, upscaled, widened from there).
void encode(std::size_t width, std::size_t height, bool upscaled)
{
    const std::vector<unsigned char>& start_bytes = file_start(width, height);
    file_size = 0;
    put_bytes(start_bytes.data(), start_bytes.size());

    const std::size_t start = open_chunk("IDAT");
    // Deflate with a 32 KiB window, no preset dictionary, the fastest kind.
    static const unsigned char zlib_header[2] = {0x78, 0x01};
    put_bytes(zlib_header, sizeof zlib_header);
    deflater.start();
    if (upscaled) {
        deflate_upscaled();
    } else {
        deflate_rows();
    }
    deflater.finish(file_bytes, file_size);
    put_u32(deflater.adler32());
    close_chunk(start);

    // IEND: no data, and the CRC of its type.
    static const unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    put_bytes(end, sizeof end);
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

// The row where a page last differed from the kept page it was compared
// with first.
std::size_t differed_at = 0;

// True when the page, drawn in `drawn`, is the kept one. Outside the
// rectangle around both drawn parts both are colour 0. The row where a page
// last differed from a kept one is compared first, since a walk changes the
// same rows from one screen to the next: a page that differs mostly does
// there. Then the rectangle's rows are compared whole, as one stretch of
// memory (outside the drawn parts, both are colour 0 there too), and where
// they differ, the row is found for the next page.
bool same_page(const kept_picture& k, const page_pixels& page, const dirty_rect& drawn)
{
    const drawn_part both = page_part(spanning(k.drawn, drawn));
    if (both.y0 >= both.y1) {
        return true;
    }
    const auto row_differs = [&](std::size_t y) {
        return std::memcmp(&page[y][both.x0], &k.page[y][both.x0], both.x1 - both.x0) != 0;
    };
    const std::size_t from = differed_at >= both.y0 && differed_at < both.y1 ? differed_at : both.y0;
    if (row_differs(from)) {
        return false;
    }
    if (std::memcmp(&page[both.y0][0], &k.page[both.y0][0], (both.y1 - both.y0) * SCREEN_WIDTH) == 0) {
        return true;
    }
    for (std::size_t y = both.y0; y < both.y1; ++y) {
        if (row_differs(y)) {
            differed_at = y;
            break;
        }
    }
    return false;
}

// Puts the kept picture at newest[at] first.
void make_newest(std::size_t at)
{
    const std::size_t slot = newest[at];
    for (std::size_t i = at; i > 0; --i) {
        newest[i] = newest[i - 1];
    }
    newest[0] = slot;
}

// Leaves the page's file in file_bytes[0, file_size): the file of a kept
// page equal to it (a sequence of equal screens is encoded once), else the
// page encoded and kept in place of the one longest unused. A page is
// looked for among those of the same kind, newest first; one that differs
// mostly does in the first row compared.
void encode_page(const page_pixels& page, bool upscale, const dirty_rect& drawn)
{
    const picture_kind now = upscale ? picture_kind::upscaled_page : picture_kind::page;
    for (std::size_t at = 0; at < KEPT_PICTURES; ++at) {
        const kept_picture& k = kept[newest[at]];
        if (k.kind == now && same_page(k, page, drawn)) {
            if (file_holds != newest[at]) {
                file_size = k.file.size();
                reserve(0);
                std::memcpy(file_bytes.data(), k.file.data(), file_size);
                file_holds = newest[at];
            }
            make_newest(at);
            return;
        }
    }
    file_holds = NO_PICTURE;
    filter_rows(&page[0][0], SCREEN_WIDTH, SCREEN_WIDTH, SCREEN_HEIGHT, !upscale, page_part(drawn));
    encode(upscale ? SCREEN_WIDTH * UPSCALE_X : SCREEN_WIDTH, upscale ? SCREEN_HEIGHT * UPSCALE_Y : SCREEN_HEIGHT,
           upscale);
    make_newest(KEPT_PICTURES - 1);
    kept_picture& k = kept[newest[0]];
    // The page's drawn part, and colour 0 where the page it replaces had
    // drawn beyond it. (It holds nothing until its file is in place.)
    k.kind = picture_kind::none;
    const drawn_part both = page_part(spanning(k.drawn, drawn));
    for (std::size_t y = both.y0; y < both.y1; ++y) {
        std::memcpy(&k.page[y][both.x0], &page[y][both.x0], both.x1 - both.x0);
    }
    k.drawn = drawn;
    k.file.assign(file_bytes.data(), file_bytes.data() + file_size);
    k.kind = now;
    file_holds = newest[0];
}

void write_page(const std::string& path, const page_pixels& page, bool upscale, const dirty_rect& drawn, file_kind kind)
{
    encode_page(page, upscale, drawn);
    write_bytes(path, kind);
}

} // namespace

bool png_supported() { return true; }

std::span<const unsigned char> page_png_bytes(const page_pixels& page, bool upscale, const dirty_rect& drawn)
{
    encode_page(page, upscale, drawn);
    return {file_bytes.data(), file_size};
}

void write_page_png(const std::string& path, const page_pixels& page, bool upscale, const dirty_rect& drawn)
{
    write_page(path, page, upscale, drawn, file_kind::replacing);
}

void write_new_page_png(const std::string& path, const page_pixels& page, bool upscale, const dirty_rect& drawn)
{
    write_page(path, page, upscale, drawn, file_kind::new_file);
}

void write_indexed_png(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || width > INT_MAX / 2 || height > INT_MAX / 2) {
        throw run_failure("cannot write " + quote_path(path) + ": bad picture size");
    }
    file_holds = NO_PICTURE;
    const auto w = static_cast<std::size_t>(width);
    filter_rows(pixels, w, w, static_cast<std::size_t>(height), true, {0, 0, w, static_cast<std::size_t>(height)});
    encode(w, static_cast<std::size_t>(height), false);
    write_bytes(path, file_kind::replacing);
}

#else

bool png_supported() { return false; }

std::span<const unsigned char> page_png_bytes(const page_pixels&, bool, const dirty_rect&) { return {}; }

void write_page_png(const std::string& path, const page_pixels&, bool, const dirty_rect&)
{
    throw run_failure("cannot write " + quote_path(path) +
                      ": this build has no PNG support (install zlib1g-dev and rebuild)");
}

void write_new_page_png(const std::string& path, const page_pixels& page, bool upscale, const dirty_rect& drawn)
{
    write_page_png(path, page, upscale, drawn);
}

void write_indexed_png(const std::string& path, const std::uint8_t*, int, int)
{
    throw run_failure("cannot write " + quote_path(path) +
                      ": this build has no PNG support (install zlib1g-dev and rebuild)");
}

#endif

} // namespace platform
