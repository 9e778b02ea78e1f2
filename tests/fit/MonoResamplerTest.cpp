#include "fit/MonoResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quenmark::fit {
namespace {

// The RMS of `seconds` of a tone of `hz` at amplitude 0.5 in both channels
// (planar or interleaved, pushed in decoder-sized pieces), after the first
// tenth of a second, and how many samples came out.
struct Through {
    double rms = 0;
    std::size_t count = 0;
};

Through Tone(MonoDecimator& decimator, int rate, double hz, bool planar) {
    const int total = rate; // one second
    std::vector<float> left(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        left[static_cast<std::size_t>(i)] =
            0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    std::vector<float> interleaved;
    for (float x : left) {
        interleaved.push_back(x);
        interleaved.push_back(x);
    }
    std::vector<std::int16_t> out;
    constexpr int kPiece = 1024;
    for (int at = 0; at < total; at += kPiece) {
        const int n = std::min(kPiece, total - at);
        const float* planes[] = {left.data() + at, left.data() + at};
        const float* packed[] = {interleaved.data() + 2 * at, interleaved.data() + 2 * at + 1};
        const auto got = planar ? decimator.Push(planes, n, 1) : decimator.Push(packed, n, 2);
        out.insert(out.end(), got.begin(), got.end());
    }
    double sum = 0;
    const std::size_t skip = out.size() / 10;
    for (std::size_t i = skip; i < out.size(); ++i)
        sum += static_cast<double>(out[i]) * out[i];
    return {std::sqrt(sum / static_cast<double>(out.size() - skip)) / 32768.0, out.size()};
}

TEST(MonoDecimator, PassesSpeechBandsAndStopsWhatWouldFoldIntoThem) {
    const double passed = 0.5 / std::sqrt(2.0);
    for (const int rate : {48000, 44100, 32000, 22050}) {
        for (const bool planar : {true, false}) {
            auto low = MonoDecimator::For(rate, 8000);
            ASSERT_TRUE(low) << rate;
            const Through speech = Tone(*low, rate, 1000, planar);
            // One second in, 8000 out, give or take the filter's reach.
            EXPECT_NEAR(static_cast<double>(speech.count), 8000, 8) << rate;
            EXPECT_NEAR(speech.rms, passed, 0.05 * passed) << rate;
            auto high = MonoDecimator::For(rate, 8000);
            // 6 kHz would fold onto 2 kHz, in the middle of the high band.
            EXPECT_LT(Tone(*high, rate, 6000, planar).rms, 0.03 * passed) << rate;
        }
    }
}

TEST(MonoDecimator, LeavesAwkwardRatesToTheGeneralResampler) {
    EXPECT_FALSE(MonoDecimator::For(11025, 8000)); // 320 phases
    EXPECT_FALSE(MonoDecimator::For(4000, 8000));  // upsampling
    EXPECT_FALSE(MonoDecimator::For(0, 8000));
    EXPECT_TRUE(MonoDecimator::For(8000, 8000));
}

} // namespace
} // namespace quenmark::fit
