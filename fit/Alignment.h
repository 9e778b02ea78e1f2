#pragma once

#include "fit/FitTypes.h"

#include <cstdint>
#include <vector>

namespace quenmark::fit {

struct AlignOptions {
    // Speeds tried for the whole subtitle: 1 and every ratio between the
    // usual frame rates (23.976, 24, 25, 29.97, 30). Empty: those.
    std::vector<double> speeds;
    Millis maxOffset = -1; // -1: as large as the film
    bool splits = true;    // pieces with offsets of their own, for breaks
};

// How well one mapping explains the reference (speech or another track's
// cues): `score` in 0..1 (twice the cue time on speech over cue time plus
// speech), higher is better, comparable between mappings of one subtitle
// against one reference. `contrast` is the verdict's evidence: how far the
// correlation at the mapping's offset stands above the median, over how far
// the strongest peak elsewhere does; about 1 for another film's subtitle.
// With pieces, `contrast` is that of every cue where the mapping puts it
// (a scene the film lacks left out), as one probe: the pieces were chosen
// to fit, so it asks for a higher bar, and below it the best mapping of one
// piece (`single`) is judged instead.
struct Alignment {
    Mapping mapping;
    double score = 0;
    double scoreAsIs = 0; // the identity's score (with pieces: of the cues they place)
    double contrast = 0;
    int splits = 0;
    struct Single {
        Mapping mapping;
        double score = 0;
        double scoreAsIs = 0;
        double contrast = 0;
    } single; // with no pieces: the same as the above
};

// Against where people speak: `speech` holds one likelihood (0..255) per
// 10 ms frame of the film.
Alignment AlignToSpeech(const std::vector<std::uint8_t>& speech, const std::vector<Cue>& cues,
                        const AlignOptions& options = {});

// Against the cues of a text track inside the film (any language): cue to
// cue, more reliable than audio where the film has one.
Alignment AlignToCues(const std::vector<Cue>& reference, const std::vector<Cue>& cues,
                      Millis filmDuration, const AlignOptions& options = {});

} // namespace quenmark::fit
