/*
 * Runs the registered benchmarks and then judges them in pairs. Benchmark files call CompareTo
 * while their globals are initialized; main runs everything through a reporter that also records
 * times, then divides each subject's time by its baseline's. The result is printed only: a missed
 * target does not change the exit status.
 */
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace quenmark::bench {

namespace {

struct Pair {
    std::string subject;
    std::string baseline;
    double target;
};

// A static inside a function is built on first use, so CompareTo works from another file's
// initializer whatever the order in which files are initialized.
std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}

// Console output as usual, plus the real time of every run kept by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions the runs share one name, so a later time replaces an earlier one and the
    // mean, when reported, takes their place. The time is per iteration in the benchmark's own
    // unit, so both halves of a pair need the same unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Times() const { return times_; }

private:
    std::map<std::string, double> times_;
};

} // namespace

void CompareTo(const std::string& subject, const std::string& baseline, double target) {
    Pairs().push_back({subject, baseline, target});
}

} // namespace quenmark::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    quenmark::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& times = reporter.Times();
    std::printf("\n");
    for (const auto& pair : quenmark::bench::Pairs()) {
        const auto s = times.find(pair.subject);
        const auto b = times.find(pair.baseline);
        // A benchmark left out by a filter has no recorded time, and its pair is passed over; a
        // zero baseline would make the division meaningless.
        if (s == times.end() || b == times.end() || b->second <= 0)
            continue;
        // For example, 3.0 ms against 2.0 ms gives 1.500, which still meets a target of 1.50.
        const double ratio = s->second / b->second;
        std::printf("ratio %s / %s = %.3f (target <= %.2f) %s\n", pair.subject.c_str(),
                    pair.baseline.c_str(), ratio, pair.target,
                    ratio <= pair.target ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
