#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quenmark::fit {

// The detector listens to 8 kHz mono in 10 ms frames.
inline constexpr int kDetectorRate = 8000;
inline constexpr int kDetectorFrameSamples = kDetectorRate / 100;

// What one 10 ms frame showed: its level in dB above digital silence
// (0..120) in two bands, 250-1000 Hz and 1-4 kHz: a loud sound in one band
// cannot hide how speech moves in the other.
struct FrameObservation {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

// Looks at one stream of frames in order (its band filters carry over from
// frame to frame). Not thread-safe; one per thread.
//
// Our own rather than WebRTC's: its voice decision cost more than all the
// rest after the decoder (1.2 us a frame through its public API,
// 0.75 us through its bare detector), and on film sound it calls noise,
// tones and chords voice, which only the level's movement rejected. Standing
// out of the quiet between sounds is what the movement needs beside it. On
// the test corpus (tools/fit-accuracy.sh, seed 27), good cases with WebRTC's
// and with this one: small set 12 and 13 of 15 (an already right subtitle no
// longer taken for another film's); full set 216 and 217 of 240, offsets and
// speeds 141 and 142 of 144, breaks 3 and 4 of 24, late starts 22 and 23,
// another film 24 and 23 of 24, already right and no speech all good in both.
class SpeechDetector {
public:
    // `frame` holds kDetectorFrameSamples samples.
    FrameObservation Observe(std::span<const std::int16_t> frame);

private:
    // The band filters' state, across frames.
    float highPassIn_ = 0;
    float highPassOut_ = 0;
    float lowPassOut_ = 0;
    float restIn_ = 0;
    float restOut_ = 0;
};

// How far each frame stands out of the quiet between sounds around it:
// 0 not, 1 somewhat, 2 clearly.
std::vector<std::uint8_t> StandingOut(std::span<const FrameObservation> frames);

// The likelihood of speech (0..255) per frame, from the observations of a
// whole film in order: where frames stand out, smoothed over the frames around,
// weighed by how much and how often the level moves around them in the
// band where it moves most. Speech comes in syllables, so its level rises and falls many
// dB several times a second; a steady tone, hum, noise or held chord barely
// moves.
std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames);

// The same, in up to `threads` pieces at once: each frame's likelihood
// depends only on the frames near it.
std::vector<std::uint8_t> SpeechLikelihood(std::span<const FrameObservation> frames,
                                           unsigned threads);

} // namespace quenmark::fit
