// What a frame costs at a few fixed poses, a key along the walk and a key
// that changes nothing, and what a long scripted run costs, against the page
// memset.
#include "bench_areas.hpp"
#include "frame_poses.hpp"
#include "walk_state.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace telvora;
using namespace bench_support;

// ------------------------------------------------------------ the anchor

// The time of a piece of work against the page memset, each measured in
// turns with the other, so that both see the machine as it is at that
// moment (this machine's speed drifts by tens of percent between runs of
// the whole program). The ratio of the sums over a number of rounds.
std::uint8_t anchor_page[platform::SCREEN_HEIGHT][platform::SCREEN_WIDTH];

void anchor_memset()
{
    benchmark::DoNotOptimize(anchor_page);
    std::memset(anchor_page, 0, sizeof anchor_page);
    benchmark::ClobberMemory();
}

template <typename Work> double against_memset(Work&& work)
{
    using clock = std::chrono::steady_clock;
    constexpr int ROUNDS = 20;
    constexpr int BATCH = 500;
    std::chrono::duration<double> work_time{};
    std::chrono::duration<double> memset_time{};
    for (int round = 0; round < ROUNDS; ++round) {
        const auto begin = clock::now();
        for (int i = 0; i < BATCH; ++i) {
            work();
        }
        const auto middle = clock::now();
        for (int i = 0; i < BATCH; ++i) {
            anchor_memset();
        }
        work_time += middle - begin;
        memset_time += clock::now() - middle;
    }
    return work_time / memset_time;
}

// ------------------------------------------------------------------ frames

// The "walk px" of each pose, from telvora_frame_walks: the frames timed
// here go straight to the drawing code, as in the program, while the count
// needs a program whose calls of draw_line pass through a counter. -1 where
// the count could not be had.
double walk_of(const pose& p)
{
    static const std::map<std::string, double> counts = [] {
        std::map<std::string, double> read;
        const scratch_dir dir;
        const std::filesystem::path out = dir.path / "walks.txt";
        std::string why;
        if (!run_for_output({TELVORA_FRAME_WALKS}, out, why)) {
            std::fprintf(stderr, "telvora_bench: no walk counts: %s\n", why.c_str());
            return read;
        }
        std::ifstream in(out);
        std::string name;
        double count = 0;
        while (in >> name >> count) {
            read[name] = count;
        }
        return read;
    }();
    const auto found = counts.find(p.name);
    return found != counts.end() ? found->second : -1;
}

void frame(benchmark::State& state, const pose* p)
{
    demo_state s{};
    bench_support::start_walk(s);
    bench_support::press(s, p->keys);
    const auto whole_frame = [&s] {
        // The whole frame, as if the page held nothing of this pose.
        forget_drawn_frames(s);
        draw_frame(s);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        whole_frame();
    }
    state.counters["x_memset"] = against_memset(whole_frame);
    state.counters["walk_px"] = walk_of(*p);
}

// ------------------------------------------------------------ scripted run

constexpr std::size_t RUN_KEYS = 1000000;

// One key and its frame along the walk, cycling; and a key that leaves the
// view as it was (an unmapped key) pressed again and again at a pose.
void key_along_walk(benchmark::State& state)
{
    demo_state s{};
    bench_support::start_walk(s);
    const std::string cycle = walk_cycle();
    std::size_t at = 0;
    const auto next_key = [&] {
        dispatch_key(s, static_cast<u8>(cycle[at]));
        draw_frame(s);
        at = at + 1 == cycle.size() ? 0 : at + 1;
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        next_key();
    }
    state.counters["x_memset"] = against_memset(next_key);
}

// Keys that leave the view as it was, pressed in turn again and again (the
// nudge always ahead, so that no page holds the camera as it is).
struct still_keys {
    const char* name;
    const char* what; // in the summary
    const char* keys;
};

const still_keys unchanged_keys[] = {
    {"unmapped", "key that changes nothing", "c"},
    // Nudges move only the camera's own z, which no frame shows before the
    // next turn.
    {"nudge", "nudge before a turn", "f"},
};

void unchanged_key(benchmark::State& state, const still_keys* k)
{
    demo_state s{};
    bench_support::start_walk(s);
    draw_frame(s);
    const std::string keys = k->keys;
    std::size_t at = 0;
    const auto same_key = [&] {
        dispatch_key(s, static_cast<u8>(keys[at]));
        draw_frame(s);
        at = at + 1 == keys.size() ? 0 : at + 1;
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        same_key();
    }
    state.counters["x_memset"] = against_memset(same_key);
}

// The keys of the whole run: one for the title screen, the walk, and "e".
std::string run_keys()
{
    std::string keys = " ";
    const std::string cycle = walk_cycle();
    while (keys.size() < RUN_KEYS - 1) {
        keys += cycle;
    }
    keys.resize(RUN_KEYS - 1);
    keys += 'e';
    return keys;
}

// Runs the real program headless on the keys file; false and why on failure.
bool run_program(const std::string& keys_file, const std::string& screenshot, std::string& why)
{
    if (!run_quietly({TELVORA_BINARY, "--headless", "--keys-file", keys_file, "--screenshot", screenshot}, why)) {
        return false;
    }
    if (!std::filesystem::exists(screenshot)) {
        why = "the program wrote no screenshot";
        return false;
    }
    return true;
}

void scripted_run(benchmark::State& state)
{
    const scratch_dir dir;
    const std::string keys_file = (dir.path / "walk.keys").string();
    const std::string screenshot = (dir.path / "walk.png").string();
    {
        std::ofstream out(keys_file, std::ios::binary);
        const std::string keys = run_keys();
        out.write(keys.data(), static_cast<std::streamsize>(keys.size()));
        if (!out.flush()) {
            state.SkipWithError("cannot write the keys file");
            return;
        }
    }
    // The anchor: a loop that only clears a page per key, run just before
    // and just after the program.
    const auto memset_loop = [] {
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < RUN_KEYS; ++i) {
            anchor_memset();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    double seconds = 0;
    double anchor_seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(screenshot);
        anchor_seconds += memset_loop() / 2;
        const auto begin = std::chrono::steady_clock::now();
        std::string why;
        if (!run_program(keys_file, screenshot, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        anchor_seconds += memset_loop() / 2;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    // One screen per key: the title screen, then a frame after each key but
    // the last.
    state.counters["screens_per_s"] = static_cast<double>(RUN_KEYS) * static_cast<double>(state.iterations()) / seconds;
    state.counters["x_memset_speed"] = anchor_seconds / seconds;
}

void register_benchmarks()
{
    for (const pose& p : frame_poses()) {
        benchmark::RegisterBenchmark((std::string("frame/") + p.name).c_str(), frame, &p);
    }
    benchmark::RegisterBenchmark("key_along_walk", key_along_walk);
    for (const still_keys& k : unchanged_keys) {
        benchmark::RegisterBenchmark((std::string("unchanged_key/") + k.name).c_str(), unchanged_key, &k);
    }
    benchmark::RegisterBenchmark("scripted_run_1M_keys_screenshot", scripted_run)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void summarise(const measured& m)
{
    // Each ratio is the one its benchmark measured in turns with the page
    // memset (see against_memset); the memset timed on its own at another
    // moment is only printed.
    std::FILE* out = m.out;
    std::fprintf(out, "Frames against the page memset, each measured in turns with it:\n");
    for (const pose& p : frame_poses()) {
        const std::string name = std::string("frame/") + p.name;
        const double t = m.time_of(name);
        const double ratio = m.counter(name, "x_memset");
        if (t > 0 && ratio > 0) {
            std::fprintf(out, "  whole frame, %-16s %8.1f ns  %6.2fx  walk %9.0f px   goal <= 1.5x: %s\n", p.name,
                         t * 1e9, ratio, m.counter(name, "walk_px"), verdict(ratio <= 1.5));
        }
    }
    const auto ratio_line = [&](const char* what, const std::string& name, double goal) {
        const double t = m.time_of(name);
        const double ratio = m.counter(name, "x_memset");
        if (t > 0 && ratio > 0) {
            std::fprintf(out, "  %-29s %8.1f ns  %6.3fx   goal <= %.2fx: %s\n", what, t * 1e9, ratio, goal,
                         verdict(ratio <= goal));
        }
    };
    ratio_line("key along the walk", "key_along_walk", 1.0);
    for (const still_keys& k : unchanged_keys) {
        ratio_line(k.what, std::string("unchanged_key/") + k.name, 0.02);
    }
    const double rate = m.counter("scripted_run_1M_keys_screenshot", "screens_per_s");
    const double against = m.counter("scripted_run_1M_keys_screenshot", "x_memset_speed");
    if (rate > 0 && against > 0) {
        // A loop that only clears one page per key, timed just before and
        // after the run.
        std::fprintf(out,
                     "Scripted run of %zu keys with --screenshot: %.0f screens/s, %.2fx the speed of a page memset per "
                     "key   goal >= 0.8x: %s\n",
                     RUN_KEYS, rate, against, verdict(against >= 0.8));
    }
}

const bool registered = add_area({"1-frames", register_benchmarks, summarise});

} // namespace
