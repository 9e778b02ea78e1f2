#include "fit/MonoResampler.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace quenmark::fit {
namespace {

// Input samples each output sums: at 48 kHz to 8 kHz, about five output
// periods. The detector's bands are one-pole filters and its cue is how the
// level moves, so a little aliasing above 3.5 kHz costs it nothing.
constexpr int kTaps = 32;
// More phases than 8 kHz from 44.1 kHz (80) is a table past its worth.
constexpr int kMaxPhases = 160;
// The pass band ends at 0.9 of the output's Nyquist rate.
constexpr double kCutoff = 0.45;
// Kaiser window: about 60 dB down in the stop band.
constexpr double kKaiserBeta = 6.0;

using Vec = float __attribute__((vector_size(16)));
constexpr int kLanes = 4;
static_assert(kTaps % (2 * kLanes) == 0);

double BesselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

Vec Load(const float* at) {
    Vec v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

float Dot(const float* taps, const float* samples) {
    Vec a{};
    Vec b{};
#pragma GCC unroll 8
    for (int k = 0; k < kTaps; k += 2 * kLanes) {
        a += Load(taps + k) * Load(samples + k);
        b += Load(taps + k + kLanes) * Load(samples + k + kLanes);
    }
    const Vec s = a + b;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

} // namespace

std::optional<MonoDecimator> MonoDecimator::For(int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0 || outRate > inRate)
        return std::nullopt;
    const int g = std::gcd(inRate, outRate);
    const int up = outRate / g;
    const int down = inRate / g;
    if (up > kMaxPhases)
        return std::nullopt;
    // The prototype low-pass at up * inRate, cut below outRate / 2.
    const int length = up * kTaps;
    const double cutoff = kCutoff / down; // of the prototype's rate
    const double centre = (length - 1) / 2.0;
    std::vector<double> h(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n) {
        const double x = n - centre;
        const double sinc =
            x == 0 ? 1.0 : std::sin(2 * M_PI * cutoff * x) / (2 * M_PI * cutoff * x);
        const double r = x / (centre + 1);
        h[static_cast<std::size_t>(n)] =
            sinc * BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r)));
    }
    // Phase p weighs the newest sample by h[p], the one before by h[p + up],
    // and so on; each phase sums to 1, so a steady level stays as it was.
    std::vector<float> taps(static_cast<std::size_t>(length));
    for (int p = 0; p < up; ++p) {
        double sum = 0;
        for (int j = 0; j < kTaps; ++j)
            sum += h[static_cast<std::size_t>(p + up * j)];
        for (int j = 0; j < kTaps; ++j)
            taps[static_cast<std::size_t>(p * kTaps + kTaps - 1 - j)] =
                static_cast<float>(h[static_cast<std::size_t>(p + up * j)] / sum);
    }
    return MonoDecimator(up, down, std::move(taps));
}

MonoDecimator::MonoDecimator(int up, int down, std::vector<float> taps)
    : up_(up), step_(down / up), rest_(down % up), taps_(std::move(taps)), mono_(kTaps - 1, 0.0F),
      next_(kTaps - 1) {}

std::span<const std::int16_t> MonoDecimator::Push(std::span<const float* const> channels, int count,
                                                  int stride) {
    if (channels.empty() || count <= 0)
        return {};
    const std::size_t held = mono_.size();
    mono_.resize(held + static_cast<std::size_t>(count));
    float* mono = mono_.data() + held;
    const float* left = channels[0];
    const float* right = channels.size() > 1 ? channels[1] : nullptr;
    int i = 0;
    if (stride == 1 && right) {
        const Vec half = {0.5F, 0.5F, 0.5F, 0.5F};
        for (; i + kLanes <= count; i += kLanes) {
            const Vec mixed = half * (Load(left + i) + Load(right + i));
            std::memcpy(mono + i, &mixed, sizeof mixed);
        }
    } else if (stride == 1) {
        std::memcpy(mono, left, static_cast<std::size_t>(count) * sizeof(float));
        i = count;
    }
    for (; i < count; ++i) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * stride;
        mono[i] = right ? 0.5F * (left[at] + right[at]) : left[at];
    }
    const auto size = static_cast<std::int64_t>(mono_.size());
    // Every output up to the newest sample, in one pass without bounds or
    // branches: truncating to int16 is a bias far below the detector's ear.
    out_.resize(static_cast<std::size_t>(count / std::max(1, step_)) + 2);
    std::size_t made = 0;
    while (next_ < size) {
        const float y = Dot(taps_.data() + static_cast<std::ptrdiff_t>(phase_) * kTaps,
                            mono_.data() + next_ - (kTaps - 1));
        out_[made++] =
            static_cast<std::int16_t>(std::min(std::max(y * 32768.0F, -32768.0F), 32767.0F));
        // down = step_ up_ + rest_: no division in the loop, which would
        // cost more than the dot product.
        next_ += step_;
        phase_ += rest_;
        if (phase_ >= up_) {
            phase_ -= up_;
            ++next_;
        }
    }
    const std::int64_t drop = std::clamp<std::int64_t>(next_ - (kTaps - 1), 0, size);
    mono_.erase(mono_.begin(), mono_.begin() + drop);
    next_ -= drop;
    return {out_.data(), made};
}

bool MonoResampler::Match(const AVFrame& frame) {
    if ((decimator_ || swr_) && frame.format == inFormat_ && frame.sample_rate == inRate_ &&
        av_channel_layout_compare(&frame.ch_layout, &inLayout_) == 0)
        return true;
    decimator_.reset();
    swr_.reset();
    const int channels = frame.ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // More channels need a film's downmix (dialogue in the centre), which
    // libswresample knows.
    if ((format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT) &&
        (channels == 1 || channels == 2))
        decimator_ = MonoDecimator::For(frame.sample_rate, outRate_);
    if (!decimator_) {
        SwrContext* raw = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, outRate_,
                                const_cast<AVChannelLayout*>(&frame.ch_layout), format,
                                frame.sample_rate, 0, nullptr) < 0)
            return false;
        SwrPtr swr(raw);
        // The detector hears up to 4 kHz and cares little for the filter's
        // finesse: a short filter keeps the resampler cheap.
        av_opt_set_int(swr.get(), "filter_size", 8, 0);
        av_opt_set_int(swr.get(), "phase_shift", 6, 0);
        av_opt_set_sample_fmt(swr.get(), "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
        if (swr_init(swr.get()) < 0)
            return false;
        swr_ = std::move(swr);
    }
    inFormat_ = frame.format;
    inRate_ = frame.sample_rate;
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &frame.ch_layout);
    return true;
}

std::optional<std::span<const std::int16_t>> MonoResampler::Convert(const AVFrame& frame) {
    if (frame.sample_rate <= 0 || frame.nb_samples <= 0 || !Match(frame))
        return std::nullopt;
    if (decimator_) {
        const int channels = frame.ch_layout.nb_channels;
        const bool planar = frame.format == AV_SAMPLE_FMT_FLTP;
        const auto* first = reinterpret_cast<const float*>(frame.extended_data[0]);
        const float* pointers[2] = {first, first};
        for (int c = 0; c < channels; ++c)
            pointers[c] =
                planar ? reinterpret_cast<const float*>(frame.extended_data[c]) : first + c;
        return decimator_->Push({pointers, static_cast<std::size_t>(channels)}, frame.nb_samples,
                                planar ? 1 : channels);
    }
    const int room = swr_get_out_samples(swr_.get(), frame.nb_samples);
    if (room <= 0)
        return std::span<const std::int16_t>{};
    if (static_cast<std::size_t>(room) > samples_.size())
        samples_.resize(static_cast<std::size_t>(room));
    std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(samples_.data())};
    const int got =
        swr_convert(swr_.get(), out, room, const_cast<const std::uint8_t**>(frame.extended_data),
                    frame.nb_samples);
    return std::span<const std::int16_t>{samples_.data(),
                                         static_cast<std::size_t>(std::max(0, got))};
}

} // namespace quenmark::fit
