// fit_accuracy MANIFEST [--jobs N]: fits every case of a corpus that
// tests/fit/films.py made, and prints the share of good cases per family and
// per target, then a line for every bad case. tools/fit-accuracy.sh makes the
// corpus and runs this.
#include "tests/fit/FitCorpus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using quenmark::fit::corpus::Case;
using quenmark::fit::corpus::Judgement;

struct Tally {
    int cases = 0;
    int good = 0;
    int madeWorse = 0;
    double Share() const { return cases ? 100.0 * good / cases : 0.0; }
};

// The targets, each over the families it covers.
struct Target {
    const char* what;
    std::vector<std::string> families;
    double minimum; // percent of good cases
};

const Target kTargets[] = {
    {"offsets and speeds",
     {"offset", "framerate", "latestart", "format", "twotracks", "texttrack"},
     98.0},
    {"one to three breaks", {"breaks"}, 90.0},
    {"another film: does not fit", {"otherfilm"}, 90.0},
    {"no speech: cannot tell", {"nospeech"}, 100.0},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fit_accuracy MANIFEST [--jobs N]\n");
        return 2;
    }
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--jobs")
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));

    std::vector<Case> cases;
    try {
        cases = quenmark::fit::corpus::ReadManifest(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fit_accuracy: %s\n", e.what());
        return 1;
    }

    // Cases side by side, each analysed on one thread: the corpus is many short films.
    std::vector<Judgement> judged(cases.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::min<std::size_t>(jobs, cases.size()); ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < cases.size();)
                judged[i] = quenmark::fit::corpus::RunCase(cases[i], 1);
        });
    for (auto& w : workers)
        w.join();

    std::map<std::string, Tally> families;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Tally& t = families[cases[i].family];
        ++t.cases;
        t.good += judged[i].good;
        t.madeWorse += judged[i].madeWorse;
    }
    std::printf("%-12s %6s %6s\n", "family", "good", "share");
    for (const auto& [family, t] : families) {
        const std::string worse =
            t.madeWorse ? " " + std::to_string(t.madeWorse) + " made worse" : std::string();
        std::printf("%-12s %3d/%-3d %5.1f%%%s\n", family.c_str(), t.good, t.cases, t.Share(),
                    worse.c_str());
    }
    std::printf("\n");
    bool allMet = true;
    for (const Target& target : kTargets) {
        Tally sum;
        for (const auto& f : target.families)
            if (const auto it = families.find(f); it != families.end()) {
                sum.cases += it->second.cases;
                sum.good += it->second.good;
            }
        const bool met = sum.cases > 0 && sum.Share() >= target.minimum;
        allMet = allMet && met;
        std::printf("target %s: %.1f%% good of %d (target >= %.0f%%) %s\n", target.what,
                    sum.Share(), sum.cases, target.minimum, met ? "met" : "MISSED");
    }
    const Tally& right = families["right"];
    std::printf("target already right: %d made worse of %d, %d left as they were (target 0) %s\n",
                right.madeWorse, right.cases, right.good, right.madeWorse == 0 ? "met" : "MISSED");
    allMet = allMet && right.madeWorse == 0;

    std::printf("\n");
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (!judged[i].good)
            std::printf("bad %s (%s; %s; expected %s): %s\n", cases[i].name.c_str(),
                        cases[i].family.c_str(), cases[i].description.c_str(),
                        cases[i].expect.c_str(), judged[i].detail.c_str());
    return allMet ? 0 : 3;
}
