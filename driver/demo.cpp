#include "driver/demo.hpp"

#include "display/display.hpp"
#include "platform/port/console.hpp"
#include "wireframe/wireframe.hpp"

namespace telvora {

const char* const credits = "Programmed by\n"
                            "Tobin 'Halcyonex'\n"
                            "Pruss.\n"
                            "e-mail: halcyonex@example.org";

namespace {

constexpr i16 STEP = 100;

struct title_line {
    i16 x;
    i16 y;
    const char* text;
};

constexpr title_line title_lines[] = {
    {50, 10, "TELVORA"},
    {60, 16, "by"},
    {24, 25, "Tobin 'Halcyonex' Pruss"},
    {10, 34, "CONTROLS:"},
    {10, 41, "keypad (4-9)  - movement"},
    {10, 47, "[^] / [ln]         - up / down"},
    {10, 53, "[esc]               - exit"},
};

using command = void (*)(demo_state&);

void sink(demo_state& s) { rise(s.cam, -STEP); }
void nudge_back(demo_state& s) { nudge_z(s.cam, -STEP); }
void quit(demo_state& s) { s.quit = 1; }
void nudge_ahead(demo_state& s) { nudge_z(s.cam, STEP); }
void forward(demo_state& s) { step_forward(s.cam, STEP); }
void left(demo_state& s) { step_sideways(s.cam, -STEP); }
void back(demo_state& s) { step_forward(s.cam, -STEP); }
void right(demo_state& s) { step_sideways(s.cam, STEP); }
void turn_to_right(demo_state& s)
{
    turn_right(s.cam);
    transform_scene(s);
}
void raise(demo_state& s) { rise(s.cam, STEP); }
void turn_to_left(demo_state& s)
{
    turn_left(s.cam);
    transform_scene(s);
}

// Indexed by the key byte minus 'a'; null entries do nothing.
constexpr command command_table[21] = {
    sink,          // a
    nudge_back,    // b
    nullptr,       // c
    nullptr,       // d
    quit,          // e
    nudge_ahead,   // f
    nullptr,       // g
    nullptr,       // h
    forward,       // i
    left,          // j
    back,          // k
    right,         // l
    nullptr,       // m
    nullptr,       // n
    turn_to_right, // o
    nullptr,       // p
    raise,         // q
    nullptr,       // r
    nullptr,       // s
    nullptr,       // t
    turn_to_left,  // u
};

} // namespace

i16 wait_key()
{
    const i16 key = platform::read_key();
    if (key == 0) {
        return platform::read_key();
    }
    return key;
}

i16 show_title()
{
    for (const title_line& line : title_lines) {
        draw_text(line.x, line.y, line.text, 0);
    }
    return wait_key();
}

void transform_scene(demo_state& state)
{
    state.transformed = {state.cam.x, state.cam.z, state.cam.heading};
    for (u16 slot = 0; slot < state.object_count; ++slot) {
        if (state.scene[slot].active != 0) {
            transform_object(state.scene[slot], state.cam);
        }
    }
}

void dispatch_key(demo_state& state, u8 key)
{
    const u16 index = subu16(key, 'a');
    if (index < 21 && command_table[index] != nullptr) {
        command_table[index](state);
    }
}

namespace {

// The camera as the frame sees it: the projection reads only the view
// position, and the heading is the number on the page. The camera's own x
// and z come in only when the scene is transformed (see same_transform);
// so a nudge ("f", "b") before the next turn leaves the frame as it was.
bool same_view(const camera& a, const camera& b)
{
    return a.view_x == b.view_x && a.view_y == b.view_y && a.view_z == b.view_z && a.heading == b.heading;
}

// Two transforms from the same camera position and heading give the same
// scene.
bool same_transform(const transform_origin& a, const transform_origin& b)
{
    return a.x == b.x && a.z == b.z && a.heading == b.heading;
}

} // namespace

void forget_drawn_frames(demo_state& state)
{
    state.drawn[0].valid = 0;
    state.drawn[1].valid = 0;
}

void draw_frame(demo_state& state)
{
    drawn_frame& held = state.drawn[state.draw_page == 0 ? 0 : 1];
    if (held.valid != 0 && same_transform(held.transformed, state.transformed) && same_view(held.cam, state.cam)) {
        flip_page(state.draw_page);
        return;
    }
    held.valid = 1;
    held.transformed = state.transformed;
    held.cam = state.cam;
    clear_page(state.draw_page);
    for (u16 slot = 0; slot < state.object_count; ++slot) {
        if (state.scene[slot].active != 0) {
            render_object(state.scene[slot], state.cam, state.draw_page);
        }
    }
    draw_number(100, 100, static_cast<u16>(state.cam.heading), state.draw_page);
    flip_page(state.draw_page);
}

void set_up_walk(demo_state& state)
{
    state.quit = 0;
    state.draw_page = 1;
    state.cam = initial_camera;
    forget_drawn_frames(state);
    load_scene(state.scene, state.object_count);
    transform_scene(state);
    enter_graphics_mode();
}

u16 demo_main()
{
    demo_state state;
    set_up_walk(state);

    // An input that ends on the title screen or in the walk goes straight to
    // the exit sequence, as if "e" had been pressed.
    if (show_title() != platform::KEY_INPUT_ENDED) {
        while (state.quit == 0) {
            draw_frame(state);
            const i16 key = platform::read_key();
            if (key == platform::KEY_INPUT_ENDED) {
                break;
            }
            dispatch_key(state, static_cast<u8>(key));
        }
    }

    leave_graphics_mode();
    platform::clear_text_screen();
    while (platform::key_waiting()) {
        if (platform::read_key() == platform::KEY_INPUT_ENDED) {
            break;
        }
    }
    platform::print_line(credits);
    const i16 code = wait_key();
    return code == platform::KEY_INPUT_ENDED ? 0 : static_cast<u16>(code);
}

} // namespace telvora
