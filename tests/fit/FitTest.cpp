/*
 * Puts FitCues and FitSubtitle to work on made-up films, where the right answer is known
 * beforehand. MakeFilm gives a speech curve and the cues that belong to it; ProfileOf puts the
 * curve into a profile, Retimed spoils the cues by a known speed and offset, and the fit must find
 * that correction again. Srt and MicroDvd write cues out as bytes for the test that goes through
 * the subtitle text. The last test checks nothing: it prints how the scores spread.
 */
#include "fit/Fit.h"
#include "fit/Alignment.h"

#include "SyntheticFilm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <variant>

namespace quenmark::fit {
namespace {

using test::Film;
using test::MakeFilm;
using test::Retimed;

// The curve has one value per 10 ms, so 60000 values make 600 seconds. The other fields keep their
// defaults; a test that needs a track, a frame rate or no audio sets it itself.
SpeechProfile ProfileOf(const Film& film) {
    SpeechProfile profile;
    profile.speech = film.speech;
    profile.durationSeconds = static_cast<double>(film.speech.size()) / 100.0;
    return profile;
}

TEST(FitVerdict, NamesEachVerdict) {
    EXPECT_EQ(VerdictText(Verdict::FitsAsItIs), "fits as it is");
    EXPECT_EQ(VerdictText(Verdict::Fitted), "fitted");
    EXPECT_EQ(VerdictText(Verdict::DoesNotFit), "does not fit this movie");
    EXPECT_EQ(VerdictText(Verdict::CannotTell), "cannot tell");
}

TEST(FitVerdict, JudgesEachKindOfSubtitle) {
    const Film film = MakeFilm({.seed = 101, .length = 10 * 60 * 1000});
    const Film noisy = MakeFilm({.seed = 102, .length = 10 * 60 * 1000, .noise = 60});
    // As long as the first film and made the same way but for the seed, so only the pattern of its
    // cues can give it away.
    const Film stranger = MakeFilm({.seed = 103, .length = 10 * 60 * 1000});
    SpeechProfile silent = ProfileOf(film);
    // A flat curve has nothing to line cues up with, though the film still counts as having audio;
    // mute below is the case without any.
    std::fill(silent.speech.begin(), silent.speech.end(), std::uint8_t{12});
    SpeechProfile mute;
    mute.hasAudio = false;
    mute.durationSeconds = 600;
    struct Case {
        const char* name;
        SpeechProfile profile;
        std::vector<Cue> cues;
        Verdict verdict;
        // The correction to apply, so its sign is opposite to the error: cues that come 4.2
        // seconds late expect -4.2.
        double offsetSeconds;
    } cases[] = {
        {"already right", ProfileOf(film), film.cues, Verdict::FitsAsItIs, 0},
        {"late", ProfileOf(film), Retimed(film.cues, 1.0, -4200), Verdict::Fitted, -4.2},
        {"early by 90 s", ProfileOf(film), Retimed(film.cues, 1.0, 90000), Verdict::Fitted, 90},
        {"another frame rate", ProfileOf(film), Retimed(film.cues, 25 / 23.976, 1000),
         Verdict::Fitted, 1},
        {"noisy detector", ProfileOf(noisy), Retimed(noisy.cues, 1.0, 2500), Verdict::Fitted, 2.5},
        {"another film", ProfileOf(film), stranger.cues, Verdict::DoesNotFit, 0},
        {"no speech", silent, film.cues, Verdict::CannotTell, 0},
        {"no audio", mute, film.cues, Verdict::CannotTell, 0},
        {"no cues", ProfileOf(film), {}, Verdict::CannotTell, 0},
    };
    for (const Case& c : cases) {
        const FitOutcome out = FitCues(c.profile, c.cues);
        EXPECT_EQ(out.verdict, c.verdict) << c.name << ": " << out.reason;
        EXPECT_NEAR(out.offsetSeconds, c.offsetSeconds, 0.2) << c.name;
        // Only Fitted may carry a mapping that moves cues. The other verdicts must leave the
        // subtitle where it is, even if some shift scored well.
        if (c.verdict != Verdict::Fitted) {
            EXPECT_TRUE(IsIdentity(out.mapping)) << c.name;
            EXPECT_EQ(out.splits, 0) << c.name;
        }
        if (c.verdict == Verdict::CannotTell || c.verdict == Verdict::DoesNotFit) {
            EXPECT_FALSE(out.reason.empty()) << c.name;
        }
        EXPECT_FALSE(out.unreadable) << c.name;
    }
}

TEST(FitVerdict, PrefersADecisiveTextTrack) {
    const Film film = MakeFilm({.seed = 111, .length = 10 * 60 * 1000});
    SpeechProfile profile = ProfileOf(film);
    profile.tracks.push_back({"fre", "subrip", film.cues});
    const FitOutcome out = FitCues(profile, Retimed(film.cues, 1.0, 3000));
    EXPECT_EQ(out.verdict, Verdict::Fitted);
    EXPECT_EQ(out.against, "the fre text track");
    // The track holds the very cues that were retimed, so the offset is held to 0.05 seconds here,
    // against 0.2 where speech decides.
    EXPECT_NEAR(out.offsetSeconds, 3.0, 0.05);

    // A film without audio can still be judged by its track; ignoring the
    // track leaves nothing to judge by.
    profile.hasAudio = false;
    profile.speech.clear();
    EXPECT_EQ(FitCues(profile, film.cues).verdict, Verdict::FitsAsItIs);
    EXPECT_EQ(FitCues(profile, film.cues, {.useTextTracks = false}).verdict, Verdict::CannotTell);

    // A track of another cut is not decisive: speech decides.
    profile = ProfileOf(film);
    profile.tracks.push_back({"eng", "ass", MakeFilm({.seed = 112}).cues});
    const FitOutcome bySpeech = FitCues(profile, Retimed(film.cues, 1.0, -2000));
    EXPECT_EQ(bySpeech.verdict, Verdict::Fitted);
    EXPECT_EQ(bySpeech.against, "speech");
}

// Takes the time apart by division and remainder: 3725042 becomes 01:02:05,042. The time must not
// be negative, as each remainder would then carry a minus sign.
std::string SrtTime(Millis t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                  static_cast<long long>(t / 3600000), static_cast<long long>(t / 60000 % 60),
                  static_cast<long long>(t / 1000 % 60), static_cast<long long>(t % 1000));
    return text;
}

std::string Srt(const std::vector<Cue>& cues) {
    std::string text;
    for (std::size_t i = 0; i < cues.size(); ++i)
        text += std::to_string(i + 1) + "\r\n" + SrtTime(cues[i].start) + " --> " +
                SrtTime(cues[i].end) + "\r\n<i>Line " + std::to_string(i + 1) + "</i>\r\n\r\n";
    return text;
}

// Rounds each time to the nearest frame. At 25 frames a second a frame lasts 40 ms, so 1990 ms
// becomes 49.75, then frame 50, and no time is off by more than 20 ms.
std::string MicroDvd(const std::vector<Cue>& cues, double fps) {
    std::string text;
    for (const Cue& cue : cues)
        text += "{" + std::to_string(std::llround(static_cast<double>(cue.start) * fps / 1000)) +
                "}{" + std::to_string(std::llround(static_cast<double>(cue.end) * fps / 1000)) +
                "}A line|and another\n";
    return text;
}

TEST(FitSubtitleText, FitsTheTextAndChangesOnlyItsTimes) {
    const Film film = MakeFilm({.seed = 121, .length = 10 * 60 * 1000});
    SpeechProfile profile = ProfileOf(film);
    profile.videoFps = 25;

    const std::string late = Srt(Retimed(film.cues, 1.0, -2600));
    const FitOutcome fitted = FitSubtitle(profile, late);
    ASSERT_EQ(fitted.verdict, Verdict::Fitted) << fitted.reason;
    EXPECT_NEAR(fitted.offsetSeconds, -2.6, 0.1);
    // Reading the result back checks the times as they stand in the bytes, not as the mapping
    // promises them.
    const auto read = ReadSubtitle(fitted.fittedBytes);
    ASSERT_TRUE(std::holds_alternative<SubtitleText>(read));
    const std::vector<Cue>& cues = std::get<SubtitleText>(read).cues;
    ASSERT_EQ(cues.size(), film.cues.size());
    EXPECT_GE(test::ShareGood({}, cues, film.cues), 0.95);
    // Only the times changed: same lines, tags and line ends.
    EXPECT_EQ(std::count(fitted.fittedBytes.begin(), fitted.fittedBytes.end(), '\n'),
              std::count(late.begin(), late.end(), '\n'));
    EXPECT_NE(fitted.fittedBytes.find("<i>Line 7</i>\r\n"), std::string::npos);

    const FitOutcome right = FitSubtitle(profile, Srt(film.cues));
    EXPECT_EQ(right.verdict, Verdict::FitsAsItIs);
    // No bytes come back when nothing was corrected; the caller goes on with the file it has.
    EXPECT_TRUE(right.fittedBytes.empty());

    // Frame numbers are read at the film's rate.
    const FitOutcome frames = FitSubtitle(profile, MicroDvd(film.cues, 25));
    EXPECT_EQ(frames.verdict, Verdict::FitsAsItIs) << frames.reason;

    // The length is given because the bytes begin with a zero, where a plain C string would end.
    const FitOutcome binary = FitSubtitle(profile, std::string("\x00\x01\x02garbage\x00", 11));
    EXPECT_EQ(binary.verdict, Verdict::CannotTell);
    EXPECT_TRUE(binary.unreadable);
    EXPECT_FALSE(binary.reason.empty());
    EXPECT_TRUE(binary.fittedBytes.empty());
}

// The evidence the verdict's thresholds were set from: run with
// --gtest_also_run_disabled_tests to print it.
TEST(FitVerdict, DISABLED_PrintsTheEvidenceForTheThresholds) {
    std::vector<double> own, foreign, asIs, offBy300, ownCues, foreignCues;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> offset(-90000, 90000);
    const double speeds[] = {1.0, 25 / 23.976, 23.976 / 25, 1.001, 30 / 25.0};
    for (unsigned seed = 1000; seed < 1100; ++seed) {
        // The lengths run from 2 to 4 minutes and the noise from 20 to 59. The other film's seeds
        // start at 6000, clear of this loop's 1000 to 1099, so no film is compared with itself.
        const Film film = MakeFilm(
            {.seed = seed, .length = (2 + seed % 3) * 60 * 1000, .noise = 20.0 + seed % 40});
        const Film other = MakeFilm({.seed = seed + 5000, .length = (2 + seed % 2) * 60 * 1000});
        const double speed = speeds[seed % 5];
        own.push_back(AlignToSpeech(film.speech, Retimed(film.cues, speed, offset(rng))).contrast);
        foreign.push_back(AlignToSpeech(film.speech, other.cues).contrast);
        const Alignment right = AlignToSpeech(film.speech, film.cues);
        // The share of the best score that the untouched cues reach: near 1 means that moving them
        // gains next to nothing.
        asIs.push_back(right.scoreAsIs / right.score);
        const Alignment near = AlignToSpeech(film.speech, Retimed(film.cues, 1.0, 300));
        offBy300.push_back(near.scoreAsIs / near.score);
        const Millis length = static_cast<Millis>(film.speech.size()) * 10;
        ownCues.push_back(
            AlignToCues(film.cues, Retimed(film.cues, speed, offset(rng)), length).contrast);
        foreignCues.push_back(AlignToCues(film.cues, other.cues, length).contrast);
    }
    // Sorts its own copy. Of 100 values the 5%, median and 95% figures are entries 5, 50 and 95;
    // an empty list would have no entry to read.
    const auto show = [](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-28s min %7.3f  5%% %7.3f  median %7.3f  95%% %7.3f  max %7.3f\n", name,
                    v.front(), v[v.size() / 20], v[v.size() / 2], v[v.size() * 19 / 20], v.back());
    };
    // Read the lines in pairs: a threshold can part the two kinds only where the low end of the
    // first lies above the high end of the second.
    show("contrast, own film", own);
    show("contrast, another film", foreign);
    show("as-is / best, right", asIs);
    show("as-is / best, 300 ms off", offBy300);
    show("cue contrast, own track", ownCues);
    show("cue contrast, another film", foreignCues);
}

} // namespace
} // namespace quenmark::fit
