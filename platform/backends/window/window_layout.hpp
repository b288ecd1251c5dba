// Where the picture goes in the window: the 4:3 shape of the PC's monitor
// (or square pixels), the whole-number enlargement with hard edges before
// the smooth step, and the black bars around it.
#pragma once

namespace platform {

struct window_rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// How a picture of src_w x src_h pixels is laid into the window.
struct window_layout {
    window_rect target; // where it goes in the window's pixels
    int upscale_x = 1;  // whole-number enlargement before the smooth step
    int upscale_y = 1;
    bool smooth = false;
};

// The picture's shape on the monitor: 4:3 for the PC's modes (both
// 320x200 and 640x400 have pixels 1.2 times as tall as wide), or the pixel
// grid itself with square pixels.
void display_shape(int src_w, int src_h, bool square_pixels, int& shape_w, int& shape_h);

// The layout of a src_w x src_h picture in an out_w x out_h window, centred.
// With integer_scaling each pixel is a whole number of window pixels;
// otherwise the picture fills the window in its shape, enlarged first by
// whole numbers (at most max_texture pixels a side) and then smoothly.
window_layout lay_out(int src_w, int src_h, int out_w, int out_h, bool square_pixels, bool integer_scaling,
                      int max_texture);

} // namespace platform
