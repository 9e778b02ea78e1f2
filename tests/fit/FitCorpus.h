#pragma once

#include "fit/Fit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The test films that tests/fit/films.py makes, and how a fit of one is judged.
namespace quenmark::fit::corpus {

// One line of manifest.jsonl.
struct Case {
    std::string name;
    std::string family; // "offset", "framerate", "breaks", "right", "otherfilm", ...
    std::string expect; // "fitted", "fits", "does-not-fit", "cannot-tell"
    std::filesystem::path film;
    std::filesystem::path subtitle;
    // The true film time of each cue of the subtitle, in file order; none for
    // a cue whose scene the film lacks, or a subtitle of another film.
    std::vector<std::optional<Cue>> truth;
    std::string description; // container, codec, distortion: for the report
};

// The cases of a manifest; its paths resolved beside it. Throws
// std::runtime_error on a file it cannot read.
std::vector<Case> ReadManifest(const std::filesystem::path& manifest);

// How far a cue may be from the truth and still count as right, and the
// share of cues that must be right for the case to be good.
constexpr Millis kTolerance = 400;
constexpr double kGoodShare = 0.95;

struct Judgement {
    bool good = false;
    bool madeWorse = false; // an already right subtitle moved off
    Verdict verdict = Verdict::CannotTell;
    double within = 0;  // share of cues within kTolerance, where the case has a truth
    std::string detail; // what happened, for a bad case
};

// The fitted subtitle as a user gets it (the corrected bytes where fitted,
// else the file as it was) against the truth.
Judgement Judge(const Case& c, const FitOutcome& outcome, std::optional<double> fps);

// Analyses the film, fits the subtitle and judges it.
Judgement RunCase(const Case& c, unsigned threads);

} // namespace quenmark::fit::corpus
