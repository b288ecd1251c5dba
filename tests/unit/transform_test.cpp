/*
 * Checks how transform_object turns model points about the camera by a heading in degrees and
 * writes them to view. The points stay in world coordinates: the camera's position is subtracted,
 * x and z are rotated, and the position is added back, with y passed through. Each test builds its
 * own object and camera, so the tests share no state and can run in any order.
 */
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

wire_object one_point_object(point3 p)
{
    wire_object o{};
    o.active = 1;
    o.vertex_count = 1;
    o.model[0] = p;
    return o;
}

TEST(ViewTransform, RotatesAboutTheCameraByTheHeading)
{
    struct rotation_case {
        i16 heading;
        point3 cam;
        point3 model;
        point3 view;
    };
    const rotation_case cases[] = {
        {0, {10, 20, 30}, {-900, 800, -500}, {-900, 800, -500}},
        {90, {0, 0, 0}, {100, 5, 40}, {-40, 5, 100}},
        {90, {1000, 0, 2000}, {1100, 5, 2040}, {960, 5, 2100}},
        {180, {0, 0, 0}, {100, 5, 40}, {-100, 5, -40}},
        {180, {50, 0, 50}, {150, 5, 90}, {-50, 5, 10}},
        {30, {0, 0, 0}, {100, 7, 0}, {86, 7, 50}},
        {30, {0, 0, 0}, {-100, 7, 0}, {-86, 7, -50}},
        // A point straight ahead at heading 30 lands straight ahead on +z.
        {30, {0, 0, 0}, {500, 0, 866}, {0, 0, 1000}},
    };
    for (const rotation_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading << " model " << c.model.x << "," << c.model.z);
        wire_object o = one_point_object(c.model);
        camera cam{c.cam.x, c.cam.y, c.cam.z, 0, 0, 0, c.heading};
        transform_object(o, cam);
        EXPECT_EQ(o.view[0].x, c.view.x);
        EXPECT_EQ(o.view[0].y, c.view.y);
        EXPECT_EQ(o.view[0].z, c.view.z);
        EXPECT_EQ(cam.view_x, c.cam.x);
        EXPECT_EQ(cam.view_y, c.cam.y);
        EXPECT_EQ(cam.view_z, c.cam.z);
    }
}

TEST(ViewTransform, LeavesEntriesBeyondTheCountAndRepeatsExactly)
{
    wire_object o = one_point_object({100, 1, 200});
    o.vertex_count = 2;
    o.model[1] = {-300, 2, 700};
    // A marker just past the count of 2, which must survive both calls.
    o.view[2] = {11, 22, 33};
    camera cam{5, 6, 7, 0, 0, 0, 42};
    transform_object(o, cam);
    const point3 first[2] = {o.view[0], o.view[1]};
    transform_object(o, cam);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(o.view[i].x, first[i].x);
        EXPECT_EQ(o.view[i].z, first[i].z);
    }
    EXPECT_EQ(o.view[2].x, 11);
    EXPECT_EQ(o.view[2].y, 22);
    EXPECT_EQ(o.view[2].z, 33);
}

TEST(ViewTransform, SetsTheViewOriginEvenWithoutVertices)
{
    wire_object o{};
    // A negative count must act as an empty one, leaving view[0] untouched while the view origin
    // is still overwritten.
    o.vertex_count = -4;
    o.view[0] = {1, 2, 3};
    camera cam{-5, 6, -7, 100, 200, 300, 90};
    transform_object(o, cam);
    EXPECT_EQ(cam.view_x, -5);
    EXPECT_EQ(cam.view_y, 6);
    EXPECT_EQ(cam.view_z, -7);
    EXPECT_EQ(o.view[0].x, 1);
}

TEST(ViewTransform, ProductsKeepTheirLow32Bits)
{
    // dx = 2^24: dx * 256 wraps to 0 at heading 0, so the point collapses
    // onto the camera's x, as on the original machine.
    wire_object o = one_point_object({1 << 24, 0, 0});
    camera cam{0, 0, 0, 0, 0, 0, 0};
    transform_object(o, cam);
    EXPECT_EQ(o.view[0].x, 0);
    EXPECT_EQ(o.view[0].z, 0);
}

} // namespace
} // namespace telvora
