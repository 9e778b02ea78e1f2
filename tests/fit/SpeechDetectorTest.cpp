/*
 * Makes test recordings with espeak-ng and sox, runs the detector over them frame by frame and
 * scores what it reports against where the voices really sound. The suite keeps one shared
 * temporary directory with the clean voices and a loop of chords; each case then mixes its own bed
 * under those voices there. The reference comes from the clean voices alone, so frame f has to
 * mean the same moment in the reference and in a mix. The last two tests use no audio and feed
 * SpeechLikelihood made-up observations.
 */
#include "fit/SpeechDetector.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace quenmark::fit {
namespace {

namespace fs = std::filesystem;

::testing::AssertionResult RunTool(const std::string& command) {
    // std::system hands the line to a shell, which is what makes the quotes and the $(soxi ...) in
    // the commands below work. The tool's own output is thrown away, so a failure can show only
    // the command.
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "failed (are espeak-ng and sox installed? tools/install-deps.sh): " << command;
}

// Quotes keep a path with spaces as one shell word; the path itself must not contain a single
// quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// 8 kHz mono int16, as the detector hears it.
std::vector<std::int16_t> ReadRaw(const fs::path& path) {
    const std::string bytes = test::ReadFile(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Copying the bytes avoids reading them through a misaligned pointer. An odd last byte was
    // already dropped by the division by two.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The lists are read with the same frame index: likelihood is compared with 128, standing is a
// flag compared with 0.
struct Heard {
    std::vector<FrameObservation> seen;
    std::vector<std::uint8_t> likelihood;
    std::vector<std::uint8_t> standing;
};

// Each call starts a fresh detector, so no state carries over from another mix. The two judgements
// are made afterwards, over the whole run of observations.
Heard Listen(const std::vector<std::int16_t>& samples) {
    SpeechDetector detector;
    Heard heard;
    // A remainder shorter than a frame is dropped, as the division in Truth drops it, so both
    // count frames alike.
    for (std::size_t at = 0; at + kDetectorFrameSamples <= samples.size();
         at += kDetectorFrameSamples)
        heard.seen.push_back(detector.Observe({samples.data() + at, kDetectorFrameSamples}));
    heard.likelihood = SpeechLikelihood(heard.seen);
    heard.standing = StandingOut(heard.seen);
    return heard;
}

// Per frame: 1 where a voice sounds (gaps of a breath bridged), 0 where
// nothing but the bed does, -1 near an edge where either may be fair.
std::vector<int> Truth(const std::vector<std::int16_t>& speech) {
    const std::size_t frames = speech.size() / kDetectorFrameSamples;
    std::vector<int> loud(frames);
    for (std::size_t f = 0; f < frames; ++f)
        for (int i = 0; i < kDetectorFrameSamples; ++i)
            if (std::abs(speech[f * kDetectorFrameSamples + i]) > 600)
                loud[f] = 1;
    std::vector<int> truth(frames, 0);
    // Far enough back that a loud frame 0 is not joined to anything before it.
    std::ptrdiff_t last = -1000;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!loud[f])
            continue;
        const auto at = static_cast<std::ptrdiff_t>(f);
        // Bridges the gap when the last loud frame is fewer than 60 frames back. With the last one
        // at 100, a loud frame at 140 marks 100 to 140, while one at 160 marks only itself.
        for (std::ptrdiff_t g = at - last < 60 ? last : at; g <= at; ++g)
            truth[static_cast<std::size_t>(g)] = 1;
        last = at;
    }
    // Edges are looked up in truth but written to a copy. Written into truth itself, each -1 would
    // make a new edge and the unsure zone would go on spreading.
    std::vector<int> marked = truth;
    for (std::size_t f = 1; f < frames; ++f)
        if (truth[f] != truth[f - 1])
            for (std::ptrdiff_t g = -15; g < 15; ++g) {
                // An edge at frame 200 makes frames 185 to 214 unsure, cut off at either end of
                // the recording.
                const auto at = static_cast<std::ptrdiff_t>(f) + g;
                if (at >= 0 && at < static_cast<std::ptrdiff_t>(frames))
                    marked[static_cast<std::size_t>(at)] = -1;
            }
    return marked;
}

// The share of frames judged speech, among the speech and among the rest.
struct Scores {
    double speech = 0;
    double rest = 0;
};

// The judge is asked by frame index, so the same scoring serves the likelihood and the loudness
// flag.
template <typename Judge> Scores Score(const std::vector<int>& truth, Judge isSpeech) {
    double hits[2] = {0, 0}, counts[2] = {0, 0};
    for (std::size_t f = 0; f < truth.size(); ++f) {
        if (truth[f] < 0)
            continue;
        // The truth doubles as the array index, which is why the -1 frames must be skipped first.
        counts[truth[f]] += 1;
        hits[truth[f]] += isSpeech(f) ? 1 : 0;
    }
    // With no frames of a kind the divisor becomes 1 and the share 0, instead of 0/0.
    return {hits[1] / std::max(1.0, counts[1]), hits[0] / std::max(1.0, counts[0])};
}

// Two voices speaking twice each with three seconds between, alone and over
// beds of noise, a tone and held chords, mixed about 10 dB under the voice.
class SpeechDetectorTest : public ::testing::Test {
protected:
    // The order matters: most commands read files that earlier ones wrote, and a failed ASSERT
    // leaves the function at once.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const fs::path& d = dir_->Path();
        // Placed before an output file, this sets its format. The voices and gaps need one rate
        // and channel count before sox can join them.
        const std::string raw = " -r 8000 -c 1 -b 16 -e signed ";
        ASSERT_TRUE(RunTool("espeak-ng -v en -w " + Quote(d / "en.wav") +
                            " 'The night train leaves at nine, and nobody told the driver.'"));
        ASSERT_TRUE(RunTool("espeak-ng -v de+f2 -w " + Quote(d / "de.wav") +
                            " 'Wir fahren morgen früh ans Meer, wenn das Wetter hält.'"));
        ASSERT_TRUE(RunTool("sox -R -n" + raw + Quote(d / "gap.wav") + " trim 0 3"));
        ASSERT_TRUE(RunTool("sox -R " + Quote(d / "en.wav") + raw + Quote(d / "en8.wav")));
        ASSERT_TRUE(RunTool("sox -R " + Quote(d / "de.wav") + raw + Quote(d / "de8.wav")));
        ASSERT_TRUE(RunTool("sox -R " + Quote(d / "gap.wav") + " " + Quote(d / "en8.wav") + " " +
                            Quote(d / "gap.wav") + " " + Quote(d / "de8.wav") + " " +
                            Quote(d / "gap.wav") + " " + Quote(d / "en8.wav") + " " +
                            Quote(d / "gap.wav") + " " + Quote(d / "de8.wav") + " " +
                            Quote(d / "gap.wav") + " " + Quote(d / "voices.wav")));
        // Without a header, because ReadRaw takes every byte for sample data.
        ASSERT_TRUE(
            RunTool("sox -R " + Quote(d / "voices.wav") + " -t raw " + Quote(d / "voices.raw")));
        // Held chords, one after another without a gap between them.
        std::string chords = "sox -R";
        // Each chord is a root with 5/4 and 3/2 of it in whole hertz: 220 gives 275 and 330, 262
        // gives 327 and 393. The remix folds the three tones into one channel.
        const int roots[] = {220, 262, 330, 294, 392, 349, 440, 247};
        for (int i = 0; i < 8; ++i) {
            const std::string chord = "chord" + std::to_string(i) + ".wav";
            ASSERT_TRUE(RunTool("sox -R -n" + raw + Quote(d / chord) + " synth 0.7 sine " +
                                std::to_string(roots[i]) + " sine " +
                                std::to_string(roots[i] * 5 / 4) + " sine " +
                                std::to_string(roots[i] * 3 / 2) + " remix - vol 0.3"));
            chords += " " + Quote(d / chord);
        }
        // Eight chords of 0.7 s last 5.6 s; the first pass and ten repeats make 61.6 s, enough for
        // the 60 s that Over cuts out.
        ASSERT_TRUE(RunTool(chords + " " + Quote(d / "chords.wav") + " repeat 10"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The voices over `bed` (sox synth words, or a file), at `volume`.
    static std::vector<std::int16_t> Over(const std::string& name, const std::string& bed,
                                          double volume) {
        const fs::path& d = dir_->Path();
        const fs::path bedFile = d / (name + "-bed.wav");
        const fs::path mix = d / (name + ".raw");
        const std::string make =
            bed.ends_with(".wav")
                ? "sox -R " + Quote(d / bed) + " " + Quote(bedFile) + " trim 0 60"
                : "sox -R -n -r 8000 -c 1 -b 16 " + Quote(bedFile) + " synth 60 " + bed;
        // EXPECT, because a failing ASSERT returns without a value and cannot be used in a
        // function that has a result.
        EXPECT_TRUE(RunTool(make));
        // The -v stands before the bed and scales only that. The bed runs longer than the voices,
        // so the mix is trimmed to their duration to keep its frames in step with the truth.
        EXPECT_TRUE(RunTool("sox -R -m " + Quote(d / "voices.wav") + " -v " +
                            std::to_string(volume) + " " + Quote(bedFile) + " -t raw " +
                            Quote(mix) + " trim 0 " + "$(soxi -D " + Quote(d / "voices.wav") +
                            ")"));
        return ReadRaw(mix);
    }

    static std::vector<std::int16_t> Voices() { return ReadRaw(dir_->Path() / "voices.raw"); }

    static inline test::TempDir* dir_ = nullptr;
};

TEST_F(SpeechDetectorTest, HearsVoicesAndNotTheBedsUnderThem) {
    const std::vector<int> truth = Truth(Voices());
    struct Case {
        const char* name;
        std::string bed;
        double volume;
    } cases[] = {
        {"silence", "sine 100 vol 0", 1},
        {"pink-noise", "pinknoise vol 0.05", 1},
        {"white-noise", "whitenoise vol 0.03", 1},
        {"tone", "sine 300 vol 0.05", 1},
        {"chords", "chords.wav", 0.3},
    };
    for (const Case& c : cases) {
        const Heard heard = Listen(Over(c.name, c.bed, c.volume));
        ASSERT_GE(heard.likelihood.size() + 2, truth.size()) << c.name;
        const Scores ours = Score(truth, [&](std::size_t f) { return heard.likelihood[f] >= 128; });
        std::printf("%-12s speech heard %.3f, bed called speech %.3f\n", c.name, ours.speech,
                    ours.rest);
        EXPECT_GE(ours.speech, 0.8) << c.name;
        EXPECT_LE(ours.rest, 0.05) << c.name;
    }
}

// Under loud noise or held chords, standing out of the quiet alone calls
// most of the bed voice (as WebRTC's detector did); how much the level moves
// is what tells them apart.
TEST_F(SpeechDetectorTest, TheLevelsMovementRejectsTheSteadySoundsLoudnessAloneCallsVoice) {
    const std::vector<int> truth = Truth(Voices());
    struct Case {
        const char* name;
        std::string bed;
        double volume;
    } cases[] = {
        {"pink-noise", "pinknoise vol 0.3", 1},
        {"white-noise", "whitenoise vol 0.2", 1},
        {"chords", "chords.wav", 0.3},
        {"loud-chords", "chords.wav", 1},
    };
    for (const Case& c : cases) {
        // The prefix gives these mixes file names of their own; the test above uses some of the
        // same case names in the same directory.
        const Heard heard = Listen(Over(std::string("alone-") + c.name, c.bed, c.volume));
        const Scores loud = Score(truth, [&](std::size_t f) { return heard.standing[f] != 0; });
        const Scores ours = Score(truth, [&](std::size_t f) { return heard.likelihood[f] >= 128; });
        std::printf("%-12s loudness alone: speech heard %.3f, bed called speech %.3f; with the "
                    "level's movement: %.3f, %.3f\n",
                    c.name, loud.speech, loud.rest, ours.speech, ours.rest);
        // Shows that the bed is a hard one: unless loudness alone is fooled on 40% of it, the 5%
        // limit below would say little about the level's movement.
        EXPECT_GE(loud.rest, 0.4) << c.name;
        EXPECT_LE(ours.rest, 0.05) << c.name;
        // Not by turning a deaf ear: most of the speech is still heard.
        EXPECT_GE(ours.speech, 0.6) << c.name;
    }
}

TEST(SpeechLikelihood, IsNothingForNothing) {
    EXPECT_TRUE(SpeechLikelihood({}).empty());
    const std::vector<FrameObservation> quiet(300);
    for (std::uint8_t v : SpeechLikelihood(quiet))
        EXPECT_EQ(v, 0);
    // A loud level that never moves: no speech.
    const std::vector<FrameObservation> hum(300, FrameObservation{60, 50});
    for (std::uint8_t v : SpeechLikelihood(hum))
        EXPECT_EQ(v, 0);
    // Nor where such a hum starts after silence: one step is no movement.
    std::vector<FrameObservation> onset(300, FrameObservation{60, 50});
    // The step falls halfway, at frame 150. Here the result need only stay under the 128 that
    // counts as speech, while the steady hum above must give exactly 0.
    std::fill_n(onset.begin(), 150, FrameObservation{0, 0});
    for (std::uint8_t v : SpeechLikelihood(onset))
        EXPECT_LT(v, 128);
}

TEST(SpeechLikelihood, InPiecesIsTheSameAsWhole) {
    // Forty minutes of syllables over a bed that rises slowly, so that
    // every frame's quiet lies far behind it, wherever the seams fall.
    std::mt19937 random(7);
    std::vector<FrameObservation> frames(250000);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The bed climbs by one every 60 frames, from 10 to 76, and drops back after 4000. With
        // the largest syllable, 23, the level reaches 99 and still fits a byte.
        const auto bed = static_cast<int>(10 + i % 4000 / 60);
        const int syllable = random() % 3 == 0 ? 0 : static_cast<int>(4 + random() % 20);
        frames[i] = {static_cast<std::uint8_t>(bed + syllable),
                     static_cast<std::uint8_t>(bed / 2 + syllable)};
    }
    const std::vector<std::uint8_t> whole = SpeechLikelihood(frames);
    // The comparison is exact: splitting the work may not change a single value.
    for (unsigned threads : {1U, 2U, 3U, 16U})
        EXPECT_EQ(SpeechLikelihood(frames, threads), whole) << threads;
    const std::vector<FrameObservation> brief(frames.begin(), frames.begin() + 500);
    EXPECT_EQ(SpeechLikelihood(brief, 4), SpeechLikelihood(brief));
}

} // namespace
} // namespace quenmark::fit
