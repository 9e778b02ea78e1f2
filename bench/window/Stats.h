#pragma once

// Figures of the whole-process and window benchmarks: medians of repeated
// runs, and ratios printed in the same form as the other benchmarks'.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quenmark::bench {

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// "ratio <subject> / <baseline> = x (target <= t) met|MISSED"; true when met.
inline bool PrintRatio(const std::string& subject, double subjectValue, const std::string& baseline,
                       double baselineValue, double target) {
    if (baselineValue <= 0) {
        std::printf("ratio %s / %s: no baseline figure\n", subject.c_str(), baseline.c_str());
        return false;
    }
    const double ratio = subjectValue / baselineValue;
    std::printf("ratio %s / %s = %.3f (target <= %.2f) %s\n", subject.c_str(), baseline.c_str(),
                ratio, target, ratio <= target ? "met" : "MISSED");
    std::fflush(stdout);
    return ratio <= target;
}

// "info <subject> / <baseline> = x (no target)": a figure kept to compare
// with, not judged; bench.sh's list of ratios leaves it out.
inline void PrintInfo(const std::string& subject, double subjectValue, const std::string& baseline,
                      double baselineValue) {
    if (baselineValue > 0)
        std::printf("info %s / %s = %.3f (no target)\n", subject.c_str(), baseline.c_str(),
                    subjectValue / baselineValue);
    std::fflush(stdout);
}

} // namespace quenmark::bench
