#include "fit/SpeechDetector.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quenmark::fit {
namespace {

// WebRTC's most selective setting: film sound is full of noise and music
// that the milder settings call voice.
constexpr auto kLikelihood = webrtc::VoiceDetection::kVeryLowLikelihood;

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

void SpeechDetector::ApmFree::operator()(webrtc::AudioProcessing* apm) const noexcept {
    delete apm;
}

SpeechDetector::SpeechDetector()
    : apm_(webrtc::AudioProcessing::Create()), frame_(std::make_unique<webrtc::AudioFrame>()) {
    if (!apm_ ||
        apm_->Initialize(kDetectorRate, kDetectorRate, kDetectorRate,
                         webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                         webrtc::AudioProcessing::kMono) != webrtc::AudioProcessing::kNoError ||
        apm_->voice_detection()->Enable(true) != webrtc::AudioProcessing::kNoError ||
        apm_->voice_detection()->set_likelihood(kLikelihood) != webrtc::AudioProcessing::kNoError ||
        apm_->voice_detection()->set_frame_size_ms(10) != webrtc::AudioProcessing::kNoError)
        throw std::runtime_error("cannot start WebRTC's voice detector");
    frame_->sample_rate_hz_ = kDetectorRate;
    frame_->num_channels_ = 1;
    frame_->samples_per_channel_ = kDetectorFrameSamples;
}

SpeechDetector::~SpeechDetector() = default;

FrameObservation SpeechDetector::Observe(std::span<const std::int16_t> frame) {
    const std::size_t n = std::min<std::size_t>(frame.size(), kDetectorFrameSamples);
    std::copy_n(frame.begin(), n, frame_->data_);
    std::fill(frame_->data_ + n, frame_->data_ + kDetectorFrameSamples, std::int16_t{0});
    float low = 0;
    float high = 0;
    for (std::size_t i = 0; i < kDetectorFrameSamples; ++i) {
        const float x = frame_->data_[i];
        highPassOut_ = kHighPass * (highPassOut_ + x - highPassIn_);
        highPassIn_ = x;
        lowPassOut_ += kLowPass * (highPassOut_ - lowPassOut_);
        const float rest = highPassOut_ - lowPassOut_;
        restOut_ = kSecondHighPass * (restOut_ + rest - restIn_);
        restIn_ = rest;
        low += lowPassOut_ * lowPassOut_;
        high += restOut_ * restOut_;
    }
    FrameObservation seen;
    seen.low = Decibels(low);
    seen.high = Decibels(high);
    // The int16 path asks for the rate and layout on every frame; setting
    // them again keeps a frame the processor touched valid.
    frame_->sample_rate_hz_ = kDetectorRate;
    frame_->num_channels_ = 1;
    frame_->samples_per_channel_ = kDetectorFrameSamples;
    if (apm_->ProcessStream(frame_.get()) == webrtc::AudioProcessing::kNoError)
        seen.voiced = apm_->voice_detection()->stream_has_voice() ? 1 : 0;
    return seen;
}

std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames) {
    const auto count = static_cast<std::ptrdiff_t>(frames.size());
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
        votes += frames[i].voiced;
    for (std::ptrdiff_t i = 0; i < std::min(count, std::ptrdiff_t{kMovementReach}); ++i)
        add(i);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        if (const std::ptrdiff_t in = i + kVoteReach; in < count)
            votes += frames[in].voiced;
        if (const std::ptrdiff_t gone = i - kVoteReach - 1; gone >= 0)
            votes -= frames[gone].voiced;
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
        // The frame's own decision counts most: edges stay where WebRTC heard
        // them, and the neighbours only fill flickers.
        const double voice = 0.5 * frames[i].voiced + 0.5 * vote;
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

} // namespace quenmark::fit
