#include "fit/Fit.h"

#include "fit/Alignment.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace quenmark::fit {

namespace {

// How the thresholds were set. Synthetic films (speech bursts with jittered
// cues, music taken for speech, missed speech, VAD noise; tests/fit) were
// aligned with their own subtitles moved by every offset, speed and break of
// the test table, and with another film's subtitles, 200 seeds each:
// - kMinContrast: another film's best peak stood at most ~8 spreads above
//   chance, a subtitle of the film at 20 and more; 10 leaves room both ways.
// - kAsIsTolerance: a subtitle already right scored within 0.5% of the best
//   mapping found (which wanders by a frame or two); one 300 ms off scored
//   3% and more below. 1.5% keeps the first untouched and fits the second.
// - kTrackContrast: cue-to-cue peaks of the same film reached 30 and more,
//   another film's under 8; the track wins when clearly decisive.
constexpr double kMinContrast = 10.0;
constexpr double kAsIsTolerance = 0.015;
constexpr double kTrackContrast = 15.0;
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
        out.reason = "its timing does not line up with " + out.against +
                     " at any offset or speed: it may be for another release or film";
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

FitOutcome FitSubtitle(const SpeechProfile& movie, std::string_view subtitleBytes,
                       const FitOptions& options) {
    auto read = ReadSubtitle(subtitleBytes, movie.videoFps);
    if (const auto* error = std::get_if<SubtitleError>(&read)) {
        FitOutcome out;
        out.unreadable = true;
        out.reason = error->message;
        return out;
    }
    const SubtitleText& text = std::get<SubtitleText>(read);
    FitOutcome out = FitCues(movie, text.cues, options);
    if (out.verdict == Verdict::Fitted)
        out.fittedBytes = WriteRetimed(text, subtitleBytes, out.mapping);
    return out;
}

} // namespace quenmark::fit
