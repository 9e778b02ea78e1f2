/*
 * Checks that subtitle cues are mapped onto a film's time, from its speech profile or from another
 * track's cues. Most tests build a film from a fixed seed, shift, stretch or cut it to get a
 * subtitle whose right times are known, align the two, and require ShareGood to give at least 0.95
 * against those times. The correlator underneath is checked on its own, against a plain sum.
 */
#include "fit/Alignment.h"
#include "fit/Correlation.h"

#include "SyntheticFilm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quenmark::fit {
namespace {

using test::Film;
using test::FilmOptions;
using test::MakeFilm;
using test::Retimed;
using test::ShareGood;

TEST(FitCorrelation, MatchesTheDirectSumAtEveryLag) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> reference(300), probe(120);
    for (float& v : reference)
        v = value(rng);
    for (float& v : probe)
        v = value(rng);
    auto correlator = detail::CrossCorrelator::Create(reference, probe.size());
    ASSERT_TRUE(correlator);
    const std::vector<float> corr = correlator->Correlate(probe);
    // The first entry is the lag where just the probe's last sample meets the reference's first,
    // so a lag sits at index lag + 119. With 120 and 300 samples there are 419 entries: lag -119
    // is index 0 and lag 299 is index 418.
    ASSERT_EQ(corr.size(), probe.size() - 1 + reference.size());
    for (int lag = -119; lag < 300; lag += 7) {
        double direct = 0;
        for (int i = 0; i < 120; ++i) {
            if (i + lag >= 0 && i + lag < 300)
                direct += probe[static_cast<std::size_t>(i)] *
                          reference[static_cast<std::size_t>(i + lag)];
        }
        EXPECT_NEAR(corr[static_cast<std::size_t>(lag + 119)], direct, 1e-3) << lag;
    }
    // A probe longer than the size given to Create is answered with an empty vector.
    EXPECT_TRUE(correlator->Correlate(std::vector<float>(121)).empty());
}

TEST(FitAlignment, FindsOffsetsAsLargeAsTheFilm) {
    const Film film = MakeFilm({.seed = 11});
    for (double offset : {-90000.0, -30000.0, -2500.0, -700.0, 600.0, 5000.0, 45000.0, 90000.0}) {
        const std::vector<Cue> subtitle = Retimed(film.cues, 1.0, offset);
        const Alignment a = AlignToSpeech(film.speech, subtitle);
        EXPECT_GE(ShareGood(a.mapping, subtitle, film.cues), 0.95) << offset;
        // A constant shift needs a single piece, so any split here would be a false find.
        EXPECT_EQ(a.splits, 0) << offset;
        EXPECT_GT(a.score, a.scoreAsIs) << offset;
    }
}

// A film and its subtitle longer than the largest transform holds at the
// finest bins: the bins grow instead (a larger transform has no fast path).
TEST(FitAlignment, AlignsAFilmOfFourHours) {
    // Four hours are 14,400,000 ms, or 1,440,000 profile entries of 10 ms, and a stretch of about
    // 1.043 has to be found as well as the offset.
    const Film film = MakeFilm({.seed = 14, .length = 4LL * 3600 * 1000});
    const std::vector<Cue> subtitle = Retimed(film.cues, 25.0 / (24000.0 / 1001), 41000);
    const Alignment a = AlignToSpeech(film.speech, subtitle);
    EXPECT_GE(ShareGood(a.mapping, subtitle, film.cues), 0.95);
}

TEST(FitAlignment, FindsEveryFrameRatePair) {
    const Film film = MakeFilm({.seed = 12});
    const double rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30};
    for (double subtitleRate : rates) {
        for (double filmRate : rates) {
            if (subtitleRate == filmRate)
                continue;
            // Made for a copy that plays at subtitleRate: its times run faster
            // or slower than this film's by their ratio.
            const double speed = subtitleRate / filmRate;
            const std::vector<Cue> subtitle = Retimed(film.cues, speed, 3000);
            const Alignment a = AlignToSpeech(film.speech, subtitle);
            EXPECT_GE(ShareGood(a.mapping, subtitle, film.cues), 0.95)
                << subtitleRate << " for " << filmRate;
            ASSERT_FALSE(a.mapping.pieces.empty());
            // Cue positions alone could hide a slightly wrong rate. 24000/1001 and 24 differ by
            // one part in a thousand, ten times this tolerance, so taking one for the other fails.
            EXPECT_NEAR(a.mapping.pieces.front().speed, speed, 1e-4);
        }
    }
}

TEST(FitAlignment, SplitsAtBreaksTheFilmHasAndTheSubtitleLacks) {
    struct Case {
        std::vector<std::pair<Millis, Millis>> breaks; // at (film time), length
        double offset;
    } cases[] = {
        {{{400000, 20000}}, 0},
        {{{300000, 180000}}, 2000},
        {{{250000, 60000}, {700000, 30000}}, -1500},
        {{{200000, 120000}, {500000, 45000}, {900000, 90000}}, 0},
    };
    unsigned seed = 20;
    for (const Case& c : cases) {
        Film film = MakeFilm({.seed = ++seed});
        // The subtitle is made before InsertBreak changes the film, and so lacks the breaks. In
        // the last case the film's cues after the third break end up 120 + 45 + 90 = 255 s later
        // than the subtitle's, and exactly three splits are expected.
        const std::vector<Cue> subtitle = Retimed(film.cues, 1.0, c.offset);
        // Later breaks first, so each position stays in the original film time.
        for (auto it = c.breaks.rbegin(); it != c.breaks.rend(); ++it)
            test::InsertBreak(film, it->first, it->second, seed);
        const Alignment a = AlignToSpeech(film.speech, subtitle);
        EXPECT_GE(ShareGood(a.mapping, subtitle, film.cues), 0.95) << c.breaks.size();
        EXPECT_EQ(a.splits, static_cast<int>(c.breaks.size()));
    }
}

TEST(FitAlignment, SplitsWhereTheFilmLacksAScene) {
    struct Case {
        Millis at;
        Millis length;
    } cases[] = {{300000, 30000}, {500000, 120000}};
    unsigned seed = 40;
    for (const Case& c : cases) {
        Film film = MakeFilm({.seed = ++seed});
        // This copy must be taken before CutStretch alters the film: the subtitle keeps the cues
        // of the scene that is gone.
        const std::vector<Cue> subtitle = film.cues;
        const std::vector<Cue> truth = test::CutStretch(film, c.at, c.length);
        const Alignment a = AlignToSpeech(film.speech, subtitle);
        EXPECT_GE(ShareGood(a.mapping, subtitle, truth), 0.95) << c.length;
        // More than one split is accepted for the single cut, unlike the exact count asked for
        // with breaks.
        EXPECT_GE(a.splits, 1) << c.length;
    }
}

TEST(FitAlignment, LeavesARightSubtitleAtTheIdentity) {
    for (unsigned seed : {51u, 52u, 53u}) {
        const Film film = MakeFilm({.seed = seed, .noise = 40});
        const Alignment a = AlignToSpeech(film.speech, film.cues);
        // The identity need not be the very best mapping, but must score within 1.5 percent of it:
        // a best score of 0.80 asks for at least 0.788 as it stands.
        EXPECT_GE(a.scoreAsIs, a.score * 0.985) << seed;
        EXPECT_GE(ShareGood(a.mapping, film.cues, film.cues), 0.95) << seed;
    }
}

TEST(FitAlignment, AlignsCueToCueAgainstAnotherLanguagesTrack) {
    const Film film = MakeFilm({.seed = 61});
    // Another language: the same scenes, cues cut and timed a little apart.
    std::vector<Cue> other;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> jitter(-300, 300);
    // Start and end move separately, up to 300 ms either way, so a cue's length can change by as
    // much as 600 ms.
    for (const Cue& cue : film.cues)
        other.push_back({cue.start + jitter(rng), cue.end + jitter(rng)});
    const std::vector<Cue> subtitle = Retimed(film.cues, 25 / (24000.0 / 1001), -12000);
    const Alignment a = AlignToCues(other, subtitle, static_cast<Millis>(film.speech.size()) * 10);
    EXPECT_GE(ShareGood(a.mapping, subtitle, film.cues), 0.95);
    const Alignment stranger = AlignToCues(other, MakeFilm({.seed = 62}).cues,
                                           static_cast<Millis>(film.speech.size()) * 10);
    // Both results use the same reference track, so their contrasts can be compared directly,
    // without a fixed limit.
    EXPECT_GT(a.contrast, 2 * stranger.contrast);
}

TEST(FitAlignment, StandsOutAgainstItsOwnFilmAndNotAnother) {
    const Film film = MakeFilm({.seed = 71});
    const Film other = MakeFilm({.seed = 72});
    const Alignment own = AlignToSpeech(film.speech, Retimed(film.cues, 1.0, 7000));
    const Alignment foreign = AlignToSpeech(film.speech, other.cues);
    EXPECT_GT(own.contrast, 2 * foreign.contrast);
}

TEST(FitAlignment, CopesWithBrokenInput) {
    const Film film = MakeFilm({.seed = 81, .length = 3 * 60 * 1000});
    std::vector<Cue> broken = film.cues;
    broken.push_back({-5000, -4000});                  // negative
    broken.push_back({90000, 80000});                  // backwards
    broken.push_back({10000, 60000});                  // overlapping, long
    broken.push_back({1LL << 50, (1LL << 50) + 1000}); // years away
    // The length of this cue does not fit in 64 bits, so a plain end minus start would overflow,
    // which is undefined for signed numbers.
    broken.push_back({INT64_MIN, INT64_MAX});          // absurd
    std::swap(broken.front(), broken.back());          // unsorted
    const std::vector<Cue> million(1000000, Cue{1000, 2000});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> speech;
        std::vector<Cue> cues;
    } cases[] = {
        {"no cues", film.speech, {}},
        {"one cue", film.speech, {{5000, 7000}}},
        {"broken cues", film.speech, broken},
        {"a million cues", film.speech, million},
        {"empty profile", {}, film.cues},
        {"tiny profile", {200, 200, 0}, film.cues},
        {"silence", std::vector<std::uint8_t>(film.speech.size(), 0), film.cues},
    };
    for (const Case& c : cases) {
        const Alignment a = AlignToSpeech(c.speech, c.cues);
        EXPECT_GE(a.score, 0) << c.name;
        EXPECT_LE(a.score, 1) << c.name;
        // Leaving the subtitle as it is counts as a possible answer, so the best score may not
        // fall below it, even with nothing to align.
        EXPECT_GE(a.score, a.scoreAsIs) << c.name;
        // Here the odd cues serve as the reference track, and the stated film length of 2^60 ms is
        // far too large to reserve memory for in 10 ms steps.
        const Alignment b = AlignToCues(c.cues, film.cues, 1LL << 60);
        EXPECT_GE(b.score, b.scoreAsIs) << c.name;
    }
    // The broken cues do not spoil the good ones.
    const Alignment a = AlignToSpeech(film.speech, broken);
    // Just the film's own cues are measured, since the five added ones have no right place.
    EXPECT_GE(ShareGood(a.mapping, film.cues, film.cues), 0.95);
}

} // namespace
} // namespace quenmark::fit
