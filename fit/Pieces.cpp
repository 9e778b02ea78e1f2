// Pieces with offsets of their own, for breaks inserted into the film or
// cut from it: runs of cues moved to offsets of their own, one at a time.
#include "fit/AlignModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenmark::fit::detail {

namespace {

// Set on the test films (tests/fit/films.py --full, seeds 27 and 28, the
// breaks and another film's subtitles) with the rest of the corpus watched:
// - kSplitPenaltyCues: a run of cues moves to another offset only when it
//   gains this many cues' average evidence for each split it adds; from 0
//   to 6, 3 and up left no film without a break with a spurious split.
// - kMinSplitGain: and the whole score must rise by 2% for each.
// - kMinPieceCues: pieces of 4 to 6 cues fared alike; under 5, a subtitle
//   of another film found pieces by chance more often.
// - Windows of 6 to 12 cues and 0 to 96 of the whole subtitle's peaks
//   fared within a case of each other; 8 and 24 were best.
constexpr double kSplitPenaltyCues = 3;
constexpr double kMinSplitGain = 0.02;
constexpr std::size_t kMinPieceCues = 5;
// Windows over the subtitle whose own best offsets become the states, and
// the whole subtitle's lesser peaks.
constexpr std::size_t kWindowCues = 8;
constexpr std::size_t kMaxWindows = 12;
constexpr int kWindowPeaks = 3;
constexpr int kWholePeaks = 24;
// Work caps: cues × states gains.
constexpr double kMaxSteps = 4e5;
constexpr std::size_t kMaxStates = 256;
// Pieces added at most; the runs scored in full for each round, and the
// best of those whose ends are moved, at this many places either way.
constexpr int kMaxRounds = 8;
constexpr std::size_t kRunsScored = 16;
constexpr std::size_t kRunsExtended = 3;
constexpr std::size_t kExtendTries = 12;
// A boundary is tried at this many places at most before cue by cue, and a
// piece's offset this many frames either side.
constexpr std::size_t kMaxBoundaryTries = 64;
constexpr int kOffsetRefineFrames = 20;

double FilmMs(Millis t, const Shift& shift) {
    return static_cast<double>(t) * shift.speed + shift.offset;
}

bool Same(const Shift& a, const Shift& b) {
    return std::fabs(a.speed - b.speed) < 1e-9 && std::fabs(a.offset - b.offset) < 100;
}

std::vector<Shift> States(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                          const Shift& global, const std::vector<Shift>& candidates) {
    std::vector<Shift> pool{global};
    // Windows of a tenth of the cues (at least kWindowCues), overlapping by
    // half, the last one ending at the last cue; a long subtitle gets no
    // more than kMaxWindows or so: each one is a transform the length of the
    // film.
    const std::size_t n = spans.size();
    const std::size_t window = std::min(n, std::max(kWindowCues, n / 10));
    const std::size_t step = std::max<std::size_t>({1, window / 2, n / kMaxWindows});
    for (std::size_t first = 0;; first += step) {
        const std::size_t begin = std::min(first, n - window);
        const std::vector<Span> part(spans.begin() + static_cast<std::ptrdiff_t>(begin),
                                     spans.begin() + static_cast<std::ptrdiff_t>(begin + window));
        for (const Shift& shift : FindPeaks(ref, grid, part, global.speed, kWindowPeaks)) {
            pool.push_back(shift);
        }
        if (begin + window >= n)
            break;
    }
    // The whole subtitle's lesser peaks: a piece of a fifth of the cues
    // stands out there less than in a window, but a window of a few cues
    // finds chance as often.
    for (const Shift& shift : FindPeaks(ref, grid, spans, global.speed, kWholePeaks))
        pool.push_back(shift);
    // A break changes the offset, never the speed: a piece at another speed
    // only fits a short stretch by chance.
    for (const Shift& shift : candidates) {
        if (std::fabs(shift.speed - global.speed) < 1e-9)
            pool.push_back(shift);
    }

    const auto cap = static_cast<std::size_t>(std::clamp(
        kMaxSteps / static_cast<double>(spans.size()), 2.0, static_cast<double>(kMaxStates)));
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

Tally TallyOf(const Reference& ref, const std::vector<Span>& spans, std::size_t from,
              std::size_t to, const Piece& piece) {
    Tally t;
    const Shift shift{piece.speed, piece.offset};
    for (std::size_t i = from; i < to; ++i) {
        const std::int64_t a = FrameOf(FilmMs(spans[i].start, shift));
        const std::int64_t b = FrameOf(FilmMs(spans[i].end, shift));
        t.overlap += ref.Mass(a, b);
        t.frames += static_cast<double>(std::max<std::int64_t>(b - a, 0));
    }
    return t;
}

// Drops, one at a time, the piece whose loss costs least, while that loss is
// under kMinSplitGain of the score: a split must buy a clear gain in the
// score itself, whatever the length of the film. Which piece to try is
// judged on its own cues alone; the whole score confirms it.
Mapping Pruned(const Reference& ref, const std::vector<Span>& spans, Mapping mapping) {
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
            own[k] = TallyOf(ref, spans, first[k], first[k + 1], mapping.pieces[k]);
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
                const Tally alt = TallyOf(ref, spans, first[k], first[k + 1],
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
        const double floor = Score(ref, spans, mapping) * (1.0 - kMinSplitGain);
        bool dropped = false;
        for (const Option& option : options) {
            Mapping without = Without(mapping, option.drop, option.toNext);
            if (Score(ref, spans, without) >= floor) {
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

// Each boundary between two pieces moved to the cue where the whole score
// is best, between the boundaries either side: the pass above judges each
// cue alone, where cues of a scene the film lacks land on speech somewhere
// at either offset; the score counts speech once. Then each piece's offset
// at 10 ms on its own cues.
Mapping Refined(const Reference& ref, const std::vector<Span>& spans, Mapping mapping) {
    const std::size_t n = spans.size();
    const auto firstCue = [&](Millis from) {
        return static_cast<std::size_t>(
            std::lower_bound(spans.begin(), spans.end(), from,
                             [](const Span& span, Millis t) { return span.start < t; }) -
            spans.begin());
    };
    for (std::size_t k = 1; k < mapping.pieces.size(); ++k) {
        const std::size_t low = firstCue(mapping.pieces[k - 1].from) + 1;
        const std::size_t high =
            k + 1 < mapping.pieces.size() ? firstCue(mapping.pieces[k + 1].from) : n;
        if (high <= low + 1)
            continue;
        // Long stretches in strides first, then cue by cue around the best.
        const std::size_t stride = std::max<std::size_t>(1, (high - low) / kMaxBoundaryTries);
        Mapping trial = mapping;
        const auto scoreAt = [&](std::size_t cue) {
            trial.pieces[k].from = spans[cue].start;
            return Score(ref, spans, trial);
        };
        std::size_t best = firstCue(mapping.pieces[k].from);
        double bestScore = scoreAt(best);
        for (std::size_t cue = low; cue < high; cue += stride) {
            const double score = scoreAt(cue);
            if (score > bestScore) {
                bestScore = score;
                best = cue;
            }
        }
        if (stride > 1) {
            const std::size_t from = best > low + stride ? best - stride : low;
            const std::size_t to = std::min(high, best + stride);
            for (std::size_t cue = from; cue < to; ++cue) {
                const double score = scoreAt(cue);
                if (score > bestScore) {
                    bestScore = score;
                    best = cue;
                }
            }
        }
        mapping.pieces[k].from = spans[best].start;
    }
    for (std::size_t k = 0; k < mapping.pieces.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : firstCue(mapping.pieces[k].from);
        const std::size_t to =
            k + 1 < mapping.pieces.size() ? firstCue(mapping.pieces[k + 1].from) : n;
        Piece& piece = mapping.pieces[k];
        const double centre = piece.offset;
        double bestGain = -std::numeric_limits<double>::infinity();
        for (int step = -kOffsetRefineFrames; step <= kOffsetRefineFrames; ++step) {
            const Shift shift{piece.speed, centre + step * kFrameMs};
            double gain = 0;
            for (std::size_t i = from; i < to; ++i)
                gain += CueGain(ref, spans[i], shift);
            if (gain > bestGain) {
                bestGain = gain;
                piece.offset = shift.offset;
            }
        }
    }
    return mapping;
}

} // namespace

Mapping FindPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                   const Shift& global, const std::vector<Shift>& candidates) {
    const std::size_t n = spans.size();
    if (n < 2 * kMinPieceCues)
        return OnePiece(global);
    const std::vector<Shift> states = States(ref, grid, spans, global, candidates);
    const std::size_t s = states.size();
    if (s < 2)
        return OnePiece(global);

    // Pieces grow one at a time from the whole subtitle's mapping: for each
    // state, the run of cues that gains most by moving to it (the largest
    // sum of its gain over the current one, Kadane's), and the best few of
    // those are scored in full. A run is kept when the score rises by
    // kMinSplitGain for each split it adds. Cues of a scene the film lacks
    // then stay where they are rather than make pieces of their own.
    // The scale of a cue's evidence: what the cues that land on speech at
    // the whole subtitle's offset gain (those it maps off the film or onto
    // silence say nothing about the scale).
    double total = 0;
    for (const Span& span : spans)
        total += std::max(0.0, CueGain(ref, span, global));
    if (total <= 0)
        return OnePiece(global);
    const double penalty = kSplitPenaltyCues * total / static_cast<double>(n);
    std::vector<std::size_t> assign(n, 0);
    const auto toMapping = [&](const std::vector<std::size_t>& of) {
        Mapping mapping;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0 && of[i] == of[i - 1])
                continue;
            const Shift& shift = states[of[i]];
            mapping.pieces.push_back({i == 0 ? 0 : spans[i].start, shift.speed, shift.offset});
        }
        return mapping;
    };
    const auto runs = [&](const std::vector<std::size_t>& of) {
        std::size_t count = 1;
        for (std::size_t i = 1; i < n; ++i)
            count += of[i] != of[i - 1] ? 1 : 0;
        return count;
    };
    std::vector<double> gain(n * s);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < s; ++k)
            gain[i * s + k] = CueGain(ref, spans[i], states[k]);

    double current = Score(ref, spans, toMapping(assign));
    for (int round = 0; round < kMaxRounds; ++round) {
        struct Run {
            double gain;
            std::size_t state, from, to;
        };
        std::vector<Run> best;
        for (std::size_t k = 0; k < s; ++k) {
            double sum = 0;
            std::size_t start = 0;
            Run run{0, k, 0, 0};
            for (std::size_t i = 0; i < n; ++i) {
                if (sum <= 0) {
                    sum = 0;
                    start = i;
                }
                sum += gain[i * s + k] - gain[i * s + assign[i]];
                if (sum > run.gain)
                    run = {sum, k, start, i + 1};
            }
            if (run.to >= run.from + kMinPieceCues)
                best.push_back(run);
        }
        std::sort(best.begin(), best.end(),
                  [](const Run& x, const Run& y) { return x.gain > y.gain; });
        if (best.size() > kRunsScored)
            best.resize(kRunsScored);
        const std::size_t before = runs(assign);
        double bestScore = current;
        std::vector<std::size_t> chosen;
        const auto with = [&](const Run& run, std::size_t from, std::size_t to) {
            std::vector<std::size_t> trial = assign;
            std::fill(trial.begin() + static_cast<std::ptrdiff_t>(from),
                      trial.begin() + static_cast<std::ptrdiff_t>(to), run.state);
            return trial;
        };
        std::vector<std::pair<double, const Run*>> plain;
        for (const Run& run : best)
            plain.emplace_back(Score(ref, spans, toMapping(with(run, run.from, run.to))), &run);
        std::sort(plain.begin(), plain.end(),
                  [](const auto& x, const auto& y) { return x.first > y.first; });
        if (plain.size() > kRunsExtended)
            plain.resize(kRunsExtended);
        for (const auto& [plainScore, runAt] : plain) {
            const Run& run = *runAt;
            // Its ends where the whole score is best, up to twice its length
            // either way: a scene the film lacks must not keep the speech
            // this piece lands on.
            std::size_t from = run.from;
            std::size_t to = run.to;
            double score = plainScore;
            const std::size_t reach = 2 * (run.to - run.from);
            const std::size_t step = std::max<std::size_t>(1, reach / kExtendTries);
            for (std::size_t f = from; f >= step && f + reach >= run.from + step;) {
                f -= step;
                const double x = Score(ref, spans, toMapping(with(run, f, to)));
                if (x > score) {
                    score = x;
                    from = f;
                }
            }
            for (std::size_t t = to + step; t <= n && t <= run.to + reach; t += step) {
                const double x = Score(ref, spans, toMapping(with(run, from, t)));
                if (x > score) {
                    score = x;
                    to = t;
                }
            }
            std::vector<std::size_t> trial = with(run, from, to);
            const std::size_t added = runs(trial) > before ? runs(trial) - before : 0;
            double moved = 0;
            for (std::size_t i = from; i < to; ++i)
                moved += gain[i * s + run.state] - gain[i * s + assign[i]];
            if (score > bestScore && moved >= penalty * static_cast<double>(added) &&
                score >= current * (1.0 + kMinSplitGain * static_cast<double>(added))) {
                bestScore = score;
                chosen = std::move(trial);
            }
        }
        if (chosen.empty())
            break;
        assign = std::move(chosen);
        current = bestScore;
    }
    return Pruned(ref, spans, Refined(ref, spans, Pruned(ref, spans, toMapping(assign))));
}

} // namespace quenmark::fit::detail
