// Animated GIF recordings of the screen, in the default palette.
#pragma once

#include "platform/hosted/adapter.hpp"
#include "platform/output/png_file.hpp"

#include <memory>
#include <string>

namespace platform {

bool gif_supported();

class gif_writer {
public:
    virtual ~gif_writer() = default;
    // Adds a screen; its time on show is given when the next one comes (or
    // at finish), so the writer holds one screen back. Every pixel of the
    // page outside drawn is background (colour 0), such as outside the
    // adapter's written_bounds of the page; only the part inside it, or
    // inside the screen before's, is compared with the screen before.
    virtual void add_screen(const page_pixels& page, const dirty_rect& drawn) = 0;
    // How long the screen added last was on show, in hundredths of a second.
    virtual void set_last_duration(int centiseconds) = 0;
    // Writes the held screen and completes the file under its name.
    virtual void finish() = 0;
};

// Opens a recording; throws run_failure when it cannot be made or when the
// build has no GIF support.
std::unique_ptr<gif_writer> open_gif(const std::string& path, bool upscale);

} // namespace platform
