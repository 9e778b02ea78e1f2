// Pieces with offsets of their own, for breaks inserted into the film or
// cut from it: a Viterbi pass over the cues in order.
#include "fit/AlignModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenmark::fit::detail {

namespace {

// A change of offset costs as much as this many cues of the whole
// subtitle's average evidence, so that only a real break pays for it.
constexpr double kSplitPenaltyCues = 6.0;
// Windows over the subtitle whose own best offsets become the states.
constexpr Millis kMinWindowMs = 40000;
constexpr Millis kMaxWindowMs = 600000;
constexpr std::size_t kMinWindowCues = 4;
// Pieces may touch: a new piece may start this much before the last cue of
// the one before it ends.
constexpr double kOrderSlackMs = 500;
// Work caps: cues × states² steps and cues × states bytes of back pointers.
constexpr double kMaxSteps = 8e6;
constexpr std::size_t kMaxStates = 60;

constexpr double kNone = -std::numeric_limits<double>::infinity();

double FilmMs(Millis t, const Shift& shift) {
    return static_cast<double>(t) * shift.speed + shift.offset;
}

bool Same(const Shift& a, const Shift& b) {
    return std::fabs(a.speed - b.speed) < 1e-9 && std::fabs(a.offset - b.offset) < 100;
}

std::vector<Shift> States(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                          const Shift& global, const std::vector<Shift>& candidates) {
    std::vector<Shift> pool{global};
    const Millis length = spans.back().end - spans.front().start;
    const Millis window = std::clamp<Millis>(length / 10, kMinWindowMs, kMaxWindowMs);
    std::size_t first = 0;
    for (Millis from = spans.front().start; from < spans.back().end; from += window / 2) {
        while (first < spans.size() && spans[first].start < from)
            ++first;
        std::size_t last = first;
        while (last < spans.size() && spans[last].start < from + window)
            ++last;
        if (last - first < kMinWindowCues)
            continue;
        const std::vector<Span> part(spans.begin() + static_cast<std::ptrdiff_t>(first),
                                     spans.begin() + static_cast<std::ptrdiff_t>(last));
        for (const Shift& shift : FindPeaks(ref, grid, part, global.speed, 2, false))
            pool.push_back(shift);
    }
    pool.insert(pool.end(), candidates.begin(), candidates.end());

    const auto cap = static_cast<std::size_t>(
        std::clamp(std::sqrt(kMaxSteps / static_cast<double>(spans.size())), 2.0,
                   static_cast<double>(kMaxStates)));
    std::vector<Shift> states;
    for (const Shift& shift : pool) {
        if (states.size() >= cap)
            break;
        if (std::none_of(states.begin(), states.end(),
                         [&](const Shift& s) { return Same(s, shift); }))
            states.push_back(shift);
    }
    return states;
}

} // namespace

Mapping FindPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                   const Shift& global, const std::vector<Shift>& candidates) {
    const std::size_t n = spans.size();
    if (n < 2 * kMinWindowCues)
        return OnePiece(global);
    double total = 0;
    for (const Span& span : spans)
        total += CueGain(ref, span, global);
    if (total <= 0)
        return OnePiece(global);
    const double penalty = kSplitPenaltyCues * total / static_cast<double>(n);

    const std::vector<Shift> states = States(ref, grid, spans, global, candidates);
    const std::size_t s = states.size();
    if (s < 2)
        return OnePiece(global);

    // mapped[k]: the best path with this cue mapped by state k. dropped[k]:
    // with this cue left out (a scene the film lacks), k the last state used
    // and lastEnd[k] where its last mapped cue ends in the film.
    std::vector<double> mapped(s), dropped(s, kNone), lastEnd(s, kNone);
    std::vector<double> nextMapped(s), nextDropped(s), nextLastEnd(s);
    // Back pointers: for mapped, 0 stay, 1 resume after a drop, 2 + 2j from
    // mapped j, 3 + 2j from dropped j; for dropped, 0 from mapped, 1 stay.
    std::vector<std::uint8_t> fromMapped(n * s, 0), fromDropped(n * s, 0);
    for (std::size_t k = 0; k < s; ++k)
        mapped[k] = CueGain(ref, spans[0], states[k]);

    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t k = 0; k < s; ++k) {
            const double start = FilmMs(spans[i].start, states[k]) + kOrderSlackMs;
            double best = mapped[k];
            std::uint8_t from = 0;
            if (dropped[k] > best) {
                best = dropped[k];
                from = 1;
            }
            for (std::size_t j = 0; j < s; ++j) {
                if (j == k)
                    continue;
                if (mapped[j] - penalty > best && start >= FilmMs(spans[i - 1].end, states[j])) {
                    best = mapped[j] - penalty;
                    from = static_cast<std::uint8_t>(2 + 2 * j);
                }
                if (dropped[j] - penalty > best && start >= lastEnd[j]) {
                    best = dropped[j] - penalty;
                    from = static_cast<std::uint8_t>(3 + 2 * j);
                }
            }
            nextMapped[k] = best + CueGain(ref, spans[i], states[k]);
            fromMapped[i * s + k] = from;

            const double end = FilmMs(spans[i - 1].end, states[k]);
            if (mapped[k] >= dropped[k]) {
                nextDropped[k] = mapped[k];
                nextLastEnd[k] = end;
                fromDropped[i * s + k] = 0;
            } else {
                nextDropped[k] = dropped[k];
                nextLastEnd[k] = lastEnd[k];
                fromDropped[i * s + k] = 1;
            }
        }
        mapped.swap(nextMapped);
        dropped.swap(nextDropped);
        lastEnd.swap(nextLastEnd);
    }

    // Back from the best end: each cue's state, or none where dropped.
    std::size_t state = 0;
    bool isDropped = false;
    double best = kNone;
    for (std::size_t k = 0; k < s; ++k) {
        if (mapped[k] > best) {
            best = mapped[k];
            state = k;
            isDropped = false;
        }
        if (dropped[k] > best) {
            best = dropped[k];
            state = k;
            isDropped = true;
        }
    }
    std::vector<int> path(n, -1);
    for (std::size_t i = n; i-- > 0;) {
        if (isDropped) {
            isDropped = fromDropped[i * s + state] == 1;
            continue;
        }
        path[i] = static_cast<int>(state);
        const std::uint8_t from = fromMapped[i * s + state];
        if (from == 1) {
            isDropped = true;
        } else if (from >= 2) {
            state = static_cast<std::size_t>((from - 2) / 2);
            isDropped = (from - 2) % 2 == 1;
        }
    }

    Mapping mapping;
    int current = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (path[i] < 0 || path[i] == current)
            continue;
        const Shift& shift = states[static_cast<std::size_t>(path[i])];
        mapping.pieces.push_back(
            {mapping.pieces.empty() ? 0 : spans[i].start, shift.speed, shift.offset});
        current = path[i];
    }
    if (mapping.pieces.empty())
        return OnePiece(global);
    return mapping;
}

} // namespace quenmark::fit::detail
