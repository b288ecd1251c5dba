// Print Screen in the window: the screen on show saved as a picture in the
// current directory.
#pragma once

#include "platform/hosted/adapter.hpp"

#include <string>

namespace platform {

// Saves the screen on show as a 1600x1200 picture at 4:3 (the graphics page,
// or the text screen in the program's font) under the first free name
// telvora-0001.png ... telvora-9999.png. The name is claimed with an
// exclusive create, so no file is overwritten; the picture then replaces only
// that empty claim. message says what was saved, or why nothing was.
bool save_screen_picture(const video_adapter& a, std::string& message);

} // namespace platform
