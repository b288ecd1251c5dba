// The graphics page in real pixels on a terminal that shows them (sixel or
// the kitty graphics protocol): the 320x200 page at 4:3, as large as the
// terminal's cells allow, from the top row and centred across in whole
// cells. Like the cell painter it
// remembers what the terminal shows and sends nothing when nothing changed;
// each frame goes inside synchronized-output brackets.
#pragma once

#include "platform/backends/terminal/graphics_fit.hpp"
#include "platform/backends/terminal/graphics_probe.hpp"
#include "platform/output/png_file.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class kitty_encoder;

// True when this build can draw in the mode (kitty needs zlib).
bool pixel_mode_available(graphics_mode mode);

class pixel_painter {
public:
    // mode is kitty or sixel (and available); clear clears the screen and
    // homes the cursor; replies are what the terminal said at start-up (for
    // its cell size when the window size has no pixels).
    pixel_painter(graphics_mode mode, const graphics_replies& replies, std::string clear);
    ~pixel_painter();
    pixel_painter(const pixel_painter&) = delete;
    pixel_painter& operator=(const pixel_painter&) = delete;

    graphics_mode mode() const { return mode_; }

    // The terminal now has this size (cells, and pixels as the window size
    // reports them, 0 when unknown); what it shows is unknown.
    void resize(int rows, int columns, int x_pixels, int y_pixels);
    // What the terminal shows is unknown (someone else wrote to it).
    void forget();

    // True when not even the smallest picture fits (or the cell size is
    // unknown): the half blocks draw instead.
    bool too_small() const { return fit_.too_small; }
    const picture_fit& fit() const { return fit_; }

    // Appends what brings the terminal to show the page; nothing when it
    // already shows it. Only when !too_small().
    void paint(const page_pixels& page, std::string& out);

    // What takes the picture away when something else is to be drawn
    // instead (the kitty picture lies above the text; a sixel picture is
    // text cells and goes with a clear).
    const char* take_away() const;

private:
    graphics_mode mode_;
    graphics_replies replies_;
    std::string clear_;
    picture_fit fit_;
    cell_size cell_;
    bool start_needed_ = true;
    std::vector<std::uint8_t> scaled_;
    std::vector<std::uint8_t> shown_;
    std::unique_ptr<kitty_encoder> kitty_;
};

} // namespace platform
