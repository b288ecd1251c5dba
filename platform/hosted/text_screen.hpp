// The 80x25 text page as a picture: 640x400 palette indices, light grey
// characters on black in the program's own font, with the cursor as an
// underline in its cell. Every backend that shows the text screen as pixels
// draws it with this.
#pragma once

#include "platform/hosted/adapter.hpp"

#include <cstdint>

namespace platform {

constexpr int TEXT_SCREEN_WIDTH = 640;
constexpr int TEXT_SCREEN_HEIGHT = 400;
constexpr std::uint8_t TEXT_FOREGROUND = 7;
constexpr std::uint8_t TEXT_BACKGROUND = 0;

using text_pixels = std::uint8_t[TEXT_SCREEN_HEIGHT][TEXT_SCREEN_WIDTH];

void render_text_screen(const platform::video_adapter& a, std::uint8_t (&out)[400][640]);

} // namespace platform
