// Looks for the pose whose frame makes the plain line walk longest: the sum
// over the drawn edges of the pixels walked from end to end, however far off
// the viewport. Prints the best pose found and the keys that reach it from
// the start of the walk (steps at heading 0, then turns to the right).
#include "walk_state.hpp"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

using namespace telvora;
using bench_support::frame_walk;

struct pose {
    int side;  // steps to the right (negative: to the left)
    int ahead; // steps forward (negative: back)
    int up;    // steps up (negative: down)
    int turns; // turns to the right, 6 degrees each
};

// The same state the keys reach: at heading 0 every step moves the camera
// by exactly 100 along one axis, and the last turn transforms the scene
// about the camera's position.
void place(demo_state& s, const pose& p)
{
    s.cam = initial_camera;
    s.cam.x = 100 * p.side;
    s.cam.y = 300 + 100 * p.up;
    s.cam.z = -3400 + 100 * p.ahead;
    s.cam.heading = static_cast<i16>(6 * p.turns);
    transform_scene(s);
}

void print_keys(const pose& p)
{
    const auto run = [](char plus, char minus, int n) {
        for (int i = 0; i < (n < 0 ? -n : n); ++i) {
            std::putchar(n < 0 ? minus : plus);
        }
    };
    run('l', 'j', p.side);
    run('i', 'k', p.ahead);
    run('q', 'a', p.up);
    run('o', 'u', p.turns);
    std::putchar('\n');
}

std::uint64_t walk_at(demo_state& s, const pose& p)
{
    place(s, p);
    return frame_walk(s);
}

} // namespace

int main()
{
    demo_state s{};
    bench_support::start_walk(s);

    // Poses drawn at random first, seeded so that the search repeats: far to
    // the sides, above and below (where the scene lies beside the near plane
    // and projects far off, past the 16-bit wrap-around), ahead and behind.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> side_of(-5000, 5000);
    std::uniform_int_distribution<int> ahead_of(-200, 300);
    std::uniform_int_distribution<int> up_of(-5000, 5000);
    std::uniform_int_distribution<int> turns_of(0, 59);
    pose best{};
    std::uint64_t best_length = 0;
    for (int i = 0; i < 30000000; ++i) {
        const pose p{side_of(random), ahead_of(random), up_of(random), turns_of(random)};
        const std::uint64_t length = walk_at(s, p);
        if (length > best_length) {
            best_length = length;
            best = p;
        }
    }
    // Then single steps while any of them makes the walk longer.
    for (bool better = true; better;) {
        better = false;
        for (int axis = 0; axis < 4; ++axis) {
            for (int delta = -1; delta <= 1; delta += 2) {
                pose p = best;
                int* field[] = {&p.side, &p.ahead, &p.up, &p.turns};
                *field[axis] += delta;
                p.turns = (p.turns + 60) % 60;
                const std::uint64_t length = walk_at(s, p);
                if (length > best_length) {
                    best_length = length;
                    best = p;
                    better = true;
                }
            }
        }
    }
    std::printf("longest plain walk: %llu pixels at side %d, ahead %d, up %d, turns %d\nkeys: ",
                static_cast<unsigned long long>(best_length), best.side, best.ahead, best.up, best.turns);
    print_keys(best);
    bench_support::start_walk(s);
    std::printf("start pose: %llu pixels\n", static_cast<unsigned long long>(frame_walk(s)));
    return 0;
}
