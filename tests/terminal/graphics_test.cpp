// Real-pixel terminal output: the probe reader against reply streams cut at
// every place, the choice of mode, the picture size, and the sixel and kitty
// encoders read back by decoders of their own here (and by sixel2png when it
// is installed).
#include "platform/backends/terminal/graphics_fit.hpp"
#include "platform/backends/terminal/graphics_probe.hpp"
#include "platform/backends/terminal/kitty_encoder.hpp"
#include "platform/backends/terminal/sixel_encoder.hpp"
#include "platform/hosted/adapter.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// The program's own palette.
const std::uint32_t (&PALETTE)[16] = default_palette;

// ---------------------------------------------------------------- probe

struct probe_case {
    const char* name;
    std::string stream;
    std::string keys; // what must come out as typed, in order
    graphics_replies replies;
    // What probe_done must say once the whole stream is fed, before probe_finish. It is true in
    // just the rows whose stream holds a whole attributes reply, so it equals
    // replies.attributes_seen throughout the table.
    bool done;
};

// Sizes left out stay 0, which means not reported. The arguments go width first while the replies
// carry the height first: "\x1b[4;768;1024t" is written here as 1024, 768.
graphics_replies replies_of(bool kitty_replied, bool kitty_ok, bool attributes, bool sixel, int tw = 0, int th = 0,
                            int cw = 0, int ch = 0)
{
    graphics_replies r;
    r.kitty_replied = kitty_replied;
    r.kitty_ok = kitty_ok;
    r.attributes_seen = attributes;
    r.sixel = sixel;
    r.text_width = tw;
    r.text_height = th;
    r.cell_width = cw;
    r.cell_height = ch;
    return r;
}

// Puts every field into one line of text, so that a single comparison covers them all and a
// failure shows both sides by name.
std::string describe(const graphics_replies& r)
{
    std::ostringstream s;
    s << "kitty_replied=" << r.kitty_replied << " kitty_ok=" << r.kitty_ok << " attributes=" << r.attributes_seen
      << " sixel=" << r.sixel << " text=" << r.text_width << 'x' << r.text_height << " cell=" << r.cell_width << 'x'
      << r.cell_height;
    return s.str();
}

// The 31 must be the id that GRAPHICS_QUERY sends. Rows below with another start, such as "\x1b_x"
// or "\x1b_Gi=3x", must come out as typed keys.
const std::string KITTY_OK = "\x1b_Gi=31;OK\x1b\\";
const std::string KITTY_ERROR = "\x1b_Gi=31;EINVAL:unsupported format\x1b\\";

std::vector<probe_case> probe_cases()
{
    // Each row is run at every cut, so a row has to hold however its bytes arrive. Bytes that
    // belong to neither a reply nor a cut-off reply must turn up in keys in their order, including
    // a lone Escape or an unfinished sequence at the end.
    return {
        {"kitty, sizes and sixel", KITTY_OK + "\x1b[4;768;1024t\x1b[6;16;8t\x1b[?62;4;22c", "",
         replies_of(true, true, true, true, 1024, 768, 8, 16), true},
        {"attributes with sixel only", "\x1b[?63;1;2;4;6;9;15;22c", "", replies_of(false, false, true, true), true},
        {"attributes without sixel", "\x1b[?62;22c", "", replies_of(false, false, true, false), true},
        {"attribute 4 as the class is not sixel", "\x1b[?4;1c", "", replies_of(false, false, true, false), true},
        {"a VT100 reply's option 4 is not sixel", "\x1b[?1;4c", "", replies_of(false, false, true, false), true},
        {"kitty error", KITTY_ERROR + "\x1b[?62;4c", "", replies_of(true, false, true, true), true},
        {"kitty reply with more keys", "\x1b_Gi=31,p=3;OK\x1b\\\x1b[?64c", "", replies_of(true, true, true, false),
         true},
        {"no reply yet", "", "", replies_of(false, false, false, false), false},
        {"keys only, with sequences that start like replies", "ab\x1b[6~\x1b[4~\x1b_x\x1b[1;5C\x1b\x1bOP",
         "ab\x1b[6~\x1b[4~\x1b_x\x1b[1;5C\x1b\x1bOP", replies_of(false, false, false, false), false},
        {"keys between every reply",
         "a" + KITTY_OK + "\x1b[A" + "\x1b[4;600;800t" + "\x1b[6~" + "\x1b[6;20;10t" + "q\x1b" + "\x1b[1;5C" +
             "\x1b[?62;4;22c" + "z\x1b[",
         "a\x1b[A\x1b[6~q\x1b\x1b[1;5C"
         "z\x1b[",
         replies_of(true, true, true, true, 800, 600, 10, 20), true},
        {"a typed Escape right before a reply", "\x1b\x1b[?62;4c", "\x1b", replies_of(false, false, true, true), true},
        {"size-like sequences that are not the replies", "\x1b[4;5t\x1b[8;24;80t\x1b[6;1;2;3t",
         "\x1b[4;5t\x1b[8;24;80t\x1b[6;1;2;3t", replies_of(false, false, false, false), false},
        {"another reply of the same shape is swallowed", "\x1b[?2026;2$y\x1b[?62c", "",
         replies_of(false, false, true, false), true},
        {"a kitty reply cut short by the next reply", "\x1b_Gi=31;OK\x1b[?62;4c", "",
         replies_of(true, true, true, true), true},
        {"a typed key right after the Escape of a kitty-like start", "\x1b_Gi=3x", "\x1b_Gi=3x",
         replies_of(false, false, false, false), false},
        {"what was held at the end is typed (kitty-like)", "\x1b[?62c\x1b_Gi=3", "\x1b_Gi=3",
         replies_of(false, false, true, false), true},
        {"what was held at the end is typed (size-like)", "\x1b[?62cx\x1b[6;16", "x\x1b[6;16",
         replies_of(false, false, true, false), true},
        {"what was held at the end is typed (Escape)", "\x1b[?62c\x1b", "\x1b", replies_of(false, false, true, false),
         true},
        {"a reply cut off at the end is not typed", "\x1b[?62c\x1b_Gi=31;O", "", replies_of(true, false, true, false),
         true},
        {"huge numbers are held", "\x1b[6;99999999999;12t\x1b[?6c", "",
         replies_of(false, false, true, false, 0, 0, 12, 99999), true},
    };
}

void expect_replies(const graphics_replies& want, const graphics_replies& got, const std::string& where)
{
    EXPECT_EQ(describe(want), describe(got)) << where;
}

// Feeds the stream in the pieces between the cut points.
void run_probe(const probe_case& c, const std::vector<std::size_t>& cuts, const std::string& where)
{
    // A new reader for each run, because it holds unfinished sequences between calls and what one
    // cut left in it would change the next.
    graphics_probe_reader reader;
    std::string keys = "typed before:"; // the reader appends
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // The cuts must rise and stay within the stream: cut - from is unsigned, and a cut below
        // the one before would wrap to a huge length.
        probe_feed(reader, c.stream.data() + from, cut - from, keys);
        from = cut;
    }
    // The rest after the last cut. Without cuts this is the whole stream, and for the empty stream
    // it feeds zero bytes.
    probe_feed(reader, c.stream.data() + from, c.stream.size() - from, keys);
    // Asked before probe_finish, since a caller has to learn from the fed bytes alone that it can
    // stop waiting.
    EXPECT_EQ(c.done, probe_done(reader)) << where;
    // Gives up waiting and hands out what was held as a possible reply. After "\x1b[?62c\x1b" the
    // last Escape reaches keys only here, so keys and replies are compared afterwards.
    probe_finish(reader, keys);
    EXPECT_EQ("typed before:" + c.keys, keys) << where;
    expect_replies(c.replies, reader.replies, where);
}

TEST(GraphicsProbe, RepliesAreTakenOutAndKeysKeptWhereverTheStreamIsCut)
{
    for (const auto& c : probe_cases()) {
        run_probe(c, {}, std::string(c.name) + ", whole");
        std::vector<std::size_t> every;
        // Starts at 1 so that both pieces have at least one byte. The empty stream never enters
        // this loop or the pair loop below, and gets the whole and byte by byte runs only.
        for (std::size_t i = 1; i < c.stream.size(); ++i) {
            run_probe(c, {i}, std::string(c.name) + ", cut at " + std::to_string(i));
            every.push_back(i);
        }
        run_probe(c, every, std::string(c.name) + ", byte by byte");
        // Every pair of cuts, which puts a middle piece of each length at each place. A stream of
        // n bytes takes (n - 1)(n - 2) / 2 runs, so the streams in the table should stay short.
        for (std::size_t i = 1; i < c.stream.size(); ++i)
            for (std::size_t j = i + 1; j < c.stream.size(); ++j)
                run_probe(c, {i, j},
                          std::string(c.name) + ", cut at " + std::to_string(i) + " and " + std::to_string(j));
    }
}

TEST(GraphicsProbe, TheQueryEndsWithTheAttributesRequest)
{
    const std::string q = GRAPHICS_QUERY;
    // One pixel of 24 bits (s=1, v=1, f=24) is three bytes, which is the four base64 characters of
    // the payload. a=q only asks whether the format is accepted and stores no picture.
    EXPECT_TRUE(q.starts_with("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"));
    // The reader counts as done when the attributes reply is in. Asked last, it is also answered
    // last, so the other replies have been read by then.
    EXPECT_TRUE(q.ends_with("\x1b[c"));
    // 14t asks for the text area in pixels, answered by "\x1b[4;height;width t" without the space,
    // and 16t for one cell, answered the same way with a 6.
    EXPECT_NE(std::string::npos, q.find("\x1b[14t"));
    EXPECT_NE(std::string::npos, q.find("\x1b[16t"));
}

// ---------------------------------------------------------------- choice

TEST(GraphicsChoice, ModeFromRepliesEnvironmentAndOption)
{
    const auto none = replies_of(false, false, true, false);
    const auto kitty = replies_of(true, true, true, true);
    const auto kitty_error = replies_of(true, false, true, false);
    const auto sixel = replies_of(false, false, true, true);
    // A terminal name that rules nothing out and both flags off. Rows below turn on one flag at a
    // time, and either one alone is enough to refuse graphics in automatic mode.
    const graphics_environment plain{"xterm-256color", false, false};
    // The rows fix an order of precedence. A forced mode wins over both replies and environment;
    // then a name starting with tmux or screen, or a flag, gives blocks; then kitty is taken
    // before sixel, as the kitty replies here also report sixel. "xscreen" shows that only the
    // start of the name counts.
    struct row {
        graphics_replies replies;
        graphics_mode forced;
        graphics_environment env;
        graphics_mode want;
    } rows[] = {
        {kitty, graphics_mode::automatic, plain, graphics_mode::kitty},
        {kitty_error, graphics_mode::automatic, plain, graphics_mode::blocks},
        {sixel, graphics_mode::automatic, plain, graphics_mode::sixel},
        {none, graphics_mode::automatic, plain, graphics_mode::blocks},
        {graphics_replies{}, graphics_mode::automatic, plain, graphics_mode::blocks},
        {kitty, graphics_mode::automatic, {"tmux-256color", false, false}, graphics_mode::blocks},
        {kitty, graphics_mode::automatic, {"screen.xterm-256color", false, false}, graphics_mode::blocks},
        {sixel, graphics_mode::automatic, {"xterm", true, false}, graphics_mode::blocks},
        {sixel, graphics_mode::automatic, {"xterm", false, true}, graphics_mode::blocks},
        {sixel, graphics_mode::automatic, {"", false, false}, graphics_mode::sixel},
        {sixel, graphics_mode::automatic, {"xscreen", false, false}, graphics_mode::sixel},
        {none, graphics_mode::kitty, plain, graphics_mode::kitty},
        {kitty, graphics_mode::sixel, {"tmux", true, false}, graphics_mode::sixel},
        {kitty, graphics_mode::blocks, plain, graphics_mode::blocks},
    };
    int i = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<int>(r.want), static_cast<int>(choose_graphics(r.replies, r.forced, r.env)))
            << "row " << i;
        ++i;
    }
}

TEST(GraphicsChoice, OptionValues)
{
    EXPECT_EQ(graphics_mode::automatic, parse_graphics_mode("auto"));
    EXPECT_EQ(graphics_mode::kitty, parse_graphics_mode("kitty"));
    EXPECT_EQ(graphics_mode::sixel, parse_graphics_mode("sixel"));
    EXPECT_EQ(graphics_mode::blocks, parse_graphics_mode("blocks"));
    // The match is exact: no other case, no shortened or longer word, no spaces around it. A
    // refused value is an empty optional, not a fallback to automatic.
    for (const char* bad : {"", "Auto", "KITTY", "six", "sixels", "block", "auto ", "=auto", "none"})
        EXPECT_FALSE(parse_graphics_mode(bad).has_value()) << '"' << bad << '"';
}

// ---------------------------------------------------------------- fit

TEST(GraphicsFit, CellSizeFromWindowSizeElseReplies)
{
    // The two replies disagree on purpose: over 80x24 cells the text area gives 1024 / 80 = 12 by
    // 768 / 24 = 32, the cell reply 10 by 20. The result therefore tells which source was used.
    const auto both = replies_of(true, true, true, false, 1024, 768, 10, 20);
    const auto text_only = replies_of(true, true, true, false, 1024, 768, 0, 0);
    // Each direction is decided by itself. In the fifth row 40 / 80 is 0, so the width comes from
    // the cell reply (10), while the height still comes from the window size, 384 / 24 = 16. With
    // no cells at all the result is 0x0, and nothing may be divided by the count.
    struct row {
        int columns, rows, x_pixels, y_pixels;
        graphics_replies replies;
        int want_w, want_h;
    } rows[] = {
        {80, 24, 640, 384, both, 8, 16},          // the window size wins
        {80, 24, 0, 0, both, 10, 20},             // no window size: the cell reply
        {80, 24, 0, 0, text_only, 12, 32},        // only the text area: 1024 / 80, 768 / 24
        {80, 24, 0, 0, graphics_replies{}, 0, 0}, // nothing known
        {80, 24, 40, 384, both, 10, 16},          // fewer pixels than cells: unusable across
        {0, 0, 640, 384, text_only, 0, 0},        // no cells
    };
    int i = 0;
    for (const auto& r : rows) {
        const auto c = find_cell_size(r.columns, r.rows, r.x_pixels, r.y_pixels, r.replies);
        EXPECT_EQ(r.want_w, c.width) << "row " << i;
        EXPECT_EQ(r.want_h, c.height) << "row " << i;
        ++i;
    }
}

TEST(GraphicsFit, LargestFourByThreePicture)
{
    // First row traced: the status line leaves 23 rows, so the room is 640 by 23 * 16 = 368. The
    // largest height that is a multiple of 3 is 366, the width 366 * 4 / 3 = 488. It covers 488 /
    // 8 = 61 columns and 366 / 16 = 22.9, rounded up to 23 rows. The two 400 column rows show an
    // upper limit: 129 * 20 = 2580 would allow 3440x2580, but 3200x2400 is wanted.
    struct row {
        int columns, rows, cell_w, cell_h;
        bool status;
        int width, height, cover_columns, cover_rows;
        bool too_small;
    } rows[] = {
        {80, 24, 8, 16, true, 488, 366, 61, 23, false},      // 640x368 of room
        {80, 24, 8, 16, false, 512, 384, 64, 24, false},     // 640x384
        {80, 24, 10, 20, true, 612, 459, 62, 23, false},     // 800x460
        {200, 60, 10, 20, true, 1572, 1179, 158, 59, false}, // just short of 1600x1200
        {200, 61, 10, 20, true, 1600, 1200, 160, 60, false}, // exactly 1600x1200
        {400, 130, 10, 20, true, 3200, 2400, 320, 120, false},
        {400, 200, 10, 20, true, 3200, 2400, 320, 120, false}, // tall: the width decides
        {40, 16, 8, 16, true, 320, 240, 40, 15, false},        // the smallest picture, exactly
        {40, 15, 8, 16, true, 0, 0, 0, 0, true},               // one row short
        {39, 16, 8, 16, true, 0, 0, 0, 0, true},               // one column short
        {20, 10, 8, 16, false, 0, 0, 0, 0, true},
        {80, 24, 0, 16, true, 0, 0, 0, 0, true}, // cell width unknown
        {80, 24, 8, 0, true, 0, 0, 0, 0, true},
        {0, 0, 8, 16, true, 0, 0, 0, 0, true},
        {80, 1, 8, 16, true, 0, 0, 0, 0, true}, // the status line is all there is
    };
    int i = 0;
    for (const auto& r : rows) {
        // A terminal that cannot hold 320x240 gets too_small with every size 0, and so does one
        // whose cell size is unknown.
        const auto f = fit_picture(r.columns, r.rows, {r.cell_w, r.cell_h}, r.status);
        EXPECT_EQ(r.too_small, f.too_small) << "row " << i;
        EXPECT_EQ(r.width, f.width) << "row " << i;
        EXPECT_EQ(r.height, f.height) << "row " << i;
        EXPECT_EQ(r.cover_columns, f.columns) << "row " << i;
        EXPECT_EQ(r.cover_rows, f.rows) << "row " << i;
        if (!f.too_small) {
            // Exact, with no rounding allowed, which is why widths are multiples of 4 and heights
            // multiples of 3.
            EXPECT_EQ(f.width * 3, f.height * 4) << "row " << i;
            EXPECT_LE(f.columns, r.columns) << "row " << i;
            // The status line keeps a row of its own, so the picture may not reach into the last
            // row when there is one.
            EXPECT_LE(f.rows, r.rows - (r.status ? 1 : 0)) << "row " << i;
        }
        ++i;
    }
}

// A page like the program's: the viewport's frame, lines at all slopes in
// several colours, and a heading of blocks below it.
void frame_like_page(std::uint8_t (&page)[SCREEN_HEIGHT][SCREEN_WIDTH])
{
    // page is a reference to the array, so sizeof gives the whole page and not the size of a
    // pointer.
    std::memset(page, 0, sizeof page);
    // Draws with whole numbers only and includes both ends. Nothing is clipped, so both ends must
    // lie within the page.
    auto line = [&](int x0, int y0, int x1, int y1, std::uint8_t c) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // dy is negative, so one sum keeps the error of both directions. For (30,70) to (98,71),
        // dx is 68 and dy is -1, and e starts at 67. It falls by 1 with each step across; at x =
        // 63 it is 34, 2 * 34 <= 68 holds, and y steps to 71 together with x = 64.
        int e = dx + dy;
        while (true) {
            // Drawn before the end test, so the last point is set too, and a line of one point
            // sets that point and stops.
            page[y0][x0] = c;
            if (x0 == x1 && y0 == y1)
                break;
            // Taken once for both tests: the first branch changes e, and the second must still
            // judge the error from before the step. Both may fire, which is a diagonal step.
            const int e2 = 2 * e;
            if (e2 >= dy) {
                e += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                e += dx;
                y0 += sy;
            }
        }
    };
    line(0, 0, 128, 0, 7);
    line(128, 0, 128, 96, 7);
    line(128, 96, 0, 96, 7);
    line(0, 96, 0, 0, 7);
    line(10, 80, 64, 20, 15);
    line(64, 20, 118, 80, 15);
    // Later lines overwrite earlier ones where they meet: the corner (10,80) ends in colour 10,
    // not 15, and the top corner (64,20) in colour 9.
    line(10, 80, 118, 80, 10);
    line(30, 70, 98, 71, 12);
    line(64, 20, 64, 95, 9);
    // Blocks of four columns with every third one left empty, moved along from row to row. In row
    // 98 the columns 4 to 7 stay background, since 1 + 98 = 99 divides by 3.
    for (int y = 98; y < 105; ++y)
        for (int x = 2; x < 120; ++x)
            if ((x / 4 + y) % 3 != 0)
                page[y][x] = 14;
}

void random_page(std::uint8_t (&page)[SCREEN_HEIGHT][SCREEN_WIDTH], unsigned seed)
{
    // The standard fixes the numbers this generator gives for a seed, so a failure comes back the
    // same on every machine.
    std::mt19937 rng(seed);
    for (auto& row : page)
        for (auto& p : row)
            p = static_cast<std::uint8_t>(rng() & 15);
}

TEST(GraphicsFit, ScaledPageTakesTheNearestPixelAndAllocatesOnlyToGrow)
{
    // Static to keep the page off the stack; random_page fills all of it.
    static std::uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
    random_page(page, 7);
    std::vector<std::uint8_t> out;
    // From the largest to the smallest, so one vector serves all sizes and is left with more room
    // than the later ones need.
    for (const auto& [w, h] : {std::pair{3200, 2400}, {1600, 1200}, {612, 459}, {488, 366}, {320, 240}, {100, 75}}) {
        scale_page(page, w, h, out);
        ASSERT_EQ(static_cast<std::size_t>(w * h), out.size());
        // Taken after the first picture of this size, when the vector may have grown; the second
        // call must leave the storage where it is.
        const std::uint8_t* grown = out.data();
        // Counts the wrong pixels and reports once per size, as a check for each of up to
        // 7,680,000 pixels would be slow and flood the output.
        int wrong = 0;
        // The source pixel is found by whole number division, which never runs past the page: at a
        // width of 488 the last column is 487 * 320 / 488 = 319.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (out[static_cast<std::size_t>(y * w + x)] != page[y * SCREEN_HEIGHT / h][x * SCREEN_WIDTH / w])
                    ++wrong;
        EXPECT_EQ(0, wrong) << w << 'x' << h;
        scale_page(page, w, h, out);
        EXPECT_EQ(grown, out.data()) << "a second picture of the same size reallocated";
    }
    // At 1600x1200 every page pixel is an exact block of 5x6.
    scale_page(page, 1600, 1200, out);
    int wrong = 0;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            if (out[static_cast<std::size_t>(y * 1600 + x)] != page[y / 6][x / 5])
                ++wrong;
    EXPECT_EQ(0, wrong);
}

// ---------------------------------------------------------------- sixel

// What a terminal would draw from one sixel image: the pixels it sets (-1 for
// the ones it leaves alone) and the colours of the registers they use.
struct sixel_picture {
    int width = 0;
    int height = 0;
    std::vector<int> pixels;
    std::array<int, 16> register_rgb{}; // 0xRRGGBB from the percentages, -1 undefined
    // Empty when the whole image was read. Otherwise the other members hold only what was read up
    // to the error, so callers check this first.
    std::string error;
};

// Moves i past the digits. No digit at all gives -1, which keeps a missing number apart from a
// written 0.
int read_number(const std::string& s, std::size_t& i)
{
    int n = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        n = n * 10 + (s[i++] - '0');
        any = true;
    }
    return any ? n : -1;
}

// Reads one image starting at s[from]; from is left after its terminator.
sixel_picture decode_sixel(const std::string& s, std::size_t& from)
{
    sixel_picture p;
    p.register_rgb.fill(-1);
    // Reads with a copy, so from moves only when the image was read to its end.
    std::size_t i = from;
    // Captures by reference, so the message names the byte where reading had got to when it gave
    // up.
    auto fail = [&](const std::string& why) {
        p.error = why + " at byte " + std::to_string(i);
        return p;
    };
    if (s.compare(i, 2, "\x1bP") != 0)
        return fail("no DCS");
    i += 2;
    int params[3] = {0, 0, 0};
    // The first two numbers must be followed by a semicolon, which the test itself reads past; the
    // third is followed by the q checked below.
    for (int k = 0; k < 3; ++k) {
        params[k] = read_number(s, i);
        if (k < 2 && (i >= s.size() || s[i++] != ';'))
            return fail("DCS parameters");
    }
    // With P2 at 1 the pixels whose bits are 0 keep what was on the screen. An update relies on
    // this, because it leaves out the pixels that did not change.
    if (params[1] != 1)
        return fail("background is painted (P2 is not 1)");
    if (i >= s.size() || s[i++] != 'q')
        return fail("no q");
    if (i >= s.size() || s[i++] != '"')
        return fail("no raster attributes");
    int raster[4];
    for (int k = 0; k < 4; ++k) {
        raster[k] = read_number(s, i);
        if (k < 3 && (i >= s.size() || s[i++] != ';'))
            return fail("raster attributes");
    }
    // The first two are the pixel's shape, which has to be 1:1, and the others are width and
    // height. They must be positive, as the pixel store is sized from them.
    if (raster[0] != 1 || raster[1] != 1 || raster[2] <= 0 || raster[3] <= 0)
        return fail("raster values");
    p.width = raster[2];
    p.height = raster[3];
    // -1 marks a pixel no sixel has set, which is different from one drawn in colour 0.
    p.pixels.assign(static_cast<std::size_t>(p.width * p.height), -1);
    // No colour is selected until the first '#'. top is the upper row of the current band of six.
    int colour = -1, x = 0, top = 0;
    while (true) {
        if (i >= s.size())
            return fail("no string terminator");
        const char c = s[i];
        // The string terminator is the only way to succeed; any other Escape sequence within the
        // image is an error.
        if (c == '\x1b') {
            if (s.compare(i, 2, "\x1b\\") != 0)
                return fail("bad terminator");
            from = i + 2;
            return p;
        }
        ++i;
        // "#3" selects register 3, and "#3;2;r;g;b" also defines it. Either way the register
        // becomes the current colour.
        if (c == '#') {
            const int n = read_number(s, i);
            // Limited to the 16 registers there is room for, so n can be used as an index below.
            if (n < 0 || n > 15)
                return fail("colour number");
            if (i < s.size() && s[i] == ';') {
                ++i;
                int v[4];
                for (int k = 0; k < 4; ++k) {
                    v[k] = read_number(s, i);
                    if (k < 3 && (i >= s.size() || s[i++] != ';'))
                        return fail("colour definition");
                }
                // The 2 says that the colour is given as red, green and blue, each in percent.
                if (v[0] != 2 || v[1] < 0 || v[1] > 100 || v[2] < 0 || v[2] > 100 || v[3] < 0 || v[3] > 100)
                    return fail("colour values");
                // Percent back to 0..255, the nearest.
                auto back = [](int pc) { return (pc * 255 + 50) / 100; };
                // A third of 255 is 85; sent as 33 percent it comes back as (33 * 255 + 50) / 100
                // = 84. This loss is why near allows a difference.
                p.register_rgb[static_cast<std::size_t>(n)] = back(v[1]) << 16 | back(v[2]) << 8 | back(v[3]);
            }
            colour = n;
        } else if (c == '$') {
            // Back to the left edge of the same band, where the next colour draws its own pixels
            // among those already set.
            x = 0;
        } else if (c == '-') {
            // On to the next band: the left edge, six rows further down.
            x = 0;
            top += 6;
        } else if (c == '!' || (c >= '?' && c <= '~')) {
            // A plain sixel is treated as a run of one. The bytes from '?' to '~' are 64 values,
            // one for each pattern of six pixels.
            int count = 1;
            char sixel = c;
            if (c == '!') {
                // "!20?" is a run of 20: the number first, then the byte to repeat, which must
                // itself be a sixel and not another command.
                count = read_number(s, i);
                if (count < 1 || i >= s.size())
                    return fail("repeat");
                sixel = s[i++];
                if (sixel < '?' || sixel > '~')
                    return fail("repeated byte");
            }
            // Bit 0 is the top row of the band and bit 5 the lowest. '?' is 63 and so draws
            // nothing; '_' is 95, giving 32, which is only the lowest row.
            const int bits = sixel - '?';
            // An empty sixel only moves to the right, so it needs no colour.
            if (bits != 0 && (colour < 0 || p.register_rgb[static_cast<std::size_t>(colour)] < 0))
                return fail("drawing with an undefined colour");
            // x moves on once for each repeat, after all six rows of that column are done.
            for (int k = 0; k < count; ++k, ++x)
                for (int b = 0; b < 6; ++b) {
                    if ((bits >> b & 1) == 0)
                        continue;
                    // Only set bits are held to the image's size. A last band with fewer than six
                    // rows is fine as long as its unused lower bits are 0.
                    if (x >= p.width || top + b >= p.height)
                        return fail("draws outside the image");
                    // A pixel set twice keeps the later colour, as on a screen.
                    p.pixels[static_cast<std::size_t>((top + b) * p.width + x)] = colour;
                }
        } else {
            return fail(std::string("unexpected byte ") + std::to_string(static_cast<unsigned char>(c)));
        }
    }
}

// True when a register's colour is the palette colour, each channel within
// 3 (percentages lose a little; palette colours are at least 85 apart).
bool near(int rgb, std::uint32_t palette_colour)
{
    // A register that was never defined matches no palette colour.
    if (rgb < 0)
        return false;
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((rgb >> shift & 0xFF) - static_cast<int>(palette_colour >> shift & 0xFF)) > 3)
            return false;
    return true;
}

// Checks that the image draws exactly part r of the picture: every pixel in
// the palette colour of the source index. Returns the pixels that differ.
int differences(const sixel_picture& p, const std::vector<std::uint8_t>& picture, int width, sixel_rect r)
{
    int wrong = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            // The decoded image counts from its own corner and the picture from the whole
            // picture's, hence the corner of r is taken off here only.
            const int got = p.pixels[static_cast<std::size_t>((y - r.y0) * p.width + (x - r.x0))];
            const int want = picture[static_cast<std::size_t>(y * width + x)];
            // A pixel left alone counts as wrong too: without an earlier picture to compare with,
            // the encoder has to draw every pixel of the part, the background included.
            if (got < 0 || !near(p.register_rgb[static_cast<std::size_t>(got)], PALETTE[want]))
                ++wrong;
        }
    return wrong;
}

TEST(SixelEncoder, EveryPixelComesBackWholeOrInPart)
{
    static std::uint8_t random[SCREEN_HEIGHT][SCREEN_WIDTH];
    static std::uint8_t frame[SCREEN_HEIGHT][SCREEN_WIDTH];
    random_page(random, 11);
    frame_like_page(frame);
    std::vector<std::uint8_t> picture;
    std::string out;
    struct row {
        const char* name;
        const page_pixels* page;
        int width, height;
        // The ends are exclusive. {0, 32, 488, 366} is 334 rows, which is 55 bands of six and a
        // last one of four.
        sixel_rect r;
    } rows[] = {
        {"random page, smallest picture", &random, 320, 240, {0, 0, 320, 240}},
        {"random page, height not a multiple of 6", &random, 488, 366, {0, 0, 488, 366}},
        {"frame, 640x480", &frame, 640, 480, {0, 0, 640, 480}},
        {"frame, 1600x1200", &frame, 1600, 1200, {0, 0, 1600, 1200}},
        {"random, part from a cell row of 16 pixels", &random, 488, 366, {0, 32, 488, 366}},
        {"frame, a cell row of 20 pixels in the middle", &frame, 612, 459, {0, 200, 612, 220}},
        {"frame, a part that does not start at column 0", &frame, 640, 480, {80, 16, 400, 37}},
        {"random, one row", &random, 320, 240, {0, 239, 320, 240}},
        {"random, one column", &random, 320, 240, {5, 0, 6, 240}},
    };
    for (const auto& c : rows) {
        scale_page(*c.page, c.width, c.height, picture);
        // Text already in the string shows that the encoder appends; the image is then read from
        // byte 6, right behind it.
        out = "before";
        encode_sixel(picture.data(), c.width, c.r, PALETTE, out);
        ASSERT_TRUE(out.starts_with("before")) << c.name;
        std::size_t at = 6;
        const auto p = decode_sixel(out, at);
        // Stops the test here, because the pixels of an image that could not be read may be
        // missing altogether.
        ASSERT_EQ("", p.error) << c.name;
        EXPECT_EQ(out.size(), at) << c.name << ": bytes after the image";
        EXPECT_EQ(c.r.x1 - c.r.x0, p.width) << c.name;
        EXPECT_EQ(c.r.y1 - c.r.y0, p.height) << c.name;
        EXPECT_EQ(0, differences(p, picture, c.width, c.r)) << c.name;
    }
}

// What the terminal shows after each image is drawn at its place: the
// pixels the images set, in their registers' colours (0xRRGGBB), the others
// as they were.
struct shown_screen {
    int width;
    std::vector<int> rgb;

    // x0 and y0 are where the image's upper left corner goes. The colour itself is kept and not
    // the register number, as each image brings its own definitions.
    void draw(const sixel_picture& p, int x0, int y0)
    {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const int c = p.pixels[static_cast<std::size_t>(y * p.width + x)];
                if (c >= 0)
                    rgb[static_cast<std::size_t>((y0 + y) * width + x0 + x)] =
                        p.register_rgb[static_cast<std::size_t>(c)];
            }
    }

    // A pixel that no image has drawn is still -1 and counts as different.
    int differences(const std::vector<std::uint8_t>& picture) const
    {
        int wrong = 0;
        for (std::size_t i = 0; i < picture.size(); ++i)
            if (!near(rgb[i], PALETTE[picture[i]]))
                ++wrong;
        return wrong;
    }
};

TEST(SixelEncoder, UpdateOfTheChangedPartsGivesTheNewPicture)
{
    struct row {
        const char* name;
        int width, height, cell_w, cell_h;
        // Changes to the page: rows y0..y1 - 1, columns x0..x1 - 1 set to colour.
        struct change {
            int x0, y0, x1, y1;
            std::uint8_t colour;
        };
        std::vector<change> changes;
        // How many rectangles the changes should make. In the third row the page rows 0 to 1
        // become picture rows 0 to 11 and the rows 190 to 199 become 1140 to 1199, so the
        // unchanged cells between them are worth splitting at.
        int parts;
    } rows[] = {
        // A key turns the view a little: a line of the viewport moves (to
        // the background where it was).
        {"one line moves", 640, 480, 8, 16, {{30, 70, 99, 72, 0}, {30, 72, 99, 73, 12}}, 1},
        {"lines in the viewport and the heading below",
         960,
         720,
         6,
         13,
         {{10, 20, 60, 21, 0}, {11, 22, 61, 23, 15}, {100, 99, 110, 104, 0}},
         1},
        // 1200 pixel rows: far enough apart for parts of their own.
        {"changes at the top and the bottom", 1600, 1200, 10, 20, {{0, 0, 3, 2, 4}, {300, 190, 320, 200, 2}}, 2},
        {"the right edge, not a whole cell wide",
         612,
         459,
         10,
         20,
         {{318, 150, 320, 151, 0}, {318, 198, 320, 200, 1}},
         1},
    };
    static std::uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
    for (const auto& c : rows) {
        // Drawn anew for each row, since the changes of the row before were made in this same
        // page.
        frame_like_page(page);
        std::vector<std::uint8_t> before, after;
        scale_page(page, c.width, c.height, before);
        // Changes are in page pixels and are made in order, after the old picture was scaled and
        // before the new one is.
        for (const auto& ch : c.changes)
            for (int y = ch.y0; y < ch.y1; ++y)
                for (int x = ch.x0; x < ch.x1; ++x)
                    page[y][x] = ch.colour;
        scale_page(page, c.width, c.height, after);

        std::string full;
        encode_sixel(before.data(), c.width, {0, 0, c.width, c.height}, PALETTE, full);
        std::size_t at = 0;
        const auto whole = decode_sixel(full, at);
        ASSERT_EQ("", whole.error) << c.name;
        // Starts with nothing drawn, so the comparison below also proves that the full image
        // painted every pixel.
        shown_screen screen{c.width, std::vector<int>(before.size(), -1)};
        screen.draw(whole, 0, 0);
        // The update is judged by what it makes of this screen, so a wrong start would make the
        // rest of the row meaningless.
        ASSERT_EQ(0, screen.differences(before)) << c.name;

        // The caller provides room for the most parts there can be; the return value says how many
        // were filled in, and the rest must not be read.
        sixel_rect parts[MOST_CHANGED_RECTS];
        const int n = changed_cell_rects(before.data(), after.data(), c.width, c.height, c.cell_w, c.cell_h, parts);
        EXPECT_EQ(c.parts, n) << c.name;
        std::size_t update_bytes = 0;
        for (int i = 0; i < n; ++i) {
            // A terminal places an image at the cursor, which stands on a cell, so only a cell's
            // corner can be the corner of a part.
            const sixel_rect& r = parts[i];
            // Parts start at a cell's corner, inside the picture.
            EXPECT_EQ(0, r.x0 % c.cell_w) << c.name;
            EXPECT_EQ(0, r.y0 % c.cell_h) << c.name;
            // The right and lower ends need not be on a cell's edge: 612 pixels in cells of 10 end
            // with a cell cut to 2 pixels, from 610 to 612.
            EXPECT_TRUE(0 <= r.x0 && r.x0 < r.x1 && r.x1 <= c.width && 0 <= r.y0 && r.y0 < r.y1 && r.y1 <= c.height)
                << c.name;
            std::string update;
            // With the old picture as the last argument only changed pixels are drawn, and the
            // screen has to hold that old picture for the result to be right.
            encode_sixel(after.data(), c.width, r, PALETTE, update, before.data());
            update_bytes += update.size();
            at = 0;
            const auto p = decode_sixel(update, at);
            ASSERT_EQ("", p.error) << c.name;
            EXPECT_EQ(update.size(), at) << c.name;
            screen.draw(p, r.x0, r.y0);
        }
        EXPECT_EQ(0, screen.differences(after)) << c.name;
        // All parts together must take less than an eighth of the bytes of the full picture.
        EXPECT_LT(update_bytes * 8, full.size()) << c.name << ": the update is not much smaller than the picture";
    }
}

TEST(SixelEncoder, AnUpdateDrawsOnlyThePixelsThatChanged)
{
    // Thirty rows are five bands. Both changed pixels lie in the third one, rows 12 to 17.
    constexpr int W = 60, H = 30;
    std::vector<std::uint8_t> before(W * H, 9), after(W * H, 9);
    // Colour 0 has to be sent like any other here: leaving the pixel out would keep the old colour
    // 9 on the screen.
    after[static_cast<std::size_t>(13 * W + 20)] = 0; // to the background
    after[static_cast<std::size_t>(14 * W + 21)] = 3;
    std::string out;
    encode_sixel(after.data(), W, {0, 0, W, H}, PALETTE, out, before.data());
    std::size_t at = 0;
    const auto p = decode_sixel(out, at);
    ASSERT_EQ("", p.error);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int want = y == 13 && x == 20 ? 0 : y == 14 && x == 21 ? 3 : -1;
            EXPECT_EQ(want, p.pixels[static_cast<std::size_t>(y * W + x)]) << x << ',' << y;
        }
    // Two colours defined; the two bands before the change are only their
    // ends, and the band after it is not sent.
    EXPECT_EQ(std::string::npos, out.find("#9")) << out;
    // Each '-' closes a band in which nothing changed, rows 0 to 5 and 6 to 11. They cannot be
    // dropped, because they move the drawing down to row 12.
    EXPECT_NE(std::string::npos, out.find("--#0")) << out;
    // Traced: "!20?" skips columns 0 to 19, and 'A' (65 - 63 = 2, bit 1) sets row 12 + 1 = 13 at
    // column 20. '$' goes back to the left, "!21?" skips 21 columns, and 'C' (4, bit 2) sets row
    // 14 at column 21. The terminator follows at once, without the '-' of the last two bands.
    EXPECT_TRUE(out.ends_with("#0!20?A$#3!21?C\x1b\\")) << out;
    // Nothing changed: nothing is drawn.
    out.clear();
    encode_sixel(before.data(), W, {0, 0, W, H}, PALETTE, out, before.data());
    // Still a complete image with its header, size and terminator, but with no colour defined and
    // no band.
    EXPECT_EQ("\x1bP0;1;0q\"1;1;60;30\x1b\\", out);
}

TEST(SixelEncoder, ChangedCellRects)
{
    // The cells are 6 by 10 pixels in all rows. Changes at (13,25) and (40,28) touch the columns
    // of cells 2 to 6 and the cell row 2, which gives {12, 20, 42, 30} with exclusive ends.
    struct row {
        int width, height;
        std::vector<std::pair<int, int>> changed; // pixels (x, y)
        std::vector<sixel_rect> want;
    } rows[] = {
        {60, 200, {}, {}},
        {60, 200, {{0, 0}}, {{0, 0, 6, 10}}},
        {60, 200, {{59, 199}}, {{54, 190, 60, 200}}},
        {62, 195, {{61, 194}}, {{60, 190, 62, 195}}}, // the edge cells cut to the picture
        {60, 200, {{13, 25}, {40, 28}}, {{12, 20, 42, 30}}},
        {60, 200, {{30, 1}, {10, 7}, {20, 15}}, {{6, 0, 36, 20}}}, // the columns of all rows of a cell row
        {60, 200, {{3, 5}, {50, 195}}, {{0, 0, 54, 200}}},         // not far enough apart for two
        {60, 1000, {{3, 5}, {50, 995}}, {{0, 0, 6, 10}, {48, 990, 54, 1000}}},
        {60, 1000, {{3, 5}, {50, 995}, {20, 980}}, {{0, 0, 6, 10}, {18, 980, 54, 1000}}},
        // More parts than there is room for: the last takes the rest.
        {60,
         3000,
         {{1, 1}, {1, 500}, {1, 1000}, {1, 1500}, {1, 2000}, {7, 2500}},
         {{0, 0, 6, 10}, {0, 500, 6, 510}, {0, 1000, 6, 1010}, {0, 1500, 12, 2510}}},
    };
    for (const auto& r : rows) {
        // Two pictures that are the same but for the listed pixels, so each expected rectangle
        // follows from those alone.
        std::vector<std::uint8_t> a(static_cast<std::size_t>(r.width * r.height), 0);
        std::vector<std::uint8_t> b = a;
        std::string where;
        for (const auto& [x, y] : r.changed) {
            b[static_cast<std::size_t>(y * r.width + x)] = 3;
            where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
        sixel_rect parts[MOST_CHANGED_RECTS];
        const int n = changed_cell_rects(a.data(), b.data(), r.width, r.height, 6, 10, parts);
        // The numbers must agree before the parts are compared by index, or the loop would read
        // past the end of want.
        ASSERT_EQ(r.want.size(), static_cast<std::size_t>(n)) << where;
        for (int i = 0; i < n; ++i) {
            const sixel_rect& w = r.want[static_cast<std::size_t>(i)];
            const sixel_rect& g = parts[i];
            EXPECT_TRUE(w.x0 == g.x0 && w.y0 == g.y0 && w.x1 == g.x1 && w.y1 == g.y1)
                << where << " part " << i << ": " << g.x0 << ',' << g.y0 << ',' << g.x1 << ',' << g.y1;
        }
    }
}

TEST(SixelEncoder, RunsAreRepeatedAndEmptyEndsLeftOut)
{
    std::vector<std::uint8_t> blank(640 * 480, 0);
    std::string out;
    // The limit allows 8 bytes a band, enough for "#0!640~-", and 40 for the header, the colour
    // and the terminator. Writing the 640 sixels out one by one would take far more.
    encode_sixel(blank.data(), 640, {0, 0, 640, 480}, PALETTE, out);
    // 80 bands of one run each, and one colour defined.
    EXPECT_LT(out.size(), 80u * 8 + 40) << out.substr(0, 80);
    // A single dot at the left: its band draws one sixel, the colour of the
    // rest of the band, and nothing for the dot's colour after it.
    blank[5 * 640 + 0] = 9;
    out.clear();
    encode_sixel(blank.data(), 640, {0, 0, 640, 6}, PALETTE, out);
    // '_' sets only the lowest row of the band, which is the dot's row 5. The terminator right
    // behind it shows that the 639 empty columns to the right are not sent.
    EXPECT_NE(std::string::npos, out.find("#9_\x1b\\")) << out;
}

TEST(SixelEncoder, AllocatesOnlyToGrow)
{
    static std::uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
    random_page(page, 3);
    std::vector<std::uint8_t> picture;
    scale_page(page, 488, 366, picture);
    std::string out;
    encode_sixel(picture.data(), 488, {0, 0, 488, 366}, PALETTE, out);
    const char* grown = out.data();
    // Clearing keeps the storage, so the same image fits again and the encoder has no reason to
    // move the string.
    out.clear();
    encode_sixel(picture.data(), 488, {0, 0, 488, 366}, PALETTE, out);
    EXPECT_EQ(grown, out.data());
}

// Reads a PNG file or memory as 8-bit RGB; empty when it is not one.
std::vector<std::uint8_t> png_rgb(const void* data, std::size_t size, const char* path, int& width, int& height)
{
    png_image image;
    // libpng wants the structure zeroed, with the version set, before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const int begun =
        path ? png_image_begin_read_from_file(&image, path) : png_image_begin_read_from_memory(&image, data, size);
    if (!begun)
        return {};
    // Set after the header is read and before the size is worked out: libpng then converts
    // whatever the file holds to three bytes a pixel, and PNG_IMAGE_SIZE counts with this format.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // No background, no colour map, and a row stride of 0, which means rows packed without gaps.
    // The callers index the result on that basis.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

TEST(SixelEncoder, Sixel2pngDrawsThePalette)
{
    // The tool is optional, so a machine without it skips the test and does not fail it.
    if (access("/usr/bin/sixel2png", X_OK) != 0)
        GTEST_SKIP() << "sixel2png is not installed";
    static std::uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
    frame_like_page(page);
    for (int y = 150; y < 200; ++y) // and every colour in stripes
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            page[y][x] = static_cast<std::uint8_t>((x / 3 + y) & 15);
    constexpr int W = 488, H = 366;
    std::vector<std::uint8_t> picture;
    scale_page(page, W, H, picture);
    std::string out;
    encode_sixel(picture.data(), W, {0, 0, W, H}, PALETTE, out);

    // A writable array and not a pointer to a literal, because mkdtemp writes the final name over
    // the X's.
    char dir[] = "/tmp/graphics_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string six = std::string(dir) + "/in.six", png = std::string(dir) + "/out.png";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(six, std::ios::binary) << out;
    const std::string command = "/usr/bin/sixel2png -i " + six + " -o " + png;
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    int w = 0, h = 0;
    const auto rgb = png_rgb(nullptr, 0, png.c_str(), w, h);
    // The PNG is in memory by now. Cleaning up before the checks leaves nothing behind when one of
    // them fails, and rmdir needs the directory empty.
    std::remove(six.c_str());
    std::remove(png.c_str());
    rmdir(dir);
    ASSERT_FALSE(rgb.empty());
    ASSERT_EQ(W, w);
    ASSERT_EQ(H, h);
    // The percentages lose a little: each channel within 3 of the palette's
    // (palette colours are at least 85 apart).
    int wrong = 0;
    for (int i = 0; i < W * H; ++i) {
        const std::uint32_t want = PALETTE[picture[static_cast<std::size_t>(i)]];
        // The shifts 16, 8 and 0 take red, green and blue from the palette colour, in the order of
        // the PNG's bytes.
        for (int k = 0; k < 3; ++k) {
            const int got = rgb[static_cast<std::size_t>(i * 3 + k)];
            const int expect = static_cast<int>(want >> (16 - 8 * k) & 0xFF);
            if (std::abs(got - expect) > 3) {
                ++wrong;
                // One channel that is off is enough, and the pixel is counted once.
                break;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

// ---------------------------------------------------------------- kitty

struct kitty_command {
    std::string control;
    std::string payload;
};

// Splits the stream into its commands; false when it is anything else.
bool kitty_commands(const std::string& s, std::vector<kitty_command>& commands)
{
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, 3, "\x1b_G") != 0)
            return false;
        // Base64 has no Escape, so the first terminator found is the end of this command.
        const std::size_t end = s.find("\x1b\\", i);
        if (end == std::string::npos)
            return false;
        // Leaves out the three bytes of the start. What follows is split at the first semicolon; a
        // command without one has only keys, and its payload is empty.
        const std::string body = s.substr(i + 3, end - i - 3);
        const std::size_t semi = body.find(';');
        commands.push_back(semi == std::string::npos ? kitty_command{body, ""}
                                                     : kitty_command{body.substr(0, semi), body.substr(semi + 1)});
        i = end + 2;
    }
    return true;
}

// Looks for a whole "name=value" item, and case matters: "c" and "C" are different keys. A missing
// key gives an empty string, which is how the test checks that a key is not sent.
std::string key(const std::string& control, const std::string& name)
{
    std::stringstream s(control);
    std::string item;
    while (std::getline(s, item, ','))
        if (item.starts_with(name + "="))
            return item.substr(name.size() + 1);
    return "";
}

bool base64_decode(const std::string& text, std::vector<std::uint8_t>& out)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Every piece must be decodable by itself, in whole groups of four. Empty text passes and adds
    // nothing.
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            v <<= 6;
            // Padding is allowed only as the last one or two characters of the text. The shift
            // above has already been done, so the bytes before it stay in their places.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
            } else {
                const auto at = alphabet.find(c);
                // Anything outside the alphabet is refused, and so is a letter after a '='.
                if (at == std::string::npos || pad > 0)
                    return false;
                v |= static_cast<std::uint32_t>(at);
            }
        }
        // Four characters are 24 bits, or three bytes. One '=' leaves two bytes and two of them
        // leave one.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

TEST(KittyEncoder, CommandsCarryThePictureInChunks)
{
    static std::uint8_t random[SCREEN_HEIGHT][SCREEN_WIDTH];
    static std::uint8_t frame[SCREEN_HEIGHT][SCREEN_WIDTH];
    random_page(random, 5);
    frame_like_page(frame);
    struct row {
        const char* name;
        const page_pixels* page;
        int width, height;
    } rows[] = {
        {"random, many chunks", &random, 640, 480},
        {"frame, 1600x1200", &frame, 1600, 1200},
        {"frame, odd width", &frame, 321, 241},
        {"random, tiny: one chunk", &random, 3, 2},
    };
    // One encoder for all the pictures, so that anything left from a larger one would show up in
    // the smaller ones after it.
    kitty_encoder encoder;
    std::vector<std::uint8_t> picture;
    for (const auto& c : rows) {
        scale_page(*c.page, c.width, c.height, picture);
        std::string out = "\x1b_Gq=2,m=0;\x1b\\"; // an earlier command: appended to
        encoder.encode(picture.data(), c.width, c.height, PALETTE, out);
        std::vector<kitty_command> commands;
        ASSERT_TRUE(kitty_commands(out, commands)) << c.name;
        // The earlier command and at least one of the picture's. The earlier one is taken out
        // before first is bound, as erasing would make that reference invalid.
        ASSERT_GE(commands.size(), 2u) << c.name;
        commands.erase(commands.begin());
        const auto& first = commands.front().control;
        // T sends the picture and shows it in one go, and the format 100 below means PNG, so the
        // data brings its own size.
        EXPECT_EQ("T", key(first, "a")) << c.name;
        EXPECT_EQ("100", key(first, "f")) << c.name;
        // The same id as in KITTY_DELETE_PICTURE, which can only remove the picture if both agree.
        EXPECT_EQ(std::to_string(KITTY_IMAGE_ID), key(first, "i")) << c.name;
        EXPECT_EQ(std::to_string(KITTY_PLACEMENT_ID), key(first, "p")) << c.name;
        // At its own size: a cell count would stretch it to fill the cells.
        EXPECT_EQ("", key(first, "c")) << c.name;
        EXPECT_EQ("", key(first, "r")) << c.name;
        // Keeps the cursor where it is when the picture is shown.
        EXPECT_EQ("1", key(first, "C")) << c.name;
        std::vector<std::uint8_t> png;
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const auto& cmd = commands[k];
            const bool last = k + 1 == commands.size();
            // 1 says that more chunks follow. The terminal acts on the picture only at the 0, so
            // the last chunk must have it, and the first as well when it is the only one.
            EXPECT_EQ(last ? "0" : "1", key(cmd.control, "m")) << c.name << " chunk " << k;
            // Keeps the terminal from answering; a reply would arrive among the typed keys.
            EXPECT_EQ("2", key(cmd.control, "q")) << c.name << " chunk " << k;
            if (k > 0) {
                // Later chunks carry these two keys alone, compared as a whole so that nothing
                // else can slip in.
                EXPECT_EQ("q=2,m=" + std::string(last ? "0" : "1"), cmd.control) << c.name << " chunk " << k;
            }
            EXPECT_LE(cmd.payload.size(), static_cast<std::size_t>(KITTY_CHUNK)) << c.name << " chunk " << k;
            if (!last) {
                // Chunks are cut between groups of four, which keeps padding out of all but the
                // last.
                EXPECT_EQ(0u, cmd.payload.size() % 4) << c.name << " chunk " << k;
            }
            ASSERT_TRUE(base64_decode(cmd.payload, png)) << c.name << " chunk " << k;
        }
        int w = 0, h = 0;
        const auto rgb = png_rgb(png.data(), png.size(), nullptr, w, h);
        ASSERT_FALSE(rgb.empty()) << c.name;
        ASSERT_EQ(c.width, w) << c.name;
        ASSERT_EQ(c.height, h) << c.name;
        int wrong = 0;
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t want = PALETTE[picture[static_cast<std::size_t>(i)]];
            // Compared exactly, with no tolerance as for sixel: PNG keeps all 8 bits of each
            // channel.
            const std::uint32_t got = std::uint32_t{rgb[static_cast<std::size_t>(3 * i)]} << 16 |
                                      std::uint32_t{rgb[static_cast<std::size_t>(3 * i + 1)]} << 8 |
                                      rgb[static_cast<std::size_t>(3 * i + 2)];
            if (got != want)
                ++wrong;
        }
        EXPECT_EQ(0, wrong) << c.name;
    }
}

TEST(KittyEncoder, ExitStringDeletesThePictureSent)
{
    std::vector<kitty_command> commands;
    ASSERT_TRUE(kitty_commands(KITTY_DELETE_PICTURE, commands));
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ("d", key(commands[0].control, "a"));
    // The capital letter also frees the stored picture data; a small i would only take the picture
    // off the screen.
    EXPECT_EQ("I", key(commands[0].control, "d"));
    EXPECT_EQ(std::to_string(KITTY_IMAGE_ID), key(commands[0].control, "i"));
    EXPECT_EQ("2", key(commands[0].control, "q"));
}

TEST(KittyEncoder, AllocatesOnlyToGrow)
{
    static std::uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
    random_page(page, 9);
    std::vector<std::uint8_t> picture;
    scale_page(page, 640, 480, picture);
    kitty_encoder encoder;
    std::string out;
    encoder.encode(picture.data(), 640, 480, PALETTE, out);
    // Kept to check that the compressor starts fresh for each picture and nothing carries over
    // from the first call.
    const std::size_t first_size = out.size();
    const char* grown = out.data();
    out.clear();
    encoder.encode(picture.data(), 640, 480, PALETTE, out);
    EXPECT_EQ(first_size, out.size()) << "the same picture encodes differently the second time";
    // After clear the string still has room for an image of this size, so its storage must not
    // have moved.
    EXPECT_EQ(grown, out.data());
}

} // namespace
