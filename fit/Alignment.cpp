#include "fit/Alignment.h"

#include "fit/AlignModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenmark::fit {

namespace detail {

namespace {

// Six hours of film: longer profiles are cut there, so the sizes below stay
// bounded whatever the input says.
constexpr std::int64_t kMaxFrames = 6LL * 3600 * 100;
constexpr std::size_t kMaxCues = 200000;
// A cue longer than this is a broken file; only its first seconds count.
constexpr Millis kMaxCueMs = 20000;
// Under three seconds of film there is nothing to align against.
constexpr std::int64_t kMinFrames = 300;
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

Mapping OnePiece(const Shift& shift) { return Mapping{{Piece{0, shift.speed, shift.offset}}}; }

double Score(const Reference& ref, const std::vector<Span>& spans, const Mapping& mapping) {
    double overlap = 0;
    double cueFrames = 0;
    std::size_t piece = 0;
    for (const Span& span : spans) {
        Shift shift;
        if (!mapping.pieces.empty()) {
            while (piece + 1 < mapping.pieces.size() && mapping.pieces[piece + 1].from <= span.start)
                ++piece;
            shift = {mapping.pieces[piece].speed, mapping.pieces[piece].offset};
        }
        const std::int64_t a =
            FrameOf(static_cast<double>(span.start) * shift.speed + shift.offset);
        const std::int64_t b = FrameOf(static_cast<double>(span.end) * shift.speed + shift.offset);
        overlap += ref.Mass(a, b);
        cueFrames += static_cast<double>(std::max<std::int64_t>(b - a, 0));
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
    probe.signal.assign(static_cast<std::size_t>(std::ceil(highest) - probe.first) + 1, 0.0f);
    for (const Span& span : spans) {
        const double x0 = static_cast<double>(span.start) * speed / perBin - probe.first;
        const double x1 = static_cast<double>(span.end) * speed / perBin - probe.first;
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
                             double speed, int count, bool withContrast) {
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
    std::sort(maxima.begin(), maxima.end(), [&](std::int64_t a, std::int64_t b) {
        return corr[static_cast<std::size_t>(a)] > corr[static_cast<std::size_t>(b)];
    });
    const auto separation = static_cast<std::int64_t>(kPeakSeparationMs / binMs) + 1;
    std::vector<std::int64_t> peaks;
    for (std::int64_t i : maxima) {
        if (static_cast<int>(peaks.size()) >= count)
            break;
        if (std::all_of(peaks.begin(), peaks.end(),
                        [&](std::int64_t p) { return std::llabs(p - i) >= separation; }))
            peaks.push_back(i);
    }
    if (peaks.empty())
        return {};

    // The evidence against chance: each lag's correlation over what chance
    // would spread it by there (the probe's energy inside the film, so that
    // lags with the subtitle half outside count alike), then the peak's
    // distance from the median in robust spreads. Lags with most of the
    // subtitle outside the film and the peak's surroundings stay out.
    double median = 0;
    double spread = 0;
    std::vector<double> z;
    if (withContrast) {
        std::vector<double> energy(probe.signal.size() + 1, 0.0);
        for (std::size_t i = 0; i < probe.signal.size(); ++i)
            energy[i + 1] = energy[i] + static_cast<double>(probe.signal[i]) * probe.signal[i];
        const auto size = static_cast<std::int64_t>(probe.signal.size());
        z.assign(corr.size(), 0.0);
        const auto exclusion = static_cast<std::int64_t>(kPeakExclusionMs / binMs);
        std::vector<float> rest;
        rest.reserve(static_cast<std::size_t>(high - low + 1));
        for (std::int64_t i = low; i <= high; ++i) {
            const std::int64_t lag = i - lagOffset;
            const std::int64_t from = std::clamp<std::int64_t>(-lag, 0, size);
            const std::int64_t to = std::clamp<std::int64_t>(grid.bins - lag, 0, size);
            const double inside = to > from ? energy[static_cast<std::size_t>(to)] -
                                                  energy[static_cast<std::size_t>(from)]
                                            : 0.0;
            if (inside <= 1e-9)
                continue;
            z[static_cast<std::size_t>(i)] = corr[static_cast<std::size_t>(i)] / std::sqrt(inside);
            if (inside >= 0.5 * energy.back() && std::llabs(i - peaks.front()) > exclusion)
                rest.push_back(static_cast<float>(z[static_cast<std::size_t>(i)]));
        }
        median = Median(rest);
        for (float& v : rest)
            v = static_cast<float>(std::fabs(v - median));
        spread = 1.4826 * Median(rest);
    }

    std::vector<Shift> shifts;
    for (std::int64_t p : peaks) {
        Shift best{speed, offsetMs(p), 0};
        double bestGain = -std::numeric_limits<double>::infinity();
        const double around = 1.5 * binMs;
        for (double o = offsetMs(p) - around; o <= offsetMs(p) + around; o += kFrameMs) {
            const Shift shift{speed, std::round(o / kFrameMs) * kFrameMs, 0};
            const double gain = SumGain(ref, spans, shift);
            if (gain > bestGain) {
                bestGain = gain;
                best = shift;
            }
        }
        if (withContrast) {
            const double value = z[static_cast<std::size_t>(p)] - median;
            best.contrast = spread > 1e-9 ? value / spread : (value > 1e-9 ? 1e9 : 0.0);
        }
        shifts.push_back(best);
    }
    return shifts;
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

    // Bins of 40 to 100 ms: fine enough for a cue, coarse enough that a
    // two-hour film is a 2^18 transform.
    const int bin = static_cast<int>(std::clamp<std::int64_t>((ref.Frames() + 79999) / 80000, 4, 10));
    const std::int64_t bins = (ref.Frames() + bin - 1) / bin;
    std::vector<float> coarse(static_cast<std::size_t>(bins));
    for (std::int64_t b = 0; b < bins; ++b) {
        const std::int64_t a = b * bin;
        const std::int64_t e = std::min(a + bin, ref.Frames());
        coarse[static_cast<std::size_t>(b)] = static_cast<float>(
            (ref.Mass(a, e) / static_cast<double>(e - a) - ref.Mean()) / 255.0);
    }
    const double extent = static_cast<double>(spans.back().end - spans.front().start) * fastest;
    const auto maxProbe =
        static_cast<std::size_t>(extent / (static_cast<double>(kFrameMs) * bin)) + 4;
    auto correlator = CrossCorrelator::Create(coarse, maxProbe);
    if (!correlator)
        return out;
    Grid grid{bin, bins, reach, std::move(*correlator)};

    std::vector<Shift> candidates;
    for (double speed : speeds) {
        for (const Shift& shift : FindPeaks(ref, grid, spans, speed, 3, true))
            candidates.push_back(shift);
    }
    if (candidates.empty())
        return out;

    // The identity competes as it is, with the evidence of the peak it sits on.
    Shift identity{1.0, 0.0, 0.0};
    for (const Shift& shift : candidates) {
        if (shift.speed == 1.0 && std::fabs(shift.offset) <= 1000)
            identity.contrast = std::max(identity.contrast, shift.contrast);
    }
    std::vector<std::pair<double, Shift>> scored;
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
    out.contrast = best.contrast;
    out.mapping = OnePiece(best);
    out.score = bestScore;
    if (!options.splits)
        return out;
    // Pieces at the best two speeds: with a break, half the subtitle can make
    // a speed a hair off the true one win.
    std::vector<double> tried;
    for (const auto& [score, shift] : scored) {
        if (tried.size() >= 2)
            break;
        if (std::find(tried.begin(), tried.end(), shift.speed) != tried.end())
            continue;
        tried.push_back(shift.speed);
        Mapping pieces = FindPieces(ref, grid, spans, shift, candidates);
        const double piecesScore = Score(ref, spans, pieces);
        if (pieces.pieces.size() > 1 && piecesScore > out.score) {
            out.mapping = std::move(pieces);
            out.score = piecesScore;
            out.splits = static_cast<int>(out.mapping.pieces.size()) - 1;
        }
    }
    return out;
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
        const auto a = std::clamp<Millis>(cue.start / detail::kFrameMs, 0,
                                          static_cast<Millis>(signal.size()));
        const auto b = std::clamp<Millis>(cue.end / detail::kFrameMs, 0,
                                          static_cast<Millis>(signal.size()));
        std::fill(signal.begin() + a, signal.begin() + b, std::uint8_t{255});
    }
    return detail::Align(signal, cues, options);
}

} // namespace quenmark::fit
