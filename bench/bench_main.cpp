// The benchmark program: every area's benchmarks in one run, against the
// cost of clearing one 320x200 page of palette indices with memset measured
// in the same run, and then a summary of every figure against its goal.
//
//   build/<dir>/bench/telvora_bench
//
// prints Google Benchmark's table and then that summary.
#include "bench_areas.hpp"
#include "platform/hosted/adapter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace bench_support {

std::vector<bench_area> sorted_areas();

namespace {

std::vector<bench_area>& areas()
{
    static std::vector<bench_area> all;
    return all;
}

} // namespace

std::vector<bench_area> sorted_areas()
{
    std::vector<bench_area> sorted = areas();
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    return sorted;
}

bool add_area(const bench_area& area)
{
    areas().push_back(area);
    return true;
}

} // namespace bench_support

namespace {

using bench_support::measured;

std::uint8_t memset_page[platform::SCREEN_HEIGHT][platform::SCREEN_WIDTH];

void page_memset(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(memset_page);
        std::memset(memset_page, 0, sizeof memset_page);
        benchmark::ClobberMemory();
    }
}

// Passes everything on to the console, keeping each run's time per
// iteration, and ends with every area's figures against its goals.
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
            m_.seconds[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& [counter, value] : run.counters) {
                m_.counters[name + "." + counter] = value.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_.memset_page = m_.time_of("memset_320x200_page");
        if (m_.memset_page > 0) {
            std::fprintf(m_.out, "\nBaseline: memset of one 320x200 page, %.1f ns\n", m_.memset_page * 1e9);
        } else {
            std::fprintf(m_.out, "\nno memset baseline was measured; no ratios to it\n");
        }
        for (const bench_support::bench_area& area : bench_support::sorted_areas()) {
            area.summarise(m_);
        }
    }

private:
    measured m_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("memset_320x200_page", page_memset);
    for (const bench_support::bench_area& area : bench_support::sorted_areas()) {
        area.register_benchmarks();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
