// The browser version's first painted frame: the time from navigation to the
// title screen painted on the canvas, against a page that paints one 320x200
// picture from an inline script, both served by the same local server to the
// same headless chromium (tests/browser/first_paint.mjs, the median of its
// loads of each). Needs node, the browser test's npm packages, chromium and
// the built site; without them the area says so and measures nothing.
#include "bench_areas.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

using namespace bench_support;

// Why the area measured nothing, for its summary.
std::string skipped_because;

// A path as one word for /bin/sh.
std::string quoted(const std::string& word)
{
    std::string q = "'";
    for (const char c : word) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

void first_paint(benchmark::State& state)
{
    const std::string node = TELVORA_NODE;
    if (node.empty()) {
        skipped_because = "node is not installed (apt-get install nodejs npm)";
        state.SkipWithError(skipped_because.c_str());
        return;
    }
    const std::string command = quoted(node) + " " + quoted(TELVORA_FIRST_PAINT_SCRIPT) + " --site " +
                                quoted(TELVORA_SITE) + " --loads 11 2>&1";
    double game = 0;
    double floor = 0;
    for (auto _ : state) {
        std::FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) {
            state.SkipWithError("cannot run node");
            return;
        }
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            output += buffer;
        }
        const int status = pclose(p);
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name;
            double ms = 0;
            if (!(words >> name >> ms)) {
                continue;
            }
            if (name == "game_page_ms") {
                game = ms;
            } else if (name == "inline_page_ms") {
                floor = ms;
            }
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            skipped_because = output.substr(0, output.find('\n'));
            state.SkipWithError(skipped_because.c_str());
            return;
        }
        if (status != 0 || game <= 0 || floor <= 0) {
            skipped_because = "the measurement failed: " + output.substr(0, output.find('\n'));
            state.SkipWithError(skipped_because.c_str());
            return;
        }
        state.SetIterationTime(game / 1000);
    }
    state.counters["game_ms"] = game;
    state.counters["inline_ms"] = floor;
}

void register_benchmarks()
{
    benchmark::RegisterBenchmark("browser_first_paint", first_paint)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void summarise(const measured& m)
{
    const double game = m.counter("browser_first_paint", "game_ms");
    const double floor = m.counter("browser_first_paint", "inline_ms");
    if (game > 0 && floor > 0) {
        const double r = game / floor;
        std::fprintf(m.out,
                     "Browser first paint: the game page %.1f ms, one picture from an inline script %.1f ms: "
                     "%.2fx   goal <= 1.5x: %s\n",
                     game, floor, r, verdict(r <= 1.5));
    } else if (!skipped_because.empty()) {
        std::fprintf(m.out, "Browser first paint: not measured: %s\n", skipped_because.c_str());
    }
}

const bool registered = add_area({"4-browser", register_benchmarks, summarise});

} // namespace
