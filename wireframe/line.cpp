#include "display/display.hpp"
#include "wireframe/wireframe.hpp"

namespace telvora {

void draw_line(i16 x0, i16 y0, i16 x1, i16 y1, i16 page)
{
    // Differences modulo 2^16, read as signed for the direction; their
    // magnitudes and the error term are unsigned 16-bit.
    const i16 signed_dx = sub16(x1, x0);
    const i16 signed_dy = sub16(y1, y0);
    const i16 step_x = signed_dx < 0 ? -1 : 1;
    const i16 step_y = signed_dy < 0 ? -1 : 1;
    const u16 dx = signed_dx < 0 ? subu16(0, static_cast<u16>(signed_dx)) : static_cast<u16>(signed_dx);
    const u16 dy = signed_dy < 0 ? subu16(0, static_cast<u16>(signed_dy)) : static_cast<u16>(signed_dy);
    i16 x = x0;
    i16 y = y0;
    if (dx >= dy) {
        u16 err = static_cast<u16>(dx / 2U);
        while (x != x1) {
            plot_view_pixel(x, y, page);
            x = add16(x, step_x);
            err = addu16(err, dy);
            if (err >= dx) {
                y = add16(y, step_y);
                err = subu16(err, dx);
            }
        }
    } else {
        u16 err = static_cast<u16>(dy / 2U);
        while (y != y1) {
            plot_view_pixel(x, y, page);
            y = add16(y, step_y);
            err = addu16(err, dx);
            if (err >= dy) {
                x = add16(x, step_x);
                err = subu16(err, dy);
            }
        }
    }
    plot_view_pixel(x1, y1, page);
}

} // namespace telvora
