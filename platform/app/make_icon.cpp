// The desktop icon, made at build time from the program's own screen:
//   telvora_make_icon SCREENSHOT.png ICON.png
// reads a 320x200 screenshot of the walk (written by telvora --screenshot),
// enlarges its 128x64 viewport two times into the middle of a square
// 256x256 picture with a red band above and below, as the frame lines run
// beside the view on the screen, and writes it as an indexed PNG in the
// default palette.
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/output/png_file.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int ICON_SIZE = 256;
constexpr int VIEW_WIDTH = 128;
constexpr int VIEW_HEIGHT = 64;
constexpr int SCALE = ICON_SIZE / VIEW_WIDTH;
constexpr int VIEW_TOP = (ICON_SIZE - VIEW_HEIGHT * SCALE) / 2;
constexpr int BAND = 2;                  // rows of each red band
constexpr std::uint8_t FRAME_COLOUR = 4; // the frame's red
constexpr std::uint8_t BLACK = 0;

// The palette index of an RGB colour of the default palette, or -1.
int palette_index(const png_byte* rgb)
{
    const std::uint32_t colour =
        static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
    for (int i = 0; i < 16; ++i) {
        if (platform::default_palette[i] == colour) {
            return i;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: telvora_make_icon SCREENSHOT.png ICON.png\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
        std::fprintf(stderr, "telvora_make_icon: cannot read %s: %s\n", argv[1], image.message);
        return 1;
    }
    if (image.width != platform::SCREEN_WIDTH || image.height != platform::SCREEN_HEIGHT) {
        std::fprintf(stderr, "telvora_make_icon: %s is not a 320x200 screen\n", argv[1]);
        png_image_free(&image);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "telvora_make_icon: cannot read %s: %s\n", argv[1], image.message);
        return 1;
    }

    std::vector<std::uint8_t> icon(static_cast<std::size_t>(ICON_SIZE) * ICON_SIZE, BLACK);
    for (int y = 0; y < ICON_SIZE; ++y) {
        const bool in_band =
            (y >= VIEW_TOP - 2 * BAND && y < VIEW_TOP - BAND) ||
            (y >= VIEW_TOP + VIEW_HEIGHT * SCALE + BAND && y < VIEW_TOP + VIEW_HEIGHT * SCALE + 2 * BAND);
        for (int x = 0; x < ICON_SIZE; ++x) {
            std::uint8_t& out = icon[static_cast<std::size_t>(y) * ICON_SIZE + static_cast<std::size_t>(x)];
            if (in_band) {
                out = FRAME_COLOUR;
                continue;
            }
            const int sy = (y - VIEW_TOP) / SCALE;
            if (y < VIEW_TOP || sy >= VIEW_HEIGHT) {
                continue;
            }
            const int sx = x / SCALE;
            const int index = palette_index(
                &rgb[(static_cast<std::size_t>(sy) * platform::SCREEN_WIDTH + static_cast<std::size_t>(sx)) * 3]);
            if (index < 0) {
                std::fprintf(stderr, "telvora_make_icon: %s has a colour outside the default palette\n", argv[1]);
                return 1;
            }
            out = static_cast<std::uint8_t>(index);
        }
    }
    try {
        platform::write_indexed_png(argv[2], icon.data(), ICON_SIZE, ICON_SIZE);
    } catch (const platform::run_failure& failure) {
        std::fprintf(stderr, "telvora_make_icon: %s\n", failure.what());
        return 1;
    }
    return 0;
}
