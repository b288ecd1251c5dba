// The software display adapter and the video services on top of it.
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/port/video.hpp"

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

static_assert(SCREEN_HEIGHT % 8 == 0 && TILES_PER_ROW > 8 && TILES_PER_ROW <= 16);
// Marks are read eight at a time, the first one in the lowest byte.
static_assert(std::endian::native == std::endian::little);

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// (A tile is an aligned block of pixel bytes, written here as one vector.)
using tile_bytes = std::uint8_t __attribute__((vector_size(TILE_WIDTH), may_alias));

// Zeroes the tile that starts at p (aligned to TILE_WIDTH). Always inlined,
// so that in the AVX2 clone of blank_page it is one 32-byte store.
[[gnu::always_inline]] inline void zero_tile(std::uint8_t* p)
{
    *static_cast<tile_bytes*>(__builtin_assume_aligned(p, TILE_WIDTH)) = tile_bytes{};
}

// Zeroes the tiles of a row whose marks are set in eight bytes of marks
// (each marked tile one byte of 1), the first byte for tile first_tile.
void zero_marked_tiles(std::uint8_t* row, int first_tile, std::uint64_t marks)
{
    while (marks != 0) {
        const int tile = first_tile + std::countr_zero(marks) / 8;
        marks &= marks - 1;
        zero_tile(row + tile * TILE_WIDTH);
    }
}

// Every pixel written since the page was last blank lies in a block, or a
// part of one, that was written, or in a marked tile of a marked row (a row
// is marked together with the first tile marked in it), so zeroing those
// blanks the page; everything else is zero already. The marks are cleared
// on the way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// A tile is one 32-byte store where the processor has them.
__attribute__((target_clones("avx2", "default")))
#endif
void blank_page(video_adapter& a, int page)
{
    const bool view_part = a.view_part_written[page] != 0;
    const bool rim = a.rim_written[page] != 0;
    a.view_part_written[page] = 0;
    a.rim_written[page] = 0;
    std::uint8_t* const block = &a.pages[page][0][0];
    // Tiles x0 .. x1 - 1 (in pixels) of row y, as one straight run of stores.
    const auto zero_tiles = [block](int y, int x0, int x1) {
#pragma GCC unroll 8
        for (int x = x0; x < x1; x += TILE_WIDTH) {
            zero_tile(block + y * SCREEN_WIDTH + x);
        }
    };
    if (view_part && rim) {
        // The common case in the walk: the block's rows are blanked whole,
        // view part and rim in one stretch of each row.
#pragma GCC unroll 2
        for (int y = 0; y < VIEW_PART_ROWS; ++y) {
            zero_tiles(y, 0, BLOCK_COLUMNS);
        }
    } else if (view_part) {
#pragma GCC unroll 2
        for (int y = 0; y < VIEW_PART_ROWS; ++y) {
            zero_tiles(y, 0, VIEW_PART_COLUMNS);
        }
    } else if (rim) {
        // One tile a row: unrolled, as the loop would cost more than its
        // stores.
#pragma GCC unroll 64
        for (int y = 0; y < VIEW_PART_ROWS; ++y) {
            zero_tiles(y, VIEW_PART_COLUMNS, BLOCK_COLUMNS);
        }
    }
    if (rim) {
        for (int y = VIEW_PART_ROWS; y < BLOCK_ROWS; ++y) {
            zero_tiles(y, 0, BLOCK_COLUMNS);
        }
    }
    if (a.heading_written[page] != 0) {
        a.heading_written[page] = 0;
        for (int y = HEADING_ROW; y < HEADING_ROW + HEADING_ROWS; ++y) {
            zero_tiles(y, HEADING_COLUMN, HEADING_COLUMN + HEADING_COLUMNS);
        }
    }
    if (a.tiles_written[page] == 0) {
        // No tile outside the blocks was marked: no row is.
        return;
    }
    a.tiles_written[page] = 0;
    std::uint8_t* const rows = a.row_written[page];
    for (int y0 = 0; y0 < SCREEN_HEIGHT; y0 += 8) {
        std::uint64_t row_marks = load64(rows + y0);
        if (row_marks == 0) {
            continue;
        }
        std::memset(rows + y0, 0, 8);
        while (row_marks != 0) {
            const int y = y0 + std::countr_zero(row_marks) / 8;
            row_marks &= row_marks - 1;
            std::uint8_t* const marks = a.tile_written[page] + y * TILES_PER_ROW;
            std::uint64_t high = 0; // the marks of tiles 8 and on
            std::memcpy(&high, marks + 8, TILES_PER_ROW - 8);
            zero_marked_tiles(a.pages[page][y], 0, load64(marks));
            zero_marked_tiles(a.pages[page][y], 8, high);
            std::memset(marks, 0, TILES_PER_ROW);
        }
    }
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
    std::memset(a.unseen_pixels, 0, sizeof a.unseen_pixels);
    std::memset(a.pages, 0, sizeof a.pages);
    std::memset(a.view_part_written, 0, sizeof a.view_part_written);
    std::memset(a.rim_written, 0, sizeof a.rim_written);
    std::memset(a.heading_written, 0, sizeof a.heading_written);
    std::memset(a.row_written, 0, sizeof a.row_written);
    std::memset(a.tiles_written, 0, sizeof a.tiles_written);
    std::memset(a.tile_written, 0, sizeof a.tile_written);
    blank_text(a);
}

dirty_rect written_bounds(const video_adapter& a, int page)
{
    const int p = page & 1;
    dirty_rect r{SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0};
    if (a.view_part_written[p] != 0 || a.rim_written[p] != 0) {
        r = {0, 0, BLOCK_COLUMNS, BLOCK_ROWS};
    }
    if (a.heading_written[p] != 0) {
        r = spanning(r, HEADING_BLOCK);
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        if (a.row_written[p][y] == 0) {
            continue;
        }
        r.y0 = r.y0 < y ? r.y0 : y;
        r.y1 = r.y1 > y + 1 ? r.y1 : y + 1;
        for (int t = 0; t < TILES_PER_ROW; ++t) {
            if (a.tile_written[p][y * TILES_PER_ROW + t] != 0) {
                r.x0 = r.x0 < t * TILE_WIDTH ? r.x0 : t * TILE_WIDTH;
                r.x1 = r.x1 > (t + 1) * TILE_WIDTH ? r.x1 : (t + 1) * TILE_WIDTH;
            }
        }
    }
    return r;
}

void bios_set_video_mode(std::uint8_t mode)
{
    video_adapter& a = the_adapter;
    a.mode = mode;
    a.shown_page = 0;
    ++a.generation;
    a.unseen_pixels[0] = 0;
    a.unseen_pixels[1] = 0;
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
    a.unseen_pixels[a.shown_page] = 0;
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
