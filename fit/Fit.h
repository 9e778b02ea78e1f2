#pragma once

#include "fit/FitTypes.h"
#include "fit/SpeechProfile.h"
#include "fit/SubtitleText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::fit {

enum class Verdict { FitsAsItIs, Fitted, DoesNotFit, CannotTell };

// "fits as it is", "fitted", "does not fit this movie", "cannot tell"
std::string_view VerdictText(Verdict verdict);

struct FitOptions {
    bool splits = true;
    bool useTextTracks = true; // align cue to cue where the film has a text track
};

struct FitOutcome {
    Verdict verdict = Verdict::CannotTell;
    double score = 0;         // the chosen mapping's score (0..1)
    double contrast = 0;      // its evidence against chance
    Mapping mapping;          // the identity unless Fitted
    double offsetSeconds = 0; // of the first piece, for the notice
    double speed = 1.0;       // of the first piece
    int splits = 0;
    std::string fittedBytes; // the corrected subtitle, Fitted only
    std::string reason;      // why, for CannotTell and DoesNotFit, and read errors
    bool unreadable = false; // the subtitle itself could not be read
    std::string against;     // "speech" or "the eng text track"
};

// The verdict for one subtitle against one movie's profile. Never made up:
// no audio and no text track, or no speech found, is CannotTell; a subtitle
// that already fits is FitsAsItIs and left untouched; a Fitted result always
// scores better than the subtitle as it was.
FitOutcome FitSubtitle(const SpeechProfile& movie, std::string_view subtitleBytes,
                       const FitOptions& options = {});

// The verdict for cues already read, as FitSubtitle gives it but without the
// corrected text (`fittedBytes` stays empty).
FitOutcome FitCues(const SpeechProfile& movie, const std::vector<Cue>& cues,
                   const FitOptions& options = {});

} // namespace quenmark::fit
