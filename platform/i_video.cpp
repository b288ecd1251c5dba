// The software display adapter and the video services on top of it.
#include "platform/adapter.hpp"
#include "platform/host.hpp"
#include "platform/recorder.hpp"
#include "platform/video.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

const std::uint32_t default_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

video_adapter the_adapter{};

namespace {

// Columns are cleared in whole blocks of this many pixels; a row holds a
// whole number of them.
constexpr int CLEAR_BLOCK = 32;
constexpr int CLEAR_BLOCKS = SCREEN_WIDTH / CLEAR_BLOCK;
static_assert(SCREEN_WIDTH % CLEAR_BLOCK == 0 && CLEAR_BLOCK % 8 == 0);
static_assert(SCREEN_HEIGHT % 8 == 0);
// Row marks are read eight at a time, the first row in the lowest byte.
static_assert(std::endian::native == std::endian::little);

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Every pixel written since the page was last blank lies on a marked row and
// in a marked column, so zeroing the marked rows across the blocks that hold
// a marked column blanks the page; everything else is zero already. Then the
// marks are cleared.
void blank_page(video_adapter& a, int page)
{
    const std::uint8_t* const columns = a.column_written[page];
    std::uint8_t blocks[CLEAR_BLOCKS];
    int block_count = 0;
    for (int b = 0; b < CLEAR_BLOCKS; ++b) {
        std::uint64_t any = 0;
        for (int i = 0; i < CLEAR_BLOCK; i += 8) {
            any |= load64(columns + b * CLEAR_BLOCK + i);
        }
        if (any != 0) {
            blocks[block_count++] = static_cast<std::uint8_t>(b);
        }
    }
    if (block_count != 0) {
        const std::uint8_t* const rows = a.row_written[page];
        for (int y0 = 0; y0 < SCREEN_HEIGHT; y0 += 8) {
            // Eight rows' marks at a time; each marked row is one byte of 1.
            std::uint64_t marks = load64(rows + y0);
            while (marks != 0) {
                const int y = y0 + std::countr_zero(marks) / 8;
                marks &= marks - 1;
                std::uint8_t* const row = a.pages[page][y];
                for (int k = 0; k < block_count; ++k) {
                    std::memset(row + blocks[k] * CLEAR_BLOCK, 0, CLEAR_BLOCK);
                }
            }
        }
    }
    std::memset(a.row_written[page], 0, sizeof a.row_written[page]);
    std::memset(a.column_written[page], 0, sizeof a.column_written[page]);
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
    std::memset(a.row_written, 0, sizeof a.row_written);
    std::memset(a.column_written, 0, sizeof a.column_written);
    blank_text(a);
}

dirty_rect written_bounds(const video_adapter& a, int page)
{
    const std::uint8_t* const rows = a.row_written[page & 1];
    const std::uint8_t* const columns = a.column_written[page & 1];
    dirty_rect r{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (columns[x] != 0) {
            r.x0 = r.x0 < x ? r.x0 : x;
            r.x1 = x + 1;
        }
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (rows[y] != 0) {
            r.y0 = r.y0 < y ? r.y0 : y;
            r.y1 = y + 1;
        }
    }
    return r;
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
