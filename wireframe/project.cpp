#include "wireframe/wireframe.hpp"

namespace telvora {

namespace {

// One screen coordinate: ((offset << 8) / d) * 100 / 256, each step on its
// own in 32-bit arithmetic.
[[gnu::always_inline]] inline i32 perspective(i32 offset, i32 d)
{
    return mul32(div32(shl32(offset, 8), d), PROJECTION_SCALE) / 256;
}

// (Inlined into render_object's loop over the vertices.) Both coordinates
// are divided by the depth as they are. A constant table of the depths'
// reciprocals in place of the divisions made every frame slower: its
// multiplication and shifts for each coordinate take more instructions than
// a division, and its 16 KB likely crowd the pages being drawn out of the
// first-level cache.
[[gnu::always_inline]] inline screen_point project(const point3& p, const camera& cam)
{
    const i32 d = add32(sub32(p.z, cam.view_z), NEAR_OFFSET);
    return {add32(perspective(sub32(p.x, cam.view_x), d), SCREEN_CENTRE_X),
            sub32(SCREEN_CENTRE_Y, perspective(sub32(p.y, cam.view_y), d))};
}

} // namespace

screen_point project_point(const point3& p, const camera& cam) { return project(p, cam); }

void clip_to_near_plane(const point3& front, const point3& back, i32 zc, point3& out)
{
    const i32 t = sub32(zc, back.z);
    const i32 n = sub32(front.z, back.z);
    out.x = add32(back.x, div32(mul32(t, sub32(front.x, back.x)), n));
    out.y = add32(back.y, div32(mul32(t, sub32(front.y, back.y)), n));
    out.z = zc;
}

// The clip and the projections are inlined here (flatten), and the camera
// is read once into a copy the calls of draw_line cannot change: then the
// compiler sees that a clip point, on the near plane, always projects with
// d = 200, and divides by that constant with a multiplication.
[[gnu::flatten]] void render_object(const wire_object& object, const camera& view_camera, i16 page)
{
    const camera cam = view_camera;
    bool behind[MAX_VERTICES] = {};
    // An entry of one of the object's vertices is written before it is read:
    // by the projection below for a vertex in front, by a clip point for one
    // behind. Only the entries past them are cleared (an edge that names
    // one draws to a vertex in front at the screen's origin), one by one:
    // GCC builds this file without turning such a loop into a memset,
    // whose string store costs more to start than the few entries do.
    screen_point screen[MAX_VERTICES];
    for (int i = object.vertex_count > 0 ? object.vertex_count : 0; i < MAX_VERTICES; ++i) {
        screen[i] = {};
    }
    const i32 near_z = add32(cam.view_z, NEAR_OFFSET);

    int in_front = 0;
    for (i16 i = 0; i < object.vertex_count; ++i) {
        if (object.view[i].z > near_z) {
            behind[i] = false;
            screen[i] = project(object.view[i], cam);
            ++in_front;
        } else {
            behind[i] = true;
        }
    }
    // With every vertex behind the eye, no edge is drawn: the loop below
    // would skip each one (along the walk, the objects at the camera's back
    // are often wholly behind it). That holds for an edge to a vertex past
    // the object's end as well.
    if (in_front == 0) {
        return;
    }

    point3 clip_point{};
    for (i16 e = 0; e < object.edge_count; ++e) {
        const i16 a = object.edges[e].a;
        const i16 b = object.edges[e].b;
        if (behind[a] && behind[b]) {
            continue;
        }
        if (behind[a]) {
            clip_to_near_plane(object.view[b], object.view[a], near_z, clip_point);
            screen[a] = project_point(clip_point, cam);
        } else if (behind[b]) {
            clip_to_near_plane(object.view[a], object.view[b], near_z, clip_point);
            screen[b] = project_point(clip_point, cam);
        }
        draw_line(low16(screen[a].sx), low16(screen[a].sy), low16(screen[b].sx), low16(screen[b].sy), page);
    }
}

} // namespace telvora
