/*
 * Saves the screen on show as a PNG file under a free numbered name. save_screen_picture first
 * claims a name by creating an empty file, then writes the graphics page directly or has the text
 * screen drawn and enlarged, and removes the claim if the writing fails.
 */
#include "platform/backends/window/screenshot.hpp"

#include "platform/hosted/failure.hpp"
#include "platform/hosted/text_screen.hpp"
#include "platform/output/png_file.hpp"
#include "platform/port/video.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

void write_text_picture(const char* name, const video_adapter& a)
{
    constexpr int W = SCREEN_WIDTH * UPSCALE_X;
    constexpr int H = SCREEN_HEIGHT * UPSCALE_Y;
    // A screenshot is rare: its buffers are made for it.
    struct text_buffer {
        text_pixels pixels;
    };
    const auto text = std::make_unique<text_buffer>();
    render_text_screen(a, text->pixels);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        // Nearest-pixel scaling: multiplying before dividing keeps the fraction, and since y stays
        // below H the result stays below TEXT_SCREEN_HEIGHT. Columns work the same way.
        const std::uint8_t* row = text->pixels[y * TEXT_SCREEN_HEIGHT / H];
        for (int x = 0; x < W; ++x) {
            picture[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)] = row[x * TEXT_SCREEN_WIDTH / W];
        }
    }
    write_indexed_png(name, picture.data(), W, H);
}

} // namespace

bool save_screen_picture(const video_adapter& a, std::string& message)
{
    char name[32];
    bool claimed = false;
    for (int n = 1; n <= 9999 && !claimed; ++n) {
        std::snprintf(name, sizeof name, "telvora-%04d.png", n);
        // O_EXCL makes the test and the creation one step, so two programs cannot claim the same
        // name. EEXIST moves on to the next number; another error ends the search.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            claimed = true;
        } else if (errno != EEXIST) {
            message = std::string("cannot save the screen as ") + name + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!claimed) {
        message = "cannot save the screen: telvora-0001.png to telvora-9999.png all exist";
        return false;
    }
    // The name is already taken on disk here, so a failed write must unlink it or an empty picture
    // would remain.
    try {
        if (a.mode == MODE_GRAPHICS_320X200) {
            write_page_png(name, a.pages[a.shown_page], true);
        } else {
            write_text_picture(name, a);
        }
    } catch (const run_failure& failure) {
        ::unlink(name);
        message = failure.what();
        return false;
    }
    message = std::string("saved the screen as ") + name;
    return true;
}

} // namespace platform
