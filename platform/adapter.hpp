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

// A rectangle of a page that may hold non-zero pixels: columns x0..x1 - 1,
// rows y0..y1 - 1. Empty when x0 >= x1.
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
    dirty_rect drawn[PAGE_COUNT];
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

} // namespace platform
