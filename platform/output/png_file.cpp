// PNG pictures written with zlib alone: the signature, IHDR, PLTE, one IDAT
// and IEND, built in memory and written at once. The picture is indexed in
// the default palette at 4 bits a pixel, two pixels to a byte, the first in
// the high half: the screen has 16 colours.
//
// A row equal to the one above is filtered UP and so is all zeros (NONE
// when the row is all colour 0, which is zeros as it is); any other row is
// UP when that makes clearly fewer runs of equal bytes (see UP_GAIN), else
// NONE. The filtered rows go through one deflate stream, kept and reset from
// one picture to the next, with run-length matching: a row is mostly runs
// of one colour, and the repeated rows are runs of zeros. An upscaled page
// is filtered as the page, and each page row widened once: the five rows
// after it repeat it.
#include "platform/output/png_file.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/atomic_file.hpp"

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
// filter byte and the packed pixels: the picture being encoded and the page
// encoded last. The filtering is undone by any decoder, so equal filtered
// rows mean equal pictures.
std::vector<unsigned char> filtered;
std::vector<unsigned char> filtered_before;

// What filtered_before holds and file_bytes encodes: a page, plain or
// upscaled, or nothing to compare with.
enum class last_picture { none, page, upscaled_page };
last_picture before = last_picture::none;

// The upscaled rows waiting for deflate, gathered up to this many bytes.
std::vector<unsigned char> batch;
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
        // Compression level 6 and a 32 KiB window as libpng has them; the
        // level does not change run-length matching's output. Memory level
        // 7, not 8: run-length matching has no use for the hash table that
        // each reset clears, and blocks of 8192 symbols make no file on a
        // walk larger (6 would, upscaled). A raw stream:
        // the zlib header and checksum are put around it here, so that the
        // checksum of a repeated row is not worked out byte by byte again.
        if (deflateInit2(&deflater, 6, Z_DEFLATED, -15, 7, Z_RLE) != Z_OK) {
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

// Deflates `length` bytes (no more than zlib counts at once) from `bytes`
// into the IDAT being built; Z_FINISH ends the stream.
bool deflate_piece(const unsigned char* bytes, std::size_t length, int flush, std::string& why)
{
    deflater.next_in = const_cast<unsigned char*>(bytes);
    deflater.avail_in = static_cast<uInt>(length);
    for (;;) {
        reserve(16384);
        deflater.next_out = file_bytes.data() + file_size;
        const auto room = static_cast<uInt>(file_bytes.size() - file_size);
        deflater.avail_out = room;
        const int result = deflate(&deflater, flush);
        file_size += room - deflater.avail_out;
        if (result == Z_STREAM_END) {
            return true;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            why = "compression failed";
            return false;
        }
        if (deflater.avail_in == 0 && deflater.avail_out != 0 && flush == Z_NO_FLUSH) {
            return true;
        }
    }
}

// Deflates `length` bytes from `bytes` into the IDAT being built; Z_FINISH
// ends the stream.
bool deflate_bytes(const unsigned char* bytes, std::size_t length, int flush, std::string& why)
{
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    for (; length > PIECE; bytes += PIECE, length -= PIECE) {
        if (!deflate_piece(bytes, PIECE, Z_NO_FLUSH, why)) {
            return false;
        }
    }
    return deflate_piece(bytes, length, flush, why);
}

// The filter loops below run over fixed stretches of this many bytes, which
// the compiler turns into vector code, then over what is left one by one.
constexpr std::size_t LANES = 32;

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

bool all_zero(const unsigned char* bytes, std::size_t n)
{
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        any |= bytes[i];
    }
    return any == 0;
}

// The Adler-32 checksum of the uncompressed stream so far, and those of
// runs of filtered rows of zeros, `zero_row_width` bytes wide after their
// filter bytes: [up][count], UP (filter byte 2) or NONE (0), as many rows
// as have been asked for.
uLong adler = 1;
std::vector<uLong> zero_rows_adler[2];
std::size_t zero_row_width = 0;

// Adds `count` filtered rows of zeros `n` bytes wide to the checksum.
void checksum_zero_rows(bool up, std::size_t n, std::size_t count)
{
    if (zero_row_width != n) {
        zero_rows_adler[0].clear();
        zero_rows_adler[1].clear();
        zero_row_width = n;
    }
    std::vector<uLong>& runs = zero_rows_adler[up ? 1 : 0];
    if (runs.size() <= count) {
        std::vector<unsigned char> row(n + 1, 0);
        row[0] = up ? 2 : 0;
        const uLong one = adler32_z(adler32_z(0, Z_NULL, 0), row.data(), row.size());
        if (runs.empty()) {
            runs.push_back(adler32_z(0, Z_NULL, 0));
        }
        while (runs.size() <= count) {
            runs.push_back(adler32_combine(runs.back(), one, static_cast<z_off_t>(n + 1)));
        }
    }
    adler = adler32_combine(adler, runs[count], static_cast<z_off_t>((n + 1) * count));
}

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

// Filters `height` rows of `width` pixels, row y at pixels + y * stride,
// into `filtered`, and checksums them.
void filter_rows(const std::uint8_t* pixels, std::size_t stride, std::size_t width, std::size_t height)
{
    const std::size_t n = (width + 1) / 2;
    filtered.resize((n + 1) * height);
    row_filters.resize(height);
    up_filtered.resize(n + 1);
    kept_row.resize(n);
    unsigned char* out = filtered.data();
    // The row above, and whether it is all zeros, once asked (-1 before).
    const unsigned char* above = nullptr;
    int above_zero = -1;
    // Rows repeating the row above not yet in the checksum.
    std::size_t repeats = 0;
    adler = adler32_z(0, Z_NULL, 0);
    for (std::size_t y = 0; y < height; ++y, out += n + 1, pixels += stride) {
        unsigned char* const row = out + 1;
        pack_row(row, pixels, width);
        out[0] = 0;
        if (above != nullptr && std::memcmp(row, above, n) == 0) {
            // UP makes zeros, and a row of colour 0 is zeros as it is.
            if (above_zero < 0) {
                above_zero = all_zero(above, n) ? 1 : 0;
            }
            row_filters[y] = repeat_row;
            out[0] = above_zero != 0 ? 0 : 2;
            std::memset(row, 0, n);
            ++repeats;
            continue;
        }
        if (repeats != 0) {
            checksum_zero_rows(above_zero == 0, n, repeats);
            repeats = 0;
        }
        row_filters[y] = new_row;
        if (above != nullptr) {
            filter_up(up_filtered.data() + 1, row, above, n);
            if (changes(up_filtered.data() + 1, n) + UP_GAIN <= changes(row, n)) {
                row_filters[y] = up_row;
                std::memcpy(kept_row.data(), row, n);
                std::memcpy(row, up_filtered.data() + 1, n);
                out[0] = 2;
            }
        }
        above = row_filters[y] == up_row ? kept_row.data() : row;
        above_zero = -1;
        adler = adler32_z(adler, out, n + 1);
    }
    if (repeats != 0) {
        checksum_zero_rows(above_zero == 0, n, repeats);
    }
}

// A packed byte of two pixels, each five times over: two bytes of the
// first, the pair, two of the second; in the low five bytes, in order.
struct upscaled_pairs {
    std::uint64_t of[256];
    constexpr upscaled_pairs() : of{}
    {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint64_t first = (b >> 4) * 0x11U;
            const std::uint64_t second = (b & 15U) * 0x11U;
            const std::uint64_t bytes[5] = {first, first, b, second, second};
            for (unsigned i = 0; i < 5; ++i) {
                of[b] |= std::endian::native == std::endian::little ? bytes[i] << (8 * i) : bytes[i] << (56 - 8 * i);
            }
        }
    }
};
constexpr upscaled_pairs upscaled_pair;
static_assert(UPSCALE_X == 5, "the enlargement of a pair of pixels is five bytes");

// Appends `count` filtered rows of zeros, `n` bytes wide, to the batch.
void add_zero_rows(bool up, std::size_t n, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        batch.push_back(up ? 2 : 0);
        batch.resize(batch.size() + n, 0);
    }
    checksum_zero_rows(up, n, count);
}

std::vector<unsigned char> undone;

// Deflates the 5x6 enlargement of the page filtered in `filtered`: each
// page row that differs from the one above is widened and filtered NONE,
// and the five rows after it repeat it; a page row that repeats the one
// above makes six repeated rows.
bool deflate_upscaled(std::string& why)
{
    constexpr std::size_t n = SCREEN_WIDTH / 2;
    constexpr std::size_t wide = n * UPSCALE_X;
    batch.reserve(DEFLATE_BATCH + UPSCALE_Y * (wide + 1) + 8);
    batch.clear();
    adler = adler32_z(0, Z_NULL, 0);
    // The pixels of the last page row widened, and whether they are all
    // zeros; a row filtered UP is undone into one half of `undone` or the
    // other.
    const unsigned char* pixels = nullptr;
    bool zero = false;
    undone.resize(2 * n);
    for (std::size_t y = 0; y < SCREEN_HEIGHT; ++y) {
        const unsigned char* const row = filtered.data() + y * (n + 1) + 1;
        if (row_filters[y] == repeat_row) {
            add_zero_rows(!zero, wide, std::size_t{UPSCALE_Y});
        } else {
            if (row_filters[y] == up_row) {
                unsigned char* const into = undone.data() + (pixels == undone.data() ? n : 0);
                for (std::size_t x = 0; x < n; ++x) {
                    into[x] = static_cast<unsigned char>(row[x] + pixels[x]);
                }
                pixels = into;
            } else {
                pixels = row;
            }
            const std::size_t at = batch.size();
            // Eight bytes written for every five kept: room for the last three.
            batch.resize(at + 1 + wide + 3);
            unsigned char* out = batch.data() + at;
            out[0] = 0;
            for (std::size_t x = 0; x < n; ++x) {
                std::memcpy(out + 1 + x * UPSCALE_X, &upscaled_pair.of[pixels[x]], 8);
            }
            batch.resize(at + 1 + wide);
            adler = adler32_z(adler, out, wide + 1);
            zero = all_zero(pixels, n);
            add_zero_rows(!zero, wide, std::size_t{UPSCALE_Y - 1});
        }
        if (batch.size() >= DEFLATE_BATCH) {
            if (!deflate_bytes(batch.data(), batch.size(), Z_NO_FLUSH, why)) {
                return false;
            }
            batch.clear();
        }
    }
    return deflate_bytes(batch.data(), batch.size(), Z_FINISH, why);
}

// Builds the whole file in file_bytes[0, file_size) for a width x height
// picture whose rows are in `filtered` (or, upscaled, widened from there);
// false and why on error.
bool encode(std::size_t width, std::size_t height, bool upscaled, std::string& why)
{
    if (!start_deflate(why)) {
        return false;
    }
    file_size = 0;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_bytes(signature, sizeof signature);

    std::size_t start = open_chunk("IHDR");
    put_u32(static_cast<std::uint32_t>(width));
    put_u32(static_cast<std::uint32_t>(height));
    // 4 bits, palette, deflate, adaptive filtering, not interlaced.
    static const unsigned char header_rest[5] = {4, 3, 0, 0, 0};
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
    if (upscaled ? !deflate_upscaled(why) : !deflate_bytes(filtered.data(), filtered.size(), Z_FINISH, why)) {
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

void encode_or_fail(const std::string& path, std::size_t width, std::size_t height, bool upscaled)
{
    std::string why;
    if (!encode(width, height, upscaled, why)) {
        throw run_failure("cannot write " + quote_path(path) + ": " + why);
    }
}

// Writes the page, encoded only when it differs from the page encoded last
// (or that was encoded at the other size): a sequence of equal screens is
// encoded once.
void write_page(const std::string& path, const page_pixels& page, bool upscale, file_kind kind)
{
    const last_picture now = upscale ? last_picture::upscaled_page : last_picture::page;
    filter_rows(&page[0][0], SCREEN_WIDTH, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (before != now || filtered != filtered_before) {
        before = last_picture::none;
        encode_or_fail(path, upscale ? SCREEN_WIDTH * UPSCALE_X : SCREEN_WIDTH,
                       upscale ? SCREEN_HEIGHT * UPSCALE_Y : SCREEN_HEIGHT, upscale);
        std::swap(filtered, filtered_before);
        before = now;
    }
    write_bytes(path, kind);
}

} // namespace

bool png_supported() { return true; }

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
    if (width <= 0 || height <= 0 || width > INT_MAX / 2 || height > INT_MAX / 2) {
        throw run_failure("cannot write " + quote_path(path) + ": bad picture size");
    }
    before = last_picture::none;
    const auto w = static_cast<std::size_t>(width);
    filter_rows(pixels, w, w, static_cast<std::size_t>(height));
    encode_or_fail(path, w, static_cast<std::size_t>(height), false);
    write_bytes(path, file_kind::replacing);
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
