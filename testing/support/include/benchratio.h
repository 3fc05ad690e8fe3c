#pragma once
// Benchmarks that hold a speed target as a ratio: of two of their runs (the
// reporter keeps the counters of each run, and PrintRatio prints both rates
// and their quotient after the runs), of two loops measured in alternating
// rounds within one run (RunAlternatingRounds, PrintRounds), or of a time
// to its floor (PrintBound).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The medians of RunAlternatingRounds: the rates of a and b (per second) and
// the quotient a / b of one round.
struct TRoundsResult {
    double RateA = 0, RateB = 0, Ratio = 0;
    int Rounds = 0;
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a and b (each one unit of work per call) in turns of roundLength
// each, rounds times, the order swapped every round (a b, b a, a b, ...): a
// change of load on the machine then meets both loops alike instead of
// moving the ratio of two measurements taken one after the other.
template <class A, class B>
TRoundsResult RunAlternatingRounds(A &&a, B &&b, int rounds, std::chrono::milliseconds roundLength)
{
    using TClock = std::chrono::steady_clock;
    auto rate = [&](auto &&work) {
        const auto start = TClock::now(), end = start + roundLength;
        int64_t n = 0;
        auto now = start;
        while (now < end) {
            work();
            ++n;
            now = TClock::now();
        }
        return double(n) / std::chrono::duration<double>(now - start).count();
    };
    std::vector<double> ratesA, ratesB, ratios;
    for (int r = 0; r < rounds; ++r) {
        double x, y;
        if (r % 2 == 0) {
            x = rate(a);
            y = rate(b);
        } else {
            y = rate(b);
            x = rate(a);
        }
        ratesA.push_back(x);
        ratesB.push_back(y);
        ratios.push_back(y > 0 ? x / y : 0);
    }
    return {Median(ratesA), Median(ratesB), Median(ratios), rounds};
}

// The counters PrintRounds reads.
inline void SetRoundsCounters(benchmark::State &state, const TRoundsResult &r)
{
    state.counters["a_per_s"] = r.RateA;
    state.counters["b_per_s"] = r.RateB;
    state.counters["ratio"] = r.Ratio;
    state.counters["rounds"] = r.Rounds;
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit TRatioReporter(std::string counter) : FCounter(std::move(counter)) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                for (const auto &[name, c] : r.counters)
                    FCounters[r.benchmark_name()][name] = c.value;
        ConsoleReporter::ReportRuns(runs);
    }
    // "<what>: <name of a> A <unit>, <name of b> B <unit>, ratio A/B (target at least T)";
    // nothing when either run is missing (filtered out or skipped).
    void PrintRatio(const char *what, const std::string &a, const char *aText, const std::string &b,
                    const char *bText, const char *unit, double target) const
    {
        double x, y;
        if (!Find(a, FCounter, x) || !Find(b, FCounter, y) || y <= 0)
            return;
        std::printf("%s: %s %.0f %s, %s %.0f %s, ratio %.2f (target at least %.2f)\n", what, aText, x, unit,
                    bText, y, unit, x / y, target);
    }
    // "<what> (median of N alternating rounds): <name of a> A <unit>, <name of b> B <unit>,
    // ratio R (target at least T)" from the counters of SetRoundsCounters.
    void PrintRounds(const char *what, const std::string &run, const char *aText, const char *bText,
                     const char *unit, double target) const
    {
        double a, b, ratio, rounds;
        if (!Find(run, "a_per_s", a) || !Find(run, "b_per_s", b) || !Find(run, "ratio", ratio) ||
            !Find(run, "rounds", rounds))
            return;
        std::printf("%s (median of %.0f alternating rounds): %s %.0f %s, %s %.0f %s, ratio %.2f (target at "
                    "least %.2f)\n",
                    what, rounds, aText, a, unit, bText, b, unit, ratio, target);
    }
    // "<what> (median of N alternating rounds): <name of a> A ms, <name of b> B ms, ratio R
    // (target at most T)" from the counters of SetRoundsCounters: the time of one unit of a
    // against one of b (a's rate against b's, turned over).
    void PrintTimeRounds(const char *what, const std::string &run, const char *aText, const char *bText,
                         double target) const
    {
        double a, b, ratio, rounds;
        if (!Find(run, "a_per_s", a) || !Find(run, "b_per_s", b) || !Find(run, "ratio", ratio) ||
            !Find(run, "rounds", rounds) || a <= 0 || b <= 0 || ratio <= 0)
            return;
        std::printf("%s (median of %.0f alternating rounds): %s %.2f ms, %s %.2f ms, ratio %.2f (target at "
                    "most %.2f)\n",
                    what, rounds, aText, 1000 / a, bText, 1000 / b, 1 / ratio, target);
    }
    // "<what>: V s, bound B s (<bound text>), ratio V/B (target at most T)": a time against its floor.
    void PrintBound(const char *what, const std::string &run, const std::string &value,
                    const std::string &bound, const char *boundText, double target) const
    {
        double v, b;
        if (!Find(run, value, v) || !Find(run, bound, b) || b <= 0)
            return;
        std::printf("%s: %.2f s, bound %.2f s (%s), ratio %.3f (target at most %.2f)\n", what, v, b,
                    boundText, v / b, target);
    }

    // One counter of one run, for a benchmark that prints its own lines.
    bool Value(const std::string &run, const std::string &counter, double &value) const
    {
        return Find(run, counter, value);
    }

private:
    bool Find(const std::string &run, const std::string &counter, double &value) const
    {
        const auto r = FCounters.find(run);
        if (r == FCounters.end())
            return false;
        const auto c = r->second.find(counter);
        if (c == r->second.end())
            return false;
        value = c->second;
        return true;
    }

    std::string FCounter;
    std::map<std::string, std::map<std::string, double>> FCounters;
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
