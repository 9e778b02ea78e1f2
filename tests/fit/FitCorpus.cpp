/*
 * Runs the fit over a corpus of films and subtitles and judges each result against known times.
 * ReadManifest turns each JSON line into a case; RunCase analyses its film, fits the subtitle and
 * passes the outcome to Judge, which reads the resulting subtitle back and compares it with the
 * truth. Cues and truth are paired by index, so a cue with no place in the film keeps an empty
 * entry. A manifest or subtitle file that cannot be opened throws, while a film that cannot be
 * analysed is reported as a judgement.
 */
#include "tests/fit/FitCorpus.h"

#include "fit/MovieAudio.h"
#include "fit/SubtitleText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quenmark::fit::corpus {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    // For an empty file this just sets the fail bit of the string stream, so the result is an
    // empty string and not an error.
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Describe(const nlohmann::json& line) {
    std::ostringstream out;
    out << line.value("container", "") << ' ' << line.value("codec", "") << ' '
        << line.value("channels", 0) << "ch " << line.value("fps", "") << "fps "
        << line.value("format", "");
    if (const double off = line.value("offsetMs", 0); off != 0)
        out << " offset " << off / 1000.0 << "s";
    if (const double scale = line.value("scale", 1.0); scale != 1.0)
        out << " made for " << line.value("subFps", nlohmann::json("")).get<std::string>() << "fps";
    // A break is a pair of a string and a length in ms, which is cut to whole seconds: 1500 prints
    // as 1s.
    for (const auto& b : line.value("breaks", nlohmann::json::array()))
        out << ' ' << b[0].get<std::string>() << ' ' << b[1].get<int>() / 1000 << 's';
    if (const int skip = line.value("skipFirstMs", 0); skip > 0)
        out << " first " << skip / 1000 << "s missing";
    if (line.value("audioTracks", 1) > 1)
        out << " 2 tracks, default #" << line.value("defaultTrack", 0) + 1;
    // The type is checked too, as get would throw on a null. The contains test comes first because
    // indexing a const object with a missing key is undefined.
    if (line.contains("embedded") && line["embedded"].is_string())
        out << " text track " << line["embedded"].get<std::string>();
    return out.str();
}

std::string Seconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2fs", ms / 1000.0);
    return text;
}

// The truth as pieces ("from 0s +0.00s; from 154s gone; from 190s +91.80s"),
// so a bad case of the breaks shows what it should have found.
std::string TruePieces(const std::vector<Cue>& given,
                       const std::vector<std::optional<Cue>>& truth) {
    std::ostringstream out;
    std::optional<double> last;
    bool gone = false;
    for (std::size_t i = 0; i < given.size() && i < truth.size(); ++i) {
        if (!truth[i]) {
            if (!gone)
                out << "; from " << given[i].start / 1000 << "s gone";
            gone = true;
            continue;
        }
        const auto offset = static_cast<double>(truth[i]->start - given[i].start);
        // The offset is compared with that of the last cue present, so a slow drift opens no new
        // piece but a jump of over 200 ms does. After a gap a piece is written even at the old
        // offset. A cue at 190000 ms whose true start is 281800 gives "from 190s +91.80s".
        if (gone || !last || std::abs(offset - *last) > 200)
            out << "; from " << given[i].start / 1000 << "s " << Seconds(offset);
        gone = false;
        last = offset;
    }
    return out.str();
}

} // namespace

std::vector<Case> ReadManifest(const std::filesystem::path& manifest) {
    std::ifstream in(manifest);
    if (!in)
        throw std::runtime_error("cannot read " + manifest.string());
    // Film and subtitle paths count from the manifest's own folder; an absolute path replaces it.
    const auto dir = manifest.parent_path();
    std::vector<Case> cases;
    for (std::string text; std::getline(in, text);) {
        if (text.empty())
            continue;
        const auto line = nlohmann::json::parse(text);
        Case c;
        c.name = line.at("name").get<std::string>();
        c.family = line.at("family").get<std::string>();
        c.expect = line.at("expect").get<std::string>();
        c.film = dir / line.at("film").get<std::string>();
        c.subtitle = dir / line.at("subtitle").get<std::string>();
        for (const auto& t : line.at("truth")) {
            if (t.is_null())
                c.truth.emplace_back();
            else
                c.truth.push_back(Cue{t[0].get<Millis>(), t[1].get<Millis>()});
        }
        c.description = Describe(line);
        cases.push_back(std::move(c));
    }
    return cases;
}

Judgement Judge(const Case& c, const FitOutcome& outcome, std::optional<double> fps) {
    Judgement j;
    j.verdict = outcome.verdict;
    const std::string original = ReadAll(c.subtitle);
    const bool changed = outcome.verdict == Verdict::Fitted;
    // Unless the verdict is Fitted, the file as it stands is judged, so a subtitle left alone is
    // measured too.
    const std::string& bytes = changed ? outcome.fittedBytes : original;

    std::ostringstream detail;
    detail << VerdictText(outcome.verdict);
    if (changed) {
        detail << " (" << Seconds(outcome.offsetSeconds * 1000) << ", speed " << outcome.speed
               << ", " << outcome.splits << " splits";
        if (outcome.mapping.pieces.size() > 1)
            for (const Piece& piece : outcome.mapping.pieces)
                detail << "; from " << piece.from / 1000 << "s " << Seconds(piece.offset);
        detail << ")";
    }
    if (!outcome.reason.empty())
        detail << " [" << outcome.reason << "]";
    detail << " against " << (outcome.against.empty() ? "-" : outcome.against) << ", score "
           << outcome.score << ", contrast " << outcome.contrast;

    if (c.family == "breaks") {
        // True offsets are counted from the given times, so this needs the original's cues and not
        // the fitted ones.
        if (const auto given = ReadSubtitle(original, fps);
            const auto* text = std::get_if<SubtitleText>(&given))
            detail << "; truth" << TruePieces(text->cues, c.truth);
    }
    int known = 0;
    int right = 0;
    const auto read = ReadSubtitle(bytes, fps);
    if (const auto* error = std::get_if<SubtitleError>(&read)) {
        detail << "; the result cannot be read: " << error->message;
    } else {
        const auto& cues = std::get<SubtitleText>(read).cues;
        if (cues.size() != c.truth.size())
            detail << "; " << cues.size() << " cues read, " << c.truth.size() << " written";
        Millis worst = 0;
        for (std::size_t i = 0; i < c.truth.size(); ++i) {
            if (!c.truth[i])
                continue;
            // Counted before the length check, so a cue missing from the result lowers the share:
            // with 100 known cues and 90 read, all of them right, the share is 0.9.
            ++known;
            if (i >= cues.size())
                continue;
            const Millis off = std::max(std::llabs(cues[i].start - c.truth[i]->start),
                                        std::llabs(cues[i].end - c.truth[i]->end));
            worst = std::max(worst, off);
            if (off <= kTolerance)
                ++right;
        }
        if (known > 0)
            detail << "; " << right << "/" << known << " cues within " << kTolerance
                   << " ms, worst " << worst << " ms";
    }
    // With no known cue there is nothing to divide by; the share is then 0 and the result counts
    // as inaccurate. The cast keeps 9 of 10 from becoming 0.
    j.within = known > 0 ? static_cast<double>(right) / known : 0.0;
    const bool accurate = known > 0 && j.within >= kGoodShare;

    // Leaving the subtitle alone also passes here, provided its cues already lie close enough to
    // the truth.
    if (c.expect == "fitted")
        j.good = (outcome.verdict == Verdict::Fitted || outcome.verdict == Verdict::FitsAsItIs) &&
                 accurate;
    else if (c.expect == "fits") {
        // The subtitle was right to begin with, so a change is accepted only if the cues stay
        // accurate; otherwise it is marked as harm done.
        j.madeWorse = changed && !accurate;
        j.good = outcome.verdict == Verdict::FitsAsItIs || (changed && accurate);
    } else if (c.expect == "does-not-fit")
        j.good = outcome.verdict == Verdict::DoesNotFit;
    else if (c.expect == "cannot-tell")
        j.good = outcome.verdict == Verdict::CannotTell;
    j.detail = detail.str();
    return j;
}

Judgement RunCase(const Case& c, unsigned threads) {
    AnalyseOptions options;
    options.threads = threads;
    const auto analysed = AnalyseMovie(c.film, options);
    if (const auto* error = std::get_if<MediaError>(&analysed)) {
        // Without a profile no fit is tried, and the judgement carries just the reason.
        Judgement j;
        j.detail = "the film could not be analysed: " + error->message;
        return j;
    }
    const auto& profile = std::get<SpeechProfile>(analysed);
    const FitOutcome outcome = FitSubtitle(profile, ReadAll(c.subtitle));
    return Judge(c, outcome, profile.videoFps);
}

} // namespace quenmark::fit::corpus
