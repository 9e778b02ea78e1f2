#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenmark::fit {

// Times are whole milliseconds from the start of the film or subtitle.
using Millis = std::int64_t;

// One subtitle cue's span. `end` may be before `start` in a broken file;
// readers keep what the file says and the alignment copes.
struct Cue {
    Millis start = 0;
    Millis end = 0;
};

// From `from` (a subtitle time) on, film time = t * speed + offset, until the
// next piece's `from`. Pieces are sorted by `from`; the first applies to
// every earlier time as well.
struct Piece {
    Millis from = 0;
    double speed = 1.0;
    double offset = 0.0; // milliseconds
};

struct Mapping {
    std::vector<Piece> pieces; // empty: the identity
};

// Film time for subtitle time `t`, rounded to the millisecond.
Millis MapTime(const Mapping& mapping, Millis t);

// The identity: one piece of speed 1 and offset 0, or none.
bool IsIdentity(const Mapping& mapping);

// A text subtitle track inside the movie file, with its cues.
struct EmbeddedTrack {
    std::string language; // as the container names it ("eng", "fre"); may be empty
    std::string codec;    // FFmpeg's codec name ("subrip", "ass", "mov_text", "webvtt")
    std::vector<Cue> cues;
};

} // namespace quenmark::fit
