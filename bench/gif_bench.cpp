// A recording of the walk (--record), per screen, and its size against what
// gifsicle -O3 makes of the same file.
#include "bench_areas.hpp"
#include "walk_state.hpp"

#include "platform/hosted/failure.hpp"
#include "platform/output/gif_file.hpp"
#include "telvora_config.hpp"

#if TELVORA_HAVE_GIF
#include "platform/output/gif_lzw.hpp"
#include <gif_lib.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

// Measures what recording the walk as a GIF costs per screen and how large the file gets.
// gif_recording times the writer on screens kept in memory, gif_recording_played times it on pages
// as they are drawn, and two more benchmarks run only an LZW encoder over the images read back
// from a recording. Each leaves counters that summarise looks up by benchmark name. The screen
// count of gif_recording_walk divides several of the figures, so without a time for that benchmark
// no figures are printed, only the reason in skipped_because if there is one.
extern char** environ;

namespace {

using namespace bench_support;

// The size of what "gifsicle -O3" makes of the recording: 0 when gifsicle
// is not installed, -1 when it failed.
double gifsicle_o3_bytes(const std::string& recording, const std::string& optimised)
{
    const char* argv[] = {"gifsicle", "-O3", recording.c_str(), "-o", optimised.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Unlike run_with_stdout this searches PATH, so a missing gifsicle normally shows as ENOENT,
    // which becomes 0 and not a failure.
    const int spawned = posix_spawnp(&pid, "gifsicle", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return spawned == ENOENT ? 0 : -1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // posix_spawnp may report a missing program as the child's exit 127.
        return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? 0 : -1;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(optimised, ec);
    return ec ? -1 : static_cast<double>(size);
}

// The walk's kept screens into the recording, each on show a tenth of a
// second.
void add_walk_screens(platform::gif_writer& gif, const std::vector<std::vector<std::uint8_t>>& screens,
                      const std::vector<platform::dirty_rect>& drawn)
{
    // The two vectors run in parallel: drawn must have a rectangle for each screen, the one noted
    // when that screen was drawn.
    for (std::size_t i = 0; i < screens.size(); ++i) {
        gif.add_screen(as_page(screens[i]), drawn[i]);
        gif.set_last_duration(10);
    }
}

// Why the recording was not measured, for the summary; empty when it was.
std::string skipped_because;

// The timed part is adding the screens and finishing the file; opening it and asking its size are
// kept out by pausing the timer. One iteration is a whole walk, so summarise divides the time by
// the number of screens.
void gif_recording(benchmark::State& state)
{
    const scratch_dir dir;
    const std::string path = (dir.path / "walk.gif").string();
    // A build without giflib skips the recording with the program's own
    // message, before the walk's screens are drawn for it.
    try {
        platform::open_gif(path, false)->finish();
    } catch (const platform::run_failure& failure) {
        skipped_because = failure.what();
        state.SkipWithError(skipped_because.c_str());
        return;
    }
    std::vector<platform::dirty_rect> drawn;
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens(&drawn);
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<platform::gif_writer> gif = platform::open_gif(path, false);
        state.ResumeTiming();
        add_walk_screens(*gif, screens, drawn);
        gif->finish();
        state.PauseTiming();
        // The size is read only after finish, when the recording is complete.
        bytes = static_cast<double>(std::filesystem::file_size(path));
        state.ResumeTiming();
    }
    state.counters["screens"] = static_cast<double>(screens.size());
    state.counters["bytes"] = bytes;
    // Runs after the timed loop, on the file the last iteration left in the scratch directory; the
    // optimised copy gets its own name so that the recording is not overwritten.
    state.counters["gifsicle_O3"] = gifsicle_o3_bytes(path, (dir.path / "walk-O3.gif").string());
}

#if TELVORA_HAVE_GIF
// The recording as the program makes it: each screen recorded right after
// it is drawn, from the page on show, in turns with the same walk played
// without a recording; the difference per screen is the recording's cost.
// (gif_recording_walk gives it the walk's screens kept in a 9 MB array,
// which each comparison and mapping reads from the far caches; a page just
// drawn is in the near ones.)
void gif_recording_played(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    constexpr int ROUNDS = 20;
    const std::string keys = walk_cycle();
    const scratch_dir dir;
    const std::string path = (dir.path / "played.gif").string();
    std::chrono::duration<double> recorded{};
    std::chrono::duration<double> played{};
    // Both kinds of pass use this same code from a fresh state, so that drawing and key handling
    // cancel out in the difference. What remains is add_screen, written_bounds and
    // set_last_duration, and the finish that the recorded pass adds.
    const auto play = [&keys](platform::gif_writer* gif) {
        demo_state s{};
        start_walk(s);
        for (const char k : keys) {
            draw_frame(s);
            if (gif != nullptr) {
                const platform::video_adapter& a = platform::adapter();
                gif->add_screen(a.pages[a.shown_page], platform::written_bounds(a, a.shown_page));
                gif->set_last_duration(10);
            }
            dispatch_key(s, static_cast<u8>(k));
        }
    };
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            // Opened before the clock is read, so that creating the file is not counted as
            // recording cost.
            std::unique_ptr<platform::gif_writer> gif = platform::open_gif(path, false);
            const auto begin = clock::now();
            play(gif.get());
            gif->finish();
            const auto middle = clock::now();
            play(nullptr);
            recorded += middle - begin;
            played += clock::now() - middle;
        }
    }
    // Counts the screens of one iteration, 142 keys times 20 rounds or 2840, while the two sums
    // grow over all iterations; the figure is right because the benchmark is registered with
    // Iterations(1). A difference of 56.8 ms in total gives 0.0568 / 2840 * 1e6 = 20 us per
    // screen.
    const double screens = static_cast<double>(keys.size()) * ROUNDS;
    state.counters["per_screen_us"] = (recorded - played).count() / screens * 1e6;
    state.counters["screens"] = static_cast<double>(keys.size());
}

// The recording's LZW coder alone, and giflib's encoder alone for
// comparison, on the very images of the walk's recording (read back from
// it, each coded once): per screen and per pixel. The recording codes some
// images up to three ways.
struct image {
    // The image's place on the screen and its size, and the bits per pixel its indices need, at
    // least 2. The pixels lie row after row without gaps, width * height of them.
    int left, top, width, height, bits;
    std::vector<GifPixelType> pixels;
};

// Records the walk once and decodes the file again with giflib, so both coder benchmarks get the
// rectangles and indices the writer really chose, not whole screens. A file that cannot be read
// back ends the program.
std::vector<image> recorded_images()
{
    std::vector<platform::dirty_rect> drawn;
    const std::vector<std::vector<std::uint8_t>> screens = walk_screens(&drawn);
    const scratch_dir dir;
    const std::string path = (dir.path / "walk.gif").string();
    std::unique_ptr<platform::gif_writer> gif = platform::open_gif(path, false);
    add_walk_screens(*gif, screens, drawn);
    gif->finish();
    std::vector<image> images;
    int error = 0;
    GifFileType* in = DGifOpenFileName(path.c_str(), &error);
    if (in == nullptr || DGifSlurp(in) != GIF_OK) {
        std::fprintf(stderr, "telvora_bench: cannot read back %s\n", path.c_str());
        std::exit(1);
    }
    for (int i = 0; i < in->ImageCount; ++i) {
        const SavedImage& s = in->SavedImages[i];
        image m{s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height, 2, {}};
        // Copied because RasterBits belongs to the GifFileType and is freed by DGifCloseFile
        // below.
        m.pixels.assign(s.RasterBits, s.RasterBits + static_cast<std::ptrdiff_t>(m.width) * m.height);
        const int top = *std::max_element(m.pixels.begin(), m.pixels.end());
        // Finds the fewest bits that hold the largest index, starting from 2, the smallest code
        // size GIF allows. A largest index of 3 stays at 2 bits; 5 gives 5 >> 2 = 1 and then 5 >>
        // 3 = 0, so 3 bits.
        while ((top >> m.bits) != 0) {
            ++m.bits;
        }
        images.push_back(std::move(m));
    }
    DGifCloseFile(in, &error);
    return images;
}

// giflib takes the returned number as the bytes written, so returning the full length reports
// success while nothing is stored.
int discard(GifFileType*, const GifByteType*, int length) { return length; }

// Each iteration writes one complete GIF stream to discard, so the time includes opening, headers
// and closing as well as the coding.
void gif_encoder_only(benchmark::State& state)
{
    const std::vector<image> images = recorded_images();
    std::vector<GifPixelType> scratch(320 * 200);
    double pixels = 0;
    for (const image& m : images) {
        pixels += static_cast<double>(m.pixels.size());
    }
    for (auto _ : state) {
        int error = 0;
        GifFileType* out = EGifOpen(nullptr, discard, &error);
        ColorMapObject* map = GifMakeMapObject(16, nullptr);
        EGifPutScreenDesc(out, 320, 200, 4, 0, map);
        GifFreeMapObject(map);
        for (const image& m : images) {
            // EGifPutLine takes a non-const pointer and masks the pixels in place, so it gets a
            // copy and the images stay the same for the next iteration. The buffer holds 320 * 200
            // pixels, the largest image a screen can give.
            std::copy(m.pixels.begin(), m.pixels.end(), scratch.begin());
            // With no local colour map, giflib takes the code size from the screen's map when
            // EGifPutImageDesc sets up the compressor, so this must come before that call.
            out->SColorMap->BitsPerPixel = m.bits;
            EGifPutImageDesc(out, m.left, m.top, m.width, m.height, false, nullptr);
            // giflib counts pixels and not rows here, so the whole image can go in one call.
            EGifPutLine(out, scratch.data(), m.width * m.height);
        }
        EGifCloseFile(out, &error);
    }
    state.counters["images"] = static_cast<double>(images.size());
    state.counters["pixels"] = pixels;
}

// The coder and the output buffer are made once and used again for every image, so their
// construction is not in the time.
void lzw_coder_only(benchmark::State& state)
{
    const std::vector<image> images = recorded_images();
    const auto coder = std::make_unique<platform::lzw_coder>();
    std::vector<std::uint8_t> coded;
    double pixels = 0;
    for (const image& m : images) {
        pixels += static_cast<double>(m.pixels.size());
    }
    for (auto _ : state) {
        for (const image& m : images) {
            benchmark::DoNotOptimize(coder->code(m.pixels.data(), m.pixels.size(), m.bits, coded));
        }
    }
    // The pixels of one pass over the images, not of all iterations, to match the time per
    // iteration that summarise divides by it.
    state.counters["pixels"] = pixels;
}
#endif

// The names must match those in summarise, which otherwise finds 0 and leaves the figure out. The
// unit changes only the console table; the summary works in seconds.
void register_benchmarks()
{
    benchmark::RegisterBenchmark("gif_recording_walk", gif_recording)->Unit(benchmark::kMillisecond);
#if TELVORA_HAVE_GIF
    benchmark::RegisterBenchmark("gif_recording_played", gif_recording_played)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gif_encoder_only_walk", gif_encoder_only)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gif_lzw_coder_only_walk", lzw_coder_only)->Unit(benchmark::kMillisecond);
#endif
}

void summarise(const measured& m)
{
    // 0 when the benchmark was filtered out or skipped with an error, since the reporter keeps no
    // time for such runs.
    const double gif = m.time_of("gif_recording_walk");
    if (gif > 0) {
        const double screens = m.counter("gif_recording_walk", "screens");
        const double bytes = m.counter("gif_recording_walk", "bytes");
        // Seconds per walk to microseconds per screen: 0.00284 s over 142 screens is 20 us.
        const double per = gif / screens * 1e6;
        // The played figure is judged against the goal when there is one. It is a difference of
        // two timings, so noise could make it zero or less; then, as when that benchmark did not
        // run, the kept-screens figure is judged instead.
        if (const double played = m.counter("gif_recording_played", "per_screen_us"); played > 0) {
            std::fprintf(m.out,
                         "GIF recording of the walk: %.0f screens, %.1f us per screen as the program records (each "
                         "page just drawn, in turns with the walk unrecorded)   goal <= 30 us: %s\n",
                         screens, played, verdict(played <= 30));
            std::fprintf(m.out, "GIF recording of the walk: %.1f us per screen from its screens kept in memory\n", per);
        } else {
            std::fprintf(m.out, "GIF recording of the walk: %.0f screens, %.1f us per screen   goal <= 30 us: %s\n",
                         screens, per, verdict(per <= 30));
        }
        // Divides by the screens of the walk although the coder handles images, so that the figure
        // compares directly with the recording's cost per screen.
        const auto alone = [&](const char* name, const char* what) {
            const double t = m.time_of(name);
            if (t > 0) {
                const double pixels = m.counter(name, "pixels");
                std::fprintf(m.out,
                             "GIF recording of the walk: %s alone %.1f us per screen (%.0f pixels coded once, %.2f ns "
                             "per pixel)\n",
                             what, t / screens * 1e6, pixels, t / pixels * 1e9);
            }
        };
        alone("gif_lzw_coder_only_walk", "its LZW coder");
        alone("gif_encoder_only_walk", "giflib's encoder, for comparison,");
        const double o3 = m.counter("gif_recording_walk", "gifsicle_O3");
        // Only a positive size can be compared: 1050 bytes against 1000 prints +5.0% and misses
        // the goal, while equal sizes meet it. 0 and -1 are told apart below.
        if (o3 > 0) {
            std::fprintf(m.out,
                         "GIF recording of the walk: %.0f bytes, gifsicle -O3 of it %.0f bytes (%+.1f%%)   goal "
                         "<= gifsicle: %s\n",
                         bytes, o3, (bytes / o3 - 1) * 100, verdict(bytes <= o3));
        } else {
            std::fprintf(m.out,
                         "GIF recording of the walk: %.0f bytes, gifsicle %s   goal <= gifsicle -O3: not measured\n",
                         bytes, o3 == 0 ? "not installed" : "failed");
        }
    } else if (!skipped_because.empty()) {
        std::fprintf(m.out, "GIF recording of the walk: not measured: %s\n", skipped_because.c_str());
    }
}

// The initialiser runs add_area before main asks for the sorted areas; the name places this
// summary between "1-frames" and "4-browser".
const bool registered = add_area({"3-gif", register_benchmarks, summarise});

} // namespace
