// A recording of the walk (--record), per screen.
#include "bench_areas.hpp"
#include "walk_state.hpp"

#include "platform/output/gif_file.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace bench_support;

void gif_recording(benchmark::State& state)
{
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens();
    const scratch_dir dir;
    const std::string path = (dir.path / "walk.gif").string();
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<platform::gif_writer> gif = platform::open_gif(path, false);
        state.ResumeTiming();
        for (const auto& screen : screens) {
            gif->add_screen(as_page(screen));
            gif->set_last_duration(10);
        }
        gif->finish();
        state.PauseTiming();
        bytes = static_cast<double>(std::filesystem::file_size(path));
        state.ResumeTiming();
    }
    state.counters["screens"] = static_cast<double>(screens.size());
    state.counters["bytes"] = bytes;
}

void register_benchmarks()
{
    benchmark::RegisterBenchmark("gif_recording_walk", gif_recording)->Unit(benchmark::kMillisecond);
}

void summarise(const measured& m)
{
    const double gif = m.time_of("gif_recording_walk");
    if (gif > 0) {
        const double screens = m.counter("gif_recording_walk", "screens");
        const double per = gif / screens * 1e6;
        std::fprintf(m.out,
                     "GIF recording of the walk: %.0f screens, %.0f bytes, %.1f us per screen   goal <= 30 us: %s\n",
                     screens, m.counter("gif_recording_walk", "bytes"), per, verdict(per <= 30));
    }
}

const bool registered = add_area({"3-gif", register_benchmarks, summarise});

} // namespace
