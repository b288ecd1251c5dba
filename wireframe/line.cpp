#include "display/display.hpp"
#include "wireframe/line_walk.hpp"
#include "wireframe/wireframe.hpp"

namespace telvora {

namespace {

// walk_line_in_view hands over only pixels inside the viewport. Saying so
// lets the compiler drop the pixel writers' own range tests from the walk's
// loop; a build with the undefined-behaviour sanitizer checks it instead.
inline void known_in_view(i16 x, i16 y)
{
    if (x < 0 || x >= VIEW_WIDTH || y < 0 || y >= VIEW_HEIGHT) {
        __builtin_unreachable();
    }
}

// One walk for each page: the page's addresses are constants of its loop.
// (draw_line has ended a line beyond one edge of the viewport already.)
template <i16 Page> void walk_on_page(i16 x0, i16 y0, i16 x1, i16 y1)
{
    auto plot = [](i16 x, i16 y) {
        known_in_view(x, y);
        plot_view_pixel(x, y, Page);
    };
    line_walk_detail::walk_line_not_beyond_one_edge(x0, y0, x1, y1, plot);
}

} // namespace

// Walks the line's stretch inside the viewport only: the pixels outside it
// would all be dropped by plot_view_pixel, so a line however far off costs
// no more than its visible part.
// The pixel write keeps only the low bit of the page number.
void draw_line_body(i16 x0, i16 y0, i16 x1, i16 y1, i16 page)
{
    if ((page & 1) == 0) {
        walk_on_page<0>(x0, y0, x1, y1);
    } else {
        walk_on_page<1>(x0, y0, x1, y1);
    }
}

} // namespace telvora
