/*
 * Computes where a picture lands in the window, from its arguments alone. Whole-number scaling
 * returns early, leaving the enlargement at 1; otherwise the shape ratio gives the largest fitting
 * rectangle, from which the enlargement follows. Source sizes must be above zero, being divisors.
 */
#include "platform/backends/window/window_layout.hpp"

#include <algorithm>

namespace platform {

void display_shape(int src_w, int src_h, bool square_pixels, int& shape_w, int& shape_h)
{
    shape_w = src_w * 5;
    shape_h = square_pixels ? src_h * 5 : src_h * 6;
}

window_layout lay_out(int src_w, int src_h, int out_w, int out_h, bool square_pixels, bool integer_scaling,
                      int max_texture)
{
    window_layout l;
    if (integer_scaling) {
        // Whole-number steps only: each pixel becomes fx x fy window pixels,
        // with fy / fx as close to the picture's shape as the steps allow.
        int fx = 1;
        int fy = 1;
        for (int y = std::max(1, out_h / src_h); y >= 1; --y) {
            // Rounds y * 5 / 6 to the nearest whole number: y = 6 gives 5, y = 3 gives 3.
            const int x = square_pixels ? y : std::max(1, (y * 5 + 3) / 6);
            if (src_w * x <= out_w) {
                fx = x;
                fy = y;
                break;
            }
        }
        l.target = {(out_w - src_w * fx) / 2, (out_h - src_h * fy) / 2, src_w * fx, src_h * fy};
        return l;
    }
    int shape_w = 0;
    int shape_h = 0;
    display_shape(src_w, src_h, square_pixels, shape_w, shape_h);
    int w = out_w;
    int h = static_cast<int>(static_cast<long long>(out_w) * shape_h / shape_w);
    if (h > out_h) {
        h = out_h;
        w = static_cast<int>(static_cast<long long>(out_h) * shape_w / shape_h);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    l.target = {(out_w - w) / 2, (out_h - h) / 2, w, h};
    // Rounded up, so that the smooth step only shrinks unless max_texture caps it: 320 wide shown
    // at 933 is enlarged 3 times, to 960.
    l.upscale_x = std::clamp((w + src_w - 1) / src_w, 1, std::max(1, max_texture / src_w));
    l.upscale_y = std::clamp((h + src_h - 1) / src_h, 1, std::max(1, max_texture / src_h));
    l.smooth = src_w * l.upscale_x != w || src_h * l.upscale_y != h;
    return l;
}

} // namespace platform
