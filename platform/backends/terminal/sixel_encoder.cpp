#include "platform/backends/terminal/sixel_encoder.hpp"

#include <charconv>
#include <cstring>

namespace platform {

namespace {

// Device control string introducer: aspect ratio 1:1 (0), pixels of
// unset bits left as they are (1), default grid (0). Then the raster
// attributes: 1:1 pixels, width, height.
constexpr const char* SIXEL_START = "\x1bP0;1;0q\"1;1;";
constexpr const char* SIXEL_END = "\x1b\\";
constexpr int BAND = 6;
constexpr char EMPTY_SIXEL = '?'; // 63: no bits set
// A run this long is shorter as !count followed by the character.
constexpr int SHORTEST_REPEAT = 4;

void append_number(std::string& out, int n)
{
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

void append_run(std::string& out, char c, int count)
{
    if (count >= SHORTEST_REPEAT) {
        out += '!';
        append_number(out, count);
        out += c;
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

int percent(std::uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

} // namespace

void encode_sixel(const std::uint8_t* pixels, int width, sixel_rect r, const std::uint32_t palette[16],
                  std::string& out)
{
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    const auto at = [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] & 15;
    };
    unsigned used = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            used |= 1u << at(x, y);

    out += SIXEL_START;
    append_number(out, r.x1 - r.x0);
    out += ';';
    append_number(out, r.y1 - r.y0);
    for (int c = 0; c < 16; ++c) {
        if ((used & 1u << c) == 0)
            continue;
        out += '#';
        append_number(out, c);
        out += ";2;";
        append_number(out, percent(palette[c] >> 16 & 0xFF));
        out += ';';
        append_number(out, percent(palette[c] >> 8 & 0xFF));
        out += ';';
        append_number(out, percent(palette[c] & 0xFF));
    }

    for (int top = r.y0; top < r.y1; top += BAND) {
        const int rows = r.y1 - top < BAND ? r.y1 - top : BAND;
        unsigned band_used = 0;
        for (int y = top; y < top + rows; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                band_used |= 1u << at(x, y);
        bool first_colour = true;
        for (int c = 0; c < 16; ++c) {
            if ((band_used & 1u << c) == 0)
                continue;
            if (!first_colour)
                out += '$'; // back to the band's first column
            first_colour = false;
            out += '#';
            append_number(out, c);
            // Runs of equal sixels. An empty run ends only where a drawn
            // sixel follows, so only the last run can be an empty one at the
            // end of the band: it is left out (it would draw nothing).
            char run_char = 0;
            int run = 0;
            for (int x = r.x0; x < r.x1; ++x) {
                int bits = 0;
                for (int i = 0; i < rows; ++i)
                    if (at(x, top + i) == c)
                        bits |= 1 << i;
                const char s = static_cast<char>(EMPTY_SIXEL + bits);
                if (s == run_char) {
                    ++run;
                    continue;
                }
                if (run > 0)
                    append_run(out, run_char, run);
                run_char = s;
                run = 1;
            }
            if (run_char != EMPTY_SIXEL)
                append_run(out, run_char, run);
        }
        if (top + BAND < r.y1)
            out += '-'; // next band
    }
    out += SIXEL_END;
}

cell_row_span changed_cell_rows(const std::uint8_t* before, const std::uint8_t* after, int width, int height,
                                int cell_height)
{
    const auto row_bytes = static_cast<std::size_t>(width);
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y) * row_bytes;
        if (std::memcmp(before + offset, after + offset, row_bytes) != 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    if (first < 0 || cell_height <= 0)
        return {0, 0};
    return {first / cell_height, last / cell_height + 1};
}

} // namespace platform
