#include "fit/SpeechDetector.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quenmark::fit {
namespace {

// A frame stands out of the sound around it when one band is loud enough to
// hear and lies above its quiet, the band's lowest level within kQuietReach
// frames: somewhat (a voice in a loud bed barely rises over it) or clearly.
// Speech is where frames stand out somewhat, with one that stands out
// clearly within kClearReach frames: the edges stay where the voice rises
// clearly out of the bed.
constexpr int kQuietReach = 100;
constexpr int kSomewhatDb = 1;
constexpr int kClearlyDb = 8;
constexpr int kAudibleDb = 20;
constexpr int kClearReach = 6;

// Frames on either side: the vote spans 110 ms (a short syllable), the
// level's movement half a second (two or three syllables).
constexpr int kVoteReach = 5;
constexpr int kMovementReach = 25;

// The level's standard deviation (dB) over half a second: at most
// kSteadyDb is a steady sound, at least kMovingDb moves like speech.
constexpr double kSteadyDb = 3.0;
constexpr double kMovingDb = 7.0;

// And how often it moves: the mean change over 30 ms, each change counted up
// to 10 dB. Speech changes all the time; a sound that merely starts (a hum
// after silence) makes one big step, which the deviation alone takes for
// movement.
constexpr std::ptrdiff_t kChurnLag = 3;
constexpr double kChurnCapDb = 10.0;
constexpr double kSteadyChurnDb = 2.0;
constexpr double kMovingChurnDb = 4.0;

// Speech comes in syllables of 50 ms and more: a shorter run of likely
// frames is the onset of some other sound, and counts half.
constexpr std::size_t kShortestRun = 5;

// How far a frame's likelihood reaches: its quiet, then the clear frames
// near it, then the run it lies in. Running sums of whole decibels are
// exact, so a piece read twice that far around gives what the whole film
// would.
constexpr std::size_t kPieceMargin = 2 * (kQuietReach + kClearReach + kShortestRun);
static_assert(kMovementReach + kChurnLag < kQuietReach && kVoteReach < kClearReach);
// Below this a piece is not worth a thread.
constexpr std::size_t kMinPieceFrames = 50000;

// One-pole filters at 8 kHz: a high-pass at about 250 Hz keeps hum and the
// bass of music out of both bands, a low-pass at about 1 kHz splits them.
constexpr float kHighPass = 0.82F;
constexpr float kLowPass = 0.54F;
// The high band is cut once more below 1 kHz: a loud tone or bass line in
// the low band would otherwise leak into it and fill the speech's dips.
constexpr float kSecondHighPass = 0.56F;

std::uint8_t Decibels(float energy) {
    const float meanSquare = energy / kDetectorFrameSamples;
    return static_cast<std::uint8_t>(
        std::clamp(10.0F * std::log10(meanSquare + 1.0F), 0.0F, 120.0F));
}

// Each frame's lowest (or highest) level of one band within `reach` frames
// on either side, by a queue of the candidates: linear in the frames.
template <bool Lowest>
std::vector<std::uint8_t> Extreme(std::span<const FrameObservation> frames,
                                  std::uint8_t FrameObservation::*band, std::ptrdiff_t reach) {
    const auto count = static_cast<std::ptrdiff_t>(frames.size());
    std::vector<std::uint8_t> out(frames.size());
    std::vector<std::ptrdiff_t> queue(frames.size());
    std::size_t head = 0;
    std::size_t tail = 0;
    auto beats = [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        return Lowest ? frames[a].*band <= frames[b].*band : frames[a].*band >= frames[b].*band;
    };
    std::ptrdiff_t next = 0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        for (; next < count && next <= i + reach; ++next) {
            while (tail > head && beats(next, queue[tail - 1]))
                --tail;
            queue[tail++] = next;
        }
        while (queue[head] < i - reach)
            ++head;
        out[static_cast<std::size_t>(i)] = frames[queue[head]].*band;
    }
    return out;
}

// 0 at or below `from`, 1 at or above `to`, linear between.
double Ramp(double x, double from, double to) {
    return std::clamp((x - from) / (to - from), 0.0, 1.0);
}

// Mean and deviation of one band's level over a sliding window.
class Spread {
public:
    void Add(double x) {
        sum_ += x;
        squares_ += x * x;
    }
    void Remove(double x) {
        sum_ -= x;
        squares_ -= x * x;
    }
    double Deviation(std::ptrdiff_t span) const {
        const auto n = static_cast<double>(span);
        const double mean = sum_ / n;
        return std::sqrt(std::max(0.0, squares_ / n - mean * mean));
    }

private:
    double sum_ = 0;
    double squares_ = 0;
};

} // namespace

FrameObservation SpeechDetector::Observe(std::span<const std::int16_t> frame) {
    const std::size_t n = std::min<std::size_t>(frame.size(), kDetectorFrameSamples);
    float low = 0;
    float high = 0;
    // Written so that each filter's own feedback is one multiply and one
    // add: the longest such chain sets the pace.
    float hp = highPassOut_;
    float hpIn = highPassIn_;
    float lp = lowPassOut_;
    float r = restOut_;
    float rIn = restIn_;
    for (std::size_t i = 0; i < kDetectorFrameSamples; ++i) {
        const float x = i < n ? frame[i] : 0.0F;
        hp = kHighPass * hp + kHighPass * (x - hpIn);
        hpIn = x;
        lp = (1.0F - kLowPass) * lp + kLowPass * hp;
        const float rest = hp - lp;
        r = kSecondHighPass * r + kSecondHighPass * (rest - rIn);
        rIn = rest;
        low += lp * lp;
        high += r * r;
    }
    highPassOut_ = hp;
    highPassIn_ = hpIn;
    lowPassOut_ = lp;
    restOut_ = r;
    restIn_ = rIn;
    FrameObservation seen;
    seen.low = Decibels(low);
    seen.high = Decibels(high);
    return seen;
}

std::vector<std::uint8_t> StandingOut(std::span<const FrameObservation> frames) {
    std::vector<std::uint8_t> out(frames.size());
    for (auto band : {&FrameObservation::low, &FrameObservation::high}) {
        const std::vector<std::uint8_t> quiet = Extreme<true>(frames, band, kQuietReach);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int level = frames[i].*band;
            if (level < kAudibleDb)
                continue;
            const int over = level - quiet[i];
            const std::uint8_t standing = over >= kClearlyDb ? 2 : over >= kSomewhatDb ? 1 : 0;
            out[i] = std::max(out[i], standing);
        }
    }
    return out;
}

std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames) {
    const auto count = static_cast<std::ptrdiff_t>(frames.size());
    const std::vector<std::uint8_t> standing = StandingOut(frames);
    std::vector<std::uint8_t> voiced(frames.size());
    std::vector<std::uint8_t> nearClear(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        voiced[i] = standing[i] != 0 ? 1 : 0;
        if (standing[i] == 2)
            for (std::size_t j = i >= kClearReach ? i - kClearReach : 0;
                 j < std::min(frames.size(), i + kClearReach + 1); ++j)
                nearClear[j] = 1;
    }
    std::vector<std::uint8_t> out(frames.size());
    // Running sums over both windows, each clipped at the film's ends.
    int votes = 0;
    double churnSum = 0;
    auto churn = [&](std::ptrdiff_t i) {
        if (i < kChurnLag)
            return 0.0;
        const FrameObservation& a = frames[i];
        const FrameObservation& b = frames[i - kChurnLag];
        const int step = std::max(std::abs(a.low - b.low), std::abs(a.high - b.high));
        return std::min(kChurnCapDb, static_cast<double>(step));
    };
    Spread low;
    Spread high;
    auto add = [&](std::ptrdiff_t i) {
        churnSum += churn(i);
        low.Add(frames[i].low);
        high.Add(frames[i].high);
    };
    auto remove = [&](std::ptrdiff_t i) {
        churnSum -= churn(i);
        low.Remove(frames[i].low);
        high.Remove(frames[i].high);
    };
    for (std::ptrdiff_t i = 0; i < std::min(count, std::ptrdiff_t{kVoteReach}); ++i)
        votes += voiced[static_cast<std::size_t>(i)];
    for (std::ptrdiff_t i = 0; i < std::min(count, std::ptrdiff_t{kMovementReach}); ++i)
        add(i);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        if (const std::ptrdiff_t in = i + kVoteReach; in < count)
            votes += voiced[static_cast<std::size_t>(in)];
        if (const std::ptrdiff_t gone = i - kVoteReach - 1; gone >= 0)
            votes -= voiced[static_cast<std::size_t>(gone)];
        if (const std::ptrdiff_t in = i + kMovementReach; in < count)
            add(in);
        if (const std::ptrdiff_t gone = i - kMovementReach - 1; gone >= 0)
            remove(gone);
        const std::ptrdiff_t voteSpan =
            std::min(count - 1, i + kVoteReach) - std::max(std::ptrdiff_t{0}, i - kVoteReach) + 1;
        const std::ptrdiff_t levelSpan = std::min(count - 1, i + kMovementReach) -
                                         std::max(std::ptrdiff_t{0}, i - kMovementReach) + 1;
        const double spread = std::max(low.Deviation(levelSpan), high.Deviation(levelSpan));
        const double churned = churnSum / static_cast<double>(levelSpan);
        const double moving = std::min(Ramp(spread, kSteadyDb, kMovingDb),
                                       Ramp(churned, kSteadyChurnDb, kMovingChurnDb));
        const double vote = static_cast<double>(votes) / static_cast<double>(voteSpan);
        // The frame's own decision counts most: edges stay where they were
        // heard, and the neighbours only fill flickers.
        const auto at = static_cast<std::size_t>(i);
        const double voice = nearClear[at] * std::min(1.0, 0.5 * voiced[at] + vote);
        out[i] = static_cast<std::uint8_t>(std::lround(255.0 * voice * moving));
    }
    for (std::size_t i = 0; i < out.size();) {
        std::size_t end = i;
        while (end < out.size() && out[end] >= 128)
            ++end;
        if (end - i < kShortestRun)
            for (std::size_t j = i; j < end; ++j)
                out[j] = static_cast<std::uint8_t>(out[j] / 2);
        i = std::max(end, i + 1);
    }
    return out;
}

std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames,
                                           unsigned threads) {
    const std::size_t pieces =
        std::clamp<std::size_t>(frames.size() / kMinPieceFrames, 1, std::max(1U, threads));
    if (pieces == 1)
        return SpeechLikelihood(frames);
    std::vector<std::uint8_t> out(frames.size());
    auto piece = [&](std::size_t p) {
        const std::size_t first = frames.size() * p / pieces;
        const std::size_t end = frames.size() * (p + 1) / pieces;
        const std::size_t from = first - std::min(first, kPieceMargin);
        const std::size_t to = std::min(frames.size(), end + kPieceMargin);
        const std::vector<std::uint8_t> part = SpeechLikelihood(frames.subspan(from, to - from));
        std::copy(part.begin() + static_cast<std::ptrdiff_t>(first - from),
                  part.begin() + static_cast<std::ptrdiff_t>(end - from),
                  out.begin() + static_cast<std::ptrdiff_t>(first));
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t p = 1; p < pieces; ++p)
            workers.emplace_back(piece, p);
        piece(0);
    }
    return out;
}

} // namespace quenmark::fit
