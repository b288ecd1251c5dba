// The line walk, clipped to the viewport.
//
// A line from (x0, y0) to (x1, y1) covers one pixel per step of its driving
// axis (x when |dx| >= |dy|, ties included; y otherwise), start and end point
// included. The differences are taken modulo 2^16 and read as signed, so end
// points 2^15 or more apart are walked the other way round, through the
// wrap-around; the magnitudes and the error term are unsigned 16-bit.
//
// Along the driving axis a, with the driven axis b, da >= db and
// h = da / 2, step k = 0 .. da covers
//
//     a = a0 + k * step_a,  b = b0 + m(k) * step_b,  m(k) = (h + k * db) / da,
//
// and the error term after k steps is (h + k * db) % da. However long the
// line, a and b each take at most 2^15 + 1 consecutive values, so each runs
// through the viewport's range at most once: the steps inside the viewport
// are one stretch. walk_line_in_view finds that stretch arithmetically,
// enters it with the error term the walk would have there, and hands only
// its pixels to plot: exactly the pixels of the whole walk that fall inside
// the viewport, each once, in the order of the walk except that the pixels
// of a run along one axis come lowest first (they all get one colour).
#pragma once

#include "display/display.hpp"
#include "scene/wrap.hpp"

namespace telvora {

// True for a line with both ends beyond the same edge of the viewport: the
// walk between them never wraps round (two such coordinates are less than
// 2^15 apart), so it stays beyond that edge and has no pixel in the
// viewport.
constexpr bool beyond_one_edge(i16 x0, i16 y0, i16 x1, i16 y1)
{
    return (x0 < 0 && x1 < 0) || (x0 >= VIEW_WIDTH && x1 >= VIEW_WIDTH) || (y0 < 0 && y1 < 0) ||
           (y0 >= VIEW_HEIGHT && y1 >= VIEW_HEIGHT);
}

namespace line_walk_detail {

// Lines shorter than this in both directions, inside the viewport, take the
// plain walk.
constexpr int SHORT_LINE = 8;

// A stretch is walked run by run only where its runs are at least this
// long: a run along x is stored as a block, whose set-up costs more than
// stepping over a shorter run pixel by pixel.
constexpr u32 RUN_SLOPE = 16;

// The steps first .. last of a walk along one axis that fall inside the
// viewport's range; empty when first > last.
struct step_span {
    u32 first;
    u32 last;
};

// Steps 0 .. limit from c0 by step (+1 or -1), modulo 2^16: which of them
// land on 0 .. size - 1.
constexpr step_span steps_inside(i16 c0, i16 step, u16 size, u32 limit)
{
    step_span s{};
    if (c0 >= 0 && c0 < size) {
        s.first = 0;
        s.last = step > 0 ? static_cast<u32>(size - 1 - c0) : static_cast<u32>(c0);
    } else {
        // Distance to the range's near end, going the walk's way round.
        s.first = step > 0 ? subu16(0, static_cast<u16>(c0)) : subu16(static_cast<u16>(c0), static_cast<u16>(size - 1));
        s.last = s.first + size - 1U;
    }
    if (s.last > limit) {
        s.last = limit;
    }
    return s;
}

// c moved n steps by step (+1 or -1), modulo 2^16.
constexpr i16 advance(i16 c, i16 step, u32 n)
{
    const u32 base = static_cast<u16>(c);
    return static_cast<i16>(static_cast<u16>(step > 0 ? base + n : base - n));
}

// A run of n pixels along a from (a, b), b fixed, inside the viewport; a
// ends one past it. The run is handed over lowest a first, whichever way
// the walk goes (its pixels all get the same colour), as one counted loop
// over coordinates the compiler knows cannot wrap: along x, the pixels are
// neighbouring bytes of one row, which it stores as one block.
template <typename PlotAB>
[[gnu::always_inline]] inline void walk_run(int& a, int b, int step_a, u32 n, PlotAB& plot_ab)
{
    const int length = static_cast<int>(n);
    const int low = step_a > 0 ? a : a - length + 1;
    if (low < 0 || low + length > VIEW_WIDTH) {
        __builtin_unreachable();
    }
    for (int c = low; c < low + length; ++c) {
        plot_ab(static_cast<i16>(c), static_cast<i16>(b));
    }
    a = step_a > 0 ? a + length : a - length;
}

// The pixels of a stretch that lies inside the viewport: from (a, b) with the
// error term err (< da), steps more steps along a. Inside the viewport no
// coordinate can wrap, and the error term stays below da <= 2^15 (a signed
// 16-bit difference is at most 2^15 in size), so plain int arithmetic gives
// the 16-bit walk's values.
//
// Where the driven axis moves at most every RUN_SLOPE-th step and the
// stretch is long, it is walked as runs of pixels with the same b: from
// error term e, the walk keeps b for j = ceil((da - e) / db) pixels and then
// enters the next run with e + j * db - da, which is below db, so that every
// later run is q = da / db or q + 1 pixels long. A run's pixels share
// everything that depends on b alone.
template <typename PlotAB>
void walk_stretch(int a, int b, int step_a, int step_b, u32 da, u32 db, u32 err, u32 steps, PlotAB& plot_ab)
{
    u32 left = steps + 1; // pixels still to come
    if (db == 0) {
        walk_run(a, b, step_a, left, plot_ab);
        return;
    }
    if (RUN_SLOPE * db > da || steps < 16) {
        // Runs shorter than RUN_SLOPE pixels, or a stretch too short to be
        // worth the two divisions that set up the runs: step by step.
        for (;;) {
            plot_ab(static_cast<i16>(a), static_cast<i16>(b));
            if (--left == 0) {
                return;
            }
            a += step_a;
            err += db;
            if (err >= da) {
                b += step_b;
                err -= da;
            }
        }
    }
    const u32 q = da / db;
    const u32 q_db = q * db;
    u32 run = (da - err + db - 1) / db;
    for (;;) {
        walk_run(a, b, step_a, run < left ? run : left, plot_ab);
        if (left <= run) {
            return;
        }
        left -= run;
        err = err + run * db - da;
        b += step_b;
        run = err + q_db >= da ? q : q + 1;
    }
}

// The walk along the driving axis a; plot_ab receives (a, b).
template <typename PlotAB>
void walk_driving_axis(i16 a0, i16 b0, i16 step_a, i16 step_b, u16 da, u16 db, u16 size_a, u16 size_b, PlotAB& plot_ab)
{
    const step_span along = steps_inside(a0, step_a, size_a, da);
    const step_span across = steps_inside(b0, step_b, size_b, db);
    if (along.first > along.last || across.first > across.last) {
        return;
    }
    const u32 half = da / 2U;
    u32 first = along.first;
    u32 last = along.last;
    if (across.first > 0) {
        // The first step with m(k) >= across.first (db > 0 here).
        const u32 need = across.first * da - half;
        const u32 k = (need + db - 1U) / db;
        first = k > first ? k : first;
    }
    if (across.last < db) {
        // The last step with m(k) <= across.last.
        const u32 k = ((across.last + 1U) * da - half - 1U) / db;
        last = k < last ? k : last;
    }
    if (first > last) {
        return;
    }
    // Where the walk stands at step first; at the start point (the common
    // case) without dividing.
    u32 err = half;
    i16 a = a0;
    i16 b = b0;
    if (first > 0) {
        const u32 reached = half + first * db;
        err = reached % da;
        a = advance(a0, step_a, first);
        b = advance(b0, step_b, reached / da);
    }
    walk_stretch(a, b, step_a, step_b, da, db, err, last - first, plot_ab);
}

// Every other line: the stretch of its walk inside the viewport found by
// calculation. (Out of line, so that the lines the checks before it settle
// do not pay for its set-up.)
template <typename Plot> [[gnu::noinline]] void walk_clipped(i16 x0, i16 y0, i16 x1, i16 y1, Plot& plot)
{
    const i16 signed_dx = sub16(x1, x0);
    const i16 signed_dy = sub16(y1, y0);
    const i16 step_x = signed_dx < 0 ? -1 : 1;
    const i16 step_y = signed_dy < 0 ? -1 : 1;
    const u16 dx = signed_dx < 0 ? subu16(0, static_cast<u16>(signed_dx)) : static_cast<u16>(signed_dx);
    const u16 dy = signed_dy < 0 ? subu16(0, static_cast<u16>(signed_dy)) : static_cast<u16>(signed_dy);
    if (dx >= dy) {
        walk_driving_axis(x0, y0, step_x, step_y, dx, dy, VIEW_WIDTH, VIEW_HEIGHT, plot);
    } else {
        auto plot_yx = [&plot](i16 y, i16 x) { plot(x, y); };
        walk_driving_axis(y0, x0, step_y, step_x, dy, dx, VIEW_HEIGHT, VIEW_WIDTH, plot_yx);
    }
}

// The plain walk along the driving axis a (da >= db), from a0 up to but not
// including a1, in plain int arithmetic; plot_ab receives (a, b).
template <typename PlotAB>
[[gnu::always_inline]] inline void walk_plain(int a, int b, int a1, int step_a, int step_b, int da, int db,
                                              PlotAB&& plot_ab)
{
    int err = da / 2;
    for (; a != a1; a += step_a) {
        plot_ab(a, b);
        err += db;
        if (err >= da) {
            b += step_b;
            err -= da;
        }
    }
}

// The coordinates from c0 to c1, either way round and fewer than 2^15 apart,
// that lie in 0 .. size - 1, lowest first: a line along a row or a column,
// with no wrap-around.
template <typename PlotC> [[gnu::always_inline]] inline void walk_straight_run(int c0, int c1, int size, PlotC&& plot_c)
{
    const int low = c0 < c1 ? c0 : c1;
    const int high = c0 < c1 ? c1 : c0;
    const int first = low > 0 ? low : 0;
    const int last = high < size - 1 ? high : size - 1;
    for (int c = first; c <= last; ++c) {
        plot_c(c);
    }
}

// walk_line_in_view for a line that is not beyond_one_edge (which draw_line
// has settled before it calls the walk).
template <typename Plot> void walk_line_not_beyond_one_edge(i16 x0, i16 y0, i16 x1, i16 y1, Plot& plot)
{
    const auto inside = [](i16 x, i16 y) {
        return static_cast<u16>(x) < VIEW_WIDTH && static_cast<u16>(y) < VIEW_HEIGHT;
    };
    const int span_x = x1 < x0 ? x0 - x1 : x1 - x0;
    const int span_y = y1 < y0 ? y0 - y1 : y1 - y0;
    if (span_x < SHORT_LINE && span_y < SHORT_LINE && inside(x0, y0) && inside(x1, y1)) {
        // A short line with both ends in the viewport (most lines of a
        // distant scene): the plain walk, with nothing to clip and no
        // wrap-around, and none of the set-up that pays off on long lines.
        const int sx = x1 < x0 ? -1 : 1;
        const int sy = y1 < y0 ? -1 : 1;
        if (span_x >= span_y) {
            walk_plain(x0, y0, x1, sx, sy, span_x, span_y,
                       [&plot](int x, int y) { plot(static_cast<i16>(x), static_cast<i16>(y)); });
        } else {
            walk_plain(y0, x0, y1, sy, sx, span_y, span_x,
                       [&plot](int y, int x) { plot(static_cast<i16>(x), static_cast<i16>(y)); });
        }
        plot(x1, y1);
        return;
    }
    if ((x0 == x1 || y0 == y1) && span_x < 0x8000 && span_y < 0x8000) {
        // A line along a column or a row (every upright edge of the scene,
        // and the level ones seen square on), shorter than 2^15, so that its
        // walk goes straight from one end to the other: one run, its ends
        // clamped to the viewport. Not beyond one edge, it has its fixed
        // coordinate inside the viewport, and its run reaches into it.
        if (x0 == x1) {
            walk_straight_run(y0, y1, VIEW_HEIGHT, [&plot, x0](int y) { plot(x0, static_cast<i16>(y)); });
        } else {
            walk_straight_run(x0, x1, VIEW_WIDTH, [&plot, y0](int x) { plot(static_cast<i16>(x), y0); });
        }
        return;
    }
    walk_clipped(x0, y0, x1, y1, plot);
}

} // namespace line_walk_detail

// Hands plot(x, y) every pixel of the line from (x0, y0) to (x1, y1) that
// lies in the viewport (0 <= x < VIEW_WIDTH, 0 <= y < VIEW_HEIGHT), once
// each, and no other.
template <typename Plot> void walk_line_in_view(i16 x0, i16 y0, i16 x1, i16 y1, Plot&& plot)
{
    if (!beyond_one_edge(x0, y0, x1, y1)) {
        line_walk_detail::walk_line_not_beyond_one_edge(x0, y0, x1, y1, plot);
    }
}

} // namespace telvora
