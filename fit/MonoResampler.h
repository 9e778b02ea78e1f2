#pragma once

#include "fit/AvHandles.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenmark::fit {

// Mixes one or two float channels to mono and brings them to `outRate` by a
// polyphase low-pass: the common film rates (48 and 44.1 kHz to 8 kHz) for a
// fraction of a general resampler's cost. Not thread-safe; one per stream.
class MonoDecimator {
public:
    // Empty where the rates' ratio needs a table too large to be worth it.
    static std::optional<MonoDecimator> For(int inRate, int outRate);

    // `channels` holds one pointer per channel (one or two) to `count`
    // samples each, `stride` floats apart (1 for planar audio, the channel
    // count for interleaved). Returns the output samples that these complete,
    // as int16 at full scale 1.0; valid until the next call.
    std::span<const std::int16_t> Push(std::span<const float* const> channels, int count,
                                       int stride);

private:
    MonoDecimator(int up, int down, std::vector<float> taps);

    int up_;
    int step_;                // whole input samples between outputs
    int rest_;                // and the phases over them
    std::vector<float> taps_; // per phase, the coefficients oldest sample first
    std::vector<float> mono_; // the filter's history, then the new samples
    std::vector<std::int16_t> out_;
    std::int64_t next_; // the next output's newest input in mono_
    int phase_ = 0;
};

// Any decoded audio to 8 kHz mono int16: float mono or stereo by the
// decimator, everything else by libswresample. Follows a stream whose
// format changes midway.
class MonoResampler {
public:
    explicit MonoResampler(int outRate) : outRate_(outRate) {}
    ~MonoResampler() { av_channel_layout_uninit(&inLayout_); }
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // The frame's samples, valid until the next call; empty if it cannot be
    // converted.
    std::optional<std::span<const std::int16_t>> Convert(const AVFrame& frame);

private:
    bool Match(const AVFrame& frame);

    int outRate_;
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
    std::optional<MonoDecimator> decimator_;
    SwrPtr swr_;
    std::vector<std::int16_t> samples_;
};

} // namespace quenmark::fit
