// The wireframe pipeline: rotating objects into the view frame, projecting
// them with clipping at the near plane, and walking their lines.
#pragma once

#include "scene/scene.hpp"
#include "wireframe/line_walk.hpp"

namespace telvora {

// The eye stands this far behind the view origin, and the near plane lies
// this far in front of it.
constexpr i32 NEAR_OFFSET = 100;
constexpr i32 PROJECTION_SCALE = 100;
constexpr i32 SCREEN_CENTRE_X = 63;
constexpr i32 SCREEN_CENTRE_Y = 32;

// Rotates the object's vertices about the camera position by the heading
// and makes that position the camera's view origin.
void transform_object(wire_object& object, camera& cam);

struct screen_point {
    i32 sx;
    i32 sy;
};

// Perspective projection of a view-frame point, relative to the view origin.
screen_point project_point(const point3& p, const camera& cam);

// Where the segment from back to front crosses the plane z = zc, measured
// from the back end (front.z > zc >= back.z).
void clip_to_near_plane(const point3& front, const point3& back, i32 zc, point3& out);

// Draws one object for one frame on the page.
void render_object(const wire_object& object, const camera& cam, i16 page);

// draw_line for a line of more than one point that is not beyond_one_edge.
void draw_line_body(i16 x0, i16 y0, i16 x1, i16 y1, i16 page);

// Draws a line from (x0, y0) to (x1, y1) through plot_view_pixel. Inlined
// into the loop over an object's edges, it settles two kinds of line before
// any call: a line from a point to itself is that one pixel (every line of
// a scene seen from far off, which the walk's set-up would cost many times
// over), and a line beyond one edge of the viewport has none (along the
// walk, more than half of a frame's lines).
inline void draw_line(i16 x0, i16 y0, i16 x1, i16 y1, i16 page)
{
    if (x0 == x1 && y0 == y1) {
        plot_view_pixel(x0, y0, page);
    } else if (!beyond_one_edge(x0, y0, x1, y1)) {
        draw_line_body(x0, y0, x1, y1, page);
    }
}

} // namespace telvora
