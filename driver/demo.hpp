// The demo's main routine: title screen, frame loop, command keys and the
// exit sequence with the credits.
#pragma once

#include "scene/scene.hpp"

namespace telvora {

// The credits printed at the end, four lines.
extern const char* const credits;

// Everything the main routine owns for the whole run.
struct demo_state {
    u8 quit;
    i16 draw_page;
    u16 object_count;
    camera cam;
    wire_object scene[SCENE_SLOTS];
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

// Draws one frame on the draw page and puts it on show.
void draw_frame(demo_state& state);

// Runs the whole program and returns its exit status: the code of the key
// that dismissed the credits (0 if the input ended first).
u16 demo_main();

} // namespace telvora
