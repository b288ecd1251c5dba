// The PNG writer read back with libpng: every pixel of the page (or of its
// 5x6 enlargement, or of a picture of any size) as it was given, whatever
// mix of repeated, all-zero, slightly changed and unrelated rows it has, and
// whether a page is new, the same as the one before, or the same at the
// other size.
#include "platform/output/png_file.hpp"
#include "tests/support/png_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::page_pixels;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using platform::UPSCALE_X;
using platform::UPSCALE_Y;

// A small generator of colour indices, so that pages differ without a
// pattern the filters could lean on.
struct colours {
    std::uint32_t state;
    std::uint8_t next()
    {
        state = state * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>(state >> 28);
    }
};

// Pages made to reach each way a row is filtered: repeats of a coloured row
// and of a blank one, a blank row after a coloured one, rows that change in
// a pixel or two from the one above (UP pays), rows of noise (NONE), and a
// single colour throughout.
enum class page_kind { blank, lines, noise, one_colour };

void fill(page_pixels& page, page_kind kind, std::uint32_t seed)
{
    colours c{seed};
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            std::uint8_t v = 0;
            switch (kind) {
            case page_kind::blank: v = 0; break;
            case page_kind::one_colour: v = 9; break;
            case page_kind::noise: v = c.next(); break;
            case page_kind::lines:
                // Bands, a slanted line across stripes and a band of noise, with blank
                // rows between and repeated rows above and below.
                if (y < 20) {
                    v = static_cast<std::uint8_t>(y % 10 < 5 ? 0 : 7 + (x / 40) % 2);
                } else if (y < 120) {
                    v = x == 60 + y ? 12 : x % 16 == 3 ? 5 : y == 50 ? 3 : 0;
                } else if (y < 130) {
                    v = c.next();
                } else {
                    v = y < 180 && x > 100 && x < 220 ? 14 : 0;
                }
                break;
            }
            page[y][x] = v;
        }
    }
}

class PngFile : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("telvora-png-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!getenv("KEEP"))
            fs::remove_all(dir);
    }

    // Writes the page as a frame (new file) or a replaced file and reads it
    // back.
    testing_support::indexed_png round_trip(const page_pixels& page, bool upscale, bool new_file,
                                            const platform::dirty_rect& drawn = platform::WHOLE_PAGE)
    {
        const std::string path = (dir / std::string("p").append(std::to_string(count++)).append(".png")).string();
        if (new_file) {
            platform::write_new_page_png(path, page, upscale, drawn);
        } else {
            platform::write_page_png(path, page, upscale, drawn);
        }
        return testing_support::read_png(path);
    }
    int count = 0;
};

void expect_page(const testing_support::indexed_png& png, const page_pixels& page, bool upscale,
                 const std::string& what)
{
    const int sx = upscale ? UPSCALE_X : 1;
    const int sy = upscale ? UPSCALE_Y : 1;
    ASSERT_EQ(png.width, SCREEN_WIDTH * sx) << what;
    ASSERT_EQ(png.height, SCREEN_HEIGHT * sy) << what;
    EXPECT_EQ(png.bit_depth, 4) << what;
    EXPECT_EQ(png.colour_type, 3) << what;
    int wrong = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            wrong += png.at(x, y) != page[y / sy][x / sx] ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

TEST_F(PngFile, EveryPixelOfEveryKindOfPageAtBothSizes)
{
    // The same page twice in a row (written again from the bytes kept), at
    // the other size, then the next kind; new files and replaced ones.
    static page_pixels page;
    const page_kind kinds[] = {page_kind::lines, page_kind::blank, page_kind::noise, page_kind::one_colour,
                               page_kind::lines};
    std::uint32_t seed = 1;
    for (const page_kind kind : kinds) {
        fill(page, kind, seed++);
        for (const bool upscale : {false, false, true, true, false}) {
            const std::string what =
                std::string("kind ").append(std::to_string(static_cast<int>(kind))).append(upscale ? " upscaled" : "");
            expect_page(round_trip(page, upscale, true), page, upscale, what + ", new file");
            expect_page(round_trip(page, upscale, false), page, upscale, what + ", replacing");
        }
    }
}

TEST_F(PngFile, APageDrawnOnlyInPartIsReadThereAndWrittenWhole)
{
    // Screens as the recorder hands them over: what was drawn, and the rest
    // colour 0. A screen equal to the one before inside its drawn part is
    // told apart by what the one before had drawn elsewhere.
    struct part_case {
        const char* what;
        platform::dirty_rect drawn;
        platform::dirty_rect lit; // where the page has colours other than 0
    };
    const part_case cases[] = {
        {"the view's block", {0, 0, 160, 65}, {0, 0, 160, 65}},
        {"the same again", {0, 0, 160, 65}, {0, 0, 160, 65}},
        {"a blank page", {SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0}, {0, 0, 0, 0}},
        {"the last pixel", {288, 199, 320, 200}, {319, 199, 320, 200}},
        {"the block and a heading", {0, 0, 160, 105}, {0, 0, 128, 64}},
        {"only the heading left", {64, 100, 128, 105}, {70, 100, 90, 105}},
        {"the same page, said whole", platform::WHOLE_PAGE, {70, 100, 90, 105}},
        {"a part reaching past the page", {-40, -3, 400, 260}, {0, 190, 320, 200}},
    };
    static page_pixels page;
    for (const bool upscale : {false, true}) {
        colours c{7};
        for (const part_case& k : cases) {
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                for (int x = 0; x < SCREEN_WIDTH; ++x) {
                    const bool lit = x >= k.lit.x0 && x < k.lit.x1 && y >= k.lit.y0 && y < k.lit.y1;
                    // Stretches of one colour and single pixels, as lines make.
                    page[y][x] = static_cast<std::uint8_t>(!lit ? 0 : x % 7 == 0 ? c.next() : (y / 3) % 16);
                }
            }
            const std::string what = std::string(k.what).append(upscale ? ", upscaled" : "");
            expect_page(round_trip(page, upscale, true, k.drawn), page, upscale, what);
        }
    }
}

TEST_F(PngFile, AScreenChangedInOneRowIsWrittenAnewWhereverThatRowIs)
{
    // Each page differs from the one before in a single row: below the row
    // of the last difference, above it, the first and last rows, and not at
    // all. Every file holds its own page.
    const int changed_rows[] = {50, 10, 150, 10, 199, 0, -1, 120};
    static page_pixels page;
    for (const bool upscale : {false, true}) {
        fill(page, page_kind::lines, 3);
        expect_page(round_trip(page, upscale, true), page, upscale, "the first page");
        for (const int row : changed_rows) {
            if (row >= 0) {
                for (int x = 0; x < SCREEN_WIDTH; x += 9) {
                    page[row][x] = static_cast<std::uint8_t>((page[row][x] + 1) % 16);
                }
            }
            const std::string what = "row " + std::to_string(row) + (upscale ? ", upscaled" : "");
            expect_page(round_trip(page, upscale, true), page, upscale, what);
        }
    }
}

TEST_F(PngFile, AScreenShownAFewPagesBeforeIsWrittenAsItWas)
{
    // A walk that turns back shows screens it showed before. Each file
    // holds its own page whether that page was shown a few pages before, is
    // one pixel off such a page, was last written at the other size or
    // before a picture of another size, or was shown before more other
    // pages than are kept.
    struct held_page {
        page_pixels pixels;
    };
    constexpr int OTHERS = 20;
    std::vector<held_page> pages(OTHERS + 3);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        fill(pages[i].pixels, page_kind::lines, static_cast<std::uint32_t>(100 + i));
    }
    const page_pixels& a = pages[0].pixels;
    const page_pixels& b = pages[1].pixels;
    page_pixels& a_off = pages[2].pixels; // a, one pixel off
    std::memcpy(a_off, a, sizeof a_off);
    a_off[137][211] = static_cast<std::uint8_t>((a_off[137][211] + 1) % 16);
    const std::vector<std::uint8_t> icon(7 * 5, 3);

    struct step {
        const char* what;
        const page_pixels* page; // null: an indexed picture of another size
        bool other_size;
    };
    std::vector<step> steps = {
        {"a", &a, false},
        {"b", &b, false},
        {"a again, after b", &a, false},
        {"a one pixel off", &a_off, false},
        {"a again, after it", &a, false},
        {"b again", &b, false},
        {"a at the other size", &a, true},
        {"a", &a, false},
        {"an indexed picture", nullptr, false},
        {"a after the indexed picture", &a, false},
    };
    for (int i = 0; i < OTHERS; ++i) {
        steps.push_back({"another page", &pages[static_cast<std::size_t>(3 + i)].pixels, false});
    }
    steps.push_back({"a after the other pages", &a, false});
    steps.push_back({"b after the other pages", &b, false});

    for (const bool upscale : {false, true}) {
        for (const step& k : steps) {
            const std::string what = std::string(k.what).append(upscale ? ", upscaled" : "");
            if (k.page == nullptr) {
                const std::string path = (dir / "icon.png").string();
                platform::write_indexed_png(path, icon.data(), 7, 5);
                EXPECT_EQ(testing_support::read_png(path).pixels, icon) << what;
                continue;
            }
            const bool size = k.other_size ? !upscale : upscale;
            expect_page(round_trip(*k.page, size, true), *k.page, size, what);
        }
    }
}

TEST_F(PngFile, APageKeptInPlaceOfOneDrawnFurtherHoldsNothingOfIt)
{
    // x, drawn over the whole page, is the page longest unused when y,
    // drawn only in the view's block, is kept in its place. z is y in the
    // block and x everywhere else: it is neither of them.
    struct held_page {
        page_pixels pixels;
    };
    std::vector<held_page> pages(platform::KEPT_PNG_PAGES + 2);
    page_pixels& x = pages[0].pixels;
    page_pixels& y = pages[1].pixels;
    page_pixels& z = pages[2].pixels;
    fill(x, page_kind::lines, 5);
    std::memset(y, 0, sizeof y);
    const platform::dirty_rect block{0, 0, 160, 65};
    for (int row = 0; row < block.y1; ++row) {
        for (int column = 0; column < block.x1; ++column) {
            y[row][column] = static_cast<std::uint8_t>((row + column) % 3 == 0 ? 10 : 0);
        }
    }
    std::memcpy(z, x, sizeof z);
    for (int row = 0; row < block.y1; ++row) {
        std::memcpy(z[row], y[row], static_cast<std::size_t>(block.x1));
    }
    for (const bool upscale : {false, true}) {
        expect_page(round_trip(x, upscale, true), x, upscale, "x");
        for (int i = 0; i + 1 < platform::KEPT_PNG_PAGES; ++i) {
            page_pixels& other = pages[static_cast<std::size_t>(3 + i)].pixels;
            fill(other, page_kind::lines, static_cast<std::uint32_t>(upscale ? 500 + i : 300 + i));
            expect_page(round_trip(other, upscale, true), other, upscale, "another page");
        }
        expect_page(round_trip(y, upscale, true, block), y, upscale, upscale ? "y, upscaled" : "y");
        expect_page(round_trip(z, upscale, true), z, upscale, upscale ? "z, upscaled" : "z");
    }
}

TEST_F(PngFile, PicturesOfAnySizeIncludingOddWidths)
{
    struct size_case {
        int width;
        int height;
    };
    const size_case sizes[] = {{1, 1}, {7, 5}, {33, 9}, {64, 64}, {321, 3}};
    colours c{99};
    for (const size_case s : sizes) {
        // Rows of noise, each repeated once, and a blank last row.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(s.width * s.height));
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * s.width + x);
                pixels[at] = y == s.height - 1 && y > 0 ? 0
                             : y % 2 == 1               ? pixels[at - static_cast<std::size_t>(s.width)]
                                                        : c.next();
            }
        }
        const std::string path = (dir / "icon.png").string();
        platform::write_indexed_png(path, pixels.data(), s.width, s.height);
        const testing_support::indexed_png png = testing_support::read_png(path);
        const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height);
        ASSERT_EQ(png.width, s.width) << what;
        ASSERT_EQ(png.height, s.height) << what;
        EXPECT_EQ(png.pixels, pixels) << what;
    }
}

} // namespace
