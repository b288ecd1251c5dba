// The walk as the main routine holds it, set up without a title screen or a
// keyboard, and moved by key bytes, so that a frame can be drawn at any pose
// the keys reach.
#pragma once

#include "display/display.hpp"
#include "driver/demo.hpp"
#include "platform/hosted/adapter.hpp"
#include "wireframe/wireframe.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace bench_support {

using namespace telvora;

// The state right after the title screen: graphics mode, the scene loaded
// and transformed for the initial camera, page 1 to draw on.
inline void start_walk(demo_state& s)
{
    platform::reset_adapter();
    set_up_walk(s);
}

inline void press(demo_state& s, std::string_view keys)
{
    for (const char k : keys) {
        dispatch_key(s, static_cast<u8>(k));
    }
}

inline std::string repeat(char key, std::size_t times) { return std::string(times, key); }

// Pixels the plain walk visits from (x0, y0) to (x1, y1): one per step of
// the driving axis, plus the end point.
inline std::uint64_t walk_length(i16 x0, i16 y0, i16 x1, i16 y1)
{
    const i16 sdx = sub16(x1, x0);
    const i16 sdy = sub16(y1, y0);
    const u32 dx = sdx < 0 ? subu16(0, static_cast<u16>(sdx)) : static_cast<u16>(sdx);
    const u32 dy = sdy < 0 ? subu16(0, static_cast<u16>(sdy)) : static_cast<u16>(sdy);
    return (dx >= dy ? dx : dy) + 1U;
}

// The edges render_object draws, with the same clips and projections.
inline std::uint64_t object_walk(const wire_object& object, const camera& cam)
{
    bool behind[MAX_VERTICES] = {};
    screen_point screen[MAX_VERTICES] = {};
    const i32 near_z = add32(cam.view_z, NEAR_OFFSET);
    for (i16 i = 0; i < object.vertex_count; ++i) {
        behind[i] = !(object.view[i].z > near_z);
        if (!behind[i]) {
            screen[i] = project_point(object.view[i], cam);
        }
    }
    std::uint64_t total = 0;
    point3 clip{};
    for (i16 e = 0; e < object.edge_count; ++e) {
        const i16 a = object.edges[e].a;
        const i16 b = object.edges[e].b;
        if (behind[a] && behind[b]) {
            continue;
        }
        if (behind[a]) {
            clip_to_near_plane(object.view[b], object.view[a], near_z, clip);
            screen[a] = project_point(clip, cam);
        } else if (behind[b]) {
            clip_to_near_plane(object.view[a], object.view[b], near_z, clip);
            screen[b] = project_point(clip, cam);
        }
        total += walk_length(low16(screen[a].sx), low16(screen[a].sy), low16(screen[b].sx), low16(screen[b].sy));
    }
    return total;
}

inline std::uint64_t frame_walk(const demo_state& s)
{
    std::uint64_t total = 0;
    for (u16 slot = 0; slot < s.object_count; ++slot) {
        if (s.scene[slot].active != 0) {
            total += object_walk(s.scene[slot], s.cam);
        }
    }
    return total;
}

} // namespace bench_support
