#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace webrtc {
class AudioFrame;
class AudioProcessing;
} // namespace webrtc

namespace quenmark::fit {

// The detector listens to 8 kHz mono in 10 ms frames.
inline constexpr int kDetectorRate = 8000;
inline constexpr int kDetectorFrameSamples = kDetectorRate / 100;

// What one 10 ms frame showed: WebRTC's voice decision, and the frame's
// level in dB above digital silence (0..120) in two bands, 250-1000 Hz and
// 1-4 kHz: a loud sound in one band cannot hide how speech moves in the other.
struct FrameObservation {
    std::uint8_t voiced = 0;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

// Looks at one stream of frames in order (WebRTC's detector adapts to the
// noise it hears, so one detector serves one contiguous stretch of audio).
// Not thread-safe; one per thread.
class SpeechDetector {
public:
    SpeechDetector();
    ~SpeechDetector();
    SpeechDetector(const SpeechDetector&) = delete;
    SpeechDetector& operator=(const SpeechDetector&) = delete;

    // `frame` holds kDetectorFrameSamples samples.
    FrameObservation Observe(std::span<const std::int16_t> frame);

private:
    struct ApmFree {
        void operator()(webrtc::AudioProcessing* apm) const noexcept;
    };
    std::unique_ptr<webrtc::AudioProcessing, ApmFree> apm_;
    std::unique_ptr<webrtc::AudioFrame> frame_;
    // The band filters' state, across frames.
    float highPassIn_ = 0;
    float highPassOut_ = 0;
    float lowPassOut_ = 0;
    float restIn_ = 0;
    float restOut_ = 0;
};

// The likelihood of speech (0..255) per frame, from the observations of a
// whole film in order: WebRTC's decisions smoothed over the frames around,
// weighed by how much and how often the level moves around them in the
// band where it moves most. Speech comes in syllables, so its level rises and falls many
// dB several times a second; a steady tone, hum, noise or held chord, which
// WebRTC calls voice, barely moves.
std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames);

} // namespace quenmark::fit
