// The fixed poses whose whole frames the benchmarks time, each reached by
// keys pressed from the start of the walk.
#pragma once

#include "walk_state.hpp"

#include <string>
#include <vector>

namespace bench_support {

struct pose {
    const char* name;
    std::string keys; // pressed from the start of the walk
};

inline const std::vector<pose>& frame_poses()
{
    static const std::vector<pose> poses = {
        {"start", ""},
        // Inside the house by its back right corner: 200 units from the back
        // wall, 100 from the right one, whose corner edge is in sight.
        {"inside_house", repeat('i', 37) + repeat('l', 8)},
        // The longest plain walk telvora_pose_search found (1,137,373 pixels
        // against 2,295 at the start): high above the scene, beside it,
        // turned so that most vertices lie just beyond the near plane and
        // project tens of thousands of pixels off, past the 16-bit
        // wrap-around.
        {"far_off_edges", repeat('l', 319) + repeat('i', 284) + repeat('q', 4864) + repeat('o', 53)},
        // 100,000 steps back: the whole scene shrinks to a few pixels.
        {"far_away", repeat('k', 100000)},
    };
    return poses;
}

} // namespace bench_support
