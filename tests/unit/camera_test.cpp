/*
 * Checks the camera's step, rise, nudge and turn functions by applying them to a camera and
 * comparing its fields. Steps move two positions at once: the world one along the heading, the
 * view one along its own axes whatever the heading. Each test builds its own camera, so their
 * order is free.
 */
#include "scene/scene.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

struct step_case {
    const char* name;
    i16 heading;
    void (*op)(camera&, i16);
    i16 amount;
    // Expected changes, not final positions; the test adds them to the starting values.
    i32 dx, dz, dview_x, dview_z;
};

TEST(CameraSteps, MoveWorldByTableStepAndViewByPlainStep)
{
    // Fractions drop toward zero: at 30 degrees 100 * cos is 86.6, expected as 86 forward and -86
    // back.
    const step_case cases[] = {
        {"forward at 0", 0, step_forward, 100, 0, 100, 0, 100},
        {"forward at 30", 30, step_forward, 100, 50, 86, 0, 100},
        {"back at 30", 30, step_forward, -100, -50, -86, 0, -100},
        {"forward at 210", 210, step_forward, 100, -50, -86, 0, 100},
        {"right at 90", 90, step_sideways, 100, 0, -100, 100, 0},
        {"left at 0", 0, step_sideways, -100, -100, 0, -100, 0},
        {"right at 30", 30, step_sideways, 100, 86, -50, 100, 0},
        {"forward at 354", 354, step_forward, 100, -10, 99, 0, 100},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        camera cam{1000, 300, -3400, 7, 8, 9, c.heading};
        c.op(cam, c.amount);
        EXPECT_EQ(cam.x, 1000 + c.dx);
        EXPECT_EQ(cam.y, 300);
        EXPECT_EQ(cam.z, -3400 + c.dz);
        EXPECT_EQ(cam.view_x, 7 + c.dview_x);
        EXPECT_EQ(cam.view_y, 8);
        EXPECT_EQ(cam.view_z, 9 + c.dview_z);
        EXPECT_EQ(cam.heading, c.heading);
    }
}

TEST(CameraSteps, RiseMovesBothHeightsAndNudgeOnlyTheWorldZ)
{
    camera cam = initial_camera;
    // Level with the world height, so both reach 500 after two rises of 100.
    cam.view_y = 300;
    rise(cam, 100);
    rise(cam, 100);
    EXPECT_EQ(cam.y, 500);
    EXPECT_EQ(cam.view_y, 500);
    rise(cam, -100);
    EXPECT_EQ(cam.y, 400);
    EXPECT_EQ(cam.view_y, 400);

    const camera before = cam;
    nudge_z(cam, 100);
    EXPECT_EQ(cam.z, before.z + 100);
    EXPECT_EQ(cam.view_z, before.view_z);
    EXPECT_EQ(cam.view_x, before.view_x);
    EXPECT_EQ(cam.x, before.x);
}

TEST(CameraSteps, WrapAroundAtTheLimitsOfTheWorld)
{
    // At heading 0 the whole step goes into z: INT32_MAX - 50 + 100 passes the limit by 50,
    // landing on INT32_MIN + 49.
    camera cam{0, INT32_MAX, INT32_MAX - 50, 0, INT32_MAX, INT32_MAX - 50, 0};
    step_forward(cam, 100);
    EXPECT_EQ(cam.z, INT32_MIN + 49);
    EXPECT_EQ(cam.view_z, INT32_MIN + 49);
    rise(cam, 100);
    EXPECT_EQ(cam.y, INT32_MIN + 99);
}

TEST(CameraTurns, StayOnTheSixDegreeCircle)
{
    struct turn_case {
        i16 from;
        void (*op)(camera&);
        i16 to;
    };
    // Headings stay within 0 to 354: 354 + 6 gives 0, not 360, and 0 - 6 gives 354.
    const turn_case cases[] = {
        {0, turn_right, 6},  {348, turn_right, 354}, {354, turn_right, 0},
        {0, turn_left, 354}, {6, turn_left, 0},      {180, turn_left, 174},
    };
    for (const turn_case& c : cases) {
        camera cam = initial_camera;
        cam.heading = c.from;
        c.op(cam);
        EXPECT_EQ(cam.heading, c.to) << "from " << c.from;
    }
    // Sixty turns of 6 degrees make a full circle.
    camera cam = initial_camera;
    for (int i = 0; i < 60; ++i) {
        turn_right(cam);
    }
    EXPECT_EQ(cam.heading, 0);
}

} // namespace
} // namespace telvora
