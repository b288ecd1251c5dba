/*
 * Runs the program headless and turns the PNG frames it leaves in a directory into pages of
 * palette indices, one page per file. A wrong exit status or picture size is recorded as a test
 * failure, and reading carries on.
 */
#include "tests/support/headless_pages.hpp"

#include "tests/support/png_reader.hpp"
#include "tests/support/process.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

std::vector<platform::page_pixels> headless_pages(const std::string& frames_dir, const std::string& keys)
{
    launch how;
    how.argv = {telvora_binary(), "--headless", "--keys", keys, "--frames", frames_dir};
    const result r = run(how);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files = list_dir(frames_dir);
    // list_dir keeps the directory's own order, so sorting by name fixes which picture becomes
    // which page.
    std::sort(files.begin(), files.end());
    std::vector<platform::page_pixels> pages(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const indexed_png png = read_png(frames_dir + "/" + files[i]);
        EXPECT_EQ(png.width, platform::SCREEN_WIDTH) << files[i];
        EXPECT_EQ(png.height, platform::SCREEN_HEIGHT) << files[i];
        // EXPECT_EQ does not stop the loop; without this skip, a picture of another size would be
        // indexed with the wrong bounds. Its page keeps its initial value, so later pages still
        // match their files.
        if (png.width != platform::SCREEN_WIDTH || png.height != platform::SCREEN_HEIGHT) {
            continue;
        }
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                pages[i][y][x] = png.at(x, y);
            }
        }
    }
    return pages;
}

} // namespace testing_support
