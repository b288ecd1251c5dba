// One PNG per screen of the walk (--frames), against creating a file and
// writing the same bytes, measured in the same run. Both make a new file
// per iteration, numbered as --frames numbers them, in a directory of their
// own.
#include "bench_areas.hpp"
#include "walk_state.hpp"

#include "platform/output/png_file.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <span>

namespace {

using namespace bench_support;

// The name of the n-th new file in dir, as --frames names its frames.
const std::string& numbered(std::string& path, std::size_t dir_length, unsigned n)
{
    char name[32];
    const int length = std::snprintf(name, sizeof name, "/%09u.png", n);
    path.resize(dir_length);
    path.append(name, static_cast<std::size_t>(length));
    return path;
}

// The PNG file of each screen of the walk, as its frame is written.
std::vector<std::vector<char>> walk_png_files(bool upscale)
{
    std::vector<std::vector<char>> files;
    std::vector<platform::dirty_rect> drawn;
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens(&drawn);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const std::span<const unsigned char> bytes = platform::page_png_bytes(as_page(screens[i]), upscale, drawn[i]);
        files.emplace_back(bytes.begin(), bytes.end());
    }
    return files;
}

double mean_size(const std::vector<std::vector<char>>& files)
{
    std::size_t bytes = 0;
    for (const auto& file : files) {
        bytes += file.size();
    }
    return static_cast<double>(bytes) / static_cast<double>(files.size());
}

// Writes the bytes as a new plain file; false if that fails.
bool write_plain_file(const std::string& path, const std::vector<char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

void png_frames(benchmark::State& state, bool upscale)
{
    std::vector<platform::dirty_rect> drawn;
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens(&drawn);
    const scratch_dir dir;
    std::string frame = dir.path.string();
    const std::size_t dir_length = frame.size();
    std::size_t at = 0;
    unsigned n = 0;
    for (auto _ : state) {
        platform::write_new_page_png(numbered(frame, dir_length, n++), as_page(screens[at]), upscale, drawn[at]);
        at = at + 1 == screens.size() ? 0 : at + 1;
    }
    state.counters["bytes_per_file"] = mean_size(walk_png_files(upscale));
}

// The encoding alone, in memory: what a PNG frame costs beyond its file.
void png_encode(benchmark::State& state, bool upscale)
{
    std::vector<platform::dirty_rect> drawn;
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens(&drawn);
    std::size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::page_png_bytes(as_page(screens[at]), upscale, drawn[at]).data());
        at = at + 1 == screens.size() ? 0 : at + 1;
    }
}

void file_write(benchmark::State& state, bool upscale)
{
    // The files the PNG benchmark writes, written as they are.
    const std::vector<std::vector<char>> files = walk_png_files(upscale);
    const scratch_dir dir;
    std::string frame = dir.path.string();
    const std::size_t dir_length = frame.size();
    std::size_t at = 0;
    unsigned n = 0;
    for (auto _ : state) {
        if (!write_plain_file(numbered(frame, dir_length, n++), files[at])) {
            state.SkipWithError("cannot write the file");
            return;
        }
        at = at + 1 == files.size() ? 0 : at + 1;
    }
}

// --frames as the program writes them, in turns with plain files: the walk
// played with each screen written as a PNG frame right after it is drawn,
// then played again with each screen's PNG bytes written as a plain new
// file instead, and again, each in a directory of its own. Both see the
// machine as it is at that moment (its speed drifts by tens of percent from
// one benchmark to the next), and both draw the same frames. The ratio of
// the sums is the figure against the goal.
void png_in_turns(benchmark::State& state, bool upscale)
{
    using clock = std::chrono::steady_clock;
    constexpr int ROUNDS = 10;
    const std::string keys = walk_cycle();
    const scratch_dir png_dir;
    const scratch_dir plain_dir;
    const std::vector<std::vector<char>> files = walk_png_files(upscale);
    std::string png_frame = png_dir.path.string();
    std::string plain_frame = plain_dir.path.string();
    const std::size_t png_length = png_frame.size();
    const std::size_t plain_length = plain_frame.size();
    unsigned n = 0;
    bool failed = false;
    // Plays the walk, writing each screen as a PNG frame or as the plain
    // file of its bytes.
    const auto play = [&](bool png) {
        demo_state s{};
        start_walk(s);
        std::size_t screen = 0;
        for (const char k : keys) {
            draw_frame(s);
            if (png) {
                const platform::video_adapter& a = platform::adapter();
                platform::write_new_page_png(numbered(png_frame, png_length, n++), a.pages[a.shown_page], upscale,
                                             platform::written_bounds(a, a.shown_page));
            } else {
                failed = !write_plain_file(numbered(plain_frame, plain_length, n++), files[screen]) || failed;
            }
            ++screen;
            dispatch_key(s, static_cast<u8>(k));
        }
    };
    std::chrono::duration<double> png_time{};
    std::chrono::duration<double> plain_time{};
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            const unsigned first = n;
            const auto begin = clock::now();
            play(true);
            const auto middle = clock::now();
            n = first;
            play(false);
            png_time += middle - begin;
            plain_time += clock::now() - middle;
        }
    }
    if (failed) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const double count = static_cast<double>(n);
    state.counters["png_us"] = png_time.count() / count * 1e6;
    state.counters["write_us"] = plain_time.count() / count * 1e6;
    state.counters["ratio"] = png_time / plain_time;
    state.counters["bytes_per_file"] = mean_size(files);
}

void register_benchmarks()
{
    for (const bool upscale : {false, true}) {
        const char* size = upscale ? "upscaled" : "plain";
        benchmark::RegisterBenchmark((std::string("png_frame/") + size).c_str(), png_frames, upscale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("file_write/") + size).c_str(), file_write, upscale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("png_encode_only/") + size).c_str(), png_encode, upscale)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("png_in_turns/") + size).c_str(), png_in_turns, upscale)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

void summarise(const measured& m)
{
    for (const char* size : {"plain", "upscaled"}) {
        const std::string turns = std::string("png_in_turns/") + size;
        const double png = m.time_of(std::string("png_frame/") + size);
        const double floor = m.time_of(std::string("file_write/") + size);
        const double bytes = m.counter(std::string("png_frame/") + size, "bytes_per_file");
        if (const double r = m.counter(turns, "ratio"); r > 0) {
            std::fprintf(m.out,
                         "PNG frame, %-8s %8.1f us, %.0f bytes; writing those bytes %6.1f us, in turns: %5.2fx   "
                         "goal <= 2x: %s\n",
                         size, m.counter(turns, "png_us"), m.counter(turns, "bytes_per_file"),
                         m.counter(turns, "write_us"), r, verdict(r <= 2.0));
        } else if (png > 0 && floor > 0) {
            std::fprintf(
                m.out, "PNG frame, %-8s %8.1f us, %.0f bytes; writing those bytes %6.1f us: %5.2fx   goal <= 2x: %s\n",
                size, png * 1e6, bytes, floor * 1e6, png / floor, verdict(png / floor <= 2.0));
        }
        if (const double alone = m.time_of(std::string("png_encode_only/") + size); alone > 0) {
            std::fprintf(m.out, "PNG frame, %-8s its encoding alone, in memory, %.1f us\n", size, alone * 1e6);
        }
    }
}

const bool registered = add_area({"2-png", register_benchmarks, summarise});

} // namespace
