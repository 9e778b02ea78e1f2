// Pieces with offsets of their own, for breaks inserted into the film or
// cut from it: a Viterbi pass over the cues in order.
#include "fit/AlignModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenmark::fit::detail {

namespace {

// A change of offset costs as much as this many cues' average evidence, and
// each split that remains must raise the evidence by kMinSplitGain. A cue's
// evidence is what it lands on over the film kAroundFrames either side, so
// that a stretch of unbroken speech (an inserted scene, a crowd) draws no
// piece to it by chance. Set on the test films (tests/fit/films.py --full,
// seeds 27 and 28): with 2 cues and no local reference, the breaks were
// 71% and 79% good; the local reference of 6 s (3 s and 10 s were worse),
// pruning on the same evidence and a penalty of 4 cues (3 and 6 did less)
// brought them to 96% and 100%, and 92% on seed 29,
// with no other family worse. A piece of fewer than kMinPieceCues cues is
// no evidence of a break: at 3, another film's subtitle of 14 cues found
// three pieces that stood out together.
constexpr double kSplitPenaltyCues = 4;
constexpr double kMinSplitGain = 0.02;
constexpr std::int64_t kAroundFrames = 600;
constexpr std::size_t kMinPieceCues = 5;
// Windows over the subtitle whose own best offsets become the states.
constexpr Millis kMinWindowMs = 40000;
constexpr Millis kMaxWindowMs = 600000;
constexpr std::size_t kMinWindowCues = 4;
constexpr Millis kMaxWindows = 12;
// A window of a few cues often has its true offset below its first two
// peaks: six found more breaks on both seeds of the test films (eight let
// chance in). A window of many cues has it first, and more states there
// only cost time.
constexpr int kWindowPeaks = 2;
constexpr int kFewCuesWindowPeaks = 6;
constexpr std::size_t kFewCues = 24;
// Leeway for the order of pieces in the film: a cue held past a cut, or
// shown before its line, overlaps the next piece by a fraction of a second.
constexpr double kOrderSlackMs = 1000;
// Work caps: cues × states² steps, and a state fits a byte (255 marks a
// cue that came out of a gap).
constexpr double kMaxSteps = 8e6;
constexpr std::size_t kMaxStates = 120;

double FilmMs(Millis t, const Shift& shift) {
    return static_cast<double>(t) * shift.speed + shift.offset;
}

bool Same(const Shift& a, const Shift& b) {
    return std::fabs(a.speed - b.speed) < 1e-9 && std::fabs(a.offset - b.offset) < 100;
}

std::vector<Shift> States(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                          const Shift& global, const std::vector<Shift>& candidates) {
    // Each window's peaks, strongest first; the pool takes every window's
    // first peak before any window's second, so the cap below drops weak
    // peaks rather than the windows at the end of the film.
    std::vector<std::vector<Shift>> ranked;
    const Millis length = spans.back().end - spans.front().start;
    const Millis shortest = std::clamp<Millis>(length / 10, kMinWindowMs, kMaxWindowMs);
    // Windows of two lengths: the short ones place short pieces, the long
    // ones find a piece's offset where a few cues of the short ones cannot
    // (where the short ones hold many, they only cost time).
    const bool fewCues =
        static_cast<double>(spans.size()) * static_cast<double>(shortest) <
        static_cast<double>(kFewCues) * static_cast<double>(std::max<Millis>(length, 1));
    for (const Millis window : {shortest, 2 * shortest}) {
        if (window != shortest && !fewCues)
            break;
        // Windows overlap by half, but a long subtitle gets no more than a
        // dozen or so of each length: each one is a transform the length of
        // the film. The last one ends with the subtitle, so that a short
        // last piece has a window of its own as the first one has.
        const Millis step = std::max(window / 2, length / kMaxWindows);
        std::vector<Millis> starts;
        for (Millis from = spans.front().start; from + window < spans.back().end; from += step)
            starts.push_back(from);
        starts.push_back(std::max(spans.front().start, spans.back().end - window));
        for (const Millis from : starts) {
            const auto first = static_cast<std::size_t>(
                std::lower_bound(spans.begin(), spans.end(), from,
                                 [](const Span& span, Millis t) { return span.start < t; }) -
                spans.begin());
            std::size_t last = first;
            while (last < spans.size() && spans[last].start < from + window)
                ++last;
            if (last - first < kMinWindowCues)
                continue;
            const std::vector<Span> part(spans.begin() + static_cast<std::ptrdiff_t>(first),
                                         spans.begin() + static_cast<std::ptrdiff_t>(last));
            const int peaks = part.size() < kFewCues ? kFewCuesWindowPeaks : kWindowPeaks;
            ranked.push_back(FindPeaks(ref, grid, part, global.speed, peaks));
        }
    }
    // The subtitle as it is: a break in a subtitle that was right elsewhere.
    std::vector<Shift> pool{global, Shift{global.speed, 0.0}};
    for (std::size_t rank = 0;; ++rank) {
        bool any = false;
        for (const auto& peaks : ranked) {
            if (rank < peaks.size()) {
                pool.push_back(peaks[rank]);
                any = true;
            }
        }
        if (!any)
            break;
    }
    // A break changes the offset, never the speed: a piece at another speed
    // only fits a short stretch by chance.
    for (const Shift& shift : candidates) {
        if (std::fabs(shift.speed - global.speed) < 1e-9)
            pool.push_back(shift);
    }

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

// Without piece `k`: its cues go to the piece before, or with `toNext` to
// the one after (to the next one always for the first piece).
Mapping Without(const Mapping& mapping, std::size_t k, bool toNext) {
    Mapping out = mapping;
    if (toNext && k + 1 < out.pieces.size())
        out.pieces[k + 1].from = out.pieces[k].from;
    out.pieces.erase(out.pieces.begin() + static_cast<std::ptrdiff_t>(k));
    out.pieces.front().from = 0;
    // Two pieces alike side by side are one.
    for (std::size_t i = 1; i < out.pieces.size();) {
        if (out.pieces[i - 1].speed == out.pieces[i].speed &&
            out.pieces[i - 1].offset == out.pieces[i].offset)
            out.pieces.erase(out.pieces.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return out;
}

struct Tally {
    double overlap = 0;
    double frames = 0;
};

Tally TallyOf(const Reference& ref, const std::vector<Span>& spans, const std::vector<bool>& gone,
              std::size_t from, std::size_t to, const Piece& piece) {
    Tally t;
    const Shift shift{piece.speed, piece.offset};
    for (std::size_t i = from; i < to; ++i) {
        const std::int64_t a = FrameOf(FilmMs(spans[i].start, shift));
        const std::int64_t b = FrameOf(FilmMs(spans[i].end, shift));
        if (i >= gone.size() || !gone[i])
            t.overlap += ref.Mass(a, b);
        t.frames += static_cast<double>(std::max<std::int64_t>(b - a, 0));
    }
    return t;
}

// What the Viterbi pass maximises, for a mapping: each placed cue's gain
// over the film around it (a cue of a missing scene gains nothing).
double GainTotal(const Reference& ref, const std::vector<Span>& spans, const Mapping& mapping,
                 const std::vector<bool>& gone) {
    double total = 0;
    std::size_t piece = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        while (piece + 1 < mapping.pieces.size() &&
               mapping.pieces[piece + 1].from <= spans[i].start)
            ++piece;
        if (i < gone.size() && gone[i])
            continue;
        const Shift shift{mapping.pieces[piece].speed, mapping.pieces[piece].offset};
        total += CueLocalGain(ref, spans[i], shift, kAroundFrames);
    }
    return total;
}

// Drops, one at a time, the piece whose loss costs least, while that loss is
// under kMinSplitGain of the score: a split must buy a clear gain in the
// score itself, whatever the length of the film. Which piece to try is
// judged on its own cues alone; the whole score confirms it.
Mapping Pruned(const Reference& ref, const std::vector<Span>& spans, Mapping mapping,
               const std::vector<bool>& gone) {
    const double speech = ref.Total() / 255.0;
    while (mapping.pieces.size() > 1) {
        const std::size_t count = mapping.pieces.size();
        // Each piece's first cue.
        std::vector<std::size_t> first(count + 1, spans.size());
        for (std::size_t k = 0, i = 0; k < count; ++k) {
            while (i < spans.size() && k > 0 && spans[i].start < mapping.pieces[k].from)
                ++i;
            first[k] = k == 0 ? 0 : i;
        }
        Tally all;
        std::vector<Tally> own(count);
        for (std::size_t k = 0; k < count; ++k) {
            own[k] = TallyOf(ref, spans, gone, first[k], first[k + 1], mapping.pieces[k]);
            all.overlap += own[k].overlap;
            all.frames += own[k].frames;
        }
        struct Option {
            double guess;
            std::size_t drop;
            bool toNext;
        };
        std::vector<Option> options;
        for (std::size_t k = 0; k < count; ++k) {
            for (bool next : {false, true}) {
                if ((next && k + 1 >= count) || (!next && k == 0))
                    continue;
                const Tally alt = TallyOf(ref, spans, gone, first[k], first[k + 1],
                                          mapping.pieces[next ? k + 1 : k - 1]);
                options.push_back({2.0 * (all.overlap - own[k].overlap + alt.overlap) / 255.0 /
                                       (all.frames - own[k].frames + alt.frames + speech),
                                   k, next});
            }
        }
        std::sort(options.begin(), options.end(),
                  [](const Option& a, const Option& b) { return a.guess > b.guess; });
        // A piece of a cue or two is no evidence of a break: it goes whatever
        // it costs.
        const bool tiny = std::any_of(options.begin(), options.end(), [&](const Option& o) {
            return first[o.drop + 1] - first[o.drop] < kMinPieceCues;
        });
        if (tiny) {
            options.erase(std::remove_if(options.begin(), options.end(),
                                         [&](const Option& o) {
                                             return first[o.drop + 1] - first[o.drop] >=
                                                    kMinPieceCues;
                                         }),
                          options.end());
            mapping = Without(mapping, options.front().drop, options.front().toNext);
            continue;
        }
        const double now = GainTotal(ref, spans, mapping, gone);
        const double floor = now - std::fabs(now) * kMinSplitGain;
        bool dropped = false;
        for (const Option& option : options) {
            Mapping without = Without(mapping, option.drop, option.toNext);
            if (GainTotal(ref, spans, without, gone) >= floor) {
                mapping = std::move(without);
                dropped = true;
                break;
            }
        }
        if (!dropped)
            break;
    }
    return mapping;
}

} // namespace

PiecesFound FindPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                       const Shift& global, const std::vector<Shift>& candidates) {
    const std::size_t n = spans.size();
    const auto gainOf = [&](const Span& span, const Shift& shift) {
        return CueLocalGain(ref, span, shift, kAroundFrames);
    };
    if (n < 2 * kMinWindowCues)
        return {OnePiece(global), {}};
    // The scale of a cue's evidence: what the cues that land on speech at
    // the whole subtitle's offset gain (those it maps off the film or onto
    // silence say nothing about the scale).
    double total = 0;
    for (const Span& span : spans)
        total += std::max(0.0, gainOf(span, global));
    if (total <= 0)
        return {OnePiece(global), {}};
    const double penalty = kSplitPenaltyCues * total / static_cast<double>(n);

    const std::vector<Shift> states = States(ref, grid, spans, global, candidates);
    const std::size_t s = states.size();
    if (s < 2)
        return {OnePiece(global), {}};

    // score[k]: the best path with this cue mapped by state k. The film keeps
    // the story's order: a new piece starts after the cue before it ends, so
    // a path cannot lay two stretches of the subtitle over one stretch of
    // speech. The cues of a scene the film lacks are `Gone`: they gain
    // nothing, entering them costs a split, and the piece after them starts
    // after the last cue placed before them. Which gap is best depends on
    // where it left the film, so every gap that no other beats on both score
    // and film time is kept.
    struct Gone {
        double score;
        double lastEnd;      // film time of the last cue placed before the gap
        std::size_t entered; // its first cue
        std::size_t state;   // the state of the cue before it; s: none
    };
    constexpr std::size_t kMaxGaps = 96;
    constexpr std::uint8_t kFromGap = 255; // in `from`: the cue came out of a gap
    std::vector<double> score(s);
    std::vector<double> nextScore(s);
    std::vector<std::uint8_t> from(n * s, 0); // the state of the cue before
    std::vector<Gone> exits(n * s);           // where a cue out of a gap came from
    std::vector<Gone> gaps{{-penalty, -std::numeric_limits<double>::infinity(), 0, s}};
    for (std::size_t k = 0; k < s; ++k)
        score[k] = gainOf(spans[0], states[k]);
    // The states of the cue before by where it ends in the film, each with
    // the best of those ending no later: a piece's best predecessor is then
    // one search away.
    struct Ending {
        double at;
        std::size_t best; // the state of highest score among those up to here
    };
    std::vector<Ending> endings(s);
    // Every state has the one speed, so at every cue their order in the film
    // is the order of their offsets.
    std::vector<std::size_t> order(s);
    for (std::size_t j = 0; j < s; ++j)
        order[j] = j;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return states[a].offset < states[b].offset; });
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t r = 0; r < s; ++r) {
            const std::size_t j = order[r];
            const bool better = r == 0 || score[j] > score[endings[r - 1].best];
            endings[r] = {FilmMs(spans[i - 1].end, states[j]), better ? j : endings[r - 1].best};
        }
        for (std::size_t k = 0; k < s; ++k) {
            const double start = FilmMs(spans[i].start, states[k]);
            double best = score[k];
            std::size_t source = k;
            // A better state than this one, penalty paid, wins; this one
            // itself never does.
            const auto reach =
                std::upper_bound(endings.begin(), endings.end(), start + kOrderSlackMs,
                                 [](double at, const Ending& e) { return at < e.at; });
            if (reach != endings.begin()) {
                const std::size_t j = std::prev(reach)->best;
                if (j != k && score[j] - penalty > best) {
                    best = score[j] - penalty;
                    source = j;
                }
            }
            // The gaps rise in score with their film time: the best one this
            // piece may follow is the last that ends before it starts.
            const Gone* out = nullptr;
            const auto after =
                std::upper_bound(gaps.begin(), gaps.end(), start + kOrderSlackMs,
                                 [](double at, const Gone& gap) { return at < gap.lastEnd; });
            if (after != gaps.begin() && std::prev(after)->score > best) {
                out = &*std::prev(after);
                best = out->score;
            }
            nextScore[k] = best + gainOf(spans[i], states[k]);
            from[i * s + k] = out ? kFromGap : static_cast<std::uint8_t>(source);
            if (out)
                exits[i * s + k] = *out;
        }
        // Gaps that start at this cue, from each state of the cue before.
        for (std::size_t j = 0; j < s; ++j)
            gaps.push_back({score[j] - penalty, FilmMs(spans[i - 1].end, states[j]), i, j});
        std::sort(gaps.begin(), gaps.end(), [](const Gone& a, const Gone& b) {
            return a.lastEnd != b.lastEnd ? a.lastEnd < b.lastEnd : a.score > b.score;
        });
        std::vector<Gone> kept;
        for (const Gone& gap : gaps) {
            if (kept.empty() || gap.score > kept.back().score)
                kept.push_back(gap);
        }
        if (kept.size() > kMaxGaps) // the best scores, whatever their film time
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxGaps));
        gaps = std::move(kept);
        score.swap(nextScore);
    }

    // The best end: in a state, or in a gap that runs to the last cue.
    std::vector<std::size_t> path(n, s); // s: gone
    std::size_t state =
        static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    std::size_t i = n - 1;
    const auto bestGap = std::max_element(
        gaps.begin(), gaps.end(), [](const Gone& a, const Gone& b) { return a.score < b.score; });
    if (bestGap != gaps.end() && bestGap->score > score[state]) {
        if (bestGap->state == s)
            return {OnePiece(global), {}};
        state = bestGap->state;
        i = bestGap->entered - 1;
    }
    for (;;) {
        path[i] = state;
        if (i == 0)
            break;
        const std::uint8_t came = from[i * s + state];
        if (came != kFromGap) {
            state = came;
            --i;
            continue;
        }
        const Gone& gap = exits[i * s + state];
        if (gap.state == s || gap.entered == 0)
            break; // the subtitle starts with cues the film lacks
        state = gap.state;
        i = gap.entered - 1;
    }
    // The cues of a missing scene keep the offset of the piece before them
    // (the first piece's, at the start).
    const auto firstPlaced =
        std::find_if(path.begin(), path.end(), [&](std::size_t k) { return k != s; });
    if (firstPlaced == path.end())
        return {OnePiece(global), {}};
    const std::size_t opening = *firstPlaced;
    std::vector<bool> gone(n);
    for (std::size_t c = 0; c < n; ++c)
        gone[c] = path[c] == s;
    for (std::size_t c = 0; c < n; ++c) {
        if (path[c] == s)
            path[c] = c == 0 ? opening : path[c - 1];
    }

    Mapping mapping;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && path[i] == path[i - 1])
            continue;
        const Shift& shift = states[path[i]];
        mapping.pieces.push_back({i == 0 ? 0 : spans[i].start, shift.speed, shift.offset});
    }
    Mapping pruned = Pruned(ref, spans, std::move(mapping), gone);
    return {std::move(pruned), std::move(gone)};
}

} // namespace quenmark::fit::detail
