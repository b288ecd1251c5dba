/*
 * Keeps one page on show while the other is drawn: clear_page readies the hidden page, flip_page
 * swaps the two.
 */
#include "display/display.hpp"

#include "platform/port/video.hpp"

namespace telvora {

namespace {

u8 page_number(i16 page) { return page == 0 ? 0 : 1; }

} // namespace

void enter_graphics_mode()
{
    platform::bios_set_video_mode(platform::MODE_GRAPHICS_320X200);
    draw_view_frame(0);
}

void clear_page(i16 page)
{
    platform::vram_clear_page(page_number(page));
    draw_view_frame(page);
}

void draw_view_frame(i16 page)
{
    // Takes in the corner (128, 64), so the column below stops at y = 63.
    for (i16 x = 0; x <= VIEW_WIDTH; ++x) {
        plot_pixel(x, VIEW_HEIGHT, page);
    }
    for (i16 y = 0; y < VIEW_HEIGHT; ++y) {
        plot_pixel(VIEW_WIDTH, y, page);
    }
}

void flip_page(i16& draw_page)
{
    // With draw_page 1, page 1 goes on show and page 0 is drawn next.
    if (draw_page == 0) {
        draw_page = 1;
        platform::bios_select_page(0);
    } else {
        draw_page = 0;
        platform::bios_select_page(1);
    }
}

void leave_graphics_mode()
{
    platform::bios_set_video_mode(platform::MODE_TEXT_80X25);
    // The last flip may have left page 1 selected.
    platform::bios_select_page(0);
}

} // namespace telvora
