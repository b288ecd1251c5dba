// The software display adapter and the video services on top of it.
#include "platform/adapter.hpp"
#include "platform/host.hpp"
#include "platform/recorder.hpp"
#include "platform/video.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

const std::uint32_t default_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

video_adapter the_adapter{};

namespace {

constexpr dirty_rect nothing_drawn{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};

// Columns are cleared in whole blocks of this many pixels; a row holds a
// whole number of them.
constexpr int CLEAR_BLOCK = 32;
static_assert(SCREEN_WIDTH % CLEAR_BLOCK == 0);

// Zeroes the rectangle that holds every pixel written since the page was
// last blank. Everything outside it is zero already, so the rectangle may be
// widened to whole blocks: fixed-size stores instead of a memset call per
// row.
void blank_page(video_adapter& a, int page)
{
    dirty_rect& r = a.drawn[page];
    if (r.x0 < r.x1) {
        const int first_block = r.x0 / CLEAR_BLOCK;
        const int end_block = (r.x1 + CLEAR_BLOCK - 1) / CLEAR_BLOCK;
        for (int y = r.y0; y < r.y1; ++y) {
            std::uint8_t* row = a.pages[page][y];
            for (int b = first_block; b < end_block; ++b) {
                std::memset(row + b * CLEAR_BLOCK, 0, CLEAR_BLOCK);
            }
        }
    }
    r = nothing_drawn;
}

void blank_text(video_adapter& a)
{
    std::memset(a.text, ' ', sizeof a.text);
    a.cursor_row = 0;
    a.cursor_column = 0;
}

} // namespace

void reset_adapter()
{
    video_adapter& a = the_adapter;
    a.mode = MODE_TEXT_80X25;
    a.shown_page = 0;
    ++a.generation;
    std::memset(a.pages, 0, sizeof a.pages);
    a.drawn[0] = nothing_drawn;
    a.drawn[1] = nothing_drawn;
    blank_text(a);
}

void bios_set_video_mode(std::uint8_t mode)
{
    video_adapter& a = the_adapter;
    if (a.mode == MODE_GRAPHICS_320X200 && mode != MODE_GRAPHICS_320X200) {
        if (recorder* r = attached_recorder()) {
            r->left_graphics(a);
        }
    }
    a.mode = mode;
    a.shown_page = 0;
    ++a.generation;
    if (mode == MODE_GRAPHICS_320X200) {
        blank_page(a, 0);
        blank_page(a, 1);
    } else {
        // The graphics pages are kept as they were, so that a backend can
        // still save the last picture shown; nothing draws on them in text
        // mode.
        blank_text(a);
    }
    if (host* h = attached_host()) {
        h->mode_changed();
    }
}

void bios_select_page(std::uint8_t page)
{
    video_adapter& a = the_adapter;
    a.shown_page = page & 1U;
    ++a.generation;
}

void vram_clear_page(std::uint8_t page)
{
    video_adapter& a = the_adapter;
    const int p = page & 1;
    blank_page(a, p);
    if (p == a.shown_page) {
        ++a.generation;
    }
}

} // namespace platform
