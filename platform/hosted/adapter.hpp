// The software display adapter behind the video services: two 320x200 pages
// of palette indices, which page is on show, the mode, and an 80x25 text
// page. Backends read it to present the picture; only the video services
// and the console write it.
#pragma once

#include <cstdint>

namespace platform {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int PAGE_COUNT = 2;
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// The 16 colours of the default palette, as 0xRRGGBB.
extern const std::uint32_t default_palette[16];

// Each row of a page is cut into tiles of this many pixels, the unit the
// page clear works in; a row holds a whole number of them.
constexpr int TILE_WIDTH = 32;
constexpr int TILES_PER_ROW = SCREEN_WIDTH / TILE_WIDTH;
static_assert(SCREEN_WIDTH % TILE_WIDTH == 0);

// A rectangle of a page: columns x0..x1 - 1, rows y0..y1 - 1. Empty when
// x0 >= x1.
struct dirty_rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

struct video_adapter {
    std::uint8_t mode;
    std::uint8_t shown_page;
    // Bumped whenever what is on show may have changed: a mode switch, a page
    // put on show, a pixel written to the page on show, text written.
    std::uint32_t generation;
    // Rows start on 64-byte boundaries (a row is 320 bytes), so every tile
    // is an aligned 32-byte block.
    alignas(64) std::uint8_t pages[PAGE_COUNT][SCREEN_HEIGHT][SCREEN_WIDTH];
    // The tiles of each page that have had a pixel written since the page
    // was last blank (1, else 0), and the rows that hold such a tile. A
    // pixel write only reads its tile's mark, except for the first pixel of
    // a tile, so that a line costs one store per pixel.
    // Tile t of a page covers the pixels at offsets t * TILE_WIDTH ..
    // t * TILE_WIDTH + TILE_WIDTH - 1 from the page's first one, row by row.
    std::uint8_t tile_written[PAGE_COUNT][SCREEN_HEIGHT * TILES_PER_ROW];
    std::uint8_t row_written[PAGE_COUNT][SCREEN_HEIGHT];
    // The text page: one character per cell, and the cursor.
    char text[TEXT_ROWS][TEXT_COLUMNS];
    int cursor_row;
    int cursor_column;
};

// The one adapter of the process. (The pixel write below reaches it directly
// so that it can be inlined into the program's pixel writers.)
extern video_adapter the_adapter;
inline video_adapter& adapter() { return the_adapter; }

// What someone who shows or keeps the screen (a backend presenting it, the
// recorder) last saw of it, so that an unchanged screen costs nothing.
struct screen_watch {
    std::uint32_t generation = 0;
    bool seen = false;
};

// True when what is on show may differ from what the watcher last saw (or
// it has seen nothing yet).
inline bool screen_changed(const screen_watch& w, const video_adapter& a)
{
    return !w.seen || w.generation != a.generation;
}

// The watcher has now seen what is on show.
inline void mark_screen_seen(screen_watch& w, const video_adapter& a)
{
    w.seen = true;
    w.generation = a.generation;
}

// Puts the adapter back into its power-on state (text mode, blank pages).
void reset_adapter();

// The smallest rectangle of whole tiles around the pixels written on the
// page since it was last blank (exact in rows, rounded out to whole tiles in
// columns): what the next clear blanks. Empty (320, 200, 0, 0) when no pixel
// was written.
dirty_rect written_bounds(const video_adapter& a, int page);

} // namespace platform
