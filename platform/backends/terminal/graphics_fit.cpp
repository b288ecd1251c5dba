/*
 * Works out how large the page can be drawn in a terminal's cells and scales it to that size. The
 * cell size found from the window figures or the replies goes into the fit, and the fitted width
 * and height are what the scaler expects. Zero stands for an unknown size throughout, and an
 * unknown cell size leaves the fit marked too small.
 */
#include "platform/backends/terminal/graphics_fit.hpp"

#include <algorithm>

namespace platform {

namespace {

// Sizes beyond these are not real terminals; holding to them keeps the
// products below far from overflowing.
constexpr int MOST_CELLS = 10000;
constexpr int MOST_CELL_PIXELS = 1000;

int clamp_to(int v, int most) { return std::clamp(v, 0, most); }

int divide_up(int a, int b) { return (a + b - 1) / b; }

} // namespace

cell_size find_cell_size(int columns, int rows, int x_pixels, int y_pixels, const graphics_replies& replies)
{
    columns = clamp_to(columns, MOST_CELLS);
    rows = clamp_to(rows, MOST_CELLS);
    auto one = [](int cells, int window, int cell_reply, int text_reply) {
        // A window with fewer pixels than cells divides to 0, so the quotient is tested as well
        // and the replies get their turn.
        if (cells > 0 && window > 0 && window / cells > 0)
            return window / cells;
        if (cell_reply > 0)
            return cell_reply;
        if (cells > 0 && text_reply > 0)
            return text_reply / cells;
        return 0;
    };
    cell_size c;
    c.width = clamp_to(one(columns, x_pixels, replies.cell_width, replies.text_width), MOST_CELL_PIXELS);
    c.height = clamp_to(one(rows, y_pixels, replies.cell_height, replies.text_height), MOST_CELL_PIXELS);
    return c;
}

picture_fit fit_picture(int columns, int rows, cell_size cell, bool keep_status_line)
{
    picture_fit fit;
    columns = clamp_to(columns, MOST_CELLS);
    rows = clamp_to(keep_status_line ? rows - 1 : rows, MOST_CELLS);
    const int cw = clamp_to(cell.width, MOST_CELL_PIXELS);
    const int ch = clamp_to(cell.height, MOST_CELL_PIXELS);
    if (cw == 0 || ch == 0)
        return fit;
    const int room_x = columns * cw;
    const int room_y = rows * ch;
    const int k = std::min(room_x / EXACT_PICTURE_WIDTH, room_y / EXACT_PICTURE_HEIGHT);
    if (k >= 1) {
        fit.width = EXACT_PICTURE_WIDTH * k;
        fit.height = EXACT_PICTURE_HEIGHT * k;
    } else {
        // With 100 usable columns and 30 usable rows of 8x16 cells the room is 800x480, so n is
        // min(200, 160) = 160 and the picture 640x480.
        const int n = std::min(room_x / 4, room_y / 3);
        if (n * 4 < SMALLEST_PICTURE_WIDTH)
            return fit;
        fit.width = 4 * n;
        fit.height = 3 * n;
    }
    fit.columns = divide_up(fit.width, cw);
    fit.rows = divide_up(fit.height, ch);
    // Never negative, since the width is at most columns * cw; 80 covered of 100 columns start at
    // column 10.
    fit.first_column = (columns - fit.columns) / 2;
    fit.too_small = false;
    return fit;
}

void scale_page(const page_pixels& page, int width, int height, std::vector<std::uint8_t>& out)
{
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* o = out.data();
    // Source row and column by stepping: sy = y * 200 / height exactly, the
    // remainder kept in ry (and the same across).
    int sy = 0, ry = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = page[sy];
        int sx = 0, rx = 0;
        for (int x = 0; x < width; ++x) {
            *o++ = src[sx];
            rx += SCREEN_WIDTH;
            // A loop, because a target smaller than the page skips source pixels; at width 640 it
            // steps after every second pixel.
            while (rx >= width) {
                rx -= width;
                ++sx;
            }
        }
        ry += SCREEN_HEIGHT;
        while (ry >= height) {
            ry -= height;
            ++sy;
        }
    }
}

} // namespace platform
