#include "platform/backends/terminal/sixel_encoder.hpp"

#include <algorithm>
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

// One colour's sixels across a band, from the band's first column to
// x1 - 1 (bits(x) the rows drawn at column x), as runs of equal sixels. An
// empty run ends only where a drawn sixel follows, so only the last run can
// be an empty one at the end of the band: it is left out (it would draw
// nothing).
template <class Bits> void append_layer(std::string& out, int colour, bool first_in_band, int x0, int x1, Bits bits)
{
    if (!first_in_band)
        out += '$'; // back to the band's first column
    out += '#';
    append_number(out, colour);
    char run_char = EMPTY_SIXEL;
    int run = 0;
    for (int x = x0; x < x1; ++x) {
        const char s = static_cast<char>(EMPTY_SIXEL + bits(x));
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

} // namespace

void encode_sixel(const std::uint8_t* pixels, int width, sixel_rect r, const std::uint32_t palette[16],
                  std::string& out, const std::uint8_t* shown)
{
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    };
    const auto at = [&](int x, int y) { return pixels[index(x, y)] & 15; };
    // Whether pixel (x, y) must be drawn: it differs from what is shown.
    const auto changed = [&](int x, int y) {
        const std::size_t i = index(x, y);
        return shown == nullptr || (shown[i] & 15) != (pixels[i] & 15);
    };

    out += SIXEL_START;
    append_number(out, r.x1 - r.x0);
    out += ';';
    append_number(out, r.y1 - r.y0);
    const std::size_t header_at = out.size();
    unsigned defined = 0;

    // Band ends not yet sent: they go out only before a band that draws.
    int bands_to_end = 0;
    for (int top = r.y0; top < r.y1; top += BAND, ++bands_to_end) {
        const int rows = r.y1 - top < BAND ? r.y1 - top : BAND;
        // The band's columns that must be drawn, x0 up to x1 - 1, and the
        // colours they change to.
        int x0 = r.x1, x1 = r.x0;
        unsigned changed_colours = 0;
        for (int x = r.x0; x < r.x1; ++x)
            for (int i = 0; i < rows; ++i)
                if (changed(x, top + i)) {
                    changed_colours |= 1u << at(x, top + i);
                    x0 = std::min(x0, x);
                    x1 = x + 1;
                }
        if (changed_colours == 0)
            continue;
        out.append(static_cast<std::size_t>(bands_to_end), '-');
        bands_to_end = 0;

        // Two ways to draw the band; the shorter is kept. First: only the
        // pixels that must be drawn, colour by colour.
        const std::size_t first_at = out.size();
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if ((changed_colours & 1u << c) == 0)
                continue;
            append_layer(out, c, first, r.x0, x1, [&](int x) {
                int bits = 0;
                for (int i = 0; i < rows; ++i)
                    if (at(x, top + i) == c && changed(x, top + i))
                        bits |= 1 << i;
                return bits;
            });
            first = false;
        }
        // Second: all of columns x0..x1 - 1 in their commonest colour, then
        // every other colour's pixels there on top.
        int counts[16] = {};
        unsigned present = 0;
        for (int x = x0; x < x1; ++x)
            for (int i = 0; i < rows; ++i) {
                const int c = at(x, top + i);
                ++counts[c];
                present |= 1u << c;
            }
        const int base = static_cast<int>(std::max_element(counts, counts + 16) - counts);
        const std::size_t second_at = out.size();
        append_layer(out, base, true, r.x0, x1, [&](int x) { return x >= x0 ? (1 << rows) - 1 : 0; });
        for (int c = 0; c < 16; ++c) {
            if (c == base || (present & 1u << c) == 0)
                continue;
            append_layer(out, c, false, r.x0, x1, [&](int x) {
                int bits = 0;
                if (x >= x0)
                    for (int i = 0; i < rows; ++i)
                        if (at(x, top + i) == c)
                            bits |= 1 << i;
                return bits;
            });
        }
        if (out.size() - second_at < second_at - first_at) {
            out.erase(first_at, second_at - first_at);
            defined |= present;
        } else {
            out.resize(second_at);
            defined |= changed_colours;
        }
    }

    // The colours drawn with, defined before the bands: at most 16 of
    // "#15;2;100;100;100", 17 characters each.
    char header[16 * 18];
    std::size_t length = 0;
    const auto put = [&](char c) {
        if (length < sizeof header) {
            header[length++] = c;
        }
    };
    const auto put_number = [&](int n) {
        length = static_cast<std::size_t>(std::to_chars(header + length, header + sizeof header, n).ptr - header);
    };
    for (int c = 0; c < 16; ++c) {
        if ((defined & 1u << c) == 0)
            continue;
        put('#');
        put_number(c);
        put(';');
        put('2');
        for (const int shift : {16, 8, 0}) {
            put(';');
            put_number(percent(palette[c] >> shift & 0xFF));
        }
    }
    out.insert(header_at, header, length);
    out += SIXEL_END;
}

int changed_cell_rects(const std::uint8_t* before, const std::uint8_t* after, int width, int height, int cell_width,
                       int cell_height, sixel_rect (&rects)[MOST_CHANGED_RECTS])
{
    if (width <= 0 || height <= 0 || cell_width <= 0 || cell_height <= 0)
        return 0;
    int count = 0;
    // The part being gathered: its changed columns, its first cell row and
    // the last one that changed.
    int x0 = width, x1 = 0, first = -1, last = -1;
    const auto close = [&] {
        rects[count++] = sixel_rect{x0 / cell_width * cell_width, first * cell_height,
                                    std::min((x1 + cell_width - 1) / cell_width * cell_width, width),
                                    std::min((last + 1) * cell_height, height)};
    };
    const int cell_rows = (height + cell_height - 1) / cell_height;
    for (int cell_row = 0; cell_row < cell_rows; ++cell_row) {
        // The changed columns of this row of cells, x0 up to x1 - 1.
        int row_x0 = width, row_x1 = 0;
        for (int y = cell_row * cell_height; y < std::min((cell_row + 1) * cell_height, height); ++y) {
            const std::uint8_t* b = before + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            const std::uint8_t* a = after + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            int left = 0;
            while (left < row_x0 && b[left] == a[left])
                ++left;
            row_x0 = left;
            if (left == width)
                continue; // the row is unchanged
            int right = width;
            while (right > row_x1 && b[right - 1] == a[right - 1])
                --right;
            row_x1 = right;
        }
        if (row_x0 >= row_x1)
            continue;
        // Unchanged rows between parts cost a byte a band; a part of its own
        // costs about this much (the cursor's move, the image's start and
        // its colours).
        constexpr int PART_COST = 48;
        if (first >= 0 && (cell_row - last - 1) * cell_height / BAND > PART_COST && count + 1 < MOST_CHANGED_RECTS) {
            close();
            first = -1;
            x0 = width;
            x1 = 0;
        }
        if (first < 0)
            first = cell_row;
        last = cell_row;
        x0 = std::min(x0, row_x0);
        x1 = std::max(x1, row_x1);
    }
    if (first >= 0)
        close();
    return count;
}

} // namespace platform
