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

struct video_adapter {
    std::uint8_t mode;
    std::uint8_t shown_page;
    // Bumped whenever what is on show may have changed: a mode switch, a page
    // put on show, a pixel written to the page on show, text written.
    std::uint32_t generation;
    std::uint8_t pages[PAGE_COUNT][SCREEN_HEIGHT][SCREEN_WIDTH];
    // The rows and the columns of each page that have had a pixel written
    // since the page was last blank (1, else 0): every non-zero pixel lies
    // on a marked row and a marked column. A pixel write marks its row and
    // column with plain stores, which no later write has to wait for.
    std::uint8_t row_written[PAGE_COUNT][SCREEN_HEIGHT];
    std::uint8_t column_written[PAGE_COUNT][SCREEN_WIDTH];
    // The text page: one character per cell, and the cursor.
    char text[TEXT_ROWS][TEXT_COLUMNS];
    int cursor_row;
    int cursor_column;
};

// The one adapter of the process. (The pixel write below reaches it directly
// so that it can be inlined into the program's pixel writers.)
extern video_adapter the_adapter;
inline video_adapter& adapter() { return the_adapter; }

// Puts the adapter back into its power-on state (text mode, blank pages).
void reset_adapter();

// The smallest rectangle around the pixels written on the page since it was
// last blank; empty (320, 200, 0, 0) when none was.
dirty_rect written_bounds(const video_adapter& a, int page);

} // namespace platform
