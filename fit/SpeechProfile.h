#pragma once

#include "fit/FitTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::fit {

// What the fit needs of a movie, so that fitting another language or another
// candidate decodes nothing: where people speak, frame by frame, and the
// film's own facts.
struct SpeechProfile {
    static constexpr int kFrameMs = 10;
    // Likelihood of speech per 10 ms frame, 0 (none) to 255 (surely speech).
    std::vector<std::uint8_t> speech;
    double durationSeconds = 0;
    std::optional<double> videoFps;
    std::vector<EmbeddedTrack> tracks; // text subtitle tracks inside the file
    bool hasAudio = true;
};

// The profile as kept in the cache (a few hundred KB for a three-hour film),
// and back; the likelihood comes back in 16 steps (0, 17, ... 255). Decode
// returns nullopt for anything it did not write itself: a damaged, foreign,
// older or implausible cache file is ignored, never trusted.
std::string EncodeProfile(const SpeechProfile& profile);
std::optional<SpeechProfile> DecodeProfile(std::string_view bytes);

} // namespace quenmark::fit
