/*
 * Builds a 16-colour PNG from palette indices in memory and wraps it as base64 in a run of kitty
 * graphics commands. Encoding first makes the PNG in a member buffer, then cuts it into chunks,
 * the first of which carries the ids and display settings. The zlib stream and the buffers live as
 * long as the object and are reused from picture to picture, so one encoder must not serve two
 * threads at once.
 */
#include "platform/backends/terminal/kitty_encoder.hpp"

#include <charconv>
#include <new>

namespace platform {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(KITTY_CHUNK % 4 == 0);
// 3072 bytes, a multiple of 3, so padding can appear only in the last chunk and the pieces join
// into one valid base64 text.
constexpr std::size_t CHUNK_INPUT = KITTY_CHUNK / 4 * 3; // raw bytes behind one chunk

void put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Writes the chunk's length, type and CRC around data_length bytes that are
// already in place after the type, at start; returns the end.
std::size_t close_chunk(std::vector<std::uint8_t>& png, std::size_t start, std::size_t data_length)
{
    put32(&png[start], static_cast<std::uint32_t>(data_length));
    // The CRC covers type and data but not the length, so both must be in place before this is
    // called.
    const auto crc = crc32(crc32(0, nullptr, 0), &png[start + 4], static_cast<uInt>(data_length + 4));
    put32(&png[start + 8 + data_length], static_cast<std::uint32_t>(crc));
    return start + 12 + data_length;
}

void put_type(std::vector<std::uint8_t>& png, std::size_t start, const char* type)
{
    for (std::size_t i = 0; i < 4; ++i)
        png[start + 4 + i] = static_cast<std::uint8_t>(type[i]);
}

void append_number(std::string& out, int n)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void append_base64(std::string& out, const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
        out += BASE64[v >> 18];
        out += BASE64[v >> 12 & 63];
        out += BASE64[v >> 6 & 63];
        out += BASE64[v & 63];
    }
    // One or two bytes are left over: a lone 0x4D becomes TQ==, and two bytes end in a single =.
    if (i < n) {
        const bool two = i + 1 < n;
        const std::uint32_t v = std::uint32_t{p[i]} << 16 | (two ? std::uint32_t{p[i + 1]} << 8 : 0u);
        out += BASE64[v >> 18];
        out += BASE64[v >> 12 & 63];
        out += two ? BASE64[v >> 6 & 63] : '=';
        out += '=';
    }
}

} // namespace

kitty_encoder::kitty_encoder()
{
    // The value-initialized stream selects zlib's default allocators. Any failure is reported as
    // bad_alloc, and the destructor then does not run.
    if (deflateInit(&zlib_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
}

kitty_encoder::~kitty_encoder() { deflateEnd(&zlib_); }

void kitty_encoder::make_png(const std::uint8_t* pixels, int width, int height, const std::uint32_t palette[16],
                             std::vector<std::uint8_t>& png)
{
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Two pixels share a byte, rounded up: a width of 5 takes 3 bytes, the last low half being 0.
    const std::size_t row_bytes = (w + 1) / 2;
    filtered_.resize(h * (1 + row_bytes));
    std::uint8_t* f = filtered_.data();
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = pixels + y * w;
        *f++ = 0; // no filter: the usual choice for palette pictures
        for (std::size_t x = 0; x < w; x += 2) {
            // Masked so that a value above 15 cannot spill into the other pixel's half.
            const int left = src[x] & 15;
            const int right = x + 1 < w ? src[x + 1] & 15 : 0;
            *f++ = static_cast<std::uint8_t>(left << 4 | right);
        }
    }

    // Starts a new stream in the memory zlib already holds and sets total_out back to 0, which the
    // IDAT length relies on.
    deflateReset(&zlib_);
    const std::size_t bound = deflateBound(&zlib_, static_cast<uLong>(filtered_.size()));
    // Sized for the worst case up front: the signature, then each chunk's 12 bytes of framing plus
    // its data. Nothing reallocates while deflate writes into it.
    png.resize(sizeof PNG_SIGNATURE + (12 + 13) + (12 + 48) + (12 + bound) + 12);
    std::size_t at = 0;
    for (const auto b : PNG_SIGNATURE)
        png[at++] = b;

    put_type(png, at, "IHDR");
    put32(&png[at + 8], static_cast<std::uint32_t>(width));
    put32(&png[at + 12], static_cast<std::uint32_t>(height));
    png[at + 16] = 4; // bits per pixel
    png[at + 17] = 3; // palette indices
    png[at + 18] = 0; // deflate
    png[at + 19] = 0; // adaptive filtering (each row says its filter)
    png[at + 20] = 0; // not interlaced
    at = close_chunk(png, at, 13);

    put_type(png, at, "PLTE");
    for (std::size_t i = 0; i < 16; ++i) {
        png[at + 8 + 3 * i] = static_cast<std::uint8_t>(palette[i] >> 16);
        png[at + 9 + 3 * i] = static_cast<std::uint8_t>(palette[i] >> 8);
        png[at + 10 + 3 * i] = static_cast<std::uint8_t>(palette[i]);
    }
    at = close_chunk(png, at, 48);

    put_type(png, at, "IDAT");
    zlib_.next_in = filtered_.data();
    zlib_.avail_in = static_cast<uInt>(filtered_.size());
    zlib_.next_out = &png[at + 8];
    zlib_.avail_out = static_cast<uInt>(bound);
    deflate(&zlib_, Z_FINISH); // the output has room for all of it
    // total_out is the real compressed length, usually below bound; the next chunk follows
    // directly and the final resize drops the excess.
    at = close_chunk(png, at, zlib_.total_out);

    put_type(png, at, "IEND");
    at = close_chunk(png, at, 0);
    png.resize(at);
}

void kitty_encoder::encode(const std::uint8_t* pixels, int width, int height, const std::uint32_t palette[16],
                           std::string& out)
{
    make_png(pixels, width, height, palette, png_);
    const std::uint8_t* p = png_.data();
    std::size_t left = png_.size();
    bool first = true;
    while (true) {
        const std::size_t n = left < CHUNK_INPUT ? left : CHUNK_INPUT;
        // Also true when exactly 3072 bytes are left, so no empty chunk follows. A 7000-byte PNG
        // goes out as 3072, 3072 and 856 bytes.
        const bool last = n == left;
        out += "\x1b_G";
        if (first) {
            out += "a=T,f=100,i=";
            append_number(out, KITTY_IMAGE_ID);
            out += ",p=";
            append_number(out, KITTY_PLACEMENT_ID);
            out += ",C=1,";
        }
        out += "q=2,m=";
        out += last ? '0' : '1';
        out += ';';
        append_base64(out, p, n);
        out += "\x1b\\";
        p += n;
        left -= n;
        first = false;
        if (last)
            break;
    }
}

} // namespace platform
