// The picture as sixel graphics: a picture of palette indices (0..15) as the
// control string that draws it at the cursor, whole or a part of it, and the
// rows of cells that changed between two pictures.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Columns x0..x1 - 1 and rows y0..y1 - 1 of a picture.
struct sixel_rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

// Appends to out the sixel control string that draws the part r of the
// picture (width pixels a row, rows one after the other) with its top-left
// pixel at the cursor's cell. Only the colours the part uses are defined,
// each once, from palette (0xRRGGBB) as percentages; every pixel of the part
// is drawn, and nothing outside it (the image is transparent where the last
// band of six rows reaches beyond r).
//
// A terminal draws a sixel image from the top-left corner of the cursor's
// cell, so a part draws exactly where it belongs only when it starts on a
// cell boundary: for a part of a picture drawn at a cell, x0 must be a
// multiple of the cell width and y0 of the cell height. Its bands of six
// rows are counted from y0, so y0 need not be a multiple of 6.
// An empty r appends nothing. Allocates only when out must grow.
void encode_sixel(const std::uint8_t* pixels, int width, sixel_rect r, const std::uint32_t palette[16],
                  std::string& out);

struct cell_row_span {
    int first; // cell rows first..end - 1; empty when first >= end
    int end;
};

// The rows of cells (each cell_height pixel rows, the last one possibly
// shorter) in which two pictures of width x height differ: what a partial
// update must redraw, from pixel row first * cell_height to
// min(end * cell_height, height).
cell_row_span changed_cell_rows(const std::uint8_t* before, const std::uint8_t* after, int width, int height,
                                int cell_height);

} // namespace platform
