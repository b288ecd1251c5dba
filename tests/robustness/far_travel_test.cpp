// The camera far from the scene, near the ends of the 32-bit range: steps
// wrap around, turns re-rotate with products that keep only their low 32
// bits, and the projection and the near-plane clip meet divisors of 0 and
// the quotient INT32_MIN / -1. None of it may trap; under the sanitizer
// build no arithmetic may be undefined either.
#include "display/display.hpp"
#include "driver/demo.hpp"
#include "frame_checks.hpp"
#include "platform/hosted/adapter.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace telvora;
using robustness::sound_frame;

constexpr i32 MAX = INT32_MAX;
constexpr i32 MIN = INT32_MIN;
constexpr int HOUSE = 2;

constexpr i32 wrapped(long long v) { return static_cast<i32>(static_cast<std::uint32_t>(v)); }

// The divisor of a projection, worked out on its own: d = z - view_z + 100,
// modulo 2^32.
i32 divisor_of(const point3& p, const camera& cam)
{
    return static_cast<i32>(static_cast<std::uint32_t>(p.z) - static_cast<std::uint32_t>(cam.view_z) + 100U);
}

bool in_front(const point3& p, const camera& cam)
{
    return p.z > static_cast<i32>(static_cast<std::uint32_t>(cam.view_z) + 100U);
}

class FarTravel : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::reset_adapter();
        set_up_walk(state);
    }

    // The camera record set directly, then the scene transformed for it, as
    // a turn there would do.
    void place(const camera& cam)
    {
        state.cam = cam;
        transform_scene(state);
    }

    // Each key acted on and followed by its frame, as in the frame loop.
    void walk(const std::string& keys)
    {
        draw_frame(state);
        ASSERT_TRUE(sound_frame(platform::adapter().shown_page)) << "first frame";
        for (const char k : keys) {
            dispatch_key(state, static_cast<u8>(k));
            draw_frame(state);
            ASSERT_TRUE(sound_frame(platform::adapter().shown_page)) << "after key " << k;
        }
    }

    demo_state state{};
};

// Every step, rise and nudge that crosses an end of the range comes out at
// the other end, exactly.
TEST_F(FarTravel, MovesWrapAroundAtTheEndsOfTheRange)
{
    struct move_case {
        const char* what;
        camera before;
        char key;
        camera after;
    };
    const move_case cases[] = {
        {"forward past INT32_MAX", {0, 0, MAX - 50, 0, 0, MAX - 50, 0}, 'i', {0, 0, MIN + 49, 0, 0, MIN + 49, 0}},
        {"back past INT32_MIN", {0, 0, MIN + 50, 0, 0, MIN + 50, 0}, 'k', {0, 0, MAX - 49, 0, 0, MAX - 49, 0}},
        {"forward at heading 90 moves x",
         {MAX - 50, 0, 0, 0, 0, MAX - 50, 90},
         'i',
         {MIN + 49, 0, 0, 0, 0, MIN + 49, 90}},
        {"right past INT32_MAX", {MAX - 50, 0, 0, MAX - 50, 0, 0, 0}, 'l', {MIN + 49, 0, 0, MIN + 49, 0, 0, 0}},
        {"left past INT32_MIN", {MIN + 50, 0, 0, MIN + 50, 0, 0, 0}, 'j', {MAX - 49, 0, 0, MAX - 49, 0, 0, 0}},
        {"up past INT32_MAX", {0, MAX - 50, 0, 0, MAX - 50, 0, 0}, 'q', {0, MIN + 49, 0, 0, MIN + 49, 0, 0}},
        {"down past INT32_MIN", {0, MIN + 50, 0, 0, MIN + 50, 0, 0}, 'a', {0, MAX - 49, 0, 0, MAX - 49, 0, 0}},
        {"nudge past INT32_MAX leaves the view origin",
         {0, 0, MAX - 50, 0, 0, 7, 0},
         'f',
         {0, 0, MIN + 49, 0, 0, 7, 0}},
        {"nudge past INT32_MIN", {0, 0, MIN + 50, 0, 0, 7, 0}, 'b', {0, 0, MAX - 49, 0, 0, 7, 0}},
    };
    for (const move_case& c : cases) {
        SCOPED_TRACE(c.what);
        state.cam = c.before;
        dispatch_key(state, static_cast<u8>(c.key));
        const camera& got = state.cam;
        EXPECT_EQ(got.x, c.after.x);
        EXPECT_EQ(got.y, c.after.y);
        EXPECT_EQ(got.z, c.after.z);
        EXPECT_EQ(got.view_x, c.after.view_x);
        EXPECT_EQ(got.view_y, c.after.view_y);
        EXPECT_EQ(got.view_z, c.after.view_z);
        EXPECT_EQ(got.heading, c.after.heading);
        draw_frame(state);
        EXPECT_TRUE(sound_frame(platform::adapter().shown_page));
    }
}

// From far positions, every command key and frame after it: steps across
// the ends of the range, turns that rotate with wrapped products, frames
// that project wrapped coordinates.
TEST_F(FarTravel, WalksAndTurnsNearTheEndsOfTheRange)
{
    struct far_case {
        const char* what;
        camera cam;
        const char* keys;
    };
    const far_case cases[] = {
        {"every axis just below INT32_MAX", {MAX - 50, MAX - 50, MAX - 50, 0, 0, 0, 0}, "iiqqllfouiikkaajjb"},
        {"every axis just above INT32_MIN", {MIN + 50, MIN + 50, MIN + 50, 0, 0, 0, 354}, "kkaajjbuoiiqqllf"},
        {"opposite corners", {MAX, MIN, MAX, 0, 0, 0, 180}, "iiiioooouuuukkkk"},
        {"the far corner at INT32_MIN", {MIN, MIN, MIN, 0, 0, 0, 90}, "kkkjjjaaauoiiilllqqq"},
        {"a turn after 84,000 steps", {0, 300, -3400 + 84'000 * 100, 0, 0, 0, 0}, "oiiiouuuikkk"},
        {"a turn after 21,500,000 steps", {0, 300, wrapped(-3400 + 21'500'000LL * 100), 0, 0, 0, 0}, "uiiiikoooiii"},
        {"level with the scene, far to the side", {MAX - 1000, 300, -3400, 0, 0, 0, 270}, "iiiiiiooooiiii"},
    };
    for (const far_case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.cam);
        walk(c.keys);
    }
}

// The view origin moved to the end of the range by steps alone, the scene
// still rotated for the start: the frames of a walk of 21.5 million steps
// straight ahead, without walking them.
TEST_F(FarTravel, ViewOriginCrossesTheEndOfTheRangeWithoutATurn)
{
    place(initial_camera);
    for (const i32 view_z : {MAX - 250, MAX - 150, MAX - 100, MAX - 50, MAX}) {
        SCOPED_TRACE(view_z);
        state.cam.view_z = view_z;
        walk("iiiii");
    }
}

// At heading 12 with the camera 88 units short of INT32_MAX, the house's
// gable vertex lands 100 units behind the view origin modulo 2^32, where
// the wrapped near plane counts it as in front: its projection divides by
// d = 0, and gives the screen centre.
TEST_F(FarTravel, ProjectionDividesByZeroInTheBuiltInScene)
{
    place({0, 300, 2147483559, 0, 0, 0, 12});
    const point3& gable = state.scene[HOUSE].view[9];
    ASSERT_TRUE(in_front(gable, state.cam));
    ASSERT_EQ(divisor_of(gable, state.cam), 0);

    const screen_point s = project_point(gable, state.cam);
    EXPECT_EQ(s.sx, SCREEN_CENTRE_X);
    EXPECT_EQ(s.sy, SCREEN_CENTRE_Y);
    walk("iouk");
}

// One unit further on, the same vertex's divisor is -1; with the camera
// placed 2^23 below the vertex, its height offset shifted left by 8 is
// INT32_MIN, so the projection meets INT32_MIN / -1, which gives INT32_MIN:
// times 100 that is 0 modulo 2^32, so the vertex lands on the centre row.
TEST_F(FarTravel, ProjectionMeetsMinOverMinusOneInTheBuiltInScene)
{
    place({0, 1350 - (1 << 23), 2147483560, 0, 0, 0, 12});
    const point3& gable = state.scene[HOUSE].view[9];
    ASSERT_TRUE(in_front(gable, state.cam));
    ASSERT_EQ(divisor_of(gable, state.cam), -1);
    ASSERT_EQ(static_cast<std::uint32_t>(gable.y - state.cam.view_y) << 8, 0x80000000U);

    EXPECT_EQ(project_point(gable, state.cam).sy, SCREEN_CENTRE_Y);
    walk("kqiu");
}

// The projection's divisions, one case each.
TEST(TotalDivisions, ProjectionWithWrappedDivisors)
{
    struct projection_case {
        const char* what;
        point3 p;
        camera origin;
        screen_point expected;
    };
    const projection_case cases[] = {
        // d = 0: each division gives 0, so every offset lands on the centre.
        {"d = 0", {5000, -7000, MAX}, {0, 0, 0, 0, 0, MIN + 99, 0}, {63, 32}},
        // d = -1 with both offsets shifting to INT32_MIN: INT32_MIN / -1 =
        // INT32_MIN, times 100 is 0 modulo 2^32.
        {"INT32_MIN / -1", {0x800000, 0x800000, -101}, {0, 0, 0, 0, 0, 0, 0}, {63, 32}},
        // d = -1 with small offsets: plain negation, 256 / -1 = -256, times
        // 100 over 256 is -100.
        {"d = -1", {1, -1, -101}, {0, 0, 0, 0, 0, 0, 0}, {-37, -68}},
    };
    for (const projection_case& c : cases) {
        SCOPED_TRACE(c.what);
        const screen_point s = project_point(c.p, c.origin);
        EXPECT_EQ(s.sx, c.expected.sx);
        EXPECT_EQ(s.sy, c.expected.sy);
    }
}

// The clip's divisions. render_object never divides by n = 0 (its front end
// lies beyond the near plane and its back end on or behind it, so their z
// differ); a direct call can, and gets 0 for the quotient. n = -1 is
// reachable: the front end at INT32_MAX and the back end at INT32_MIN are
// one apart modulo 2^32.
TEST(TotalDivisions, ClipWithWrappedDivisors)
{
    struct clip_case {
        const char* what;
        point3 front;
        point3 back;
        i32 zc;
        point3 expected;
    };
    const clip_case cases[] = {
        {"n = 0", {500, 600, 70}, {100, 200, 70}, 80, {100, 200, 80}},
        // t = 1, x difference INT32_MIN: INT32_MIN / -1 = INT32_MIN, added
        // to INT32_MIN gives 0.
        {"INT32_MIN / -1", {0, 10, MAX}, {MIN, 20, MIN}, MIN + 1, {0, 30, MIN + 1}},
    };
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.what);
        point3 out{};
        clip_to_near_plane(c.front, c.back, c.zc, out);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
}

// Both wrapped divisions on the way through render_object: an edge whose
// front end has d = 0 and an edge whose clip meets INT32_MIN / -1. Every
// end lands on the screen centre, so one pixel is drawn.
TEST(TotalDivisions, RenderObjectThroughWrappedDivisors)
{
    platform::reset_adapter();
    wire_object o{};
    o.active = 1;
    o.vertex_count = 3;
    o.edge_count = 2;
    // The view origin INT32_MAX - 98 puts the near plane at INT32_MIN + 1.
    camera cam{0, 0, 0, 0, 0, MAX - 98, 0};
    o.view[0] = {0, 0, MAX - 198}; // d = 0, and in front
    o.view[1] = {MIN, 0, MAX};     // in front; its x offset shifts to 0
    o.view[2] = {0, 0, MIN};       // behind: t = 1, n = -1, t * (MIN - 0) = MIN
    o.edges[0] = {0, 1};
    o.edges[1] = {1, 2};
    ASSERT_EQ(divisor_of(o.view[0], cam), 0);
    ASSERT_TRUE(in_front(o.view[0], cam));
    ASSERT_TRUE(in_front(o.view[1], cam));
    ASSERT_FALSE(in_front(o.view[2], cam));

    render_object(o, cam, 0);
    EXPECT_EQ(robustness::wire_pixels(0), 1);
    EXPECT_EQ(platform::adapter().pages[0][SCREEN_CENTRE_Y][SCREEN_CENTRE_X], robustness::WIRE_COLOUR);
}

} // namespace
