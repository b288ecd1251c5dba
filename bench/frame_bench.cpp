// What a frame costs at a few fixed poses, and what a long scripted run
// costs, each against the cost of clearing one 320x200 page of palette
// indices with memset, measured in the same run.
//
//   build/<dir>/bench/telvora_bench
//
// prints Google Benchmark's table and then a summary with every frame's cost
// as a multiple of the memset baseline.
#include "walk_state.hpp"

#include "platform/output/gif_file.hpp"
#include "platform/output/png_file.hpp"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace telvora;
using bench_support::repeat;

// ---------------------------------------------------------------- baseline

std::uint8_t memset_page[platform::SCREEN_HEIGHT][platform::SCREEN_WIDTH];

void page_memset(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(memset_page);
        std::memset(memset_page, 0, sizeof memset_page);
        benchmark::ClobberMemory();
    }
}

// ------------------------------------------------------------------ frames

struct pose {
    const char* name;
    std::string keys; // pressed from the start of the walk
};

const pose poses[] = {
    {"start", ""},
    // Inside the house by its back right corner: 200 units from the back
    // wall, 100 from the right one, whose corner edge is in sight.
    {"inside_house", repeat('i', 37) + repeat('l', 8)},
    // The longest plain walk telvora_pose_search found (1,137,373 pixels
    // against 2,295 at the start): high above the scene, beside it, turned
    // so that most vertices lie just beyond the near plane and project tens
    // of thousands of pixels off, past the 16-bit wrap-around.
    {"far_off_edges", repeat('l', 319) + repeat('i', 284) + repeat('q', 4864) + repeat('o', 53)},
    // 100,000 steps back: the whole scene shrinks to a few pixels.
    {"far_away", repeat('k', 100000)},
};

void frame(benchmark::State& state, const pose* p)
{
    demo_state s{};
    bench_support::start_walk(s);
    bench_support::press(s, p->keys);
    for (auto _ : state) {
        draw_frame(s);
        benchmark::ClobberMemory();
    }
    state.counters["walk_px"] = static_cast<double>(bench_support::frame_walk(s));
}

// ------------------------------------------------------------ scripted run

constexpr std::size_t RUN_KEYS = 1000000;

struct scratch_dir {
    std::filesystem::path path;
    scratch_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "telvora-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "telvora_bench: cannot make a scratch directory: %s\n", std::strerror(errno));
            std::exit(1);
        }
        path = pattern;
    }
    ~scratch_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

std::string walk_cycle();

// One key and its frame along the walk, cycling; and a key that leaves the
// view as it was (an unmapped key) pressed again and again at a pose.
void key_along_walk(benchmark::State& state)
{
    demo_state s{};
    bench_support::start_walk(s);
    const std::string cycle = walk_cycle();
    std::size_t at = 0;
    for (auto _ : state) {
        dispatch_key(s, static_cast<u8>(cycle[at]));
        draw_frame(s);
        at = at + 1 == cycle.size() ? 0 : at + 1;
        benchmark::ClobberMemory();
    }
}

void unchanged_key(benchmark::State& state)
{
    demo_state s{};
    bench_support::start_walk(s);
    draw_frame(s);
    for (auto _ : state) {
        dispatch_key(s, 'c');
        draw_frame(s);
        benchmark::ClobberMemory();
    }
}

// The screens of one cycle of the walk, as the recorder sees them.
std::vector<std::vector<std::uint8_t>> walk_screens()
{
    demo_state s{};
    bench_support::start_walk(s);
    std::vector<std::vector<std::uint8_t>> screens;
    const auto keep = [&screens] {
        const platform::video_adapter& a = platform::adapter();
        const std::uint8_t* p = &a.pages[a.shown_page][0][0];
        screens.emplace_back(p, p + sizeof a.pages[0]);
    };
    for (const char k : walk_cycle()) {
        draw_frame(s);
        keep();
        dispatch_key(s, static_cast<u8>(k));
    }
    return screens;
}

const platform::page_pixels& as_page(const std::vector<std::uint8_t>& screen)
{
    return *reinterpret_cast<const platform::page_pixels*>(screen.data());
}

// One PNG per screen of the walk (--frames), and the floor it is measured
// against: creating a file and writing the same bytes.
void png_frames(benchmark::State& state, bool upscale)
{
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens();
    const scratch_dir dir;
    const std::string path = (dir.path / "frame.png").string();
    std::size_t at = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        platform::write_page_png(path, as_page(screens[at]), upscale);
        at = at + 1 == screens.size() ? 0 : at + 1;
    }
    for (const auto& screen : screens) {
        platform::write_page_png(path, as_page(screen), upscale);
        bytes += std::filesystem::file_size(path);
    }
    state.counters["bytes_per_file"] = static_cast<double>(bytes) / static_cast<double>(screens.size());
}

void file_write(benchmark::State& state, bool upscale)
{
    // The files the PNG benchmark writes, written as they are.
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens();
    const scratch_dir dir;
    const std::string path = (dir.path / "frame.png").string();
    std::vector<std::vector<char>> files;
    for (const auto& screen : screens) {
        platform::write_page_png(path, as_page(screen), upscale);
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t at = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(files[at].data(), 1, files[at].size(), f) != files[at].size() ||
            std::fclose(f) != 0) {
            state.SkipWithError("cannot write the file");
            return;
        }
        at = at + 1 == files.size() ? 0 : at + 1;
    }
}

// A recording of the walk (--record), per screen.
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

// A walk that keeps coming back: into the house and close to its back wall,
// a look around, out again, up and down; every cycle ends where it began.
std::string walk_cycle()
{
    return repeat('i', 37) + repeat('o', 10) + repeat('l', 4) + repeat('j', 4) + repeat('u', 10) + repeat('k', 37) +
           repeat('u', 15) + repeat('o', 15) + repeat('q', 5) + repeat('a', 5);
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
    std::vector<std::string> args = {TELVORA_BINARY, "--headless",   "--keys-file",
                                     keys_file,      "--screenshot", screenshot};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        why = std::string("cannot start ") + TELVORA_BINARY + ": " + std::strerror(spawn_error);
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "the program did not finish the run with status 0";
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
    double seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(screenshot);
        const auto begin = std::chrono::steady_clock::now();
        std::string why;
        if (!run_program(keys_file, screenshot, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    // One screen per key: the title screen, then a frame after each key but
    // the last.
    state.counters["screens_per_s"] = static_cast<double>(RUN_KEYS) * static_cast<double>(state.iterations()) / seconds;
}

// ----------------------------------------------------------------- summary

// Passes everything on to the console, keeping each run's time per
// iteration, and ends with the figures measured against the goals.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    summary_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the medians are used: a benchmark's
        // aggregates are reported after its plain runs.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || run.iterations == 0 || (run.run_type != Run::RT_Iteration && !median)) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [counter, value] : run.counters) {
                counters_[name + "." + counter] = value.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        const auto baseline = seconds_.find("memset_320x200_page");
        if (baseline == seconds_.end() || baseline->second <= 0) {
            std::fprintf(out, "\nno memset baseline was measured; no ratios\n");
            return;
        }
        const double base = baseline->second;
        std::fprintf(out, "\nOne frame against memset of one 320x200 page (%.1f ns):\n", base * 1e9);
        double start = 0;
        double worst = 0;
        for (const pose& p : poses) {
            const std::string name = std::string("frame/") + p.name;
            const auto it = seconds_.find(name);
            if (it == seconds_.end()) {
                continue;
            }
            const double ratio = it->second / base;
            std::fprintf(out, "  %-22s %10.1f ns  %6.2fx  walk %9.0f px   goal <= 1.0x: %s\n", p.name, it->second * 1e9,
                         ratio, counters_[name + ".walk_px"], ratio <= 1.0 ? "met" : "MISSED");
            if (std::string(p.name) == "start") {
                start = it->second;
            }
            if (std::string(p.name) == "far_off_edges") {
                worst = it->second;
            }
        }
        if (start > 0 && worst > 0) {
            std::fprintf(out, "  far_off_edges / start: %.2fx   goal <= 2x: %s\n", worst / start,
                         worst / start <= 2.0 ? "met" : "MISSED");
        }
        const auto ratio_line = [&](const char* what, const std::string& name, double goal) {
            const auto it = seconds_.find(name);
            if (it != seconds_.end()) {
                std::fprintf(out, "  %-22s %10.1f ns  %6.3fx   goal <= %.2fx: %s\n", what, it->second * 1e9,
                             it->second / base, goal, it->second / base <= goal ? "met" : "MISSED");
            }
        };
        ratio_line("key along the walk", "key_along_walk", 1.0);
        ratio_line("unchanged key", "unchanged_key", 0.02);
        for (const char* size : {"plain", "upscaled"}) {
            const auto png = seconds_.find(std::string("png_frame/") + size);
            const auto floor = seconds_.find(std::string("file_write/") + size);
            if (png != seconds_.end() && floor != seconds_.end()) {
                const double r = png->second / floor->second;
                std::fprintf(
                    out,
                    "PNG frame, %-8s %10.1f us, %.0f bytes; writing those bytes %8.1f us: %5.2fx   goal <= 2x: %s\n",
                    size, png->second * 1e6, counters_[std::string("png_frame/") + size + ".bytes_per_file"],
                    floor->second * 1e6, r, r <= 2.0 ? "met" : "MISSED");
            }
        }
        const auto gif = seconds_.find("gif_recording_walk");
        if (gif != seconds_.end()) {
            const double screens = counters_["gif_recording_walk.screens"];
            const double per = gif->second / screens * 1e6;
            std::fprintf(
                out, "GIF recording of the walk: %.0f screens, %.0f bytes, %.1f us per screen   goal <= 30 us: %s\n",
                screens, counters_["gif_recording_walk.bytes"], per, per <= 30 ? "met" : "MISSED");
        }
        const auto rate = counters_.find("scripted_run_1M_keys_screenshot.screens_per_s");
        if (rate != counters_.end()) {
            std::fprintf(out, "Scripted run of %zu keys with --screenshot: %.0f screens/s   goal > 500000: %s\n",
                         RUN_KEYS, rate->second, rate->second > 500000 ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> counters_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("memset_320x200_page", page_memset);
    for (const pose& p : poses) {
        benchmark::RegisterBenchmark((std::string("frame/") + p.name).c_str(), frame, &p);
    }
    benchmark::RegisterBenchmark("key_along_walk", key_along_walk);
    benchmark::RegisterBenchmark("unchanged_key", unchanged_key);
    for (const bool upscale : {false, true}) {
        const char* size = upscale ? "upscaled" : "plain";
        benchmark::RegisterBenchmark((std::string("png_frame/") + size).c_str(), png_frames, upscale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("file_write/") + size).c_str(), file_write, upscale)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("gif_recording_walk", gif_recording)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scripted_run_1M_keys_screenshot", scripted_run)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
