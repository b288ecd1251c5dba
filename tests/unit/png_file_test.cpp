// The PNG writer read back with libpng: every pixel of the page (or of its
// 5x6 enlargement, or of a picture of any size) as it was given, whatever
// mix of repeated, all-zero, slightly changed and unrelated rows it has, and
// whether a page is new, the same as the one before, or the same at the
// other size.
#include "platform/output/png_file.hpp"
#include "tests/support/png_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
