#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct AVTXContext;

namespace quenmark::fit::detail {

// The largest transform: beyond it, Debian's libavutil (57) has no fast
// path and takes minutes where 2^18 takes half a millisecond.
constexpr std::size_t kMaxTransform = std::size_t{1} << 18;

// Linear cross-correlation of many probes against one fixed reference, by
// FFT (libavutil's av_tx): the reference is transformed once.
class CrossCorrelator {
public:
    // Room for probes up to `maxProbe` samples. nullopt when the transform
    // cannot be made (or the sizes are absurd).
    static std::optional<CrossCorrelator> Create(const std::vector<float>& reference,
                                                 std::size_t maxProbe);

    // Element `lag + probe.size() - 1` holds sum_i probe[i] * reference[i + lag],
    // for every lag from -(probe.size() - 1) to reference.size() - 1. An empty
    // result for an empty probe or one longer than `maxProbe`.
    std::vector<float> Correlate(const std::vector<float>& probe);

    std::size_t ReferenceSize() const { return referenceSize_; }
    std::size_t MaxProbe() const { return maxProbe_; }

private:
    struct TxFree {
        void operator()(AVTXContext* context) const;
    };
    struct MemFree {
        void operator()(void* memory) const;
    };
    using Tx = std::unique_ptr<AVTXContext, TxFree>;
    using Floats = std::unique_ptr<float[], MemFree>;
    using TxFn = void (*)(AVTXContext*, void*, void*, std::ptrdiff_t);

    CrossCorrelator() = default;

    std::size_t size_ = 0; // transform length, a power of two
    std::size_t referenceSize_ = 0;
    std::size_t maxProbe_ = 0;
    Tx forward_;
    Tx inverse_;
    TxFn forwardFn_ = nullptr;
    TxFn inverseFn_ = nullptr;
    // size_ + 2 floats each: size_/2 + 1 complex values
    Floats referenceSpectrum_;
    Floats time_;
    Floats spectrum_;
};

} // namespace quenmark::fit::detail
