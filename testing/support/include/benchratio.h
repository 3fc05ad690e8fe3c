#pragma once
// Benchmarks that hold a speed target as a ratio of two of their runs:
// the reporter keeps one counter of each run, and PrintRatio prints both
// rates and their quotient after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit TRatioReporter(std::string counter) : FCounter(std::move(counter)) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const auto it = r.counters.find(FCounter);
            if (!r.error_occurred && it != r.counters.end())
                FRates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // "<what>: <name of a> A <unit>, <name of b> B <unit>, ratio A/B (target at least T)";
    // nothing when either run is missing (filtered out or skipped).
    void PrintRatio(const char *what, const std::string &a, const char *aText, const std::string &b,
                    const char *bText, const char *unit, double target) const
    {
        const auto x = FRates.find(a), y = FRates.find(b);
        if (x == FRates.end() || y == FRates.end() || y->second <= 0)
            return;
        std::printf("%s: %s %.0f %s, %s %.0f %s, ratio %.2f (target at least %.2f)\n", what, aText, x->second,
                    unit, bText, y->second, unit, x->second / y->second, target);
    }

private:
    std::string FCounter;
    std::map<std::string, double> FRates;
};

// The main of such a benchmark: runs them all, then prints the ratios.
#define QUORVIN_BENCHMARK_MAIN_WITH_RATIOS(counter, printRatios)                                             \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        benchmark::Initialize(&argc, argv);                                                                  \
        TRatioReporter reporter(counter);                                                                    \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                                        \
        printRatios(reporter);                                                                               \
        benchmark::Shutdown();                                                                               \
        return 0;                                                                                            \
    }
