// The pixels of the lines render_object hands to draw_line, counted on
// their way: the benchmarks that count them are linked with --wrap for
// render_object, so that every object the real drawing code draws comes here
// first. (draw_line ends a line beyond one edge of the view before any call,
// inlined into render_object, so the lines themselves cannot be caught.)
#include "walk_state.hpp"

#include "wireframe/wireframe.hpp"

// The linker's names for the real render_object and its wrapper.
extern "C" void __real__ZN7telvora13render_objectERKNS_11wire_objectERKNS_6cameraEs(const telvora::wire_object& object,
                                                                                    const telvora::camera& cam,
                                                                                    telvora::i16 page);

namespace {

using namespace telvora;

bool counting = false;
std::uint64_t walked = 0;

// The lines render_object draws for the object, as it makes them: none when
// every vertex is behind the eye; else an edge with both ends behind it is
// skipped, an end behind it is the edge's own clip point, and an end past
// the object's vertices stands at the screen's origin, in front.
std::uint64_t object_walk(const wire_object& object, const camera& cam)
{
    const i32 near_z = add32(cam.view_z, NEAR_OFFSET);
    const auto behind = [&](i16 v) { return v < object.vertex_count && object.view[v].z <= near_z; };
    const auto end = [&](i16 v, i16 other, bool clipped) {
        if (clipped) {
            point3 clip{};
            clip_to_near_plane(object.view[other], object.view[v], near_z, clip);
            return project_point(clip, cam);
        }
        return v < object.vertex_count ? project_point(object.view[v], cam) : screen_point{0, 0};
    };
    bool any_in_front = false;
    for (i16 v = 0; v < object.vertex_count; ++v) {
        any_in_front = any_in_front || !behind(v);
    }
    if (!any_in_front) {
        return 0;
    }
    std::uint64_t pixels = 0;
    for (i16 e = 0; e < object.edge_count; ++e) {
        const i16 a = object.edges[e].a;
        const i16 b = object.edges[e].b;
        const bool behind_a = behind(a);
        const bool behind_b = behind(b);
        if (behind_a && behind_b) {
            continue;
        }
        const screen_point pa = end(a, b, behind_a);
        const screen_point pb = end(b, a, behind_b);
        pixels += bench_support::walk_length(low16(pa.sx), low16(pa.sy), low16(pb.sx), low16(pb.sy));
    }
    return pixels;
}

} // namespace

extern "C" void __wrap__ZN7telvora13render_objectERKNS_11wire_objectERKNS_6cameraEs(const telvora::wire_object& object,
                                                                                    const telvora::camera& cam,
                                                                                    telvora::i16 page)
{
    if (counting) {
        walked += object_walk(object, cam);
    }
    __real__ZN7telvora13render_objectERKNS_11wire_objectERKNS_6cameraEs(object, cam, page);
}

namespace bench_support {

std::uint64_t frame_walk(const demo_state& s)
{
    // A frame drawn from a copy of the walk: the caller's pages and draw
    // page are not its business.
    demo_state copy = s;
    forget_drawn_frames(copy);
    walked = 0;
    counting = true;
    draw_frame(copy);
    counting = false;
    return walked;
}

} // namespace bench_support
