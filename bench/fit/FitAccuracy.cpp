// fit_accuracy MANIFEST [--jobs N] [--only FAMILY] [--keep-profiles]: fits
// every case of a corpus that tests/fit/films.py made, and prints the share
// of good cases per family and per target, then a line for every bad case.
// tools/fit-accuracy.sh makes the corpus and runs this. --keep-profiles keeps
// each film's profile beside it, as the cache does, so that a second run
// (tuning the alignment) decodes nothing.
#include "fit/Alignment.h"
#include "fit/Fit.h"
#include "fit/MovieAudio.h"
#include "fit/SpeechProfile.h"
#include "fit/SubtitleText.h"
#include "tests/fit/FitCorpus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using quenmark::fit::corpus::Case;
using quenmark::fit::corpus::Judgement;

// Counts for one family, or for several added up under a target. Share is a percentage, and 0 when
// there are no cases, which avoids dividing by zero.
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

// A family named in no target still gets its row in the table but does not affect the exit status;
// "right" is the exception, judged on its own in main.
const Target kTargets[] = {
    {"offsets and speeds",
     {"offset", "framerate", "latestart", "format", "twotracks", "texttrack"},
     98.0},
    {"one to three breaks", {"breaks"}, 90.0},
    {"another film: does not fit", {"otherfilm"}, 90.0},
    {"no speech: cannot tell", {"nospeech"}, 100.0},
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// exactly as stored, which the encoded profiles need.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The alignment to speech alone, whatever the verdict would be: its
// evidence and how many cues it would put right, for setting thresholds.
void PrintEvidence(const Case& c, const quenmark::fit::SpeechProfile& profile) {
    using namespace quenmark::fit;
    const auto read = ReadSubtitle(ReadAll(c.subtitle), profile.videoFps);
    const auto* text = std::get_if<SubtitleText>(&read);
    if (!text)
        return;
    const Alignment a = AlignToSpeech(profile.speech, text->cues);
    int known = 0;
    int right = 0;
    // Cues and truth are paired by position, up to the shorter list. A cue without a truth entry
    // counts neither as known nor as wrong.
    for (std::size_t i = 0; i < c.truth.size() && i < text->cues.size(); ++i) {
        if (!c.truth[i])
            continue;
        ++known;
        const Cue& cue = text->cues[i];
        // Both ends must land within the tolerance: a cue with the right start but a wrong end is
        // not counted.
        right += std::llabs(MapTime(a.mapping, cue.start) - c.truth[i]->start) <=
                     quenmark::fit::corpus::kTolerance &&
                 std::llabs(MapTime(a.mapping, cue.end) - c.truth[i]->end) <=
                     quenmark::fit::corpus::kTolerance;
    }
    // Only the first piece's speed is shown, even when the mapping has several.
    const double speed = a.mapping.pieces.empty() ? 1.0 : a.mapping.pieces.front().speed;
    // Workers print these lines concurrently, so each case uses a single printf call to keep its
    // line in one piece. The last column is "-" when no cue has a known truth, which also keeps
    // the division away from zero.
    std::printf("evidence %-14s %-10s cues %4zu splits %d speed %.4f contrast %7.3f single "
                "%7.3f right %s\n",
                c.name.c_str(), c.family.c_str(), text->cues.size(), a.splits, speed, a.contrast,
                a.single.contrast,
                known == 0                                                                ? "-"
                : static_cast<double>(right) / known >= quenmark::fit::corpus::kGoodShare ? "yes"
                                                                                          : "no");
}

// As RunCase, with the profile kept beside the film: a profile from before
// the film was made again is not used.
Judgement RunKept(const Case& c, bool evidence) {
    using namespace quenmark::fit;
    const std::filesystem::path kept = c.film.string() + ".qmsp";
    std::error_code ec;
    std::optional<SpeechProfile> profile;
    // With an error code, last_write_time returns the minimum time for a missing file instead of
    // throwing, so a film with no kept profile goes on to be analysed. Equal times also mean a new
    // analysis.
    if (std::filesystem::last_write_time(kept, ec) > std::filesystem::last_write_time(c.film, ec))
        profile = DecodeProfile(ReadAll(kept));
    // Also reached when the kept bytes do not decode; the file is then written afresh.
    if (!profile) {
        AnalyseOptions options;
        // The workers in main already run cases side by side, so more threads here would compete
        // with them.
        options.threads = 1;
        auto analysed = AnalyseMovie(c.film, options);
        if (const auto* error = std::get_if<MediaError>(&analysed)) {
            // The failure becomes this case's detail, so one unreadable film does not stop the
            // run.
            Judgement j;
            j.detail = "the film could not be analysed: " + error->message;
            return j;
        }
        const std::string bytes = EncodeProfile(std::get<SpeechProfile>(analysed));
        std::ofstream(kept, std::ios::binary) << bytes;
        // Decoded from the bytes just written, so this run fits the same profile that a later run
        // will read back.
        profile = DecodeProfile(bytes);
    }
    if (evidence)
        PrintEvidence(c, *profile);
    return quenmark::fit::corpus::Judge(c, FitSubtitle(*profile, ReadAll(c.subtitle)),
                                        profile->videoFps);
}

} // namespace

// Judges the cases on worker threads, then tallies and prints the results on this thread alone.
// Exit status: 0 when all targets are met, 1 when the manifest cannot be read, 2 for wrong usage,
// 3 when a target is missed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: fit_accuracy MANIFEST [--jobs N] [--only FAMILY] [--keep-profiles]\n");
        return 2;
    }
    // hardware_concurrency may return 0, so the result is raised to at least 1; 8 hardware threads
    // give 4 jobs.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::string only;
    bool keep = false;
    // Setting this also sets keep, because the evidence is printed by RunKept.
    bool evidence = false; // with --keep-profiles: one line of evidence a case
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--jobs" && i + 1 < argc)
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--keep-profiles")
            keep = true;
        else if (arg == "--evidence")
            keep = evidence = true;
    }

    std::vector<Case> cases;
    try {
        cases = quenmark::fit::corpus::ReadManifest(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fit_accuracy: %s\n", e.what());
        return 1;
    }
    if (!only.empty())
        std::erase_if(cases, [&](const Case& c) { return c.family != only; });

    // Cases side by side, each analysed on one thread: the corpus is many short films.
    std::vector<Judgement> judged(cases.size());
    // Each index is handed out once, so workers write to different elements of judged and need no
    // lock.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::min<std::size_t>(jobs, cases.size()); ++w)
        workers.emplace_back([&] {
            // Taking an index and moving on is one atomic step. With 3 cases and 2 workers, 0, 1
            // and 2 are run, and drawing 3 and 4 ends the two loops.
            for (std::size_t i; (i = next++) < cases.size();)
                judged[i] = keep ? RunKept(cases[i], evidence)
                                 : quenmark::fit::corpus::RunCase(cases[i], 1);
        });
    // The tallies below read judged, so all workers must have finished first.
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
        // Cases are pooled, not averaged by family: 9 good of 10 and 40 of 40 make 49 of 50, or
        // 98%, where the mean of the two shares would be 95%.
        Tally sum;
        for (const auto& f : target.families)
            if (const auto it = families.find(f); it != families.end()) {
                sum.cases += it->second.cases;
                sum.good += it->second.good;
            }
        // A target without cases counts as missed, so a run narrowed by --only exits with 3
        // whatever its own family scores.
        const bool met = sum.cases > 0 && sum.Share() >= target.minimum;
        allMet = allMet && met;
        std::printf("target %s: %.1f%% good of %d (target >= %.0f%%) %s\n", target.what,
                    sum.Share(), sum.cases, target.minimum, met ? "met" : "MISSED");
    }
    // Indexing adds an empty tally if the corpus has no such family, which then reads as 0 of 0
    // and met. The table is already printed, so no extra row appears.
    const Tally& right = families["right"];
    std::printf("target already right: %d made worse of %d, %d left as they were (target 0) %s\n",
                right.madeWorse, right.cases, right.good, right.madeWorse == 0 ? "met" : "MISSED");
    allMet = allMet && right.madeWorse == 0;

    std::printf("\n");
    // Goes by case index, so the bad cases come out in manifest order whichever worker finished
    // first.
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (!judged[i].good)
            std::printf("bad %s (%s; %s; expected %s): %s\n", cases[i].name.c_str(),
                        cases[i].family.c_str(), cases[i].description.c_str(),
                        cases[i].expect.c_str(), judged[i].detail.c_str());
    return allMet ? 0 : 3;
}
