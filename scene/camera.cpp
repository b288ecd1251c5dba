/*
 * Moves and turns the camera for the movement keys. Steps change the world position through the
 * heading's sine and cosine and the view origin by the plain amount, while turns change only the
 * heading, which must stay within 0..359 because it indexes the tables.
 */
#include "scene/scene.hpp"

namespace telvora {

namespace {

// The step times a table entry, in 16-bit arithmetic, divided by 256 with
// truncation toward zero, widened with its sign.
i32 table_step(i16 amount, i16 entry) { return static_cast<i32>(static_cast<i16>(mul16(amount, entry) / 256)); }

} // namespace

void step_forward(camera& cam, i16 amount)
{
    // With an entry of 256, a step of 127 stays exact, but 128 wraps to -128.
    const i16 s = sin_table[cam.heading];
    const i16 c = cos_table[cam.heading];
    cam.x = add32(cam.x, table_step(amount, s));
    cam.z = add32(cam.z, table_step(amount, c));
    cam.view_z = add32(cam.view_z, amount);
}

void step_sideways(camera& cam, i16 amount)
{
    const i16 s = sin_table[cam.heading];
    const i16 c = cos_table[cam.heading];
    // The forward direction turned a quarter: at heading 90 a positive step lowers z.
    cam.x = add32(cam.x, table_step(amount, c));
    cam.z = sub32(cam.z, table_step(amount, s));
    cam.view_x = add32(cam.view_x, amount);
}

void rise(camera& cam, i16 amount)
{
    cam.y = add32(cam.y, amount);
    cam.view_y = add32(cam.view_y, amount);
}

void nudge_z(camera& cam, i16 amount) { cam.z = add32(cam.z, amount); }

void turn_right(camera& cam)
{
    if (cam.heading + 6 < 360) {
        cam.heading = static_cast<i16>(cam.heading + 6);
    } else {
        // From 354 this gives 0.
        cam.heading = static_cast<i16>(cam.heading - 354);
    }
}

void turn_left(camera& cam)
{
    if (cam.heading >= 6) {
        cam.heading = static_cast<i16>(cam.heading - 6);
    } else {
        cam.heading = static_cast<i16>(cam.heading + 354);
    }
}

} // namespace telvora
