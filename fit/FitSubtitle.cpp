// Apart from the verdict, so that programs judging cues alone need no
// subtitle reader.
#include "fit/Fit.h"

#include <variant>

namespace quenmark::fit {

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
