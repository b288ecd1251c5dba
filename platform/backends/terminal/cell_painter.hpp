// The graphics page as character cells: two pixels per cell, one above the
// other, drawn with half blocks in the 16 colours. The painter remembers what
// the terminal shows and sends only the cells that changed, each frame inside
// synchronized-output brackets so that it never shows half drawn.
#pragma once

#include "platform/hosted/adapter.hpp"
#include "platform/output/png_file.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Rows and columns of cells the page needs: all 320 columns, 200 / 2 rows.
constexpr int PAGE_CELL_COLUMNS = SCREEN_WIDTH;
constexpr int PAGE_CELL_ROWS = SCREEN_HEIGHT / 2;

// The part of the page the program draws on (the viewport with its frame and
// the heading below it, 129x105 pixels) in cells: a smaller terminal gets a
// message instead of the picture.
constexpr int NEEDED_CELL_COLUMNS = 129;
constexpr int NEEDED_CELL_ROWS = 53;

// How the terminal shows colour.
enum class colour_depth {
    true_colour, // any 24-bit colour: the palette exactly
    sixteen,     // the 16 standard colours
    eight,       // 8 colours; bold gives the bright half for the foreground
};

// The terminal's control strings, ready to send.
struct terminal_controls {
    colour_depth depth = colour_depth::sixteen;
    // Per palette index: what sets it as foreground or background colour. On
    // an eight-colour terminal index i and i + 8 share a string; bold makes
    // the foreground bright.
    std::string foreground[16];
    std::string background[16];
    std::string attributes_off; // all attributes and colours back to normal
    std::string bold;
    std::string clear; // clears the screen and homes the cursor
    // Writing the bottom-right cell scrolls the screen (auto margins without
    // the delayed wrap): that cell is then never written.
    bool last_cell_scrolls = false;
    // Cursor to row, column (0-based); required.
    std::function<std::string(int row, int column)> move_to;
    // Cursor n cells to the right, left, up or down; each empty when the
    // terminal has no such control (move_to is used instead).
    std::function<std::string(int n)> move_right;
    std::function<std::string(int n)> move_left;
    std::function<std::string(int n)> move_up;
    std::function<std::string(int n)> move_down;
    // Cursor to the first column of its row; empty when none.
    std::string to_first_column;
};

// The UTF-8 bytes of the glyphs.
inline constexpr const char* UPPER_HALF_BLOCK = "\xE2\x96\x80"; // U+2580
inline constexpr const char* LOWER_HALF_BLOCK = "\xE2\x96\x84"; // U+2584
inline constexpr const char* FULL_BLOCK = "\xE2\x96\x88";       // U+2588

inline constexpr const char* SYNC_BEGIN = "\x1b[?2026h";
inline constexpr const char* SYNC_END = "\x1b[?2026l";

// Control strings for a terminal that follows the common ANSI conventions
// (CSI row;column H, CSI n A/B/C/D, carriage return, SGR colours).
terminal_controls ansi_controls(colour_depth depth);

// The index the 16-colour terminal conventions give a palette colour (they
// order red, green, blue the other way round).
int ansi_colour_index(int palette_index);

class cell_painter {
public:
    explicit cell_painter(terminal_controls controls);

    // The terminal now has this size; what it shows is unknown.
    void resize(int rows, int columns);
    // What the terminal shows is unknown (someone else wrote to it).
    void forget();
    // Someone else wrote outside the picture: the cursor and the colours
    // are unknown, the cells are as they were.
    void cursor_moved();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // True when the terminal is smaller than the part of the page in use.
    bool too_small() const { return rows_ < NEEDED_CELL_ROWS || columns_ < NEEDED_CELL_COLUMNS; }

    // Appends what brings the terminal to show the page (the part that fits,
    // from the top-left corner), or when the terminal is too small the
    // message saying how large it must be. Appends nothing when the terminal
    // already shows it.
    void paint(const page_pixels& page, std::string& out);

    // The message shown on a terminal that is too small, as lines that fit
    // its width.
    std::vector<std::string> too_small_message() const;

private:
    struct pen {
        int fg = -1; // colour string index, -1 unknown
        int bg = -1;
        int bold = -1; // -1 unknown
    };
    struct cell_choice {
        const char* glyph;
        int fg; // palette index, -1 for any
        int bg;
    };

    void paint_message(std::string& out);
    void start_over(std::string& out);
    cell_choice choose(int upper, int lower);
    void set_pen(int fg, int bg, std::string& out, pen& p) const;
    // The colour as the terminal's colour strings number it.
    int colour_code(int colour) const;
    bool bold_for(int colour) const;
    void move(int row, int column, std::string& out);

    terminal_controls controls_;
    int rows_ = 0;
    int columns_ = 0;
    bool message_shown_ = false;
    // The screen must be cleared before the next picture.
    bool start_needed_ = true;
    // What each visible cell shows: upper pixel << 4 | lower pixel, or
    // UNKNOWN.
    std::vector<std::uint16_t> shown_;
    pen pen_;
    int cursor_row_ = -1;
    int cursor_column_ = -1;
    // Kept from frame to frame so that painting allocates nothing once they
    // have grown: what a pen change would send, and the gap's cells written
    // again.
    std::string scratch_;
    std::string again_;
};

} // namespace platform
