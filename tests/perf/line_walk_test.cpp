// The clipped line walk against the plain walk: the same viewport pixels for
// every pair of end points tried, exhaustively near the viewport and at
// random across the whole 16-bit range.
#include "line_reference.hpp"
#include "random_numbers.hpp"

#include "display/display.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/port/video.hpp"
#include "wireframe/line_walk.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Unoptimised and sanitized builds walk the random lines more slowly; they
// try fewer of them (the exhaustive parts stay whole).
#ifndef TELVORA_RANDOM_LINES_DIVISOR
#define TELVORA_RANDOM_LINES_DIVISOR 1
#endif

namespace {

using telvora::i16;
using telvora::u32;
using pixel = std::pair<int, int>; // (x, y)

constexpr long RANDOM_DIVISOR = TELVORA_RANDOM_LINES_DIVISOR;

bool in_view(i16 x, i16 y) { return x >= 0 && x < telvora::VIEW_WIDTH && y >= 0 && y < telvora::VIEW_HEIGHT; }

struct line {
    i16 x0, y0, x1, y1;
};

std::string describe(const line& l)
{
    std::ostringstream out;
    out << "(" << l.x0 << ", " << l.y0 << ") -> (" << l.x1 << ", " << l.y1 << ")";
    return out.str();
}

std::set<pixel> plain_view_pixels(const line& l)
{
    std::set<pixel> out;
    reference::plain_line_walk(l.x0, l.y0, l.x1, l.y1, [&out](i16 x, i16 y) {
        if (in_view(x, y)) {
            out.insert({x, y});
        }
    });
    return out;
}

// Every pixel the clipped walk hands out, inside the viewport or not.
std::vector<pixel> clipped_pixels(const line& l)
{
    std::vector<pixel> out;
    telvora::walk_line_in_view(l.x0, l.y0, l.x1, l.y1, [&out](i16 x, i16 y) { out.push_back({x, y}); });
    return out;
}

// Compares the two walks of one line at a time without allocating: the plain
// walk stamps the viewport pixels it visits, the clipped walk must hand out
// only stamped pixels, each once, and as many as were stamped.
class walk_comparison {
public:
    bool same(const line& l)
    {
        ++stamp_;
        int plain_count = 0;
        reference::plain_line_walk(l.x0, l.y0, l.x1, l.y1, [this, &plain_count](i16 x, i16 y) {
            if (in_view(x, y) && plain_[y][x] != stamp_) {
                plain_[y][x] = stamp_;
                ++plain_count;
            }
        });
        int clipped_count = 0;
        bool stray = false;
        telvora::walk_line_in_view(l.x0, l.y0, l.x1, l.y1, [this, &clipped_count, &stray](i16 x, i16 y) {
            if (!in_view(x, y) || plain_[y][x] != stamp_ || clipped_[y][x] == stamp_) {
                stray = true;
                return;
            }
            clipped_[y][x] = stamp_;
            ++clipped_count;
        });
        ++compared;
        if (stray || clipped_count != plain_count) {
            if (failures.size() < 8) {
                failures.push_back(l);
            }
            ++failed;
            return false;
        }
        return true;
    }

    // Both ways round: the pixel choice depends on the direction of drawing.
    void both_ways(const line& l)
    {
        same(l);
        same({l.x1, l.y1, l.x0, l.y0});
    }

    long compared = 0;
    long failed = 0;
    std::vector<line> failures;

private:
    u32 stamp_ = 0;
    u32 plain_[telvora::VIEW_HEIGHT][telvora::VIEW_WIDTH] = {};
    u32 clipped_[telvora::VIEW_HEIGHT][telvora::VIEW_WIDTH] = {};
};

// What a failure looks like: the first failing lines, and for the first one
// both pixel sets.
std::string report(const walk_comparison& c)
{
    std::ostringstream out;
    out << c.failed << " of " << c.compared << " lines differ from the plain walk, for example:";
    for (const line& l : c.failures) {
        out << "\n  " << describe(l);
    }
    if (!c.failures.empty()) {
        const line& l = c.failures.front();
        out << "\nplain walk:";
        for (const pixel& p : plain_view_pixels(l)) {
            out << " (" << p.first << "," << p.second << ")";
        }
        out << "\nclipped walk:";
        for (const pixel& p : clipped_pixels(l)) {
            out << " (" << p.first << "," << p.second << ")";
        }
    }
    return out.str();
}

#define EXPECT_ALL_SAME(comparison)                                                                                    \
    do {                                                                                                               \
        EXPECT_GT((comparison).compared, 0);                                                                           \
        EXPECT_EQ((comparison).failed, 0) << report(comparison);                                                       \
    } while (false)

i16 c16(int v) { return static_cast<i16>(static_cast<std::uint16_t>(static_cast<unsigned>(v))); }

// ---------------------------------------------------------------------------
// Exact expectations for lines through the wrap-around.

TEST(ClippedLineWalk, WalksTheWayTheSixteenBitDifferenceSays)
{
    struct wrap_case {
        const char* what;
        line l;
        std::set<pixel> pixels;
    };
    std::set<pixel> row_10;
    std::set<pixel> column_10;
    for (int x = 0; x < 128; ++x) {
        row_10.insert({x, 10});
    }
    std::set<pixel> diagonal;
    for (int y = 0; y < 64; ++y) {
        column_10.insert({10, y});
        diagonal.insert({y, y});
    }
    const wrap_case cases[] = {
        {"x difference -32768 walks down through the viewport", {20000, 10, -12768, 10}, row_10},
        {"x difference +32768 reads as -32768: walks down, away from the viewport", {-20000, 10, 12768, 10}, {}},
        {"y difference -32768 walks up through the viewport", {10, 20000, 10, -12768}, column_10},
        {"y difference +32768 walks up, away from the viewport", {10, -20000, 10, 12768}, {}},
        {"a row far wider than the viewport", {-50, 10, 200, 10}, row_10},
        {"both ends beyond the wrap point, walked the short way round", {32000, 10, -32000, 10}, {}},
        {"from -32768 to 32767: one step down", {-32768, 5, 32767, 5}, {}},
        {"a tie of 32768 on both axes: down both ways through the wrap-around", {-32768, -32768, 0, 0}, diagonal},
        {"wholly outside, beside the frame", {130, 70, 140, 80}, {}},
        {"a single point inside", {5, 5, 5, 5}, {{5, 5}}},
        {"a single point outside", {-1, 5, -1, 5}, {}},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plain_view_pixels(c.l), c.pixels) << describe(c.l);
        const std::vector<pixel> clipped = clipped_pixels(c.l);
        EXPECT_EQ(std::set<pixel>(clipped.begin(), clipped.end()), c.pixels) << describe(c.l);
        EXPECT_EQ(clipped.size(), c.pixels.size()) << describe(c.l) << ": a pixel handed out twice";
    }
}

// ---------------------------------------------------------------------------
// Exhaustive near the viewport.

// Every pair of end points in a 40x40 box straddling one corner of the
// viewport: lines entering and leaving through both edges of the corner in
// every direction, with every slope and error phase up to 39 pixels.
TEST(ClippedLineWalk, MatchesThePlainWalkForEveryPairAroundEachCorner)
{
    auto c = std::make_unique<walk_comparison>();
    const int corners[][2] = {{0, 0}, {128, 0}, {0, 64}, {128, 64}};
    for (const auto& corner : corners) {
        std::vector<std::pair<i16, i16>> box;
        for (int y = corner[1] - 20; y < corner[1] + 20; ++y) {
            for (int x = corner[0] - 20; x < corner[0] + 20; ++x) {
                box.push_back({c16(x), c16(y)});
            }
        }
        for (const auto& a : box) {
            for (const auto& b : box) {
                c->same({a.first, a.second, b.first, b.second});
            }
        }
    }
    EXPECT_ALL_SAME(*c);
}

// The other end on a ring around the box and on the viewport's corners and
// edges.
std::vector<std::pair<i16, i16>> chosen_ends()
{
    std::vector<std::pair<i16, i16>> ends;
    for (int x = -40; x <= 167; x += 8) {
        ends.push_back({c16(x), -40});
        ends.push_back({c16(x), 103});
    }
    for (int y = -32; y <= 96; y += 8) {
        ends.push_back({-40, c16(y)});
        ends.push_back({167, c16(y)});
    }
    const int marks[][2] = {
        {0, 0},   {-1, -1},  {127, 0},  {128, -1}, {0, 63},  {-1, 64},  {127, 63}, {128, 64}, {64, 0},
        {64, -1}, {64, 63},  {64, 64},  {0, 32},   {-1, 32}, {127, 32}, {128, 32}, {63, 32},  {-1, 0},
        {0, -1},  {128, 63}, {127, 64}, {-1, 63},  {0, 64},  {128, 0},  {127, -1},
    };
    for (const auto& m : marks) {
        ends.push_back({c16(m[0]), c16(m[1])});
    }
    return ends;
}

// One end at every point of x -40..167, y -40..103, the other at each chosen
// end, both ways round.
TEST(ClippedLineWalk, MatchesThePlainWalkFromEveryPointOfTheBoxToChosenEnds)
{
    auto c = std::make_unique<walk_comparison>();
    const std::vector<std::pair<i16, i16>> ends = chosen_ends();
    for (int y = -40; y <= 103; ++y) {
        for (int x = -40; x <= 167; ++x) {
            for (const auto& e : ends) {
                c->both_ways({c16(x), c16(y), e.first, e.second});
            }
        }
    }
    EXPECT_ALL_SAME(*c);
}

// Lines half the 16-bit range long from points near the viewport: the
// differences of exactly +-32768 and the ties at that length.
TEST(ClippedLineWalk, MatchesThePlainWalkForHalfTurnLinesNearTheViewport)
{
    auto c = std::make_unique<walk_comparison>();
    const int offsets[][2] = {{32768, 0},     {0, 32768},   {32768, 32768}, {32768, 32767},
                              {32767, 32768}, {32768, 100}, {-32767, -5},   {5, -32767}};
    for (int y = -9; y <= 72; y += 3) {
        for (int x = -9; x <= 136; x += 3) {
            for (const auto& o : offsets) {
                c->both_ways({c16(x), c16(y), c16(x + o[0]), c16(y + o[1])});
            }
        }
    }
    EXPECT_ALL_SAME(*c);
}

// ---------------------------------------------------------------------------
// Seeded random lines.

struct random_set {
    const char* name;
    long count;
    std::uint64_t seed;
    line (*draw)(random_numbers&);
};

// End points anywhere in the 16-bit range.
line anywhere(random_numbers& r) { return {r.any16(), r.any16(), r.any16(), r.any16()}; }

// End points in the viewport's neighbourhood.
line nearby(random_numbers& r)
{
    return {c16(r.in(-300, 427)), c16(r.in(-300, 363)), c16(r.in(-300, 427)), c16(r.in(-300, 363))};
}

// A long line, up to the whole half range on either axis, that passes
// through or close to a point of the viewport.
line crossing(random_numbers& r)
{
    const int through_x = r.in(-4, 131);
    const int through_y = r.in(-4, 67);
    const int major = r.in(0, 32768);
    const int minor = r.in(0, major);
    int dx = r.in(0, 1) != 0 ? major : minor;
    int dy = dx == major ? minor : major;
    dx = r.in(0, 1) != 0 ? -dx : dx;
    dy = r.in(0, 1) != 0 ? -dy : dy;
    const int before = r.in(0, 1 << 15);
    const int x0 = through_x - static_cast<int>(static_cast<long long>(dx) * before / (1 << 15));
    const int y0 = through_y - static_cast<int>(static_cast<long long>(dy) * before / (1 << 15));
    return {c16(x0), c16(y0), c16(x0 + dx), c16(y0 + dy)};
}

void PrintTo(const random_set& set, std::ostream* out) { *out << set.name; }

class RandomLines : public ::testing::TestWithParam<random_set> {};

TEST_P(RandomLines, MatchThePlainWalk)
{
    const random_set& set = GetParam();
    auto c = std::make_unique<walk_comparison>();
    random_numbers r(set.seed);
    for (long i = 0; i < set.count / RANDOM_DIVISOR; ++i) {
        c->same(set.draw(r));
    }
    EXPECT_ALL_SAME(*c);
}

// The long sets are split so that the test runner can run them side by side.
const random_set random_sets[] = {
    {"nearby", 4000000, 1, nearby},       {"crossing_1", 100000, 2, crossing},  {"crossing_2", 100000, 3, crossing},
    {"crossing_3", 100000, 4, crossing},  {"crossing_4", 100000, 5, crossing},  {"anywhere_1", 125000, 11, anywhere},
    {"anywhere_2", 125000, 12, anywhere}, {"anywhere_3", 125000, 13, anywhere}, {"anywhere_4", 125000, 14, anywhere},
    {"anywhere_5", 125000, 15, anywhere}, {"anywhere_6", 125000, 16, anywhere}, {"anywhere_7", 125000, 17, anywhere},
    {"anywhere_8", 125000, 18, anywhere},
};

INSTANTIATE_TEST_SUITE_P(ClippedLineWalk, RandomLines, ::testing::ValuesIn(random_sets),
                         [](const ::testing::TestParamInfo<random_set>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// draw_line itself, through plot_view_pixel onto a page.

// draw_line on page 0 and the plain walk through plot_view_pixel on page 1
// leave the same pixels in the same colour, and nothing outside the viewport.
TEST(DrawLine, LeavesThePagesThePlainWalkLeaves)
{
    platform::reset_adapter();
    platform::bios_set_video_mode(platform::MODE_GRAPHICS_320X200);
    const auto& a = platform::adapter();
    random_numbers r(9);
    line (*const kinds[])(random_numbers&) = {nearby, crossing, anywhere};
    long drawn = 0;
    long lit = 0;
    for (long i = 0; i < 30000 / RANDOM_DIVISOR; ++i) {
        const line l = kinds[i % 3](r);
        telvora::draw_line(l.x0, l.y0, l.x1, l.y1, 0);
        reference::plain_line_walk(l.x0, l.y0, l.x1, l.y1, [](i16 x, i16 y) { telvora::plot_view_pixel(x, y, 1); });
        ASSERT_EQ(std::memcmp(a.pages[0], a.pages[1], sizeof a.pages[0]), 0) << describe(l);
        // (Equal to the reference, whose pixels are kept only inside the
        // viewport: the viewport is where to look for what was drawn.)
        bool shows = false;
        for (int y = 0; y < telvora::VIEW_HEIGHT && !shows; ++y) {
            for (int x = 0; x < telvora::VIEW_WIDTH && !shows; ++x) {
                shows = a.pages[0][y][x] != 0;
            }
        }
        lit += shows ? 1 : 0;
        platform::vram_clear_page(0);
        platform::vram_clear_page(1);
        ++drawn;
    }
    EXPECT_GT(lit, drawn / 10) << "too few of the lines reached the viewport to show anything";
}

} // namespace
