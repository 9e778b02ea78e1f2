#include "fit/Fit.h"

#include "fit/Alignment.h"

#include <algorithm>
#include <cmath>

namespace quenmark::fit {

namespace {

// How the thresholds were set: FitVerdict.DISABLED_PrintsTheEvidenceForTheThresholds
// (tests/fit/FitTest.cpp) aligns 100 synthetic films of 2 to 4 minutes
// (speech bursts with jittered, merged and missing cues, music taken for
// speech, missed speech, detector noise of 20 to 60) with their own
// subtitles at random offsets up to 90 s and the usual speeds, and with
// another film's subtitles. Short films are the hard case: the contrast
// grows with the number of cues.
// - kMinContrast: another film's best peak reached 3.6 at the 95th
//   percentile and 4.1 at most; its own film's stood at 5.8 at the median.
//   4.0 answers "does not fit" for nearly every stranger and loses only the
//   noisiest short films of their own (those with a 2-minute film, heavy
//   music and noise).
// - kAsIsTolerance: a subtitle already right scored at least 0.996 of the
//   best mapping found (which wanders by a frame or two); 300 ms off scored
//   0.989 at the median. 0.5% leaves every right subtitle untouched.
// - kTrackContrast: cue to cue, the film's own track gave 7.6 at the 5th
//   percentile, another film's at most 4.5: over 6 the track decides.
constexpr double kMinContrast = 4.0;
constexpr double kAsIsTolerance = 0.005;
constexpr double kTrackContrast = 6.0;
// Below this much speech (frames over half likelihood) there is nothing to
// align against: a silent or music-only track.
constexpr std::size_t kMinSpeechFrames = 1000; // 10 s
constexpr double kMinSpeechShare = 0.01;


FitOutcome Judge(const Alignment& alignment, std::string against) {
    FitOutcome out;
    out.against = std::move(against);
    out.contrast = alignment.contrast;
    out.score = alignment.scoreAsIs;
    if (alignment.contrast < kMinContrast) {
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
    const auto frames = static_cast<std::size_t>(
        std::count_if(movie.speech.begin(), movie.speech.end(), [](std::uint8_t v) { return v >= 128; }));
    return frames >= kMinSpeechFrames &&
           static_cast<double>(frames) >= kMinSpeechShare * static_cast<double>(movie.speech.size());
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
        std::clamp(std::isfinite(movie.durationSeconds) ? movie.durationSeconds : 0.0, 0.0,
                   1e6) *
        1000.0));

    // Cue to cue first: another subtitle of the same cut is the surer guide.
    std::optional<FitOutcome> track;
    if (options.useTextTracks) {
        for (const EmbeddedTrack& embedded : movie.tracks) {
            if (embedded.cues.size() < 5)
                continue;
            const Alignment a = AlignToCues(embedded.cues, cues, duration, align);
            if (!track || a.contrast > track->contrast)
                track = Judge(a, TrackName(embedded));
        }
        if (track && track->contrast >= kTrackContrast)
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
    return Judge(AlignToSpeech(movie.speech, cues, align), "speech");
}

} // namespace quenmark::fit
