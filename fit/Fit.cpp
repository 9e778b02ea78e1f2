#include "fit/Fit.h"

#include "fit/Alignment.h"

#include <algorithm>
#include <cmath>

namespace quenmark::fit {

namespace {

// How the thresholds were set. The test films of tests/fit/films.py (the
// full set, seed 27: 24 cases in each of ten families, films of one to three
// minutes with 11 to 35 cues, espeak-ng speech over sox beds, analysed by
// AnalyseMovie) were aligned and each case's contrast, score and accuracy
// noted; tests/fit/FitTest.cpp's disabled FitVerdict test prints the same
// evidence for synthetic profiles.
// - kMinContrast: subtitles of another film reached 1.75 at most and 1.55
//   or more in 2 cases of 24; a film's own subtitles (every family but the
//   breaks) stayed under 1.55 in 4 cases of 168, all with 13 to 22 cues.
//   Short films are the hard case: the contrast grows with the cues.
//   At another speed than the film's, another film's subtitles reached 1.74
//   (those two cases) and a film's own stayed over 1.80 but for one whose
//   speech the detector hardly found: kMinContrastRetimed. A mapping with
//   pieces leaves their offsets out of the chance side; kContrastPerSplit
//   took back the one other film that spurious pieces had lifted over.
// - kAsIsTolerance: an already right subtitle scored at least 0.990 of the
//   best mapping found, which wanders by a frame or two; 1% leaves all of
//   them untouched, and a subtitle off by half a second or more scores lower.
// - kTrackScore, kTrackContrast: aligned to the film's own text track, the
//   right mappings scored 0.84 to 0.99 and the wrong ones 0.81 at most (a
//   track covering only part of the film); the track decides only above both,
//   and speech decides otherwise.
constexpr double kMinContrast = 1.55;
constexpr double kMinContrastRetimed = 1.77;
constexpr double kContrastPerSplit = 0.15;
constexpr double kAsIsTolerance = 0.01;
constexpr double kTrackScore = 0.83;
constexpr double kTrackContrast = 1.4;
// Below this much speech (frames over half likelihood) there is nothing to
// align against: a silent or music-only track.
constexpr std::size_t kMinSpeechFrames = 1000; // 10 s
constexpr double kMinSpeechShare = 0.01;

// `minContrast` holds for the film's own speed, `minContrastRetimed` for
// the others: a dozen more speeds tried are a dozen more chances for chance.
FitOutcome Judge(const Alignment& alignment, std::string against, double minContrast,
                 double minContrastRetimed) {
    FitOutcome out;
    out.against = std::move(against);
    out.contrast = alignment.contrast;
    out.score = alignment.scoreAsIs;
    // 1.001 (24 against 23.976) is the film's own speed but for a drift of a
    // second an hour: not a real second guess.
    const bool ownSpeed = alignment.mapping.pieces.empty() ||
                          std::fabs(alignment.mapping.pieces.front().speed - 1.0) < 0.0015;
    // Each piece's offset is left out of the chance side, so each split asks
    // for a little more.
    const double needed =
        (ownSpeed ? minContrast : minContrastRetimed) + kContrastPerSplit * alignment.splits;
    if (alignment.contrast < needed) {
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
