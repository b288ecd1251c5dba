// A scripted walk of 21,500,000 steps straight ahead, far enough for the
// camera's z and its view origin to wrap past INT32_MAX, then turns and
// steps out there, run by the real program from a keys file made for the
// run. The program must get through every frame (no division trap, and in
// the sanitizer build no undefined arithmetic), end with the status of its
// final key after printing the credits, and show as its last screen the
// frame worked out in process for where those steps lead.
#include "driver/demo.hpp"
#include "platform/hosted/adapter.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/program_runner.hpp"
#include "tests/support/telvora_binary.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace telvora;

constexpr long long STEPS = 21'500'000;
// Turned away and back, so the picture at the end is not empty; with one step
// fewer it would differ.
const std::string tail = "ooouuuiiikkkjjlllqqaafb";
constexpr char FINAL_KEY = 'Z';

void write_keys(const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << ' '; // dismisses the title screen
    const std::string chunk(1 << 20, 'i');
    long long left = STEPS;
    while (left > 0) {
        const long long n = std::min<long long>(left, static_cast<long long>(chunk.size()));
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out << tail << 'e' << FINAL_KEY;
    ASSERT_TRUE(out.good());
}

// The last frame of the walk, in process: at heading 0 each step ahead adds
// 100 to z and to the view origin's z and nothing else, so the camera after
// the steps is placed directly; the keys after them are acted on as the
// frame loop does.
void draw_expected_last_frame()
{
    platform::reset_adapter();
    demo_state s{};
    s.draw_page = 1;
    s.cam = initial_camera;
    load_scene(s.scene, s.object_count);
    transform_scene(s);
    const auto far = static_cast<i32>(static_cast<std::uint32_t>(initial_camera.z + 100 * STEPS));
    s.cam.z = far;
    s.cam.view_z = far;
    for (const char k : tail) {
        dispatch_key(s, static_cast<u8>(k));
        draw_frame(s);
    }
}

TEST(LongWalk, TwentyOneAndAHalfMillionStepsAheadThenTurnsAndSteps)
{
    const fs::path dir = robustness::scratch_directory("long-walk");
    write_keys(dir / "keys");

    const robustness::run_result r = robustness::run_program(
        testing_support::telvora_binary(), {{"--keys-file", "keys", "--screenshot", "shot.png"}}, dir);
    EXPECT_TRUE(r.exited) << "signal " << r.status << ": " << r.err;
    EXPECT_EQ(r.status, FINAL_KEY) << r.err;
    EXPECT_EQ(r.out, std::string(credits) + "\n");
    EXPECT_EQ(r.err, "");

    const testing_support::indexed_png shot = testing_support::read_png((dir / "shot.png").string());
    fs::remove_all(dir);
    ASSERT_EQ(shot.width, platform::SCREEN_WIDTH);
    ASSERT_EQ(shot.height, platform::SCREEN_HEIGHT);

    draw_expected_last_frame();
    const platform::video_adapter& a = platform::adapter();
    int differing = 0;
    int wire = 0;
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            differing += shot.at(x, y) != a.pages[a.shown_page][y][x] ? 1 : 0;
            wire += shot.at(x, y) == 10 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    // Out there the wrapped rotation still leaves lines in view: the
    // comparison above is not one of two blank screens.
    EXPECT_GT(wire, 0);
}

} // namespace
