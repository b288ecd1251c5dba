// A scripted run from start to exit, `telvora --headless --keys ' e'
// --screenshot x.png`, against png_floor: a plain C program that writes the
// same file with zlib and does nothing else. Each benchmark iteration starts
// the program RUNS times and keeps the median of those runs' wall times.
#include "bench_areas.hpp"
#include "walk_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench_support;

constexpr int RUNS = 200;

std::vector<std::string> program_run(const std::string& png)
{
    return {TELVORA_BINARY, "--headless", "--keys", " e", "--screenshot", png};
}

std::vector<std::string> floor_run(const std::string& png) { return {TELVORA_PNG_FLOOR, png}; }

std::vector<char> contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void startup(benchmark::State& state, std::vector<std::string> (*command)(const std::string&))
{
    const scratch_dir dir;
    const std::string png = (dir.path / "x.png").string();
    const std::string reference = (dir.path / "reference.png").string();
    std::string why;
    // The floor is only a floor if it writes what the program writes.
    if (!run_quietly(program_run(reference), why) || !run_quietly(command(png), why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::vector<char> expected = contents(reference);
    if (expected.empty() || contents(png) != expected) {
        state.SkipWithError("png_floor's file is not the program's screenshot");
        return;
    }
    const std::vector<std::string> args = command(png);
    std::vector<double> seconds(RUNS);
    for (auto _ : state) {
        for (double& s : seconds) {
            const auto start = std::chrono::steady_clock::now();
            if (!run_quietly(args, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::nth_element(seconds.begin(), seconds.begin() + RUNS / 2, seconds.end());
        state.SetIterationTime(seconds[RUNS / 2]);
    }
    state.counters["file_bytes"] = static_cast<double>(expected.size());
}

void register_benchmarks()
{
    benchmark::RegisterBenchmark("startup/program", startup, program_run)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/png_floor", startup, floor_run)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

void summarise(const measured& m)
{
    const double program = m.time_of("startup/program");
    const double floor = m.time_of("startup/png_floor");
    if (program > 0 && floor > 0) {
        const double r = program / floor;
        std::fprintf(m.out,
                     "Start-up, --keys ' e' --screenshot (%.0f bytes) %6.2f ms; png_floor %6.2f ms: %5.2fx   goal <= "
                     "2x: %s\n",
                     m.counter("startup/program", "file_bytes"), program * 1e3, floor * 1e3, r, verdict(r <= 2.0));
    }
}

const bool registered = add_area({"4-startup", register_benchmarks, summarise});

} // namespace
