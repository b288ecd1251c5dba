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

// A rectangle of a page: columns x0..x1 - 1, rows y0..y1 - 1. Empty when
// x0 >= x1.
struct dirty_rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

// The block in the top-left corner of a page that the walk draws on in
// every frame: its 128x64 view with the frame lines below and to the right
// of it, rounded out to whole tiles. Pixels written there are not tracked
// one by one. The block has two parts: the view (the top-left
// VIEW_PART_COLUMNS x VIEW_PART_ROWS), where the wireframe goes, and the
// rim around it, which holds the frame lines. A page's clear blanks a part
// whole when any of its pixels was written since the last clear, which
// costs less than tracking them; a frame that shows nothing of the scene
// leaves the view part as it was, blank.
constexpr int BLOCK_COLUMNS = 160;
constexpr int BLOCK_ROWS = 65;
constexpr int VIEW_PART_COLUMNS = 128;
constexpr int VIEW_PART_ROWS = 64;
static_assert(VIEW_PART_COLUMNS < BLOCK_COLUMNS && VIEW_PART_ROWS < BLOCK_ROWS);

// A second block, kept the same way: where the walk writes its heading in
// every frame (up to three digits left of column 103, in rows 100 to 104),
// rounded out to whole tiles: columns HEADING_COLUMN .. HEADING_COLUMN +
// HEADING_COLUMNS - 1 of rows HEADING_ROW .. HEADING_ROW + HEADING_ROWS - 1.
constexpr int HEADING_COLUMN = 64;
constexpr int HEADING_COLUMNS = 64;
constexpr int HEADING_ROW = 100;
constexpr int HEADING_ROWS = 5;
constexpr dirty_rect HEADING_BLOCK{HEADING_COLUMN, HEADING_ROW, HEADING_COLUMN + HEADING_COLUMNS,
                                   HEADING_ROW + HEADING_ROWS};

// Outside the blocks, each row of a page is cut into tiles of this many
// pixels, the unit the page clear works in there; a row holds a whole
// number of them, and each block whole tiles of each of its rows.
constexpr int TILE_WIDTH = 32;
constexpr int TILES_PER_ROW = SCREEN_WIDTH / TILE_WIDTH;
static_assert(SCREEN_WIDTH % TILE_WIDTH == 0 && BLOCK_COLUMNS % TILE_WIDTH == 0 &&
              VIEW_PART_COLUMNS % TILE_WIDTH == 0 && HEADING_COLUMN % TILE_WIDTH == 0 &&
              HEADING_COLUMNS % TILE_WIDTH == 0);
static_assert(HEADING_ROW >= BLOCK_ROWS && HEADING_ROW + HEADING_ROWS <= SCREEN_HEIGHT &&
              HEADING_COLUMN + HEADING_COLUMNS <= SCREEN_WIDTH);

struct video_adapter {
    std::uint8_t mode;
    std::uint8_t shown_page;
    // Bumped whenever what is on show may have changed: a mode switch, a page
    // put on show, text written; and pixels written to the page on show,
    // which only set unseen_pixels[page] until a watcher asks (see
    // screen_changed), so that a pixel write never has to read which page is
    // on show.
    mutable std::uint32_t generation;
    // Per page: a pixel was written since it was last put on show or since a
    // watcher last asked.
    mutable std::uint8_t unseen_pixels[PAGE_COUNT];
    // Rows start on 64-byte boundaries (a row is 320 bytes), so every tile
    // is an aligned 32-byte block.
    alignas(64) std::uint8_t pages[PAGE_COUNT][SCREEN_HEIGHT][SCREEN_WIDTH];
    // Per page: a pixel of the block's view part, of its rim, and of the
    // heading's block was written since the page was last blank.
    std::uint8_t view_part_written[PAGE_COUNT];
    std::uint8_t rim_written[PAGE_COUNT];
    std::uint8_t heading_written[PAGE_COUNT];
    // The tiles outside the blocks of each page that have had a pixel written
    // since the page was last blank (1, else 0), and the rows that hold such
    // a tile. Such a pixel write only reads its tile's mark, except for the
    // first pixel of a tile.
    // Tile t of a page covers the pixels at offsets t * TILE_WIDTH ..
    // t * TILE_WIDTH + TILE_WIDTH - 1 from the page's first one, row by row.
    std::uint8_t tile_written[PAGE_COUNT][SCREEN_HEIGHT * TILES_PER_ROW];
    std::uint8_t row_written[PAGE_COUNT][SCREEN_HEIGHT];
    // Per page: any tile outside the blocks is marked (so that a clear after
    // a frame that wrote none skips the marks).
    std::uint8_t tiles_written[PAGE_COUNT];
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

// The generation of what is on show, pixels written to it since the last
// call counted in.
inline std::uint32_t screen_generation(const video_adapter& a)
{
    if (a.unseen_pixels[a.shown_page] != 0) {
        a.unseen_pixels[a.shown_page] = 0;
        ++a.generation;
    }
    return a.generation;
}

// True when what is on show may differ from what the watcher last saw (or
// it has seen nothing yet).
inline bool screen_changed(const screen_watch& w, const video_adapter& a)
{
    return !w.seen || w.generation != screen_generation(a);
}

// The watcher has now seen what is on show.
inline void mark_screen_seen(screen_watch& w, const video_adapter& a)
{
    w.seen = true;
    w.generation = screen_generation(a);
}

// The smallest rectangle holding both (an empty one holds nothing).
inline dirty_rect spanning(const dirty_rect& r, const dirty_rect& s)
{
    if (r.x0 >= r.x1) {
        return s;
    }
    if (s.x0 >= s.x1) {
        return r;
    }
    return {r.x0 < s.x0 ? r.x0 : s.x0, r.y0 < s.y0 ? r.y0 : s.y0, r.x1 > s.x1 ? r.x1 : s.x1, r.y1 > s.y1 ? r.y1 : s.y1};
}

// Puts the adapter back into its power-on state (text mode, blank pages).
void reset_adapter();

// The smallest rectangle around what the next clear of the page blanks:
// each whole block a pixel was written in (either part of the first one:
// the rim alone spans the block), and the marked tiles outside them (exact
// in rows, rounded out to whole tiles in columns). Every pixel written
// since the page was last blank lies inside. Empty (320, 200, 0, 0) when no
// pixel was written.
dirty_rect written_bounds(const video_adapter& a, int page);

} // namespace platform
