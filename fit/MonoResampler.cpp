#include "fit/MonoResampler.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <type_traits>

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

// Eight lanes in one AVX register where the processor has one, else in two
// SSE ones; either way the same sums in the same order, so that every
// machine hears the same.
using Vec4 = float __attribute__((vector_size(16)));
using Vec8 = float __attribute__((vector_size(32)));
static_assert(kTaps % 8 == 0);

double BesselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// No function takes or returns a Vec8: without AVX that is another calling
// convention.
template <bool Avx>
[[gnu::always_inline]] inline float Dot(const float* taps, const float* samples) {
    Vec4 lo{};
    Vec4 hi{};
    if constexpr (Avx) {
        Vec8 a{};
#pragma GCC unroll 4
        for (int k = 0; k < kTaps; k += 8) {
            Vec8 t;
            Vec8 x;
            std::memcpy(&t, taps + k, sizeof t);
            std::memcpy(&x, samples + k, sizeof x);
            a += t * x;
        }
        lo = Vec4{a[0], a[1], a[2], a[3]};
        hi = Vec4{a[4], a[5], a[6], a[7]};
    } else {
#pragma GCC unroll 4
        for (int k = 0; k < kTaps; k += 8) {
            Vec4 t0;
            Vec4 t1;
            Vec4 x0;
            Vec4 x1;
            std::memcpy(&t0, taps + k, sizeof t0);
            std::memcpy(&t1, taps + k + 4, sizeof t1);
            std::memcpy(&x0, samples + k, sizeof x0);
            std::memcpy(&x1, samples + k + 4, sizeof x1);
            lo += t0 * x0;
            hi += t1 * x1;
        }
    }
    const Vec4 s = lo + hi;
    return (s[0] + s[1]) + (s[2] + s[3]);
}

template <bool Avx>
[[gnu::always_inline]] inline void MixWith(const float* left, const float* right, int count,
                                           float* mono) {
    constexpr int kLanes = Avx ? 8 : 4;
    using V = std::conditional_t<Avx, Vec8, Vec4>;
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        V l;
        V r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        const V mixed = 0.5F * (l + r);
        std::memcpy(mono + i, &mixed, sizeof mixed);
    }
    for (; i < count; ++i)
        mono[i] = 0.5F * (left[i] + right[i]);
}

struct Filtered {
    std::size_t made = 0;
    std::int64_t next = 0;
    int phase = 0;
};

// Every output up to the newest of `size` samples, in one pass without
// bounds or branches: truncating to int16 is a bias far below the
// detector's ear. down = step up + rest: no division in the loop, which
// would cost more than the dot product.
template <bool Avx>
[[gnu::always_inline]] inline Filtered FilterWith(const float* taps, const float* mono,
                                                  std::int64_t size, std::int64_t next, int phase,
                                                  int up, int step, int rest, std::int16_t* out) {
    Filtered f{0, next, phase};
    while (f.next < size) {
        const float y = Dot<Avx>(taps + static_cast<std::ptrdiff_t>(f.phase) * kTaps,
                                 mono + f.next - (kTaps - 1));
        out[f.made++] =
            static_cast<std::int16_t>(std::min(std::max(y * 32768.0F, -32768.0F), 32767.0F));
        f.next += step;
        f.phase += rest;
        if (f.phase >= up) {
            f.phase -= up;
            ++f.next;
        }
    }
    return f;
}

// Chosen once by the processor, for the whole loop: a dispatch per sample
// would cost more than AVX saves.
__attribute__((target("avx2"))) void Mix(const float* left, const float* right, int count,
                                         float* mono) {
    MixWith<true>(left, right, count, mono);
}
__attribute__((target("default"))) void Mix(const float* left, const float* right, int count,
                                            float* mono) {
    MixWith<false>(left, right, count, mono);
}
__attribute__((target("avx2"))) Filtered Filter(const float* taps, const float* mono,
                                                std::int64_t size, std::int64_t next, int phase,
                                                int up, int step, int rest, std::int16_t* out) {
    return FilterWith<true>(taps, mono, size, next, phase, up, step, rest, out);
}
__attribute__((target("default"))) Filtered Filter(const float* taps, const float* mono,
                                                   std::int64_t size, std::int64_t next, int phase,
                                                   int up, int step, int rest, std::int16_t* out) {
    return FilterWith<false>(taps, mono, size, next, phase, up, step, rest, out);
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
    if (stride == 1 && right) {
        Mix(left, right, count, mono);
    } else if (stride == 1) {
        std::memcpy(mono, left, static_cast<std::size_t>(count) * sizeof(float));
    } else {
        for (int i = 0; i < count; ++i) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * stride;
            mono[i] = right ? 0.5F * (left[at] + right[at]) : left[at];
        }
    }
    const auto size = static_cast<std::int64_t>(mono_.size());
    out_.resize(static_cast<std::size_t>(count / std::max(1, step_)) + 2);
    const Filtered f =
        Filter(taps_.data(), mono_.data(), size, next_, phase_, up_, step_, rest_, out_.data());
    next_ = f.next;
    phase_ = f.phase;
    const std::size_t made = f.made;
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
