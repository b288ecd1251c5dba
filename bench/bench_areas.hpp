// The benchmark program is made of areas (frames, PNG, GIF, ...), each in its
// own file: an area registers its benchmarks and, after the run, prints its
// figures against their goals from what was measured.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace bench_support {

// What the run measured: each benchmark's time per iteration in seconds
// (the median with --benchmark_repetitions) and its counters, by name.
struct measured {
    std::map<std::string, double> seconds;
    std::map<std::string, double> counters;
    double memset_page = 0; // the baseline, seconds; 0 when not measured
    std::FILE* out = stdout;

    // Seconds per iteration of the benchmark, or 0 when it did not run.
    double time_of(const std::string& name) const
    {
        const auto it = seconds.find(name);
        return it == seconds.end() ? 0 : it->second;
    }
    double counter(const std::string& name, const std::string& which) const
    {
        const auto it = counters.find(name + "." + which);
        return it == counters.end() ? 0 : it->second;
    }
};

inline const char* verdict(bool met) { return met ? "met" : "MISSED"; }

struct bench_area {
    const char* name;
    void (*register_benchmarks)();
    void (*summarise)(const measured&);
};

// Called from a namespace-scope initialiser in each area's file; areas are
// summarised in the order of their names.
bool add_area(const bench_area& area);

} // namespace bench_support
