#include "display/display.hpp"
#include "driver/demo.hpp"
#include "tests/support/test_support.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace telvora {
namespace {

using testing_support::scripted_host;

// Runs the whole program on the keys; standard output goes to a temporary
// file so that the credits can be read back.
struct run_result {
    int status;
    std::string out;
};

run_result run_with(scripted_host& host)
{
    testing_support::attached guard(host);
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    EXPECT_NE(capture, nullptr);
    const int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    const int status = demo_main();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string out;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) {
        out.push_back(static_cast<char>(c));
    }
    std::fclose(capture);
    return {status, out};
}

const std::string credits_text = std::string(credits) + "\n";

TEST(Driver, EachKeyByteGivesOneFrameOnAlternatePages)
{
    scripted_host host({' ', 'x', 'Z', '1', 27, 13, 'e', 'q'});
    const run_result r = run_with(host);
    EXPECT_EQ(r.status, 'q');
    EXPECT_EQ(r.out, credits_text);
    // Title (page 0 on show), five non-commands each with a frame, then "e",
    // then the final key in text mode.
    const std::vector<int> expected{0, 1, 0, 1, 0, 1, 0, -1};
    EXPECT_EQ(host.shown_at_read, expected);
}

TEST(Driver, TitleConsumesBothBytesOfAnExtendedKey)
{
    scripted_host host({0, 72, 'e', 0, 80});
    const run_result r = run_with(host);
    EXPECT_EQ(r.status, 80); // the scan code of the final extended key
    const std::vector<int> expected{0, 0, 1, -1, -1};
    EXPECT_EQ(host.shown_at_read, expected);
}

TEST(Driver, ExtendedKeyInTheWalkGivesTwoTurnsAndItsScanCodeActs)
{
    // 0 then 105 ("i" as a scan code): two frames; the second byte steps.
    scripted_host host({' ', 0, 105, 'e', 'x'});
    run_with(host);
    EXPECT_EQ(host.reads, 5);
}

TEST(Driver, TypeAheadIsDrainedBeforeTheCredits)
{
    // After "e" three bytes are already waiting: the drain drops them, and
    // the program ends on the first key read after it.
    scripted_host host({' ', 'e', 'a', 'b', 'c', 'z'}, 0);
    run_result r = run_with(host);
    EXPECT_EQ(r.status, 'a');

    scripted_host ahead({' ', 'e', 'a', 'b', 'c', 'z'}, 5);
    r = run_with(ahead);
    EXPECT_EQ(r.status, 'z');
    EXPECT_EQ(r.out, credits_text);
}

TEST(Driver, EndedInputRunsTheExitSequenceWithStatusZero)
{
    const std::vector<std::vector<int>> scripts = {
        {},              // on the title screen
        {0},             // halfway through an extended key on the title screen
        {' ', 'i', 'o'}, // in the walk
        {' ', 'e'},      // at the final wait
        {' ', 'e', 0},   // halfway through an extended final key
    };
    for (const auto& keys : scripts) {
        SCOPED_TRACE(keys.size());
        scripted_host host(keys);
        const run_result r = run_with(host);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, credits_text);
        EXPECT_EQ(platform::adapter().mode, platform::MODE_TEXT_80X25);
    }
}

TEST(Driver, CommandTableActsOnLowerCaseLettersOnly)
{
    struct key_case {
        u8 key;
        camera after;
        bool retransformed;
    };
    const camera start{0, 300, -3400, 0, 300, -3400, 0};
    const key_case cases[] = {
        {'a', {0, 200, -3400, 0, 200, -3400, 0}, false},
        {'q', {0, 400, -3400, 0, 400, -3400, 0}, false},
        {'b', {0, 300, -3500, 0, 300, -3400, 0}, false},
        {'f', {0, 300, -3300, 0, 300, -3400, 0}, false},
        {'i', {0, 300, -3300, 0, 300, -3300, 0}, false},
        {'k', {0, 300, -3500, 0, 300, -3500, 0}, false},
        {'j', {-100, 300, -3400, -100, 300, -3400, 0}, false},
        {'l', {100, 300, -3400, 100, 300, -3400, 0}, false},
        {'o', {0, 300, -3400, 0, 300, -3400, 6}, true},
        {'u', {0, 300, -3400, 0, 300, -3400, 354}, true},
        {'A', start, false},
        {'I', start, false},
        {'c', start, false},
        {'v', start, false},
        {'`', start, false},
        {0, start, false},
        {255, start, false},
        {'e', start, false},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int{c.key});
        demo_state s{};
        s.object_count = 3;
        s.cam = initial_camera;
        load_scene(s.scene, s.object_count);
        transform_scene(s);
        s.scene[2].view[0] = {1, 2, 3}; // a turn overwrites it
        dispatch_key(s, c.key);
        EXPECT_EQ(s.cam.x, c.after.x);
        EXPECT_EQ(s.cam.y, c.after.y);
        EXPECT_EQ(s.cam.z, c.after.z);
        EXPECT_EQ(s.cam.view_x, c.after.view_x);
        EXPECT_EQ(s.cam.view_y, c.after.view_y);
        EXPECT_EQ(s.cam.view_z, c.after.view_z);
        EXPECT_EQ(s.cam.heading, c.after.heading);
        EXPECT_EQ(s.scene[2].view[0].x != 1, c.retransformed);
        EXPECT_EQ(s.quit, c.key == 'e' ? 1 : 0);
    }
}

TEST(Driver, TurnsSkipInactiveSlots)
{
    demo_state s{};
    s.object_count = 3;
    s.cam = initial_camera;
    load_scene(s.scene, s.object_count);
    s.scene[1].active = 0;
    dispatch_key(s, 'o');
    EXPECT_EQ(s.scene[1].view[0].x, 0);
    EXPECT_NE(s.scene[0].view[0].x, 0);
}

TEST(Driver, FirstFrameShowsTheHouseFromTheStart)
{
    scripted_host host({' '});
    testing_support::attached guard(host);
    demo_state s{};
    set_up_walk(s);
    draw_frame(s);
    EXPECT_EQ(platform::adapter().shown_page, 1);
    EXPECT_EQ(s.draw_page, 0);
    const auto& page = platform::adapter().pages[1];
    // The house's front corners.
    EXPECT_EQ(page[16][34], COLOUR_WIRE);
    EXPECT_EQ(page[41][34], COLOUR_WIRE);
    EXPECT_EQ(page[41][92], COLOUR_WIRE);
    // The frame and the heading "0" at (100, 100).
    EXPECT_EQ(page[64][0], COLOUR_FRAME);
    EXPECT_EQ(page[0][128], COLOUR_FRAME);
    EXPECT_EQ(page[100][100], COLOUR_FRAME);
    EXPECT_EQ(page[101][101], COLOUR_BACKGROUND);
    EXPECT_EQ(page[101][102], COLOUR_FRAME);
}

} // namespace
} // namespace telvora
