#pragma once

// The alignment's inner parts, shared by the global search (Alignment.cpp)
// and the pieces (Pieces.cpp). Not for use outside fit/.

#include "fit/Correlation.h"
#include "fit/FitTypes.h"

#include <cstdint>
#include <vector>

namespace quenmark::fit::detail {

constexpr int kFrameMs = 10;

// The film side: a likelihood (0..255) per 10 ms frame, as prefix sums so
// that any span's mass is O(1).
class Reference {
public:
    explicit Reference(const std::vector<std::uint8_t>& likelihood);

    std::int64_t Frames() const { return frames_; }
    double Mean() const { return mean_; }   // per frame, 0..255
    double Total() const { return total_; } // the sum over the film

    // Sum over frames [a, b); frames outside the film count as silence.
    double Mass(std::int64_t a, std::int64_t b) const;
    // Mass above the film's mean: positive where the span lands on speech,
    // about zero at a random place.
    double Gain(std::int64_t a, std::int64_t b) const {
        return b > a ? Mass(a, b) - mean_ * static_cast<double>(b - a) : 0.0;
    }

    // Mass above the film around it (`around` frames either side): about
    // zero anywhere in a stretch of unbroken speech, so only a span that
    // lands on a line between gaps gains.
    double LocalGain(std::int64_t a, std::int64_t b, std::int64_t around) const {
        if (b <= a)
            return 0.0;
        const auto length = static_cast<double>(b - a);
        return Mass(a, b) -
               length * Mass(a - around, b + around) / (length + 2.0 * static_cast<double>(around));
    }

private:
    std::vector<std::int64_t> prefix_;
    std::int64_t frames_ = 0;
    double mean_ = 0;
    double total_ = 0;
};

// A cue as the alignment uses it: sorted, of positive length, no overlaps,
// of a sane length.
struct Span {
    Millis start = 0;
    Millis end = 0;
};

// One offset and one speed: film = subtitle * speed + offset (ms).
struct Shift {
    double speed = 1.0;
    double offset = 0.0;
};

inline std::int64_t FrameOf(double filmMs) {
    return static_cast<std::int64_t>(filmMs >= 0 ? filmMs / kFrameMs + 0.5
                                                 : filmMs / kFrameMs - 0.5);
}

inline double CueLocalGain(const Reference& ref, const Span& span, const Shift& shift,
                           std::int64_t around) {
    return ref.LocalGain(FrameOf(static_cast<double>(span.start) * shift.speed + shift.offset),
                         FrameOf(static_cast<double>(span.end) * shift.speed + shift.offset),
                         around);
}

inline double CueGain(const Reference& ref, const Span& span, const Shift& shift) {
    return ref.Gain(FrameOf(static_cast<double>(span.start) * shift.speed + shift.offset),
                    FrameOf(static_cast<double>(span.end) * shift.speed + shift.offset));
}

// The cues the alignment can use, at most `maxCues`, dropping those that no
// offset up to `reachMs` can bring into the film's first `filmMs`.
std::vector<Span> CleanCues(const std::vector<Cue>& cues, Millis filmMs, Millis reachMs);

// How much of the cue time lands on speech against how much of the speech it
// covers (2·overlap / (cue time + speech)), 0..1. Cues marked in `gone` (of
// a scene the film lacks) land nowhere: their time counts, on no speech.
double Score(const Reference& ref, const std::vector<Span>& spans, const Mapping& mapping,
             const std::vector<bool>& gone = {}, bool goneAtChance = false);

// The coarse grid: the film in bins of `bin` frames, zero-mean, and the
// correlator for probes of the subtitle at any speed.
struct Grid {
    int bin = 4;
    std::int64_t bins = 0;
    Millis reachMs = 0; // the largest offset tried
    CrossCorrelator correlator;
};

// The best `count` peaks of `spans` at `speed` over every allowed offset,
// each refined at 10 ms.
std::vector<Shift> FindPeaks(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                             double speed, int count);

// How far `mapping` stands out from chance: at the speed of its first piece,
// the correlation at its offsets above the median, over the strongest peak
// away from them above the median. Around 1 for a subtitle of another film.
double Contrast(Grid& grid, const std::vector<Span>& spans, const Mapping& mapping);

// With pieces, the contrast of the cues where the mapping puts them in the
// film, as one probe at offset 0: a break then takes no evidence away. Cues
// marked in `gone` (of a scene the film lacks) stay out. 0 for one piece or
// a probe too long for the grid.
double ContrastTogether(Grid& grid, const std::vector<Span>& spans, const Mapping& mapping,
                        const std::vector<bool>& gone);

// Pieces for breaks, and which cues belong to a scene the film lacks (they
// keep the offset of the piece before them).
struct PiecesFound {
    Mapping mapping;
    std::vector<bool> gone; // one a cue; empty: none
};

// The mapping with pieces for breaks, starting from the whole subtitle's
// best `global` and the other `candidates`; `global` alone when no split
// pays clearly more than its penalty.
PiecesFound FindPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                       const Shift& global, const std::vector<Shift>& candidates);

Mapping OnePiece(const Shift& shift);

} // namespace quenmark::fit::detail
