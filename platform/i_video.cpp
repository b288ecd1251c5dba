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

namespace {

video_adapter the_adapter{};

constexpr dirty_rect nothing_drawn{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};

void blank_page(video_adapter& a, int page)
{
    dirty_rect& r = a.drawn[page];
    for (int y = r.y0; y < r.y1; ++y) {
        std::memset(&a.pages[page][y][r.x0], 0, static_cast<std::size_t>(r.x1 - r.x0));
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

video_adapter& adapter() { return the_adapter; }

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

void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row)
{
    if (column >= SCREEN_WIDTH || row >= SCREEN_HEIGHT) {
        return;
    }
    video_adapter& a = the_adapter;
    const int p = page & 1;
    a.pages[p][row][column] = colour & 15U;
    dirty_rect& r = a.drawn[p];
    r.x0 = std::min<int>(r.x0, column);
    r.y0 = std::min<int>(r.y0, row);
    r.x1 = std::max<int>(r.x1, column + 1);
    r.y1 = std::max<int>(r.y1, row + 1);
    if (p == a.shown_page) {
        ++a.generation;
    }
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
