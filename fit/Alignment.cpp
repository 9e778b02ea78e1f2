#include "fit/Alignment.h"

#include "fit/AlignModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenmark::fit {

namespace detail {

namespace {

// How far around each bin the film's own level is taken, for the coarse
// search. On the test films 3 s put the offsets of both seeds over 98% and
// kept every stranger out; 8 s and 20 s did as well for the offsets and
// worse for the breaks.
constexpr Millis kHighPassMs = 3000;
// Six hours of film: longer profiles are cut there, so the sizes below stay
// bounded whatever the input says.
constexpr std::int64_t kMaxFrames = 6LL * 3600 * 100;
constexpr std::size_t kMaxCues = 200000;
// A cue longer than this is a broken file; only its first seconds count.
constexpr Millis kMaxCueMs = 20000;
// Under three seconds of film there is nothing to align against.
constexpr std::int64_t kMinFrames = 300;
// How much more than the film's own speed another speed must score,
// relatively, to be taken for the whole subtitle.
constexpr double kOtherSpeedGain = 0.01;

// Peaks of one speed closer than this are one peak.
constexpr Millis kPeakSeparationMs = 2000;
// The correlation around the best peak is left out of the chance statistics.
constexpr Millis kPeakExclusionMs = 10000;

} // namespace

Reference::Reference(const std::vector<std::uint8_t>& likelihood) {
    frames_ = std::min<std::int64_t>(static_cast<std::int64_t>(likelihood.size()), kMaxFrames);
    prefix_.resize(static_cast<std::size_t>(frames_) + 1);
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < frames_; ++i) {
        sum += likelihood[static_cast<std::size_t>(i)];
        prefix_[static_cast<std::size_t>(i) + 1] = sum;
    }
    total_ = static_cast<double>(sum);
    mean_ = frames_ > 0 ? total_ / static_cast<double>(frames_) : 0.0;
}

double Reference::Mass(std::int64_t a, std::int64_t b) const {
    a = std::clamp<std::int64_t>(a, 0, frames_);
    b = std::clamp<std::int64_t>(b, 0, frames_);
    return b > a ? static_cast<double>(prefix_[static_cast<std::size_t>(b)] -
                                       prefix_[static_cast<std::size_t>(a)])
                 : 0.0;
}

std::vector<Span> CleanCues(const std::vector<Cue>& cues, Millis filmMs, Millis reachMs) {
    // Any speed tried is within 0.7..1.4, so beyond these bounds a cue can
    // never reach the film.
    const double low = -1.5 * static_cast<double>(reachMs) - static_cast<double>(kMaxCueMs);
    const double high = 1.5 * static_cast<double>(filmMs + reachMs);
    std::vector<Span> spans;
    spans.reserve(std::min(cues.size(), kMaxCues));
    for (const Cue& cue : cues) {
        if (cue.end <= cue.start || static_cast<double>(cue.start) < low ||
            static_cast<double>(cue.start) > high)
            continue;
        spans.push_back({cue.start, std::min(cue.end, cue.start + kMaxCueMs)});
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    // Overlapping cues are one stretch of text on screen.
    std::vector<Span> out;
    out.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size() && out.size() < kMaxCues; ++i) {
        Span span = spans[i];
        if (i + 1 < spans.size())
            span.end = std::min(span.end, spans[i + 1].start);
        if (span.end > span.start)
            out.push_back(span);
    }
    return out;
}

Mapping OnePiece(const Shift& shift) {
    return Mapping{{Piece{0, shift.speed, shift.offset}}};
}

double Score(const Reference& ref, const std::vector<Span>& spans, const Mapping& mapping,
             const std::vector<bool>& gone, bool goneAtChance) {
    std::vector<std::pair<std::int64_t, std::int64_t>> mapped;
    mapped.reserve(spans.size());
    double cueFrames = 0;
    double chance = 0;
    std::size_t piece = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        Shift shift;
        if (!mapping.pieces.empty()) {
            while (piece + 1 < mapping.pieces.size() &&
                   mapping.pieces[piece + 1].from <= span.start)
                ++piece;
            shift = {mapping.pieces[piece].speed, mapping.pieces[piece].offset};
        }
        const std::int64_t a =
            FrameOf(static_cast<double>(span.start) * shift.speed + shift.offset);
        const std::int64_t b = FrameOf(static_cast<double>(span.end) * shift.speed + shift.offset);
        if (b <= a)
            continue;
        cueFrames += static_cast<double>(b - a);
        if (i >= gone.size() || !gone[i])
            mapped.emplace_back(a, b);
        else if (goneAtChance)
            chance += ref.Mean() * static_cast<double>(b - a);
    }
    // Speech that two cues land on counts once: pieces that pile cues onto
    // the same stretch of film gain nothing by it.
    if (!std::is_sorted(mapped.begin(), mapped.end()))
        std::sort(mapped.begin(), mapped.end());
    double overlap = chance;
    std::int64_t reached = std::numeric_limits<std::int64_t>::min();
    for (const auto& [a, b] : mapped) {
        const std::int64_t from = std::max(a, reached);
        if (b > from)
            overlap += ref.Mass(from, b);
        reached = std::max(reached, b);
    }
    const double denominator = cueFrames + ref.Total() / 255.0;
    return denominator > 0 ? 2.0 * overlap / 255.0 / denominator : 0.0;
}

namespace {

// The subtitle at `speed` on the coarse grid: how much of each bin its cues
// cover, from bin `first` (at offset 0).
struct Probe {
    std::vector<float> signal;
    std::int64_t first = 0;
};

Probe MakeProbe(const std::vector<Span>& spans, double speed, int bin) {
    Probe probe;
    if (spans.empty())
        return probe;
    const double perBin = static_cast<double>(kFrameMs) * bin;
    const double lowest = static_cast<double>(spans.front().start) * speed / perBin;
    double highest = lowest;
    for (const Span& span : spans)
        highest = std::max(highest, static_cast<double>(span.end) * speed / perBin);
    probe.first = static_cast<std::int64_t>(std::floor(lowest));
    const auto first = static_cast<double>(probe.first);
    probe.signal.assign(static_cast<std::size_t>(std::ceil(highest) - first) + 1, 0.0F);
    for (const Span& span : spans) {
        const double x0 = static_cast<double>(span.start) * speed / perBin - first;
        const double x1 = static_cast<double>(span.end) * speed / perBin - first;
        for (auto k = static_cast<std::int64_t>(x0); k < static_cast<std::int64_t>(std::ceil(x1));
             ++k) {
            const double covered =
                std::min(x1, static_cast<double>(k + 1)) - std::max(x0, static_cast<double>(k));
            if (covered > 0)
                probe.signal[static_cast<std::size_t>(k)] += static_cast<float>(covered);
        }
    }
    return probe;
}

double Median(std::vector<float>& values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double SumGain(const Reference& ref, const std::vector<Span>& spans, const Shift& shift) {
    double gain = 0;
    for (const Span& span : spans)
        gain += CueGain(ref, span, shift);
    return gain;
}

} // namespace

std::vector<Shift> FindPeaks(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
                             double speed, int count) {
    Probe probe = MakeProbe(spans, speed, grid.bin);
    if (probe.signal.empty() || probe.signal.size() > grid.correlator.MaxProbe())
        return {};
    const std::vector<float> corr = grid.correlator.Correlate(probe.signal);
    if (corr.empty())
        return {};
    const double binMs = static_cast<double>(kFrameMs) * grid.bin;
    const auto lagOffset = static_cast<std::int64_t>(probe.signal.size()) - 1;
    // Element i is the offset (i - lagOffset - first) bins.
    const auto reachBins = static_cast<std::int64_t>(static_cast<double>(grid.reachMs) / binMs);
    const std::int64_t low = std::max<std::int64_t>(0, -reachBins + lagOffset + probe.first);
    const std::int64_t high = std::min<std::int64_t>(static_cast<std::int64_t>(corr.size()) - 1,
                                                     reachBins + lagOffset + probe.first);
    if (low > high)
        return {};
    const auto offsetMs = [&](std::int64_t i) {
        return static_cast<double>(i - lagOffset - probe.first) * binMs;
    };

    // Local maxima, best first, kept apart.
    std::vector<std::int64_t> maxima;
    for (std::int64_t i = low; i <= high; ++i) {
        const float v = corr[static_cast<std::size_t>(i)];
        if ((i == low || v >= corr[static_cast<std::size_t>(i - 1)]) &&
            (i == high || v > corr[static_cast<std::size_t>(i + 1)]))
            maxima.push_back(i);
    }
    const auto higher = [&](std::int64_t a, std::int64_t b) {
        return corr[static_cast<std::size_t>(a)] > corr[static_cast<std::size_t>(b)];
    };
    const auto separation = static_cast<std::int64_t>(kPeakSeparationMs / binMs) + 1;
    std::vector<std::int64_t> peaks;
    // The best few maxima first; all of them only when those stand too close.
    for (std::size_t look : {std::size_t{64}, maxima.size()}) {
        look = std::min(look, maxima.size());
        std::partial_sort(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(look),
                          maxima.end(), higher);
        peaks.clear();
        for (std::size_t m = 0; m < look && static_cast<int>(peaks.size()) < count; ++m) {
            const std::int64_t i = maxima[m];
            if (std::all_of(peaks.begin(), peaks.end(),
                            [&](std::int64_t p) { return std::llabs(p - i) >= separation; }))
                peaks.push_back(i);
        }
        if (static_cast<int>(peaks.size()) >= count)
            break;
    }
    if (peaks.empty())
        return {};

    // Each peak at 10 ms: a 40 ms walk over the bins around it, then 10 ms
    // steps around the best of those.
    std::vector<Shift> shifts;
    for (std::int64_t p : peaks) {
        const auto bestAround = [&](double centre, int around, int step) {
            Shift best{speed, centre};
            double bestGain = -std::numeric_limits<double>::infinity();
            for (int o = -around; o <= around; o += step) {
                const Shift shift{speed, std::round(centre / kFrameMs + o) * kFrameMs};
                const double gain = SumGain(ref, spans, shift);
                if (gain > bestGain) {
                    bestGain = gain;
                    best = shift;
                }
            }
            return best;
        };
        // In frames: a bin and a half either side in steps of four, then three.
        const Shift rough = bestAround(offsetMs(p), 3 * grid.bin / 2, 4);
        shifts.push_back(bestAround(rough.offset, 3, 1));
    }
    return shifts;
}

double Contrast(Grid& grid, const std::vector<Span>& spans, const Mapping& mapping) {
    // The piece with the most cues speaks for the mapping: the others are
    // left out of the chance side.
    const std::vector<Piece> pieces =
        mapping.pieces.empty() ? std::vector<Piece>{Piece{}} : mapping.pieces;
    std::size_t largest = 0;
    std::size_t largestFrom = 0;
    std::size_t largestTo = spans.size();
    for (std::size_t k = 0, i = 0; k < pieces.size(); ++k) {
        const std::size_t from = i;
        while (i < spans.size() && (k + 1 == pieces.size() || spans[i].start < pieces[k + 1].from))
            ++i;
        if (k == 0 || i - from > largestTo - largestFrom) {
            largest = k;
            largestFrom = from;
            largestTo = i;
        }
    }
    const Shift main{pieces[largest].speed, pieces[largest].offset};
    const std::vector<Span> part(spans.begin() + static_cast<std::ptrdiff_t>(largestFrom),
                                 spans.begin() + static_cast<std::ptrdiff_t>(largestTo));
    Probe probe = MakeProbe(part, main.speed, grid.bin);
    if (probe.signal.empty() || probe.signal.size() > grid.correlator.MaxProbe())
        return 0;
    const std::vector<float> corr = grid.correlator.Correlate(probe.signal);
    if (corr.empty())
        return 0;
    const double binMs = static_cast<double>(kFrameMs) * grid.bin;
    const auto size = static_cast<std::int64_t>(probe.signal.size());
    const std::int64_t lagOffset = size - 1;
    std::vector<double> energy(probe.signal.size() + 1, 0.0);
    for (std::size_t i = 0; i < probe.signal.size(); ++i)
        energy[i + 1] = energy[i] + static_cast<double>(probe.signal[i]) * probe.signal[i];

    // Each lag's correlation over the subtitle's energy inside the film: what
    // chance would spread it by there, so that lags with the subtitle partly
    // outside count alike. Lags with most of it outside stay out of the
    // chance side.
    std::vector<double> z(corr.size(), 0.0);
    std::vector<bool> usable(corr.size(), false);
    for (std::size_t i = 0; i < corr.size(); ++i) {
        const std::int64_t lag = static_cast<std::int64_t>(i) - lagOffset;
        const double offset = static_cast<double>(lag - probe.first) * binMs;
        const std::int64_t from = std::clamp<std::int64_t>(-lag, 0, size);
        const std::int64_t to = std::clamp<std::int64_t>(grid.bins - lag, 0, size);
        const double inside = to > from ? energy[static_cast<std::size_t>(to)] -
                                              energy[static_cast<std::size_t>(from)]
                                        : 0.0;
        if (inside <= 1e-9 || std::fabs(offset) > static_cast<double>(grid.reachMs))
            continue;
        z[i] = corr[i] / std::sqrt(inside);
        usable[i] = inside >= 0.5 * energy.back();
    }
    const auto indexOf = [&](double offsetMs) {
        return static_cast<std::int64_t>(std::llround(offsetMs / binMs)) + probe.first + lagOffset;
    };
    const auto exclusion = static_cast<std::int64_t>(kPeakExclusionMs / binMs);
    std::vector<std::int64_t> taken;
    double best = -std::numeric_limits<double>::infinity();
    for (const Piece& piece : pieces) {
        if (std::fabs(piece.speed - main.speed) > 1e-9)
            continue;
        const std::int64_t at = indexOf(piece.offset);
        taken.push_back(at);
        if (piece.offset != main.offset)
            continue;
        for (std::int64_t i = at - 2; i <= at + 2; ++i) {
            if (i >= 0 && i < static_cast<std::int64_t>(z.size()) &&
                z[static_cast<std::size_t>(i)] != 0)
                best = std::max(best, z[static_cast<std::size_t>(i)]);
        }
    }
    std::vector<float> rest;
    double chance = -std::numeric_limits<double>::infinity(); // the best peak away from it
    for (std::int64_t i = 1; i + 1 < static_cast<std::int64_t>(z.size()); ++i) {
        const auto u = static_cast<std::size_t>(i);
        if (!usable[u] || std::any_of(taken.begin(), taken.end(), [&](std::int64_t t) {
                return std::llabs(t - i) <= exclusion;
            }))
            continue;
        rest.push_back(static_cast<float>(z[u]));
        if (z[u] >= z[u - 1] && z[u] > z[u + 1])
            chance = std::max(chance, z[u]);
    }
    if (rest.empty() || !std::isfinite(best))
        return 0;
    const double median = Median(rest);
    if (!std::isfinite(chance) || chance - median <= 1e-9)
        return best > median ? 1e3 : 0.0;
    return std::max(0.0, (best - median) / (chance - median));
}

double ContrastTogether(Grid& grid, const std::vector<Span>& spans, const Mapping& mapping,
                        const std::vector<bool>& gone) {
    if (mapping.pieces.size() < 2)
        return 0;
    std::vector<Span> mapped;
    mapped.reserve(spans.size());
    std::size_t piece = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        while (piece + 1 < mapping.pieces.size() && mapping.pieces[piece + 1].from <= span.start)
            ++piece;
        if (i < gone.size() && gone[i])
            continue;
        const Piece& p = mapping.pieces[piece];
        const auto at = [&](Millis t) {
            return static_cast<Millis>(std::llround(static_cast<double>(t) * p.speed + p.offset));
        };
        mapped.push_back({at(span.start), at(span.end)});
    }
    std::stable_sort(mapped.begin(), mapped.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    return Contrast(grid, mapped, OnePiece({1.0, 0.0}));
}

namespace {

std::vector<double> DefaultSpeeds() {
    const double rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30};
    std::vector<double> speeds{1.0};
    for (double a : rates) {
        for (double b : rates) {
            const double ratio = a / b;
            if (std::none_of(speeds.begin(), speeds.end(),
                             [&](double s) { return std::fabs(s - ratio) < 1e-6; }))
                speeds.push_back(ratio);
        }
    }
    return speeds;
}

// The alignment with pieces, and which of its cues are of a scene the film
// lacks; `out` as it was when no split pays.
std::pair<Alignment, std::vector<bool>>
WithPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
           const std::vector<std::pair<double, Shift>>& scored,
           const std::vector<Shift>& candidates, Alignment out);

Alignment Align(const std::vector<std::uint8_t>& likelihood, const std::vector<Cue>& cues,
                const AlignOptions& options) {
    const Reference ref(likelihood);
    const Millis filmMs = ref.Frames() * kFrameMs;
    const Millis reach = options.maxOffset < 0 ? filmMs : std::min(options.maxOffset, filmMs);
    const std::vector<Span> spans = CleanCues(cues, filmMs, reach);

    Alignment out;
    out.scoreAsIs = Score(ref, spans, {});
    out.score = out.scoreAsIs;
    if (spans.empty() || ref.Frames() < kMinFrames || ref.Total() <= 0)
        return out;

    std::vector<double> speeds;
    for (double speed : options.speeds.empty() ? DefaultSpeeds() : options.speeds) {
        if (std::isfinite(speed) && speed >= 0.7 && speed <= 1.4)
            speeds.push_back(speed);
    }
    if (speeds.empty())
        speeds.push_back(1.0);
    const double fastest = *std::max_element(speeds.begin(), speeds.end());

    // Room in the probes for the subtitle at the fastest speed, and for all
    // its cues where pieces put them (inserted scenes make that longer than
    // the subtitle, up to the film). Bins of 40 ms, or coarser where the
    // film and that room would not fit the largest transform: 70 ms for a
    // two-hour film.
    const double extent = static_cast<double>(spans.back().end - spans.front().start) * fastest;
    const double room = std::max(extent, static_cast<double>(filmMs)) / kFrameMs;
    const int bin = static_cast<int>(std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::ceil((static_cast<double>(ref.Frames()) + room) /
                                            static_cast<double>(kMaxTransform - 64))),
        4, 1000));
    const std::int64_t bins = (ref.Frames() + bin - 1) / bin;
    // Two coarse films: against the film's mean for the whole subtitle, whose
    // many cues outweigh a stretch of unbroken speech and whose speed wants
    // every gap; against the film around each bin (kHighPassMs either side)
    // for the pieces and the verdict, where a few cues would otherwise be
    // drawn to such a stretch, and music heard as speech, by chance.
    const std::int64_t reachFrames = kHighPassMs / kFrameMs;
    std::vector<float> coarse(static_cast<std::size_t>(bins));
    std::vector<float> local(static_cast<std::size_t>(bins));
    for (std::int64_t b = 0; b < bins; ++b) {
        const std::int64_t a = b * bin;
        const std::int64_t e = std::min(a + bin, ref.Frames());
        const std::int64_t la = std::max<std::int64_t>(0, a - reachFrames);
        const std::int64_t le = std::min(ref.Frames(), e + reachFrames);
        const double level = ref.Mass(a, e) / static_cast<double>(e - a);
        coarse[static_cast<std::size_t>(b)] = static_cast<float>((level - ref.Mean()) / 255.0);
        local[static_cast<std::size_t>(b)] =
            static_cast<float>((level - ref.Mass(la, le) / static_cast<double>(le - la)) / 255.0);
    }
    const auto maxProbe = static_cast<std::size_t>(room / bin) + 4;
    auto whole = CrossCorrelator::Create(coarse, maxProbe);
    auto correlator = CrossCorrelator::Create(local, maxProbe);
    if (!whole || !correlator)
        return out;
    Grid wholeGrid{bin, bins, reach, std::move(*whole)};
    Grid grid{bin, bins, reach, std::move(*correlator)};

    std::vector<Shift> candidates;
    for (double speed : speeds) {
        for (const Shift& shift : FindPeaks(ref, wholeGrid, spans, speed, 3))
            candidates.push_back(shift);
    }
    if (candidates.empty())
        return out;

    // The identity competes as it is.
    const Shift identity{1.0, 0.0};
    std::vector<std::pair<double, Shift>> scored;
    scored.reserve(candidates.size());
    for (const Shift& shift : candidates)
        scored.emplace_back(Score(ref, spans, OnePiece(shift)), shift);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Shift best = identity;
    double bestScore = out.scoreAsIs;
    if (scored.front().first > bestScore) {
        bestScore = scored.front().first;
        best = scored.front().second;
    }
    // Another speed must earn its place: on a short film a speed a hair from
    // 1 (24/23.976, 30/29.97) drifts under a frame a minute and scores as
    // well by chance, while on a long one the true speed wins by far more.
    if (best.speed != 1.0) {
        const auto own = std::find_if(scored.begin(), scored.end(),
                                      [](const auto& entry) { return entry.second.speed == 1.0; });
        if (own != scored.end() && own->first * (1.0 + kOtherSpeedGain) >= bestScore &&
            own->first > out.scoreAsIs) {
            bestScore = own->first;
            best = own->second;
        }
    }
    out.mapping = OnePiece(best);
    out.score = bestScore;
    out.contrast = Contrast(grid, spans, out.mapping);
    out.single = {out.mapping, out.score, out.scoreAsIs, out.contrast};
    if (options.splits) {
        auto [pieces, gone] = WithPieces(ref, grid, spans, scored, candidates, out);
        if (pieces.splits > 0) {
            out = std::move(pieces);
            out.contrast = ContrastTogether(grid, spans, out.mapping, gone);
            out.scoreAsIs = Score(ref, spans, {}, gone);
        }
    }
    return out;
}

std::pair<Alignment, std::vector<bool>>
WithPieces(const Reference& ref, Grid& grid, const std::vector<Span>& spans,
           const std::vector<std::pair<double, Shift>>& scored,
           const std::vector<Shift>& candidates, Alignment out) {
    std::vector<bool> gone;
    // Pieces at the best-scoring speed and at the film's own: with a break,
    // part of the subtitle can make a speed a little off the true one win.
    // (A second-best speed too found no break more on the test films.)
    std::vector<Shift> starts{scored.front().second};
    const auto own = std::find_if(scored.begin(), scored.end(),
                                  [](const auto& entry) { return entry.second.speed == 1.0; });
    if (own != scored.end() && scored.front().second.speed != 1.0)
        starts.push_back(own->second);
    // At another speed than the whole subtitle's, pieces must win clearly: a
    // staircase of pieces can stand in for a drift of a tenth of a percent.
    const double chosen = out.mapping.pieces.front().speed;
    const double single = out.score;
    for (const Shift& start : starts) {
        PiecesFound found = FindPieces(ref, grid, spans, start, candidates);
        // Against one piece, the cues of a missing scene count as landing
        // where chance puts them, as one piece lands them.
        const double fair = Score(ref, spans, found.mapping, found.gone, true);
        const double needed = std::max(out.score, std::fabs(start.speed - chosen) < 1e-9
                                                      ? single
                                                      : single * (1.0 + kOtherSpeedGain));
        if (found.mapping.pieces.size() > 1 && fair > needed) {
            out.mapping = std::move(found.mapping);
            gone = std::move(found.gone);
            out.score = Score(ref, spans, out.mapping, gone);
            out.splits = static_cast<int>(out.mapping.pieces.size()) - 1;
        }
    }
    return {std::move(out), std::move(gone)};
}

} // namespace

} // namespace detail

Alignment AlignToSpeech(const std::vector<std::uint8_t>& speech, const std::vector<Cue>& cues,
                        const AlignOptions& options) {
    return detail::Align(speech, cues, options);
}

Alignment AlignToCues(const std::vector<Cue>& reference, const std::vector<Cue>& cues,
                      Millis filmDuration, const AlignOptions& options) {
    // The reference track as a signal like speech: sure inside its cues.
    constexpr Millis kMaxFilm = 6LL * 3600 * 1000;
    Millis length = std::clamp<Millis>(filmDuration, 0, kMaxFilm);
    for (const Cue& cue : reference) {
        if (cue.end > cue.start && cue.start >= 0 && cue.end <= kMaxFilm)
            length = std::max(length, cue.end);
    }
    std::vector<std::uint8_t> signal(static_cast<std::size_t>(length / detail::kFrameMs), 0);
    for (const Cue& cue : reference) {
        if (cue.end <= cue.start)
            continue;
        const auto a =
            std::clamp<Millis>(cue.start / detail::kFrameMs, 0, static_cast<Millis>(signal.size()));
        const auto b =
            std::clamp<Millis>(cue.end / detail::kFrameMs, 0, static_cast<Millis>(signal.size()));
        std::fill(signal.begin() + a, signal.begin() + b, std::uint8_t{255});
    }
    return detail::Align(signal, cues, options);
}

} // namespace quenmark::fit
