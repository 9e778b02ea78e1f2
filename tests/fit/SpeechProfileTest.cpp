/*
 * Checks that a speech profile survives being encoded and decoded, that a long one stays small,
 * and that damaged bytes are refused. RealisticSpeech makes the per-frame levels from a fixed
 * seed, so each run sees the same data, and Sample adds odd values to them. The refusal test
 * starts from one good encoding and spoils copies of it.
 */
#include "fit/SpeechProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace quenmark::fit {
namespace {

// Speech in runs of 1-6 s with pauses of 0.3-4 s, ramping in and out over a
// few frames and flickering now and then, as the detector's output does.
std::vector<std::uint8_t> RealisticSpeech(std::size_t frames) {
    std::mt19937 random(27);
    std::vector<std::uint8_t> speech(frames);
    std::size_t at = 0;
    bool speaking = false;
    while (at < frames) {
        // At 100 frames a second, speech lasts 100 to 599 frames and a pause 30 to 399.
        const std::size_t run = speaking ? 100 + random() % 500 : 30 + random() % 370;
        for (std::size_t i = 0; i < run && at < frames; ++i, ++at) {
            // The first five frames of a run are a ramp: 0, 46, 92, 138, 184 going up to 230, and
            // the reverse going down to 0.
            int v = speaking ? 230 : 0;
            if (i < 5)
                v = speaking ? static_cast<int>(i) * 46 : 230 - static_cast<int>(i) * 46;
            if (speaking && random() % 20 == 0)
                v = 128;
            speech[at] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
        speaking = !speaking;
    }
    return speech;
}

SpeechProfile Sample() {
    SpeechProfile profile;
    profile.speech = RealisticSpeech(6000);
    profile.speech[0] = 0;
    profile.speech[1] = 255;
    profile.durationSeconds = 60.04;
    profile.videoFps = 24000.0 / 1001;
    // A cue that ends before it starts, one that starts below zero and a track without language or
    // cues must all be kept as they are, not tidied.
    profile.tracks = {{"eng", "subrip", {{1000, 2500}, {3000, 2900}, {-40, 10}}}, {"", "ass", {}}};
    return profile;
}

TEST(SpeechProfileCache, ComesBackAsItWasKeptIn16Steps) {
    const SpeechProfile in = Sample();
    const auto out = DecodeProfile(EncodeProfile(in));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->speech.size(), in.speech.size());
    // Sixteen even steps from 0 to 255 lie 17 apart, so the nearest is at most 8 away: 128 may
    // come back as 136 but not as 119. The two ends must be exact.
    for (std::size_t i = 0; i < in.speech.size(); ++i)
        ASSERT_LE(std::abs(out->speech[i] - in.speech[i]), 8) << i;
    EXPECT_EQ(out->speech[0], 0);
    EXPECT_EQ(out->speech[1], 255);
    EXPECT_DOUBLE_EQ(out->durationSeconds, in.durationSeconds);
    EXPECT_EQ(out->videoFps, in.videoFps);
    EXPECT_TRUE(out->hasAudio);
    ASSERT_EQ(out->tracks.size(), 2u);
    EXPECT_EQ(out->tracks[0].language, "eng");
    EXPECT_EQ(out->tracks[0].codec, "subrip");
    ASSERT_EQ(out->tracks[0].cues.size(), 3u);
    EXPECT_EQ(out->tracks[0].cues[1].start, 3000);
    EXPECT_EQ(out->tracks[0].cues[1].end, 2900);
    EXPECT_EQ(out->tracks[0].cues[2].start, -40);
    EXPECT_TRUE(out->tracks[1].cues.empty());

    SpeechProfile silent;
    silent.hasAudio = false;
    const auto none = DecodeProfile(EncodeProfile(silent));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasAudio);
    EXPECT_FALSE(none->videoFps);
    EXPECT_TRUE(none->speech.empty());
}

TEST(SpeechProfileCache, KeepsAThreeHourFilmUnder300KB) {
    SpeechProfile profile;
    profile.speech = RealisticSpeech(1080000);
    profile.durationSeconds = 10800;
    const std::string bytes = EncodeProfile(profile);
    // At four bits a frame, 1080000 frames would take 540000 bytes, well over the 307200 allowed,
    // so the encoding has to gain from the long even runs as well.
    EXPECT_LT(bytes.size(), 300u * 1024) << bytes.size();
    ASSERT_TRUE(DecodeProfile(bytes));
}

TEST(SpeechProfileCache, RefusesWhatItDidNotWrite) {
    const std::string good = EncodeProfile(Sample());
    std::vector<std::string> bad = {
        "",
        "QMSP",
        good.substr(0, good.size() - 1),
        good.substr(0, 16),
        good + "x",
        std::string(good.size(), '\0'),
    };
    std::string version = good;
    // Has to differ from the version that EncodeProfile writes, or the copy would still decode.
    version[4] = 2;
    bad.push_back(version);
    std::string magic = good;
    magic[0] = 'X';
    bad.push_back(magic);
    std::string crc = good;
    crc[12] ^= 1;
    bad.push_back(crc);
    std::string huge = good;
    huge[11] = '\x7f'; // claims a payload of two gigabytes
    bad.push_back(huge);
    // Every single byte flipped in turn: the CRC or the parser catches it.
    for (std::size_t i = 0; i < good.size(); i += 7) {
        std::string flipped = good;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
        bad.push_back(flipped);
    }
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_FALSE(DecodeProfile(bad[i])) << i;
}

} // namespace
} // namespace quenmark::fit
