// The bytes the terminal backend's half-block picture sends per key along the
// walk, against the fewest bytes that way of drawing can send for the same
// screens; and the bytes per changed screen of the real-pixel pictures.
//
// The half blocks are measured through the painter the backend uses, with
// the control strings the terminal's description gives (TERM set for the
// run), on the rows and columns the backend gives the painter at each
// terminal size. The cycle of the walk ends on the screen it began with, so
// after the first screen (a full picture, not counted) every key's screen is
// painted in turn, the first one again last.
//
// The floor. For each key it is the fewest bytes of any output that, from
// what the terminal showed, makes it show the new screen while obeying
// these rules of the half-block drawing:
//   - nothing is sent when the screen did not change; otherwise the update
//     is enclosed in the synchronized-output brackets (16 bytes), so that it
//     never shows half drawn;
//   - the cells are written in reading order (row by row, left to right);
//     every changed cell is written, and an unchanged one only when written
//     again as it is, where that is cheaper than moving over it;
//   - a cell is one glyph: a blank (1 byte, showing the background colour)
//     or a full, upper or lower half block (3 bytes each, in UTF-8), in the
//     colours the pen holds;
//   - the pen's colours change only through the terminal's own strings for
//     the foreground and for the background colour, one string per colour
//     changed, and only when the cell written needs a colour the pen lacks;
//   - the cursor goes to the next cell to write by the shortest of: the
//     terminal's absolute move (cup); a relative move up or down and then one
//     left or right (cuu, cud, cub, cuf, or their one-cell forms); a carriage
//     return followed by such moves. After the last column, where terminals
//     differ on where the cursor is, only the absolute move.
// It is computed exactly, by dynamic programming over the pen's two colours
// (256 pens and an unknown one), carried from key to key, with the pen and
// the cursor left by the first screen free, so it is no more
// than what any painter that draws this way can send: the choice of blank,
// full or which half block, of the colours left in the pen, and of what
// gaps are written again is all the floor's. Left out of the model, and so
// not bounded by it, are other ways of drawing: erasing runs of cells with
// the background colour, repeating a character, one SGR string holding both
// colours.
#include "bench_areas.hpp"
#include "walk_state.hpp"

#include "platform/backends/terminal/cell_painter.hpp"
#include "platform/backends/terminal/pixel_painter.hpp"
#include "telvora_config.hpp"
#if TELVORA_HAVE_CURSES
#include "platform/backends/terminal/terminfo.hpp"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace bench_support;
using platform::cell_painter;
using platform::terminal_controls;

struct terminal_case {
    const char* name;
    const char* term;
    const char* colorterm; // nullptr: unset
    int rows;
    int columns;
};

const terminal_case cases[] = {
    {"xterm-256color_80x24", "xterm-256color", nullptr, 24, 80},
    {"xterm-256color_129x53", "xterm-256color", nullptr, 53, 129},
    {"xterm-256color_160x60", "xterm-256color", nullptr, 60, 160},
    {"xterm-256color_truecolor_160x60", "xterm-256color", "truecolor", 60, 160},
};

// The terminal's control strings as the backend reads them.
terminal_controls controls_for(const terminal_case& c)
{
#if TELVORA_HAVE_CURSES
    const std::string old_term = std::getenv("TERM") != nullptr ? std::getenv("TERM") : "";
    const char* old_colorterm_p = std::getenv("COLORTERM");
    const std::string old_colorterm = old_colorterm_p != nullptr ? old_colorterm_p : "";
    setenv("TERM", c.term, 1);
    if (c.colorterm != nullptr) {
        setenv("COLORTERM", c.colorterm, 1);
    } else {
        unsetenv("COLORTERM");
    }
    platform::terminal::description d;
    std::string why_not;
    const bool described = platform::terminal::describe(c.term, d, why_not);
    setenv("TERM", old_term.c_str(), 1);
    if (old_colorterm_p != nullptr) {
        setenv("COLORTERM", old_colorterm.c_str(), 1);
    } else {
        unsetenv("COLORTERM");
    }
    if (described) {
        return d.controls;
    }
    std::fprintf(stderr, "telvora_bench: %s: %s; the common ANSI strings are used\n", c.term, why_not.c_str());
#endif
    return platform::ansi_controls(c.colorterm != nullptr ? platform::colour_depth::true_colour
                                                          : platform::colour_depth::sixteen);
}

// The painter's size at a terminal size, as the backend sets it: the rows
// of the page in use when the picture fits (the row below is the status
// line's), else the whole terminal, which then gets the message.
void painter_size(const terminal_case& c, int& rows, int& columns)
{
    const bool fits = c.rows >= platform::NEEDED_CELL_ROWS && c.columns >= platform::NEEDED_CELL_COLUMNS;
    rows = fits ? platform::NEEDED_CELL_ROWS : c.rows;
    columns = c.columns;
}

const std::vector<std::vector<std::uint8_t>>& screens()
{
    static const std::vector<std::vector<std::uint8_t>> all = walk_screens();
    return all;
}

// ------------------------------------------------------------------ floor

constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max() / 4;
constexpr int ANY = 16;  // a pen colour not known
constexpr int FREE = -2; // a cursor row: anywhere
constexpr int PENS = 17 * 17;
constexpr int pen_of(int fg, int bg) { return fg * 17 + bg; }

std::size_t length_or_never(const std::function<std::string(int)>& f, int n, bool& ok)
{
    if (n == 0) {
        return 0;
    }
    if (!f) {
        ok = false;
        return 0;
    }
    const std::size_t len = f(n).size();
    ok = ok && len > 0;
    return len;
}

std::int64_t relative_bytes(const terminal_controls& c, int rows, int columns)
{
    bool ok = true;
    const std::size_t v = length_or_never(rows > 0 ? c.move_down : c.move_up, std::abs(rows), ok);
    const std::size_t h = length_or_never(columns > 0 ? c.move_right : c.move_left, std::abs(columns), ok);
    return ok ? static_cast<std::int64_t>(v + h) : NEVER;
}

// The shortest move of the floor's set from (r0, c0) (c0 < 0: unknown) to
// (r1, c1).
std::int64_t move_bytes(const terminal_controls& c, int r0, int c0, int r1, int c1)
{
    if (r0 == r1 && c0 == c1) {
        return 0;
    }
    std::int64_t best = static_cast<std::int64_t>(c.move_to(r1, c1).size());
    if (c0 >= 0) {
        best = std::min(best, relative_bytes(c, r1 - r0, c1 - c0));
        if (!c.to_first_column.empty()) {
            const std::int64_t after = relative_bytes(c, r1 - r0, c1);
            if (after < NEVER) {
                best = std::min(best, static_cast<std::int64_t>(c.to_first_column.size()) + after);
            }
        }
    }
    return best;
}

// The floor's bytes for the walk's screens from screen 1 on, the cycle's
// first screen again at the end, after screen 0 is shown.
struct floor_counter {
    const terminal_controls& c;
    int rows;    // the painter's
    int columns; // the painter's cells in use (at most the page's)
    int terminal_columns;
    std::array<std::int64_t, PENS> cost{};
    std::array<std::int64_t, PENS> next{};
    std::int64_t fg_len[16]{};
    std::int64_t bg_len[16]{};

    floor_counter(const terminal_controls& controls, int painter_rows, int painter_columns)
        : c(controls), rows(std::min(painter_rows, platform::PAGE_CELL_ROWS)),
          columns(std::min(painter_columns, platform::PAGE_CELL_COLUMNS)), terminal_columns(painter_columns)
    {
        for (int i = 0; i < 16; ++i) {
            fg_len[i] = static_cast<std::int64_t>(c.foreground[i].size());
            bg_len[i] = static_cast<std::int64_t>(c.background[i].size());
        }
        // Whatever pen the first screen left is free.
        cost.fill(0);
    }

    // Writes one cell of the given pixels from every pen.
    void write(int upper, int lower)
    {
        next.fill(NEVER);
        for (int fg = 0; fg <= ANY; ++fg) {
            for (int bg = 0; bg <= ANY; ++bg) {
                const std::int64_t here = cost[static_cast<std::size_t>(pen_of(fg, bg))];
                if (here >= NEVER) {
                    continue;
                }
                const auto offer = [&](int new_fg, int new_bg, std::int64_t bytes) {
                    std::int64_t& n = next[static_cast<std::size_t>(pen_of(new_fg, new_bg))];
                    n = std::min(n, here + bytes);
                };
                const auto fg_to = [&](int colour) { return fg == colour ? 0 : fg_len[colour]; };
                const auto bg_to = [&](int colour) { return bg == colour ? 0 : bg_len[colour]; };
                if (upper == lower) {
                    offer(fg, upper, 1 + bg_to(upper));
                    offer(upper, bg, 3 + fg_to(upper));
                }
                offer(upper, lower, 3 + fg_to(upper) + bg_to(lower));
                offer(lower, upper, 3 + fg_to(lower) + bg_to(upper));
            }
        }
        cost = next;
    }

    // The screen shown becomes now: returns the bytes added.
    std::int64_t update(const platform::page_pixels& before, const platform::page_pixels& now, int& cursor_row,
                        int& cursor_column)
    {
        const std::int64_t start = *std::min_element(cost.begin(), cost.end());
        bool any = false;
        const auto value = [](const platform::page_pixels& p, int r, int col) {
            return std::pair<int, int>{p[2 * r][col] & 15, p[2 * r + 1][col] & 15};
        };
        for (int r = 0; r < rows; ++r) {
            for (int col = 0; col < columns; ++col) {
                if (c.last_cell_scrolls && r == rows - 1 && col == terminal_columns - 1) {
                    continue;
                }
                const auto [upper, lower] = value(now, r, col);
                if (value(before, r, col) == std::pair<int, int>{upper, lower}) {
                    continue;
                }
                any = true;
                // Where the cursor is before the first key is left free.
                const std::int64_t moving = cursor_row == FREE ? 0 : move_bytes(c, cursor_row, cursor_column, r, col);
                if (moving > 0) {
                    // Moving over the gap, or writing its cells again.
                    std::array<std::int64_t, PENS> moved = cost;
                    for (auto& m : moved) {
                        m = m >= NEVER ? NEVER : m + moving;
                    }
                    const int gap = col - cursor_column;
                    if (cursor_row == r && cursor_column >= 0 && gap > 0 && gap < moving) {
                        for (int g = cursor_column; g < col; ++g) {
                            const auto [gu, gl] = value(now, r, g);
                            write(gu, gl);
                        }
                        for (std::size_t i = 0; i < moved.size(); ++i) {
                            moved[i] = std::min(moved[i], cost[i]);
                        }
                    }
                    cost = moved;
                }
                write(upper, lower);
                cursor_row = r;
                cursor_column = col + 1 < terminal_columns ? col + 1 : -1;
            }
        }
        if (!any) {
            return 0;
        }
        const std::int64_t brackets =
            static_cast<std::int64_t>(std::strlen(platform::SYNC_BEGIN) + std::strlen(platform::SYNC_END));
        for (auto& x : cost) {
            x = x >= NEVER ? NEVER : x + brackets;
        }
        // The floor so far is the cheapest pen's; each key adds what the
        // cheapest grew by (the total over the walk is what counts).
        return *std::min_element(cost.begin(), cost.end()) - start;
    }
};

// The floor's bytes over one cycle of keys.
std::int64_t floor_bytes(const terminal_case& tc, const terminal_controls& controls)
{
    int rows = 0, columns = 0;
    painter_size(tc, rows, columns);
    if (rows < platform::NEEDED_CELL_ROWS || columns < platform::NEEDED_CELL_COLUMNS) {
        // The message is shown once; no key changes it.
        return 0;
    }
    floor_counter f(controls, rows, columns);
    const auto& s = screens();
    int cursor_row = FREE, cursor_column = -1;
    for (std::size_t k = 1; k <= s.size(); ++k) {
        f.update(as_page(s[k - 1]), as_page(s[k % s.size()]), cursor_row, cursor_column);
    }
    return *std::min_element(f.cost.begin(), f.cost.end());
}

// One cycle of the walk painted from its first screen round to it again,
// adding up the bytes sent and the keys that sent any.
template <typename Painter>
void paint_walk(Painter& painter, const std::vector<std::vector<std::uint8_t>>& s, std::string& out,
                std::int64_t& bytes, std::int64_t& changed)
{
    for (std::size_t k = 1; k <= s.size(); ++k) {
        out.clear();
        painter.paint(as_page(s[k % s.size()]), out);
        bytes += static_cast<std::int64_t>(out.size());
        changed += out.empty() ? 0 : 1;
        benchmark::DoNotOptimize(out.data());
    }
}

// ------------------------------------------------------------ half blocks

void half_blocks(benchmark::State& state, const terminal_case* tc)
{
    const terminal_controls controls = controls_for(*tc);
    const auto& s = screens();
    int rows = 0, columns = 0;
    painter_size(*tc, rows, columns);
    cell_painter painter(controls);
    painter.resize(rows, columns);
    std::string out;
    painter.paint(as_page(s[0]), out);
    std::int64_t bytes = 0;
    std::int64_t keys = 0;
    std::int64_t changed = 0;
    for (auto _ : state) {
        paint_walk(painter, s, out, bytes, changed);
        keys += static_cast<std::int64_t>(s.size());
    }
    // The brackets, in the bytes and in the floor alike.
    state.counters["brackets_per_key"] =
        static_cast<double>(changed) *
        static_cast<double>(std::strlen(platform::SYNC_BEGIN) + std::strlen(platform::SYNC_END)) /
        static_cast<double>(keys);
    state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(keys);
    state.counters["floor_per_key"] = static_cast<double>(floor_bytes(*tc, controls)) / static_cast<double>(s.size());
    state.counters["keys"] = static_cast<double>(s.size());
}

// ------------------------------------------------------------ real pixels

void pixels(benchmark::State& state, platform::graphics_mode mode)
{
    const auto& s = screens();
    platform::graphics_replies replies;
    replies.attributes_seen = true;
    replies.sixel = mode == platform::graphics_mode::sixel;
    replies.kitty_replied = replies.kitty_ok = mode == platform::graphics_mode::kitty;
    platform::pixel_painter painter(mode, replies, "\x1b[H\x1b[2J");
    // A 160x60 terminal of 8x16-pixel cells.
    painter.resize(60, 160, 160 * 8, 60 * 16);
    if (painter.too_small()) {
        state.SkipWithError("the picture does not fit");
        return;
    }
    std::string out;
    painter.paint(as_page(s[0]), out);
    std::int64_t bytes = 0;
    std::int64_t changed = 0;
    for (auto _ : state) {
        paint_walk(painter, s, out, bytes, changed);
    }
    state.counters["bytes_per_changed_key"] =
        changed > 0 ? static_cast<double>(bytes) / static_cast<double>(changed) : 0;
}

void register_benchmarks()
{
    for (const terminal_case& c : cases) {
        benchmark::RegisterBenchmark((std::string("terminal_half_blocks_") + c.name).c_str(), half_blocks, &c)
            ->Unit(benchmark::kMicrosecond);
    }
    if (platform::pixel_mode_available(platform::graphics_mode::sixel)) {
        benchmark::RegisterBenchmark("terminal_sixel_160x60", pixels, platform::graphics_mode::sixel)
            ->Unit(benchmark::kMicrosecond);
    }
    if (platform::pixel_mode_available(platform::graphics_mode::kitty)) {
        benchmark::RegisterBenchmark("terminal_kitty_160x60", pixels, platform::graphics_mode::kitty)
            ->Unit(benchmark::kMicrosecond);
    }
}

constexpr double GOAL = 1.05;

void summarise(const measured& m)
{
    bool header = false;
    for (const terminal_case& c : cases) {
        const std::string name = std::string("terminal_half_blocks_") + c.name;
        if (m.time_of(name) <= 0) {
            continue;
        }
        if (!header) {
            std::fprintf(m.out, "Terminal half blocks, bytes per key along the walk against the floor (%.0f keys):\n",
                         m.counter(name, "keys"));
            header = true;
        }
        const double bytes = m.counter(name, "bytes_per_key");
        const double floor = m.counter(name, "floor_per_key");
        if (floor <= 0) {
            std::fprintf(m.out, "  %-32s %7.1f bytes per key (too small for the picture: the message once)\n", c.name,
                         bytes);
            continue;
        }
        const double ratio = bytes / floor;
        const double brackets = m.counter(name, "brackets_per_key");
        std::fprintf(m.out,
                     "  %-32s %7.1f bytes per key, floor %7.1f, %.3fx (%.3fx without the %.1f of brackets)   "
                     "goal <= %.2fx: %s\n",
                     c.name, bytes, floor, ratio, (bytes - brackets) / (floor - brackets), brackets, GOAL,
                     verdict(ratio <= GOAL));
    }
    for (const char* name : {"terminal_sixel_160x60", "terminal_kitty_160x60"}) {
        if (m.time_of(name) > 0) {
            std::fprintf(m.out, "  %-32s %7.0f bytes per changed key (no goal)\n", name + 9,
                         m.counter(name, "bytes_per_changed_key"));
        }
    }
}

const bool registered = add_area({"4-terminal", register_benchmarks, summarise});

} // namespace
