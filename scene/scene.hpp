// The records of the 3D scene, the trigonometric tables, the built-in scene
// and the camera operations behind the movement keys.
#pragma once

#include "scene/wrap.hpp"

namespace telvora {

constexpr int MAX_VERTICES = 23;
constexpr int MAX_EDGES = 33;
constexpr int SCENE_SLOTS = 3;

struct point3 {
    i32 x;
    i32 y;
    i32 z;
};

struct edge {
    i16 a;
    i16 b;
};

struct wire_object {
    i16 active;
    i16 vertex_count;
    i16 edge_count;
    point3 model[MAX_VERTICES];
    point3 view[MAX_VERTICES];
    edge edges[MAX_EDGES];
};

struct camera {
    i32 x;
    i32 y;
    i32 z;
    i32 view_x;
    i32 view_y;
    i32 view_z;
    i16 heading;
};

// 256 * sin and 256 * cos of each whole degree, rounded to nearest.
extern const i16 sin_table[360];
extern const i16 cos_table[360];

// Where the walk starts: 300 units up, 3400 units in front of the house.
constexpr camera initial_camera{0, 300, -3400, 0, 0, 0, 0};

// Fills the three slots from the built-in templates and places them.
void load_scene(wire_object (&scene)[SCENE_SLOTS], u16& count);

// Camera motion. Steps move the world position by the step turned through
// the heading, and the view origin by the plain step; only turns need the
// scene to be transformed again, which the caller does.
void step_forward(camera& cam, i16 amount);
void step_sideways(camera& cam, i16 amount);
void rise(camera& cam, i16 amount);
void nudge_z(camera& cam, i16 amount);
void turn_right(camera& cam);
void turn_left(camera& cam);

} // namespace telvora
