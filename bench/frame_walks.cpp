// Prints the "walk px" of each pose the frame benchmarks time, one line
// each: its name and the pixels the plain walk would visit for every line
// of its frame (frame_walk). telvora_bench runs it for its summary.
#include "frame_poses.hpp"
#include "walk_state.hpp"

#include <cstdio>

int main()
{
    using namespace bench_support;
    for (const pose& p : frame_poses()) {
        demo_state s{};
        start_walk(s);
        press(s, p.keys);
        std::printf("%s %llu\n", p.name, static_cast<unsigned long long>(frame_walk(s)));
    }
    return 0;
}
