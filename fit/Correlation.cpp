/*
 * Slides probes along one fixed reference and gives the correlation at each lag, by multiplying
 * spectra instead of summing products lag by lag. `Create` transforms the reference once and
 * `Correlate` reuses that spectrum for each probe. The calls share the scratch buffers `time_` and
 * `spectrum_`, so one object must not run two at once.
 */
#include "fit/Correlation.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace quenmark::fit::detail {

namespace {

constexpr std::size_t kMaxSize = kMaxTransform;

} // namespace

void CrossCorrelator::TxFree::operator()(AVTXContext* context) const {
    av_tx_uninit(&context);
}

void CrossCorrelator::MemFree::operator()(void* memory) const {
    av_free(memory);
}

std::optional<CrossCorrelator> CrossCorrelator::Create(const std::vector<float>& reference,
                                                       std::size_t maxProbe) {
    if (reference.empty() || maxProbe == 0 || reference.size() > kMaxSize || maxProbe > kMaxSize)
        return std::nullopt;
    // The power of two that holds both lengths: 1000 reference values and probes up to 500 need
    // 1500, which gives 2048.
    std::size_t size = 64;
    while (size < reference.size() + maxProbe)
        size *= 2;
    if (size > kMaxSize)
        return std::nullopt;

    CrossCorrelator c;
    c.size_ = size;
    c.referenceSize_ = reference.size();
    c.maxProbe_ = maxProbe;
    const float scale = 1.0F;
    // Neither transform normalises by itself, so a round trip would multiply values by `size`; the
    // inverse divides it out.
    const float inverseScale = 1.0F / static_cast<float>(size);
    AVTXContext* context = nullptr;
    av_tx_fn fn = nullptr;
    if (av_tx_init(&context, &fn, AV_TX_FLOAT_RDFT, 0, static_cast<int>(size), &scale, 0) < 0)
        return std::nullopt;
    // Owned at once, so that a failure further down still frees it.
    c.forward_.reset(context);
    c.forwardFn_ = fn;
    context = nullptr;
    if (av_tx_init(&context, &fn, AV_TX_FLOAT_RDFT, 1, static_cast<int>(size), &inverseScale, 0) <
        0)
        return std::nullopt;
    c.inverse_.reset(context);
    c.inverseFn_ = fn;

    // Every buffer holds the N/2 + 1 complex values, whichever way a
    // transform goes, and starts zeroed.
    const auto floats = [size] {
        // `av_mallocz` also gives the alignment the transforms expect of their buffers.
        return Floats(static_cast<float*>(av_mallocz((size + 2) * sizeof(float))));
    };
    c.referenceSpectrum_ = floats();
    c.time_ = floats();
    c.spectrum_ = floats();
    if (!c.referenceSpectrum_ || !c.time_ || !c.spectrum_)
        return std::nullopt;

    std::fill_n(c.time_.get(), size, 0.0F);
    std::copy(reference.begin(), reference.end(), c.time_.get());
    c.forwardFn_(c.forward_.get(), c.referenceSpectrum_.get(), c.time_.get(), sizeof(float));
    return c;
}

// Entry j of the result is lag j - (probe size - 1). A probe of 3 against a reference of 5 gives 7
// entries, lags -2 to 4; a peak at entry 4 puts the probe's start on reference value 2.
std::vector<float> CrossCorrelator::Correlate(const std::vector<float>& probe) {
    if (probe.empty() || probe.size() > maxProbe_)
        return {};
    float* time = time_.get();
    float* spectrum = spectrum_.get();
    const float* reference = referenceSpectrum_.get();
    // `time_` still holds the last call's output, which would otherwise follow a shorter probe as
    // false samples.
    std::fill_n(time, size_, 0.0F);
    std::copy(probe.begin(), probe.end(), time);
    forwardFn_(forward_.get(), spectrum, time, sizeof(float));
    // conj(P) * R: the circular correlation sum_i p[i] r[i + k].
    for (std::size_t k = 0; k < size_ / 2 + 1; ++k) {
        // All four parts are read first because the product overwrites the probe's spectrum.
        const float pr = spectrum[2 * k];
        const float pi = spectrum[2 * k + 1];
        const float rr = reference[2 * k];
        const float ri = reference[2 * k + 1];
        spectrum[2 * k] = pr * rr + pi * ri;
        spectrum[2 * k + 1] = pr * ri - pi * rr;
    }
    // The stride is now that between complex inputs. This transform may destroy its input, so it
    // gets the scratch spectrum, never the reference's.
    inverseFn_(inverse_.get(), time, spectrum, sizeof(AVComplexFloat));
    // The transform is at least as long as probe + reference, so negative
    // lags sit unaliased at the end.
    const std::size_t negatives = probe.size() - 1;
    // Lag -k sits at `size_` - k: with size 64 and a probe of 3, entries 62 and 63 are lags -2 and
    // -1.
    std::vector<float> out(negatives + referenceSize_);
    for (std::size_t i = 0; i < negatives; ++i)
        out[i] = time[size_ - negatives + i];
    std::copy_n(time, referenceSize_, out.begin() + static_cast<std::ptrdiff_t>(negatives));
    return out;
}

} // namespace quenmark::fit::detail
