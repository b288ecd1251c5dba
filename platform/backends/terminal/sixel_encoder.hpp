// The picture as sixel graphics: a picture of palette indices (0..15) as the
// control string that draws it at the cursor, whole, a part of it or only
// what changed in that part, and the parts of cells that changed between two
// pictures.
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
// each once, from palette (0xRRGGBB) as percentages, and each band of six
// rows selects only the colours it draws; every pixel of the part is drawn,
// and nothing outside it (the image is transparent where the last band of
// six rows reaches beyond r).
//
// With shown (a picture of the same size that the terminal shows now), only
// the pixels of the part that differ from it are drawn, background ones
// too; the others are left as the terminal shows them, and bands with no
// such pixel draw nothing.
//
// A terminal draws a sixel image from the top-left corner of the cursor's
// cell, so a part draws exactly where it belongs only when it starts on a
// cell boundary: for a part of a picture drawn at a cell, x0 must be a
// multiple of the cell width and y0 of the cell height. Its bands of six
// rows are counted from y0, so y0 need not be a multiple of 6.
// An empty r appends nothing. Allocates only when out must grow.
void encode_sixel(const std::uint8_t* pixels, int width, sixel_rect r, const std::uint32_t palette[16],
                  std::string& out, const std::uint8_t* shown = nullptr);

// The most parts changed_cell_rects gives.
constexpr int MOST_CHANGED_RECTS = 4;

// The parts in which two pictures of width x height differ, each a
// rectangle of whole cells (cell_width x cell_height pixels, counted from
// the top-left corner; those at the right and bottom edges cut to the
// picture): what a partial update must draw. Changed rows of cells lie in
// the same part unless so many unchanged rows lie between them that a part
// of their own costs less; each part spans the columns of cells that
// changed in its rows. Fills rects with up to MOST_CHANGED_RECTS parts, top
// to bottom, and returns how many (0 when nothing changed).
int changed_cell_rects(const std::uint8_t* before, const std::uint8_t* after, int width, int height, int cell_width,
                       int cell_height, sixel_rect (&rects)[MOST_CHANGED_RECTS]);

} // namespace platform
