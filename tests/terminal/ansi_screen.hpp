// A small model of a terminal screen for the tests: it takes the bytes a
// program writes (or what the terminal multiplexer's capture gives back),
// keeps the cells with their colours, and turns half-block cells back into
// pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_testing {

struct colour {
    enum kind_t : std::uint8_t { none, indexed, rgb } kind = none;
    std::uint32_t value = 0; // 0..255, or 0xRRGGBB
    bool operator==(const colour&) const = default;
};

struct cell {
    char32_t glyph = U' ';
    colour fg;
    colour bg;
    bool bold = false;
};

class ansi_screen {
public:
    ansi_screen(int rows, int columns);

    // A newline also returns to the first column (the capture's lines).
    bool newline_returns = false;
    // Writing the last column wraps at once, scrolling at the bottom, as on
    // a terminal with automatic margins and no delayed wrap.
    bool immediate_wrap = false;

    void feed(std::string_view bytes);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const cell& at(int row, int column) const { return cells_[index(row, column)]; }
    // The row's glyphs as UTF-8.
    std::string text(int row) const;
    // All rows' text joined with spaces, trailing blanks dropped.
    std::string all_text() const;

    int scrolls = 0;     // times the screen scrolled up
    int sync_begins = 0; // CSI ? 2026 h seen
    int sync_ends = 0;   // CSI ? 2026 l seen
    bool cursor_visible = true;

private:
    std::size_t index(int row, int column) const { return static_cast<std::size_t>(row * columns_ + column); }
    void put(char32_t glyph);
    void line_feed();
    void erase(int from_row, int from_column, int to_row, int to_column); // to exclusive, row-major
    void csi(char private_mark, const std::vector<int>& params, char final);
    void sgr(const std::vector<int>& params);

    int rows_;
    int columns_;
    std::vector<cell> cells_;
    int row_ = 0;
    int column_ = 0;
    bool wrap_pending_ = false;
    cell pen_;

    enum class state { ground, escape, escape_skip_one, csi, osc } state_ = state::ground;
    std::string sequence_;
    std::uint32_t utf8_ = 0;
    int utf8_left_ = 0;
};

// The palette index a cell colour shows: an exact 24-bit palette colour, or
// one of the 16 standard colours (bold brightens 0..7 in the foreground
// when bold_brightens); -1 for anything else.
int palette_index(const colour& c, bool bold, bool bold_brightens);

// The upper and lower pixel of a cell; -1 where it is not a palette colour
// or the glyph is not a blank or block.
void cell_pixels(const cell& c, bool bold_brightens, int& upper, int& lower);

// The pixels the top-left rows x columns cells show, row by row (2 * rows
// pixel rows).
std::vector<int> screen_pixels(const ansi_screen& s, int rows, int columns, bool bold_brightens);

} // namespace terminal_testing
