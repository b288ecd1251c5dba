#include "display/display.hpp"
#include "driver/demo.hpp"
#include "tests/support/test_support.hpp"
#include "wireframe/wireframe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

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

// The screens a walk shows, one after each frame: the first frame, then one
// after each key. With whole set, every frame is drawn afresh.
std::vector<std::vector<u8>> screens_of(const std::string& keys, bool whole)
{
    platform::reset_adapter();
    demo_state s{};
    set_up_walk(s);
    std::vector<std::vector<u8>> screens;
    const platform::video_adapter& a = platform::adapter();
    for (std::size_t k = 0;; ++k) {
        if (whole) {
            forget_drawn_frames(s);
        }
        draw_frame(s);
        const u8* shown = &a.pages[a.shown_page][0][0];
        screens.emplace_back(shown, shown + sizeof a.pages[0]);
        if (k == keys.size()) {
            return screens;
        }
        dispatch_key(s, static_cast<u8>(keys[k]));
    }
}

// A frame the draw page already holds is put on show without being drawn
// again. Along walks that come back to where they were (a step and its
// opposite, a turn and the turn back, keys that do nothing, the 0 byte of
// an extended key), every screen is the one a whole redraw gives.
TEST(Driver, AFrameThePageAlreadyHoldsIsTheOneAWholeRedrawGives)
{
    const std::string walks[] = {
        "cccc",                            // nothing moves: both pages end up held
        "ljljlj",                          // a step and its opposite
        "llllj",                           // back onto the pose of two frames before
        "ouou",                            // a turn and the turn back
        std::string("qaqa\0K\0Kfbfb", 12), // up and down, extended keys, nudges
        "iiiiccouccljccqaccoooooooooooooooooooooooooooooooooooooo",
        "ffffouffbbbbbuofkfik", // nudges held, then taken in by the turns
    };
    for (const std::string& keys : walks) {
        const auto held = screens_of(keys, false);
        const auto whole = screens_of(keys, true);
        ASSERT_EQ(held.size(), keys.size() + 1);
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_TRUE(held[i] == whole[i]) << "walk \"" << keys << "\", screen " << i;
        }
    }
}

// Which frames are drawn: a mark left on the draw page (where no frame
// draws) survives a frame only when the frame was not drawn again.
TEST(Driver, OnlyAFrameThePageHoldsIsLeftUndrawn)
{
    struct key_case {
        char key;
        bool drawn;
    };
    const key_case cases[] = {
        {'c', true},  // the other page still holds the first frame's title
        {'c', false}, // both pages hold the start pose now
        {'i', true},  // a step
        {'c', true},  // the other page holds the pose before it
        {'c', false}, // this one holds the step
        {'o', true},  // a turn
        {'u', true},  // and back, but transformed from where the step led
        {'u', true},  // a turn again: transformed since, so drawn
        {'c', true},  // the other page holds the pose before the last turn
        {'c', false}, // this one holds it
        {'f', false}, // a nudge moves nothing the frame shows...
        {'b', false}, // ...
        {'b', false}, // ...
        {'o', true},  // until the turn, which transforms from the nudged camera
        {'u', true},  // the turn back: the other page holds the pose before the nudges
        {'o', false}, // and again: this page holds the same transform and view
        {'u', false}, // ... and the other one too
        {'i', true},  // a step
        {'o', true},  // a turn, transformed from where the step led
        {'u', true},  // and back: this page holds the step, in the scene as before it
    };
    platform::reset_adapter();
    demo_state s{};
    set_up_walk(s);
    draw_frame(s);
    const platform::video_adapter& a = platform::adapter();
    for (const key_case& c : cases) {
        dispatch_key(s, static_cast<u8>(c.key));
        const int page = s.draw_page;
        platform::bios_write_pixel(7, static_cast<std::uint8_t>(page), 300, 190);
        draw_frame(s);
        EXPECT_EQ(a.pages[page][190][300] == 0, c.drawn) << "key " << c.key;
        // Taken off again, leaving the page the frame it holds.
        platform::the_adapter.pages[page][190][300] = 0;
    }
}

} // namespace
} // namespace telvora
