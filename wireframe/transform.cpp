#include "wireframe/wireframe.hpp"

namespace telvora {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Where the processor has 256-bit integer vectors, eight vertices are
// rotated at a time (the build has the compiler vectorise this file's loop).
__attribute__((target_clones("avx2", "default")))
#endif
void transform_object(wire_object& object, camera& cam)
{
    cam.view_x = cam.x;
    cam.view_y = cam.y;
    cam.view_z = cam.z;
    const i32 s = sin_table[cam.heading];
    const i32 c = cos_table[cam.heading];
    for (i16 i = 0; i < object.vertex_count; ++i) {
        const point3& m = object.model[i];
        const i32 dx = sub32(m.x, cam.x);
        const i32 dz = sub32(m.z, cam.z);
        point3& v = object.view[i];
        v.x = sub32(add32(cam.x, mul32(dx, c) / 256), mul32(dz, s) / 256);
        v.z = add32(add32(cam.z, mul32(dz, c) / 256), mul32(dx, s) / 256);
        v.y = m.y;
    }
}

} // namespace telvora
