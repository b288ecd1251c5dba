// The plain line walk: every pixel from the start point to the end point,
// however far outside the viewport, handed to plot in the order walked. The
// reference the clipped walk is checked against.
#pragma once

#include "scene/wrap.hpp"

namespace reference {

using telvora::i16;
using telvora::u16;

template <typename Plot> void plain_line_walk(i16 x0, i16 y0, i16 x1, i16 y1, Plot&& plot)
{
    using namespace telvora;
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
            plot(x, y);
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
            plot(x, y);
            y = add16(y, step_y);
            err = addu16(err, dx);
            if (err >= dy) {
                x = add16(x, step_x);
                err = subu16(err, dy);
            }
        }
    }
    plot(x1, y1);
}

} // namespace reference
