// The demo's main routine: title screen, frame loop, command keys and the
// exit sequence with the credits.
#pragma once

#include "scene/scene.hpp"

namespace telvora {

// The credits printed at the end, four lines.
extern const char* const credits;

// Where the scene was last transformed from: the camera's world x and z
// and its heading. The models never change once loaded, so the transformed
// scene is a function of these alone.
struct transform_origin {
    i32 x;
    i32 z;
    i16 heading;
};

// What a page holds since draw_frame last drew on it: the frame of that
// camera, with the scene as transformed at that time.
struct drawn_frame {
    u8 valid;
    transform_origin transformed;
    camera cam;
};

// Everything the main routine owns for the whole run.
struct demo_state {
    u8 quit;
    i16 draw_page;
    u16 object_count;
    camera cam;
    wire_object scene[SCENE_SLOTS];
    // Where the scene was last transformed from, so that a page's frame can
    // tell whether the scene it shows is the one transformed now (a turn and
    // the turn back with no step between give the same scene again).
    transform_origin transformed;
    // Per page: the frame it holds, while nothing but draw_frame draws on
    // the pages (from set_up_walk on).
    drawn_frame drawn[2];
};

// Reads one key; an extended key's 0 byte is followed by its scan code,
// which is returned instead. Gives platform::KEY_INPUT_ENDED when the input
// has ended.
i16 wait_key();

// Draws the title screen on page 0 and waits for a key; returns what
// wait_key returned.
i16 show_title();

// What the main routine starts from: nothing to quit, page 1 to draw on, the
// built-in scene transformed for the initial camera, and the graphics mode
// entered (page 0 on show, with the viewport frame).
void set_up_walk(demo_state& state);

// Acts on one key byte of the frame loop.
void dispatch_key(demo_state& state, u8 key);

// Transforms every active object for the camera's current heading.
void transform_scene(demo_state& state);

// Draws one frame on the draw page and puts it on show. A frame is a
// function of the camera's view position and heading and of the transformed
// scene alone, so when the draw page already holds the frame of these, it is
// put on show as it is.
void draw_frame(demo_state& state);

// Makes the next frames draw afresh on both pages, as if they held nothing
// (for whoever wrote on the pages behind draw_frame's back, or wants the
// cost of a whole frame).
void forget_drawn_frames(demo_state& state);

// Runs the whole program and returns its exit status: the code of the key
// that dismissed the credits (0 if the input ended first).
u16 demo_main();

} // namespace telvora
