#include "display/display.hpp"
#include "tests/support/test_support.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

using testing_support::lit_pixels;
using testing_support::pixels_of;

camera origin_at(i32 x, i32 y, i32 z) { return camera{x, y, z, x, y, z, 0}; }

TEST(Projection, MapsViewPointsToTheScreen)
{
    struct projection_case {
        camera cam;
        point3 p;
        i32 sx, sy;
    };
    const projection_case cases[] = {
        {origin_at(0, 300, -3400), {-900, 800, -500}, 34, 16},
        {origin_at(0, 300, -3400), {-900, 0, -500}, 34, 41},
        {origin_at(0, 300, -3400), {900, 0, -500}, 92, 41},
        {origin_at(0, 0, 0), {0, 0, 101}, 63, 32},
        {origin_at(0, 0, 0), {256, 0, 101}, 190, 32},
        {origin_at(0, 0, 0), {100, 100, 101}, 112, -17},
        {origin_at(0, 0, 0), {40, -180, 100}, 82, 121},
        // Truncation toward zero on the negative side.
        {origin_at(0, 0, 0), {-256, -100, 101}, -64, 81},
    };
    for (const projection_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        const screen_point s = project_point(c.p, c.cam);
        EXPECT_EQ(s.sx, c.sx);
        EXPECT_EQ(s.sy, c.sy);
    }
}

TEST(Projection, DivisionsAreTotal)
{
    struct total_case {
        const char* name;
        camera cam;
        point3 p;
    };
    const total_case cases[] = {
        // d = vz - oz + 100 is 0.
        {"zero divisor", origin_at(0, 0, 0), {12345, -999, -100}},
        // (2^23 << 8) is INT32_MIN and d is -1.
        {"INT32_MIN / -1", origin_at(0, 0, 0), {1 << 23, 1 << 23, -101}},
        // Far from the scene the near test passes through the wrap-around
        // and a vertex "in front" can still give d = 0.
        {"wrapped near plane", origin_at(0, 0, INT32_MAX - 50), {77, 77, INT32_MAX - 150}},
    };
    for (const total_case& c : cases) {
        SCOPED_TRACE(c.name);
        const screen_point s = project_point(c.p, c.cam);
        EXPECT_EQ(s.sx, 63);
        EXPECT_EQ(s.sy, 32);
    }
}

TEST(NearPlaneClip, FindsTheCrossingFromTheBackEnd)
{
    point3 out{};
    clip_to_near_plane({400, 0, 400}, {-200, -300, -100}, 100, out);
    EXPECT_EQ(out.x, 40);
    EXPECT_EQ(out.y, -180);
    EXPECT_EQ(out.z, 100);

    clip_to_near_plane({0, 0, 300}, {100, 100, 0}, 100, out);
    EXPECT_EQ(out.x, 67); // 100 + (100 * -100) / 300, truncated toward zero
    EXPECT_EQ(out.y, 67);
}

TEST(NearPlaneClip, ZeroSpanAndOverflowingQuotientDoNotTrap)
{
    point3 out{};
    clip_to_near_plane({5, 6, 7}, {1, 2, 7}, 7, out); // n = 0
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    // t * (front.x - back.x) = INT32_MIN and n = -1 (front.z wrapped below back.z).
    clip_to_near_plane({INT32_MIN, 0, INT32_MAX}, {0, 0, INT32_MIN}, INT32_MIN + 1, out);
    EXPECT_EQ(out.x, INT32_MIN);
}

class RenderObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::reset_adapter();
        platform::bios_set_video_mode(platform::MODE_GRAPHICS_320X200);
    }
};

TEST_F(RenderObject, DrawsAnEdgeCutAtTheNearPlane)
{
    // a = (400, 0, 400) projects to (142, 32); b = (-200, -300, -100) is
    // behind and is replaced by the clip point (40, -180, 100) -> (82, 121).
    wire_object o{};
    o.vertex_count = 2;
    o.edge_count = 1;
    o.view[0] = {400, 0, 400};
    o.view[1] = {-200, -300, -100};
    for (const edge e : {edge{0, 1}, edge{1, 0}}) {
        SCOPED_TRACE(e.a);
        o.edges[0] = e;
        SetUp();
        render_object(o, origin_at(0, 0, 0), 1);
        if (e.a == 0) {
            draw_line(142, 32, 82, 121, 0);
        } else {
            draw_line(82, 121, 142, 32, 0);
        }
        const auto expected = pixels_of(0, COLOUR_WIRE);
        EXPECT_GE(expected.size(), 10U); // rows 54..63 of the steep line
        EXPECT_EQ(pixels_of(1, COLOUR_WIRE), expected);
    }
}

TEST_F(RenderObject, EachEdgeClipsItsBehindVertexAfresh)
{
    // Vertex 0 is behind; edges 0-1 and 0-2 each need their own clip point.
    wire_object o{};
    o.vertex_count = 3;
    o.edge_count = 2;
    o.view[0] = {0, 0, 0};
    o.view[1] = {-400, 0, 300};
    o.view[2] = {400, 0, 300};
    o.edges[0] = {0, 1};
    o.edges[1] = {0, 2};
    render_object(o, origin_at(0, 0, 0), 1);
    // Clip points (-133, 0, 100) -> (-3, 32) and (133, 0, 100) -> (129, 32);
    // the ends in front project to (-37, 32) and (163, 32): both lines run
    // along row 32 off the viewport's left and right edges.
    const auto lit = pixels_of(1, COLOUR_WIRE);
    EXPECT_TRUE(lit.empty());

    o.view[1] = {-100, 0, 300};
    o.view[2] = {100, 0, 300};
    render_object(o, origin_at(0, 0, 0), 1);
    // Clip points (-33, 0, 100) -> (47, 32) and (33, 0, 100) -> (79, 32);
    // far ends at (38, 32) and (88, 32).
    std::set<testing_support::pixel> expected;
    for (int x = 38; x <= 47; ++x) {
        expected.insert({x, 32});
    }
    for (int x = 79; x <= 88; ++x) {
        expected.insert({x, 32});
    }
    EXPECT_EQ(pixels_of(1, COLOUR_WIRE), expected);
}

TEST_F(RenderObject, AnEdgeToAVertexPastTheObjectsEndsAtTheOrigin)
{
    // A first call leaves (100, 48) in the scratch entry of vertex 1; the
    // second object has one vertex only, and its edge to vertex 1 still
    // runs to the screen's origin.
    wire_object o{};
    o.vertex_count = 2;
    o.edge_count = 0;
    o.view[0] = {0, 0, 300};
    o.view[1] = {111, -48, 300};
    render_object(o, origin_at(0, 0, 0), 0);
    o.vertex_count = 1;
    o.edge_count = 1;
    o.edges[0] = {0, 1};
    render_object(o, origin_at(0, 0, 0), 1);
    draw_line(63, 32, 0, 0, 0);
    const auto expected = pixels_of(0, COLOUR_WIRE);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(pixels_of(1, COLOUR_WIRE), expected);
}

TEST_F(RenderObject, DrawsNothingForEdgesBehindOrNoEdges)
{
    wire_object o{};
    o.vertex_count = 2;
    o.edge_count = 1;
    o.view[0] = {0, 0, 100}; // exactly on the near plane counts as behind
    o.view[1] = {50, 50, -500};
    o.edges[0] = {0, 1};
    render_object(o, origin_at(0, 0, 0), 1);
    // With every vertex behind, not even an edge to a vertex past the
    // object's end draws (with one vertex in front, it would run from its
    // clip point (69, 26) to the screen's origin).
    o.view[2] = {0, 0, 300};
    o.edges[1] = {1, 2};
    o.edge_count = 2;
    render_object(o, origin_at(0, 0, 0), 1);
    o.view[0] = {0, 0, 500};
    o.edge_count = 0;
    render_object(o, origin_at(0, 0, 0), 1);
    EXPECT_EQ(pixels_of(1, COLOUR_WIRE).size(), 0U);
    EXPECT_EQ(lit_pixels(1).size(), 0U);
}

} // namespace
} // namespace telvora
