// The size of the picture on a terminal that shows real pixels: how large
// the 320x200 page is drawn so that it keeps the 4:3 shape it had on a
// monitor, how many cells it covers, and the nearest-neighbour scaler that
// makes a picture of that size from the page.
#pragma once

#include "platform/backends/terminal/graphics_probe.hpp"
#include "platform/output/png_file.hpp"

#include <cstdint>
#include <vector>

namespace platform {

// The smallest picture drawn: each page pixel one pixel wide and 1.2 tall.
constexpr int SMALLEST_PICTURE_WIDTH = 320;
constexpr int SMALLEST_PICTURE_HEIGHT = 240;
// Pictures this large and larger are whole multiples of it, each page pixel
// an exact block of 5k x 6k pixels.
constexpr int EXACT_PICTURE_WIDTH = SCREEN_WIDTH * UPSCALE_X;   // 1600
constexpr int EXACT_PICTURE_HEIGHT = SCREEN_HEIGHT * UPSCALE_Y; // 1200

struct cell_size {
    int width = 0; // pixels, 0 unknown
    int height = 0;
};

// The size of one cell: from the window size the terminal reports with the
// cell counts (TIOCGWINSZ ws_xpixel and ws_ypixel over ws_col and ws_row)
// when it reports one, else from the cell size reply, else from the text
// area reply over the cell counts. Each direction on its own; 0 when nothing
// tells.
cell_size find_cell_size(int columns, int rows, int x_pixels, int y_pixels, const graphics_replies& replies);

struct picture_fit {
    int width = 0; // the picture in pixels
    int height = 0;
    int columns = 0; // the cells it covers
    int rows = 0;
    int first_column = 0;  // its leftmost cell (0-based): centred across, in whole cells
    bool too_small = true; // not even the smallest picture fits (or the cell size is unknown)
};

// The largest picture of exactly 4:3 in the terminal's cells (all rows, or
// all but the last when keep_status_line; sixel output needs a free line
// below the picture, since a picture that reaches the bottom line scrolls
// the screen), from the top row, centred across in whole cells. From
// 1600x1200 up it is the largest whole multiple of 1600x1200 that fits;
// below that the largest 4n x 3n that fits, at least 320x240, else too
// small.
picture_fit fit_picture(int columns, int rows, cell_size cell, bool keep_status_line);

// The page at width x height (both at least 1) by nearest neighbour: output
// pixel (x, y) is page pixel (x * 320 / width, y * 200 / height). out holds
// the rows one after the other; it is resized, and allocates only to grow.
void scale_page(const page_pixels& page, int width, int height, std::vector<std::uint8_t>& out);

} // namespace platform
