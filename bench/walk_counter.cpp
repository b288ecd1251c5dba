// render_object's calls of draw_line, counted on their way: the benchmarks
// are linked with --wrap for draw_line, so that every line the real drawing
// code hands over comes here first.
#include "walk_state.hpp"

// The linker's names for the real draw_line and its wrapper.
extern "C" void __real__ZN7telvora9draw_lineEsssss(telvora::i16 x0, telvora::i16 y0, telvora::i16 x1, telvora::i16 y1,
                                                   telvora::i16 page);

namespace {

bool counting = false;
std::uint64_t walked = 0;

} // namespace

extern "C" void __wrap__ZN7telvora9draw_lineEsssss(telvora::i16 x0, telvora::i16 y0, telvora::i16 x1, telvora::i16 y1,
                                                   telvora::i16 page)
{
    if (counting) {
        walked += bench_support::walk_length(x0, y0, x1, y1);
    }
    __real__ZN7telvora9draw_lineEsssss(x0, y0, x1, y1, page);
}

namespace bench_support {

std::uint64_t frame_walk(const demo_state& s)
{
    // A frame drawn from a copy of the walk: the caller's pages and draw
    // page are not its business.
    demo_state copy = s;
    forget_drawn_frames(copy);
    walked = 0;
    counting = true;
    draw_frame(copy);
    counting = false;
    return walked;
}

} // namespace bench_support
