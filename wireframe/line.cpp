#include "display/display.hpp"
#include "wireframe/line_walk.hpp"
#include "wireframe/wireframe.hpp"

namespace telvora {

// Walks the line's stretch inside the viewport only: the pixels outside it
// would all be dropped by plot_view_pixel, so a line however far off costs
// no more than its visible part.
void draw_line(i16 x0, i16 y0, i16 x1, i16 y1, i16 page)
{
    walk_line_in_view(x0, y0, x1, y1, [page](i16 x, i16 y) { plot_view_pixel(x, y, page); });
}

} // namespace telvora
