// The walk as the main routine holds it, set up without a title screen or a
// keyboard, and moved by key bytes, so that a frame can be drawn at any pose
// the keys reach.
#pragma once

#include "display/display.hpp"
#include "driver/demo.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/output/png_file.hpp"
#include "wireframe/wireframe.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

using namespace telvora;

// The state right after the title screen: graphics mode, the scene loaded
// and transformed for the initial camera, page 1 to draw on.
inline void start_walk(demo_state& s)
{
    platform::reset_adapter();
    set_up_walk(s);
}

inline void press(demo_state& s, std::string_view keys)
{
    for (const char k : keys) {
        dispatch_key(s, static_cast<u8>(k));
    }
}

inline std::string repeat(char key, std::size_t times) { return std::string(times, key); }

// Pixels the plain walk visits from (x0, y0) to (x1, y1): one per step of
// the driving axis, plus the end point.
inline std::uint64_t walk_length(i16 x0, i16 y0, i16 x1, i16 y1)
{
    const i16 sdx = sub16(x1, x0);
    const i16 sdy = sub16(y1, y0);
    const u32 dx = sdx < 0 ? subu16(0, static_cast<u16>(sdx)) : static_cast<u16>(sdx);
    const u32 dy = sdy < 0 ? subu16(0, static_cast<u16>(sdy)) : static_cast<u16>(sdy);
    return (dx >= dy ? dx : dy) + 1U;
}

// The pixels the plain walk would visit for every line a frame hands to
// draw_line, however far off the viewport. Only in the programs linked with
// telvora_walk_counter, whose calls of render_object pass through a
// counting wrapper (walk_counter.cpp), so that this counts the objects the
// real drawing code draws; the timing benchmarks are not, so that their
// frames cost what the program's do.
std::uint64_t frame_walk(const demo_state& s);

} // namespace bench_support

namespace bench_support {

// A walk that keeps coming back: into the house and close to its back wall,
// a look around, out again, up and down; every cycle ends where it began.
std::string walk_cycle();

// The screens of one cycle of the walk, as the recorder sees them: the one
// on show before each key.
// With drawn, also the adapter's written bounds of each (the part outside
// which it is background).
std::vector<std::vector<std::uint8_t>> walk_screens(std::vector<platform::dirty_rect>* drawn = nullptr);

// A screen kept by walk_screens, as the page it was.
const platform::page_pixels& as_page(const std::vector<std::uint8_t>& screen);

// Starts the command (args[0] a path) with standard input and output on
// /dev/null and waits for it; false and why when it cannot start or does
// not exit with status 0.
bool run_quietly(std::vector<std::string> args, std::string& why);

// The same with standard output written to the file out.
bool run_for_output(std::vector<std::string> args, const std::filesystem::path& out, std::string& why);

// A directory of its own under the temporary directory, removed with all it
// holds at the end.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

} // namespace bench_support
