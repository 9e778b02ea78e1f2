#include "fit/Fit.h"

#include "fit/Alignment.h"

#include <algorithm>
#include <cmath>

namespace quenmark::fit {

namespace {

// How the thresholds were set. The test films of tests/fit/films.py (the
// full set, seeds 27, 28 and 29: 24 cases in each of ten families, films of
// one to seven minutes with 11 to 85 cues, espeak-ng speech over sox beds,
// analysed by AnalyseMovie) were aligned and each case's contrast and
// accuracy noted (`fit_accuracy --evidence` prints them);
// FitVerdict.DISABLED_PrintsTheEvidenceForTheThresholds in
// tests/fit/FitTest.cpp prints the same evidence for synthetic profiles.
// Short films are the hard case: the contrast grows with the cues.
// - kMinContrast: at the film's own speed, subtitles of another film
//   reached 1.51 at most; a film's own, where right, started at 1.83.
// - kMinContrastRetimed: at another speed, another film's subtitle reached
//   1.78; a film's own, where right, started at 2.24. More speeds tried are
//   more chances for chance.
// - kMinTogether, kMinTogetherRetimed: a split mapping is judged by all
//   its cues where it puts them (a scene the film lacks left out), so a
//   break takes no evidence away. The pieces were chosen to fit, so
//   strangers score higher here: another film's split mappings reached 2.56
//   at the film's own speed and 2.81 at another; the right ones of the
//   breaks started at 3.13, and at 3.46 with three splits or more, where
//   strangers reached 2.97 (kManySplits, kManySplitsMore). No break came at
//   another speed: that bar stays high. Below the bar the best mapping of
//   one piece is judged instead.
// - kAsIsTolerance: with the detector's own lag, the best mapping of a
//   right subtitle lies 10 to 140 ms early and the subtitle as it is scores
//   at least 0.980 of it; moved 400 ms it scores at most 0.979, 600 ms at
//   most 0.939. 2.5% leaves every right one untouched and fits the rest.
// - kTrackScore, kTrackContrast: aligned to the film's own text track, the
//   right mappings scored 0.84 to 0.99 (contrast 1.44 and up) and the wrong
//   ones 0.81 at most (a track covering only part of the film); the track
//   decides only above both, and speech decides otherwise.
constexpr double kMinContrast = 1.65;
constexpr double kMinContrastRetimed = 2.0;
constexpr double kMinTogether = 2.95;
constexpr double kMinTogetherRetimed = 4.0;
constexpr int kManySplits = 3;
constexpr double kManySplitsMore = 0.35;
constexpr double kAsIsTolerance = 0.025;
constexpr double kTrackScore = 0.83;
constexpr double kTrackContrast = 1.4;
// Below this much speech (frames over half likelihood) there is nothing to
// align against: a silent or music-only track.
constexpr std::size_t kMinSpeechFrames = 1000; // 10 s
constexpr double kMinSpeechShare = 0.01;

// `minContrast` holds for the film's own speed, `minContrastRetimed` for
// the others: a dozen more speeds tried are a dozen more chances for chance.
FitOutcome Judge(Alignment alignment, std::string against, double minContrast,
                 double minContrastRetimed) {
    FitOutcome out;
    out.against = std::move(against);
    // 1.001 (24 against 23.976) is the film's own speed but for a drift of a
    // second an hour: not a real second guess.
    const auto ownSpeed = [](const Mapping& mapping) {
        return mapping.pieces.empty() || std::fabs(mapping.pieces.front().speed - 1.0) < 0.0015;
    };
    // Pieces need all their cues together to stand out; below that bar the
    // best mapping of one piece is judged as if no split had been tried.
    if (alignment.splits > 0 &&
        alignment.contrast < (ownSpeed(alignment.mapping) ? kMinTogether : kMinTogetherRetimed) +
                                 (alignment.splits >= kManySplits ? kManySplitsMore : 0.0)) {
        alignment.mapping = alignment.single.mapping;
        alignment.score = alignment.single.score;
        alignment.scoreAsIs = alignment.single.scoreAsIs;
        alignment.contrast = alignment.single.contrast;
        alignment.splits = 0;
    }
    const double needed = alignment.splits > 0          ? 0.0
                          : ownSpeed(alignment.mapping) ? minContrast
                                                        : minContrastRetimed;
    out.contrast = alignment.contrast;
    if (out.contrast < needed) {
        out.verdict = Verdict::DoesNotFit;
        out.reason = out.against == "speech"
                         ? "its speech does not line up with this movie: it may be for another "
                           "release or film"
                         : "it does not line up with " + out.against +
                               ": it may be for another release or film";
        return out;
    }
    if (IsIdentity(alignment.mapping) ||
        alignment.scoreAsIs >= alignment.score * (1.0 - kAsIsTolerance)) {
        out.verdict = Verdict::FitsAsItIs;
        return out;
    }
    out.verdict = Verdict::Fitted;
    out.score = alignment.score;
    out.mapping = alignment.mapping;
    out.splits = alignment.splits;
    if (!out.mapping.pieces.empty()) {
        out.offsetSeconds = out.mapping.pieces.front().offset / 1000.0;
        out.speed = out.mapping.pieces.front().speed;
    }
    return out;
}

std::string TrackName(const EmbeddedTrack& track) {
    return track.language.empty() ? "the text track" : "the " + track.language + " text track";
}

bool HasSpeech(const SpeechProfile& movie) {
    const auto frames = static_cast<std::size_t>(std::count_if(
        movie.speech.begin(), movie.speech.end(), [](std::uint8_t v) { return v >= 128; }));
    return frames >= kMinSpeechFrames &&
           static_cast<double>(frames) >=
               kMinSpeechShare * static_cast<double>(movie.speech.size());
}

} // namespace

std::string_view VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::FitsAsItIs:
        return "fits as it is";
    case Verdict::Fitted:
        return "fitted";
    case Verdict::DoesNotFit:
        return "does not fit this movie";
    case Verdict::CannotTell:
        break;
    }
    return "cannot tell";
}

FitOutcome FitCues(const SpeechProfile& movie, const std::vector<Cue>& cues,
                   const FitOptions& options) {
    FitOutcome out;
    if (cues.empty()) {
        out.reason = "the subtitle has no cues";
        return out;
    }
    AlignOptions align;
    align.splits = options.splits;
    const auto duration = static_cast<Millis>(std::llround(
        std::clamp(std::isfinite(movie.durationSeconds) ? movie.durationSeconds : 0.0, 0.0, 1e6) *
        1000.0));

    // Cue to cue first: another subtitle of the same cut is the surer guide.
    std::optional<FitOutcome> track;
    double trackScore = 0;
    if (options.useTextTracks) {
        for (const EmbeddedTrack& embedded : movie.tracks) {
            if (embedded.cues.size() < 5)
                continue;
            const Alignment a = AlignToCues(embedded.cues, cues, duration, align);
            if (!track || a.score > trackScore) {
                track = Judge(a, TrackName(embedded), kTrackContrast, kTrackContrast);
                trackScore = a.score;
            }
        }
        if (track && trackScore >= kTrackScore && track->contrast >= kTrackContrast)
            return *track;
    }

    if (!movie.hasAudio || movie.speech.empty()) {
        if (track)
            return *track;
        out.reason = "the movie has no audio to compare with";
        return out;
    }
    if (!HasSpeech(movie)) {
        if (track)
            return *track;
        out.reason = "no speech was found in the movie's audio";
        return out;
    }
    return Judge(AlignToSpeech(movie.speech, cues, align), "speech", kMinContrast,
                 kMinContrastRetimed);
}

} // namespace quenmark::fit
