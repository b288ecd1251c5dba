/*
 * Turns a page of palette pixels into terminal output, comparing each cell with a record of what
 * the terminal already shows. paint walks the cells in reading order; for a changed cell, move
 * brings the cursor there, choose picks a glyph with its colours, and set_pen sends the colour
 * changes that glyph needs. These steps share shown_, pen_ and the cursor fields, which must
 * follow whatever is sent, or later output lands in the wrong place or colour. The size starts at
 * zero, so resize has to come before a paint that is to show the picture.
 */
#include "platform/backends/terminal/cell_painter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// A cell value fills only the low eight bits, so this one equals none of them and a cell marked
// with it is written at the next chance.
constexpr std::uint16_t UNKNOWN = 0xFFFF;
// Rewriting unchanged cells instead of moving the cursor over them only pays
// for short gaps.
constexpr int LONGEST_REWRITTEN_GAP = 8;
// A choice that loses a bright colour costs more than any string.
constexpr std::size_t LOSES_BRIGHTNESS = 1000;
constexpr std::size_t AWAY_FROM_BLACK = 4;
constexpr std::size_t IMPOSSIBLE = static_cast<std::size_t>(-1) / 2;

// Upper 12 over lower 3 gives 0xC3, which move takes apart again with v >> 4 and v & 15. Both
// colours must lie in 0 to 15; paint masks them first.
std::uint16_t cell_value(int upper, int lower) { return static_cast<std::uint16_t>(upper << 4 | lower); }

std::string sgr_colour(int base, int r, int g, int b)
{
    return "\x1b[" + std::to_string(base) + ";2;" + std::to_string(r) + ';' + std::to_string(g) + ';' +
           std::to_string(b) + 'm';
}

// Appends the relative moves by rows down (up when negative), then columns
// right (left when negative); false when the terminal lacks one of them.
bool relative_move(const terminal_controls& c, int rows, int columns, std::string& out)
{
    // A distance of 0 needs no control and succeeds. A missing function or an empty string fails,
    // perhaps after the row part was already appended, so callers must discard out when the result
    // is false.
    const auto add = [&out](const std::function<std::string(int)>& f, int n) {
        if (n == 0) {
            return true;
        }
        if (!f) {
            return false;
        }
        const std::string s = f(n);
        out += s;
        return !s.empty();
    };
    return add(rows > 0 ? c.move_down : c.move_up, rows < 0 ? -rows : rows) &&
           add(columns > 0 ? c.move_right : c.move_left, columns < 0 ? -columns : columns);
}

} // namespace

int ansi_colour_index(int palette_index)
{
    // Swaps bits 0 and 2 and keeps bits 1 and 3: 1 becomes 4, and 12 (binary 1100) becomes 9.
    const int i = palette_index & 15;
    return (i & 8) | (i & 1) << 2 | (i & 2) | (i & 4) >> 2;
}

terminal_controls ansi_controls(colour_depth depth)
{
    terminal_controls c;
    c.depth = depth;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t rgb = default_palette[i];
        const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        const int a = ansi_colour_index(i);
        switch (depth) {
        case colour_depth::true_colour:
            c.foreground[i] = sgr_colour(38, r, g, b);
            c.background[i] = sgr_colour(48, r, g, b);
            break;
        case colour_depth::sixteen:
            // Indices 0 to 7 take codes from 30 up and 8 to 15 take codes from 90 up: palette
            // colour 12 has a = 9 and so code 91. Backgrounds lie 10 higher.
            c.foreground[i] = "\x1b[" + std::to_string(a < 8 ? 30 + a : 90 + a - 8) + 'm';
            c.background[i] = "\x1b[" + std::to_string(a < 8 ? 40 + a : 100 + a - 8) + 'm';
            break;
        case colour_depth::eight:
            c.foreground[i] = "\x1b[" + std::to_string(30 + (a & 7)) + 'm';
            c.background[i] = "\x1b[" + std::to_string(40 + (a & 7)) + 'm';
            break;
        }
    }
    c.attributes_off = "\x1b[0m";
    c.bold = "\x1b[1m";
    c.clear = "\x1b[H\x1b[2J";
    // The sequence counts rows and columns from 1, the painter from 0, hence the added ones.
    c.move_to = [](int row, int column) {
        return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
    };
    c.move_right = [](int n) { return "\x1b[" + std::to_string(n) + 'C'; };
    c.move_left = [](int n) { return "\x1b[" + std::to_string(n) + 'D'; };
    c.move_up = [](int n) { return "\x1b[" + std::to_string(n) + 'A'; };
    c.move_down = [](int n) { return "\x1b[" + std::to_string(n) + 'B'; };
    c.to_first_column = "\r";
    return c;
}

cell_painter::cell_painter(terminal_controls controls) : controls_(std::move(controls)) {}

void cell_painter::resize(int rows, int columns)
{
    rows_ = std::max(rows, 0);
    columns_ = std::max(columns, 0);
    // Only cells that lie both on the terminal and on the page are recorded: 60 rows by 400
    // columns gives 60 * 320 entries. The row length is the smaller column count, and move and
    // paint must index with the same one.
    shown_.assign(static_cast<std::size_t>(std::min(rows_, PAGE_CELL_ROWS) * std::min(columns_, PAGE_CELL_COLUMNS)),
                  UNKNOWN);
    forget();
}

void cell_painter::cursor_moved()
{
    // The unknown bold state makes set_pen send attributes_off before the next foreground colour,
    // so attributes left by the other writer do not stay. shown_ is kept, so unchanged cells are
    // not sent again.
    pen_ = pen{-1, -1, -1};
    cursor_row_ = -1;
    cursor_column_ = -1;
}

void cell_painter::forget()
{
    std::fill(shown_.begin(), shown_.end(), UNKNOWN);
    message_shown_ = false;
    pen_ = pen{};
    cursor_row_ = -1;
    cursor_column_ = -1;
    // Together with the cleared message flag this makes the next paint send something whatever the
    // size: the message again, or a cleared screen and the whole picture.
    start_needed_ = true;
}

int cell_painter::colour_code(int colour) const { return controls_.depth == colour_depth::eight ? colour & 7 : colour; }
bool cell_painter::bold_for(int colour) const { return controls_.depth == colour_depth::eight && colour >= 8; }

// Appends to out what takes pen p to the wanted colours and updates p; -1 means the glyph does not
// show that colour. The pen is a parameter so that choose and move can try a change on a copy,
// while paint passes pen_ itself. The foreground has to come first: its attributes_off would wipe
// out a background sent before it.
void cell_painter::set_pen(int fg, int bg, std::string& out, pen& p) const
{
    if (fg >= 0) {
        const bool bold = bold_for(fg);
        // Bold can only be turned off by turning everything off.
        if (p.bold < 0 || (p.bold == 1 && !bold)) {
            out += controls_.attributes_off;
            p = pen{-1, -1, 0};
        }
        if (bold && p.bold != 1) {
            out += controls_.bold;
            p.bold = 1;
        }
        if (p.fg != colour_code(fg)) {
            out += controls_.foreground[fg];
            p.fg = colour_code(fg);
        }
    }
    if (bg >= 0 && p.bg != colour_code(bg)) {
        out += controls_.background[bg];
        p.bg = colour_code(bg);
    }
}

// Tries each way to draw the cell and takes the one with the fewest bytes plus penalties; on a tie
// the earlier option stays. With sixteen colours, pen foreground 4 and background 0, a cell of 4
// over 4 costs 5 + 1 + 4 = 10 as a space but 3 as a full block, so the block wins. Overwrites
// scratch_, so a caller cannot keep anything there across the call.
cell_painter::cell_choice cell_painter::choose(int upper, int lower)
{
    cell_choice options[4];
    int n = 0;
    if (upper == lower) {
        options[n++] = {" ", -1, upper};
        if (upper != 0) {
            options[n++] = {FULL_BLOCK, upper, -1};
        }
    }
    options[n++] = {UPPER_HALF_BLOCK, upper, lower};
    options[n++] = {LOWER_HALF_BLOCK, lower, upper};

    std::size_t best_cost = IMPOSSIBLE;
    cell_choice best = options[0];
    for (int i = 0; i < n; ++i) {
        scratch_.clear();
        pen p = pen_;
        set_pen(options[i].fg, options[i].bg, scratch_, p);
        std::size_t cost = scratch_.size() + std::strlen(options[i].glyph);
        // Bold brightens only the foreground, so a bright background would come out dark. For 2
        // over 10 the lower half block wins, with 10 as its foreground. With two different bright
        // colours both options carry the penalty, and one half loses its brightness.
        if (controls_.depth == colour_depth::eight && options[i].bg >= 8) {
            cost += LOSES_BRIGHTNESS;
        }
        // Most cells are black or have a black half: a pen left on another
        // background soon costs a change back.
        if (p.bg != colour_code(0)) {
            cost += AWAY_FROM_BLACK;
        }
        if (cost < best_cost) {
            best_cost = cost;
            best = options[i];
        }
    }
    return best;
}

void cell_painter::move(int row, int column, std::string& out)
{
    if (cursor_row_ == row && cursor_column_ == column) {
        return;
    }
    // The fewest bytes of: the absolute move, the relative moves up or down
    // and then left or right, and a carriage return followed by relative
    // moves.
    std::string jump = controls_.move_to(row, column);
    // With an unknown cursor there is nothing to count from, so only the absolute move remains.
    if (cursor_row_ >= 0 && cursor_column_ >= 0) {
        scratch_.clear();
        if (relative_move(controls_, row - cursor_row_, column - cursor_column_, scratch_) &&
            scratch_.size() < jump.size()) {
            jump = scratch_;
        }
        // After the carriage return the columns count from 0. From row 40, column 100 to row 41,
        // column 0 the ANSI strings take 7 bytes for the absolute move, 10 for down and left, and
        // 5 for carriage return and down.
        if (!controls_.to_first_column.empty() && column < cursor_column_) {
            scratch_ = controls_.to_first_column;
            if (relative_move(controls_, row - cursor_row_, column, scratch_) && scratch_.size() < jump.size()) {
                jump = scratch_;
            }
        }
    }
    if (cursor_row_ == row && cursor_column_ >= 0 && cursor_column_ < column) {
        const int gap = column - cursor_column_;
        // The cells in between can be written again as they are, if that
        // needs no change of colour and costs less than the jump.
        if (gap <= LONGEST_REWRITTEN_GAP) {
            const int visible_columns = std::min(columns_, PAGE_CELL_COLUMNS);
            again_.clear();
            for (int c = cursor_column_; c < column; ++c) {
                // An unknown cell cannot be repeated. Here and below, an emptied again_ means that
                // rewriting is ruled out.
                const std::uint16_t v = shown_[static_cast<std::size_t>(row * visible_columns + c)];
                if (v == UNKNOWN) {
                    again_.clear();
                    break;
                }
                const cell_choice choice = choose(v >> 4, v & 15);
                pen p = pen_;
                scratch_.clear();
                set_pen(choice.fg, choice.bg, scratch_, p);
                // Output here means that the cell needs another pen. Since a rewritten gap never
                // changes colours, pen_ stays right without an update. Two black cells on a black
                // background cost 2 bytes as spaces, against 4 for moving right by 2.
                if (!scratch_.empty()) {
                    again_.clear();
                    break;
                }
                again_ += choice.glyph;
            }
            if (!again_.empty() && again_.size() < jump.size()) {
                out += again_;
                cursor_row_ = row;
                cursor_column_ = column;
                return;
            }
        }
    }
    out += jump;
    cursor_row_ = row;
    cursor_column_ = column;
}

void cell_painter::start_over(std::string& out)
{
    // Every cell of the picture is then written, black ones too: a cleared
    // screen has the terminal's own background colour, which need not be
    // black, and terminals that claim to clear to the current colour do not
    // all do so.
    out += controls_.attributes_off;
    // After attributes_off bold is known to be off, but the colours are the terminal's defaults,
    // which match no palette index.
    pen_ = pen{-1, -1, 0};
    out += controls_.clear;
    std::fill(shown_.begin(), shown_.end(), UNKNOWN);
    // The clear string also homes the cursor, so the first cell needs no move.
    cursor_row_ = 0;
    cursor_column_ = 0;
    message_shown_ = false;
    start_needed_ = false;
}

std::vector<std::string> cell_painter::too_small_message() const
{
    const std::string text = "This terminal is " + std::to_string(columns_) + "x" + std::to_string(rows_) +
                             " character cells; the walk-through needs at least " +
                             std::to_string(NEEDED_CELL_COLUMNS) + " columns and " + std::to_string(NEEDED_CELL_ROWS) +
                             " lines. Make the terminal larger or its font smaller; e ends the walk.";
    // One column is kept free so that no line ends in the last column.
    const std::size_t width = static_cast<std::size_t>(std::max(columns_ - 1, 1));
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    // Fills lines word by word. With a width of 10, "This" and "terminal" would need 4 + 1 + 8 =
    // 13, so "This" is finished as a line and the same word is tried again on an empty one. A word
    // wider than a whole line is cut into pieces, so the loop also ends at width 1.
    while (i < text.size()) {
        const std::size_t space = text.find(' ', i);
        std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
        i = space == std::string::npos ? text.size() : space + 1;
        while (!word.empty()) {
            const std::size_t need = line.empty() ? word.size() : line.size() + 1 + word.size();
            if (need <= width) {
                line += (line.empty() ? "" : " ") + word;
                word.clear();
            } else if (line.empty()) {
                line = word.substr(0, width);
                word.erase(0, width);
                lines.push_back(line);
                line.clear();
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

void cell_painter::paint_message(std::string& out)
{
    out += controls_.attributes_off;
    out += controls_.clear;
    const std::vector<std::string> lines = too_small_message();
    // Lines that do not fit below the last row are dropped, since writing them could scroll the
    // screen.
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < rows_; ++i) {
        out += controls_.move_to(static_cast<int>(i), 0);
        out += lines[i];
    }
    pen_ = pen{-1, -1, 0};
    cursor_row_ = -1;
    cursor_column_ = -1;
    message_shown_ = true;
    // The message has overwritten the cells, so shown_ no longer holds; the next picture must go
    // through start_over, which resets it.
    start_needed_ = true;
}

void cell_painter::paint(const page_pixels& page, std::string& out)
{
    // The update goes straight into out, inside the brackets; nothing at all
    // is added when nothing changed.
    const std::size_t start = out.size();
    out += SYNC_BEGIN;
    const std::size_t body_start = out.size();
    if (too_small()) {
        // The message is sent once and then stays until resize or forget clears the flag.
        if (!message_shown_) {
            paint_message(out);
        }
    } else {
        if (start_needed_) {
            start_over(out);
        }
        const int visible_rows = std::min(rows_, PAGE_CELL_ROWS);
        const int visible_columns = std::min(columns_, PAGE_CELL_COLUMNS);
        for (int r = 0; r < visible_rows; ++r) {
            for (int c = 0; c < visible_columns; ++c) {
                // Holds only when the terminal's last cell lies on the page; on a larger terminal
                // the picture does not reach that corner.
                if (controls_.last_cell_scrolls && r == rows_ - 1 && c == columns_ - 1) {
                    continue;
                }
                // Cell row r covers pixel rows 2r and 2r + 1: row 10 shows pixel rows 20 and 21.
                const int upper = page[2 * r][c] & 15;
                const int lower = page[2 * r + 1][c] & 15;
                std::uint16_t& shown = shown_[static_cast<std::size_t>(r * visible_columns + c)];
                if (shown == cell_value(upper, lower)) {
                    continue;
                }
                // The move comes before the pen change, so that gap cells can be rewritten in the
                // colours left by the previous cell.
                move(r, c, out);
                const cell_choice choice = choose(upper, lower);
                set_pen(choice.fg, choice.bg, out, pen_);
                out += choice.glyph;
                shown = cell_value(upper, lower);
                if (c + 1 >= columns_) {
                    // At the right margin the cursor's place depends on the
                    // terminal: move it explicitly next time.
                    cursor_row_ = -1;
                    cursor_column_ = -1;
                } else {
                    cursor_column_ = c + 1;
                }
            }
        }
    }
    // No cell or message was added, so the opening bracket is taken back and out is as the caller
    // passed it.
    if (out.size() == body_start) {
        out.resize(start);
    } else {
        out += SYNC_END;
    }
}

} // namespace platform
