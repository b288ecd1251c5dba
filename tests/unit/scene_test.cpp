/*
 * Checks the fixed-point sine and cosine tables, then the scene that load_scene builds from its
 * templates. The loaded objects are tested for their counts, positions and sound edges, and
 * finally one of them is passed through transform_object to see where it lies from the starting
 * camera.
 */
#include "scene/scene.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

namespace telvora {
namespace {

TEST(TrigTables, HoldRoundedMultiplesOf256)
{
    struct entry {
        const i16* table;
        int degree;
        int value;
    };
    // Entries are 256 times the sine or cosine, rounded to nearest: cos 30 is 221.7 and stored as
    // 222, cos 4 is 255.4 and stored as 255.
    const entry cases[] = {
        {sin_table, 0, 0},      {sin_table, 1, 4},      {sin_table, 30, 128},   {sin_table, 90, 256},
        {sin_table, 180, 0},    {sin_table, 270, -256}, {sin_table, 210, -128}, {cos_table, 0, 256},
        {cos_table, 4, 255},    {cos_table, 30, 222},   {cos_table, 60, 128},   {cos_table, 90, 0},
        {cos_table, 180, -256}, {cos_table, 210, -222},
    };
    for (const entry& c : cases) {
        EXPECT_EQ(c.table[c.degree], c.value) << (c.table == sin_table ? "sin " : "cos ") << c.degree;
    }
}

TEST(TrigTables, AreConsistentOverTheWholeCircle)
{
    for (int i = 0; i < 360; ++i) {
        // Adding a full turn to 90 - i gives 450 - i, which stays positive for each i, so the
        // remainder is a valid index.
        SCOPED_TRACE(i);
        // sin(i) = cos(90 - i), sin(-i) = -sin(i): the rounding is symmetric.
        EXPECT_EQ(sin_table[i], cos_table[(450 - i) % 360]);
        EXPECT_EQ(sin_table[(360 - i) % 360], -sin_table[i]);
        const int square = sin_table[i] * sin_table[i] + cos_table[i] * cos_table[i];
        // The squares should sum to 256 * 256, but rounding shifts them: at 30 degrees 128 and 222
        // give 65668, which is 132 too many. Half a unit of error in both entries can move the sum
        // by about 362, within the 512 allowed.
        EXPECT_NEAR(square, 65536, 512);
    }
}

class LoadedScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value load_scene must overwrite, so a count it failed to set would show.
        count = 77;
        load_scene(scene, count);
    }
    wire_object scene[SCENE_SLOTS];
    u16 count = 0;
};

TEST_F(LoadedScene, SetsTheCountAndCounts)
{
    EXPECT_EQ(count, 3);
    const int expected[3][2] = {{18, 25}, {22, 33}, {18, 24}};
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(scene[slot].active, 1);
        EXPECT_EQ(scene[slot].vertex_count, expected[slot][0]);
        EXPECT_EQ(scene[slot].edge_count, expected[slot][1]);
    }
}

TEST_F(LoadedScene, PlacesTheSlots)
{
    struct placed {
        int slot;
        int vertex;
        point3 where;
    };
    const placed cases[] = {
        {0, 0, {-800, 0, -1200}},     {0, 17, {800, 0, -2800}}, {1, 0, {-1000, 450, -3350}}, {1, 3, {-700, 0, -3650}},
        {1, 21, {-1350, 200, -4550}}, {2, 8, {900, 1350, 0}},   {2, 0, {-900, 0, -500}},
    };
    for (const placed& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " vertex " << c.vertex);
        const point3& p = scene[c.slot].model[c.vertex];
        EXPECT_EQ(p.x, c.where.x);
        EXPECT_EQ(p.y, c.where.y);
        EXPECT_EQ(p.z, c.where.z);
    }
}

TEST_F(LoadedScene, CopiesTemplatesWhole)
{
    for (const wire_object& o : scene) {
        for (const point3& v : o.view) {
            // The OR is zero only when all three coordinates are.
            EXPECT_EQ(v.x | v.y | v.z, 0);
        }
        // Entries beyond the counts are zero in every template.
        for (int i = o.vertex_count; i < MAX_VERTICES; ++i) {
            EXPECT_EQ(o.model[i].x | o.model[i].y | o.model[i].z, 0);
        }
        for (int e = 0; e < o.edge_count; ++e) {
            // An edge to a vertex at or past the count would be drawn to the screen's origin by
            // render_object, so both ends must lie below it.
            EXPECT_LT(o.edges[e].a, o.vertex_count);
            EXPECT_LT(o.edges[e].b, o.vertex_count);
            EXPECT_NE(o.edges[e].a, o.edges[e].b);
        }
    }
}

TEST_F(LoadedScene, BodyLiesOnTheGroundBehindTheStartingCamera)
{
    camera cam = initial_camera;
    // Starts far above the model's heights, so the first vertex replaces it.
    int lowest = 1 << 30;
    for (int i = 0; i < scene[1].vertex_count; ++i) {
        lowest = std::min(lowest, scene[1].model[i].y);
    }
    EXPECT_EQ(lowest, 0);
    transform_object(scene[1], cam);
    for (int i = 0; i < scene[1].vertex_count; ++i) {
        // A vertex exactly on the near plane counts as behind, hence "at most" and not "less
        // than".
        EXPECT_LE(scene[1].view[i].z, cam.view_z + NEAR_OFFSET) << "vertex " << i;
    }
}

} // namespace
} // namespace telvora
