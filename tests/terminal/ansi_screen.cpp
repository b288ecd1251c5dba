/*
 * Interprets terminal output byte by byte and turns the resulting cells back into palette pixels
 * that can be compared with a page. feed() runs a small state machine: printable characters go
 * through put() into the cell under the cursor, and finished CSI sequences go to csi(), which
 * moves the cursor, erases, or hands colours to sgr(). Cursor, pen and parser state live on
 * between calls, so the order in which output is fed matters. screen_pixels() then reads the cells
 * through cell_pixels() and palette_index().
 */
#include "ansi_screen.hpp"

#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/hosted/adapter.hpp"

#include <algorithm>

namespace terminal_testing {

ansi_screen::ansi_screen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns))
{
}

// Keeps the column; only a feed on the last row scrolls and counts in scrolls.
void ansi_screen::line_feed()
{
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    // With 3 rows of 4 columns, cells 4 to 11 move to 0 to 7, and cells 8 to 11 become blanks in
    // the pen's background.
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    cell blank;
    blank.bg = pen_.bg;
    std::fill(cells_.end() - columns_, cells_.end(), blank);
    ++scrolls;
}

void ansi_screen::put(char32_t glyph)
{
    // The wrap owed since a glyph filled the last column happens only now that another glyph
    // follows, so filling the bottom-right corner does not scroll by itself.
    if (wrap_pending_) {
        wrap_pending_ = false;
        column_ = 0;
        line_feed();
    }
    cell& c = cells_[index(row_, column_)];
    c = pen_;
    c.glyph = glyph;
    if (column_ + 1 < columns_) {
        ++column_;
    } else if (immediate_wrap) {
        // Here the corner glyph does scroll, at once, which a test can see in scrolls.
        column_ = 0;
        line_feed();
    } else {
        wrap_pending_ = true;
    }
}

void ansi_screen::erase(int from_row, int from_column, int to_row, int to_column)
{
    cell blank;
    blank.bg = pen_.bg;
    const std::size_t from = index(from_row, from_column);
    // Callers pass column 0 of the row after the last one as the end; for the bottom row that
    // index equals the number of cells.
    const std::size_t to = std::min(index(to_row, to_column), cells_.size());
    for (std::size_t i = from; i < to; ++i) {
        cells_[i] = blank;
    }
}

void ansi_screen::sgr(const std::vector<int>& p)
{
    // A bare CSI m is a reset, just like CSI 0 m.
    if (p.empty()) {
        pen_ = cell{};
        return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            pen_ = cell{};
        } else if (v == 1) {
            pen_.bold = true;
        } else if (v == 22) {
            pen_.bold = false;
        } else if (v >= 30 && v <= 37) {
            pen_.fg = {colour::indexed, static_cast<std::uint32_t>(v - 30)};
        } else if (v >= 90 && v <= 97) {
            pen_.fg = {colour::indexed, static_cast<std::uint32_t>(v - 90 + 8)};
        } else if (v >= 40 && v <= 47) {
            pen_.bg = {colour::indexed, static_cast<std::uint32_t>(v - 40)};
        } else if (v >= 100 && v <= 107) {
            pen_.bg = {colour::indexed, static_cast<std::uint32_t>(v - 100 + 8)};
        } else if (v == 39) {
            pen_.fg = {};
        } else if (v == 49) {
            pen_.bg = {};
        } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            // 38 and 48 take their colour from the parameters after them: 5;n for an index,
            // 2;r;g;b for 24 bits. 38;2;170;85;0 gives 0xAA5500, and i skips the four values so
            // that they are not read as attributes of their own.
            colour c;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                c = {colour::indexed, static_cast<std::uint32_t>(p[i + 2])};
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                c = {colour::rgb, static_cast<std::uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
                i += 4;
            } else {
                // A colour cut short ends the whole sequence, since what is left could not be told
                // from attributes.
                return;
            }
            (v == 38 ? pen_.fg : pen_.bg) = c;
        }
    }
}

void ansi_screen::csi(char private_mark, const std::vector<int>& params, char final)
{
    // A parameter that is absent or 0 takes the fallback, so CSI H, CSI 0;0H and CSI 1;1H all go
    // to the top left.
    const auto param = [&](std::size_t i, int fallback) {
        return i < params.size() && params[i] > 0 ? params[i] : fallback;
    };
    if (private_mark == '?') {
        for (int p : params) {
            if (p == 2026) {
                ++(final == 'h' ? sync_begins : sync_ends);
            } else if (p == 25) {
                cursor_visible = final == 'h';
            }
        }
        return;
    }
    // Sequences marked with >, < or = share final letters with the plain ones but mean something
    // else; a marked m must not change the pen.
    if (private_mark != 0) {
        return;
    }
    switch (final) {
    case 'H':
    case 'f':
        // Positions are sent counting from 1 and kept counting from 0; anything past an edge stops
        // at the edge. Every cursor move here also cancels an owed wrap, or the next glyph would
        // land one row too low.
        row_ = std::clamp(param(0, 1) - 1, 0, rows_ - 1);
        column_ = std::clamp(param(1, 1) - 1, 0, columns_ - 1);
        wrap_pending_ = false;
        break;
    case 'C':
        column_ = std::min(column_ + param(0, 1), columns_ - 1);
        wrap_pending_ = false;
        break;
    case 'D':
        column_ = std::max(column_ - param(0, 1), 0);
        wrap_pending_ = false;
        break;
    case 'A':
        row_ = std::max(row_ - param(0, 1), 0);
        wrap_pending_ = false;
        break;
    case 'B':
        row_ = std::min(row_ + param(0, 1), rows_ - 1);
        wrap_pending_ = false;
        break;
    case 'G':
        column_ = std::clamp(param(0, 1) - 1, 0, columns_ - 1);
        wrap_pending_ = false;
        break;
    case 'd':
        row_ = std::clamp(param(0, 1) - 1, 0, rows_ - 1);
        wrap_pending_ = false;
        break;
    // Erasing leaves the cursor where it is and fills with the pen's background, so the colour
    // must be set before it.
    case 'J': {
        const int mode = params.empty() ? 0 : params[0];
        if (mode == 2 || mode == 3) {
            erase(0, 0, rows_, 0);
        } else if (mode == 0) {
            erase(row_, column_, rows_, 0);
        }
        break;
    }
    case 'K': {
        const int mode = params.empty() ? 0 : params[0];
        if (mode == 0) {
            erase(row_, column_, row_ + 1, 0);
        } else if (mode == 2) {
            erase(row_, 0, row_ + 1, 0);
        }
        break;
    }
    case 'm': sgr(params); break;
    default: break;
    }
}

// A sequence or a UTF-8 character may be split over two calls, because all progress is kept in
// members.
void ansi_screen::feed(std::string_view bytes)
{
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (state_) {
        case state::escape:
            if (b == '[') {
                state_ = state::csi;
                sequence_.clear();
            } else if (b == ']') {
                state_ = state::osc;
            } else if (b == '(' || b == ')' || b == '*' || b == '+' || b == '#') {
                state_ = state::escape_skip_one;
            } else {
                state_ = state::ground; // ESC =, ESC >, ESC 7, ...
            }
            continue;
        case state::escape_skip_one: state_ = state::ground; continue;
        case state::osc:
            if (b == 0x07 || b == 0x1b) {
                state_ = b == 0x1b ? state::escape : state::ground;
            }
            continue;
        case state::csi:
            // A byte from 0x40 to 0x7E finishes the sequence; anything before it is collected in
            // sequence_.
            if (b >= 0x40 && b <= 0x7E) {
                char mark = 0;
                std::string_view body = sequence_;
                if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<' || body[0] == '=')) {
                    mark = body[0];
                    body.remove_prefix(1);
                }
                std::vector<int> params;
                int value = 0;
                bool any = false;
                for (const char c : body) {
                    if (c >= '0' && c <= '9') {
                        value = value * 10 + (c - '0');
                        any = true;
                    } else if (c == ';' || c == ':') {
                        params.push_back(any ? value : 0);
                        value = 0;
                        any = false;
                    }
                }
                // An empty body gives no parameters, while a trailing separator stands for one
                // more: "5;" becomes 5 and 0.
                if (any || !body.empty()) {
                    params.push_back(any ? value : 0);
                }
                csi(mark, params, static_cast<char>(b));
                state_ = state::ground;
            } else {
                sequence_ += static_cast<char>(b);
            }
            continue;
        case state::ground: break;
        }

        // Each continuation byte adds six bits: E2 96 80 starts with 2, grows to 0x96 and ends as
        // 0x2580, the upper half block.
        if (utf8_left_ > 0) {
            if ((b & 0xC0) == 0x80) {
                utf8_ = utf8_ << 6 | (b & 0x3F);
                if (--utf8_left_ == 0) {
                    put(static_cast<char32_t>(utf8_));
                }
                continue;
            }
            // A character broken off shows as one replacement glyph; the byte that broke it is
            // then handled below as usual.
            utf8_left_ = 0;
            put(U'\uFFFD');
        }
        if (b == 0x1b) {
            state_ = state::escape;
        } else if (b == '\r') {
            column_ = 0;
            wrap_pending_ = false;
        } else if (b == '\n') {
            if (newline_returns) {
                column_ = 0;
            }
            // Dropping the owed wrap first makes a full line followed by a newline move down one
            // row, not two.
            wrap_pending_ = false;
            line_feed();
        } else if (b == '\b') {
            column_ = std::max(column_ - 1, 0);
            wrap_pending_ = false;
        } else if (b < 0x20 || b == 0x7F) {
            // other controls (shift in/out, bell) change nothing here
        } else if (b < 0x80) {
            put(b);
        } else if ((b & 0xE0) == 0xC0) {
            utf8_ = b & 0x1F;
            utf8_left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
            utf8_ = b & 0x0F;
            utf8_left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
            utf8_ = b & 0x07;
            utf8_left_ = 3;
        } else {
            // Stray continuation bytes and 0xF8 to 0xFF cannot start a character.
            put(U'\uFFFD');
        }
    }
}

std::string ansi_screen::text(int row) const
{
    std::string out;
    for (int c = 0; c < columns_; ++c) {
        const char32_t g = at(row, c).glyph;
        if (g < 0x80) {
            out += static_cast<char>(g);
        } else if (g < 0x800) {
            out += static_cast<char>(0xC0 | g >> 6);
            out += static_cast<char>(0x80 | (g & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | g >> 12);
            out += static_cast<char>(0x80 | (g >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (g & 0x3F));
        }
    }
    return out;
}

std::string ansi_screen::all_text() const
{
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        std::string line = text(r);
        // On a blank row the search gives npos, and npos + 1 is 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) {
            out += (out.empty() ? "" : " ") + line;
        }
    }
    return out;
}

int palette_index(const colour& c, bool bold, bool bold_brightens)
{
    switch (c.kind) {
    // The terminal's default colour is not taken for black, so a cell that was never painted reads
    // as -1 and fails a comparison with a black pixel.
    case colour::none: return -1;
    case colour::rgb:
        for (int i = 0; i < 16; ++i) {
            if (platform::default_palette[i] == c.value) {
                return i;
            }
        }
        return -1;
    case colour::indexed:
        if (c.value < 8) {
            // Bold is applied after the mapping to palette order, where the bright form of a
            // colour lies 8 above the dim one.
            return platform::ansi_colour_index(static_cast<int>(c.value)) + (bold && bold_brightens ? 8 : 0);
        }
        if (c.value < 16) {
            return platform::ansi_colour_index(static_cast<int>(c.value));
        }
        return -1;
    }
    return -1;
}

void cell_pixels(const cell& c, bool bold_brightens, int& upper, int& lower)
{
    const int fg = palette_index(c.fg, c.bold, bold_brightens);
    // Bold acts on the foreground only, so the background is looked up without it.
    const int bg = palette_index(c.bg, false, false);
    switch (c.glyph) {
    case U' ': upper = lower = bg; return;
    case U'\u2580':
        upper = fg;
        lower = bg;
        return;
    case U'\u2584':
        upper = bg;
        lower = fg;
        return;
    case U'\u2588': upper = lower = fg; return;
    default: upper = lower = -1; return;
    }
}

std::vector<int> screen_pixels(const ansi_screen& s, int rows, int columns, bool bold_brightens)
{
    // Cells the screen does not have keep -1.
    std::vector<int> px(static_cast<std::size_t>(2 * rows * columns), -1);
    for (int r = 0; r < rows && r < s.rows(); ++r) {
        for (int c = 0; c < columns && c < s.columns(); ++c) {
            int upper = -1, lower = -1;
            cell_pixels(s.at(r, c), bold_brightens, upper, lower);
            // A cell fills two entries one pixel row apart: with 10 columns, cell (1, 3) goes to
            // 23 and 33.
            px[static_cast<std::size_t>(2 * r * columns + c)] = upper;
            px[static_cast<std::size_t>((2 * r + 1) * columns + c)] = lower;
        }
    }
    return px;
}

} // namespace terminal_testing
