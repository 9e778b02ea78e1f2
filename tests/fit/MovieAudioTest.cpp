/*
 * Builds small real films with espeak-ng, sox and ffmpeg and checks what AnalyseMovie makes of
 * them: where it hears speech, the length and frame rate, the embedded text tracks, and the error
 * for what it refuses. The suite's set-up speaks one line and measures where its sound starts and
 * ends; Film mixes that line in at two known times, so the spans to expect are those times plus
 * the measured edges. The set-up must come first, since Film reads the spoken line from the shared
 * directory and ExpectTheLineTwice reads sound_.
 */
#include "fit/MovieAudio.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace quenmark::fit {
namespace {

namespace fs = std::filesystem;

// Runs a shell command of the test's own making; fails the test with the
// command's words when it does not succeed (a tool missing, say).
::testing::AssertionResult RunTool(const std::string& command) {
    // The tool's own output is thrown away, so the failure message carries the whole command to
    // try by hand.
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    if (rc == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed (is the tool installed?): " << command;
}

::testing::AssertionResult HaveTools() {
    // The shell's command -v only looks the name up, so no tool is started here.
    for (const char* tool : {"espeak-ng", "sox", "ffmpeg"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            return ::testing::AssertionFailure() << tool << " is missing: tools/install-deps.sh";
    return ::testing::AssertionSuccess();
}

// Single quotes keep spaces and dollar signs from the shell; the path must hold no single quote of
// its own.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Where espeak spoke, in milliseconds of the film.
struct Spoken {
    Millis start = 0;
    Millis end = 0;
};

// The starts lie 10 seconds apart, so the line must end at least half a second before the second
// one or Heard would join both into one span.
constexpr Millis kFirstLine = 4000;   // each film speaks its line twice,
constexpr Millis kSecondLine = 14000; // from these times on
constexpr int kFilmSeconds = 24;

// One spoken line and where its sound really starts and ends within it,
// shared by every film of the suite (each film costs a fraction of a second
// of ffmpeg).
class MovieAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made before the first check that can stop the set-up, so Dir() has a directory to name
        // even when a tool is missing. TearDownTestSuite deletes it after the last test.
        dir_ = new test::TempDir();
        ASSERT_TRUE(HaveTools());
        const fs::path line = Dir() / "line.wav";
        ASSERT_TRUE(RunTool("espeak-ng -v en -w " + Quote(Dir() / "espeak.wav") +
                            " 'Good evening. We have come a long way to see the lighthouse, "
                            "and now the fog will not let us.'"));
        // One channel at 16000 Hz gives 16 samples a millisecond, which the division by 16 below
        // relies on. With -R sox repeats its random choices from run to run.
        ASSERT_TRUE(RunTool("sox -R " + Quote(Dir() / "espeak.wav") + " -r 16000 -c 1 -b 16 " +
                            Quote(line)));
        // The raw form has no header, so the first byte already belongs to the first sample.
        ASSERT_TRUE(RunTool("sox -R " + Quote(line) + " -t raw " + Quote(Dir() / "line.raw")));
        const std::string raw = test::ReadFile(Dir() / "line.raw");
        const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
        const std::size_t count = raw.size() / 2;
        // These start the wrong way round on purpose: if no sample is louder than 600, first stays
        // at count and last at 0, and the check after the loop fails.
        std::size_t first = count, last = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (std::abs(samples[i]) > 600) {
                first = std::min(first, i);
                last = i;
            }
        ASSERT_LT(first, last);
        // Sample 8000, say, lies at 500 ms.
        sound_ = {static_cast<Millis>(first / 16), static_cast<Millis>(last / 16)};
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static const fs::path& Dir() { return dir_->Path(); }

    // A small black film with the line spoken twice over a quiet noise bed.
    // `audio` is ffmpeg's words for the audio codec, `layout` the channels.
    static fs::path Film(const std::string& name, const std::string& audio,
                         const std::string& layout = "stereo", const std::string& moreIn = "",
                         const std::string& moreOut = "") {
        const fs::path film = Dir() / name;
        const std::string video =
            film.extension() == ".avi" ? "-c:v mpeg4" : "-c:v libx264 -preset ultrafast";
        // The picture is input 0, the line input 1 and the noise input 2, so whatever moreIn adds
        // becomes input 3. The line is split in two and each copy delayed to its start. Without
        // normalize=0, amix would turn the inputs down for being mixed. The trim then holds the
        // sound to the film's 24 seconds.
        const std::string command =
            "ffmpeg -y -v error -f lavfi -i color=black:s=64x36:r=24000/1001:d=" +
            std::to_string(kFilmSeconds) + " -i " + Quote(Dir() / "line.wav") + " -f lavfi -i " +
            "anoisesrc=c=pink:a=0.01:r=48000:seed=27:d=" + std::to_string(kFilmSeconds) + " " +
            moreIn + " -filter_complex '[1]asplit[x][y];[x]adelay=" + std::to_string(kFirstLine) +
            ":all=1[a];[y]adelay=" + std::to_string(kSecondLine) +
            ":all=1[b];[a][b][2]amix=inputs=3:normalize=0:duration=longest,aformat=channel_"
            "layouts=" +
            layout + ",atrim=0:" + std::to_string(kFilmSeconds) + "[s]' -map 0:v -map '[s]' " +
            video + " " + audio + " -ar 48000 " + moreOut + " " + Quote(film);
        // An ASSERT cannot stand in a function that returns a value, so a failed command is noted
        // here and the path still goes back to the caller.
        EXPECT_TRUE(RunTool(command));
        return film;
    }

    static SpeechProfile Analyse(const fs::path& film, unsigned threads = 2) {
        AnalyseOptions options;
        options.threads = threads;
        auto result = AnalyseMovie(film, options);
        if (auto* error = std::get_if<MediaError>(&result)) {
            // Notes the failure and hands back an empty profile, so callers must check a size or
            // an optional before they use it.
            ADD_FAILURE() << film.filename() << ": " << error->message;
            return {};
        }
        return std::get<SpeechProfile>(std::move(result));
    }

    // The counterpart of Analyse: here the error is the wanted result, and a film that gets
    // analysed is the failure.
    static MediaError Refused(const fs::path& path) {
        auto result = AnalyseMovie(path);
        if (auto* error = std::get_if<MediaError>(&result))
            return *error;
        ADD_FAILURE() << path.filename() << " was analysed";
        return {};
    }

    // Where the profile hears speech, as spans of 10 ms frames >= 128 with
    // gaps under half a second bridged.
    static std::vector<Spoken> Heard(const SpeechProfile& profile) {
        // The line has pauses between its phrases, and without the bridging each would split it
        // into further spans.
        std::vector<Spoken> spans;
        for (std::size_t i = 0; i < profile.speech.size(); ++i) {
            if (profile.speech[i] < 128)
                continue;
            const Millis at = static_cast<Millis>(i) * SpeechProfile::kFrameMs;
            // For a span that ends at 4200, a loud frame at 4690 is 490 ms on and stretches it to
            // 4700; one at 4700 is 500 ms on and opens a new span.
            if (!spans.empty() && at - spans.back().end < 500)
                spans.back().end = at + SpeechProfile::kFrameMs;
            else
                spans.push_back({at, at + SpeechProfile::kFrameMs});
        }
        return spans;
    }

    static void ExpectTheLineTwice(const SpeechProfile& profile, const std::string& what) {
        const std::vector<Spoken> heard = Heard(profile);
        // Guards the indexing below. It leaves only this function, so the calling test runs on.
        ASSERT_EQ(heard.size(), 2u) << what;
        const Millis starts[] = {kFirstLine, kSecondLine};
        for (int i = 0; i < 2; ++i) {
            // Were the sound to start 50 ms into the line, the spans should start near 4050 and
            // 14050, give or take ten frames.
            EXPECT_NEAR(heard[i].start, starts[i] + sound_.start, 100) << what << " line " << i;
            EXPECT_NEAR(heard[i].end, starts[i] + sound_.end, 100) << what << " line " << i;
        }
    }

    static inline test::TempDir* dir_ = nullptr;
    // Counted from the start of line.wav, not of a film; ExpectTheLineTwice adds the time at which
    // the line begins.
    static inline Spoken sound_;
};

TEST_F(MovieAudioTest, HearsTheSpeechInEveryUsualContainerAndCodec) {
    struct Case {
        // The extension picks the container for ffmpeg and, for .avi, another video codec in Film.
        const char* name;
        // The dca encoder counts as experimental in ffmpeg, which refuses it without -strict -2.
        const char* audio;
        const char* layout;
    } cases[] = {
        {"aac.mp4", "-c:a aac -b:a 96k", "stereo"},
        {"ac3.mkv", "-c:a ac3 -b:a 192k", "5.1"},
        {"eac3.mkv", "-c:a eac3 -b:a 192k", "5.1"},
        {"opus.mkv", "-c:a libopus -b:a 48k", "stereo"},
        {"mp3.avi", "-c:a libmp3lame -b:a 96k", "stereo"},
        {"flac.mkv", "-c:a flac", "mono"},
        {"dts.mkv", "-c:a dca -strict -2 -b:a 768k", "5.1"},
        {"ac3.ts", "-c:a ac3 -b:a 192k", "stereo"},
    };
    for (const Case& c : cases) {
        const SpeechProfile profile = Analyse(Film(c.name, c.audio, c.layout));
        EXPECT_TRUE(profile.hasAudio) << c.name;
        EXPECT_NEAR(profile.durationSeconds, kFilmSeconds, 0.2) << c.name;
        // One value per 10 ms makes 2400 for 24 seconds; 20 frames are the same 0.2 seconds
        // allowed for the duration.
        EXPECT_NEAR(static_cast<double>(profile.speech.size()), kFilmSeconds * 100.0, 20) << c.name;
        ASSERT_TRUE(profile.videoFps) << c.name;
        EXPECT_NEAR(*profile.videoFps, 24000.0 / 1001, 0.01) << c.name;
        ExpectTheLineTwice(profile, c.name);
    }
}

TEST_F(MovieAudioTest, RangesInParallelHearWhatOneThreadHears) {
    const fs::path film = Film("ranges.mkv", "-c:a aac -b:a 96k");
    const SpeechProfile one = Analyse(film, 1);
    for (unsigned threads : {2u, 3u, 0u}) {
        const SpeechProfile many = Analyse(film, threads);
        // The loop below indexes both curves by the length of one, so it must not run on unequal
        // sizes.
        ASSERT_EQ(many.speech.size(), one.speech.size()) << threads;
        std::size_t differ = 0;
        // Counts the frames that fall on different sides of 128; the values themselves may differ
        // freely.
        for (std::size_t i = 0; i < one.speech.size(); ++i)
            differ += (one.speech[i] >= 128) != (many.speech[i] >= 128);
        // The detector adapts as it listens: a range that starts afresh may
        // judge a few frames at its edges otherwise, no more.
        EXPECT_LT(differ, 20u) << threads;
        ExpectTheLineTwice(many, std::to_string(threads) + " threads");
    }
}

TEST_F(MovieAudioTest, ReadsTheEmbeddedTextTracksWithTheirLanguagesAndCues) {
    const fs::path srt = Dir() / "cues.srt";
    // The unnamed stream closes at the end of this statement, so the cues are on disk before
    // ffmpeg reads them.
    std::ofstream(srt) << "1\n00:00:04,200 --> 00:00:06,500\nGood evening.\n\n"
                          "2\n00:00:14,250 --> 00:00:17,000\nThe lighthouse.\n\n"
                          "3\n00:00:21,000 --> 00:00:23,100\nFog.\n";
    struct Case {
        const char* name;
        const char* codec; // ffmpeg's encoder, and the codec read back
        const char* language;
    } cases[] = {
        {"subs.mkv", "srt", "fre"},
        {"subs.mp4", "mov_text", "spa"},
        {"ass.mkv", "ass", "ger"},
        {"vtt.mkv", "webvtt", ""},
    };
    for (const Case& c : cases) {
        // Film's own inputs are 0 to 2, so the subtitle file passed in moreIn is input 3.
        std::string out = std::string("-map 3:s -c:s ") + c.codec;
        if (*c.language)
            out += std::string(" -metadata:s:s:0 language=") + c.language;
        const fs::path film = Film(c.name, "-c:a aac -b:a 96k", "stereo", "-i " + Quote(srt), out);
        // Splitting the work must neither lose a cue nor deliver it twice, hence the exact count
        // of three for both thread numbers.
        for (unsigned threads : {1u, 3u}) {
            const SpeechProfile profile = Analyse(film, threads);
            ASSERT_EQ(profile.tracks.size(), 1u) << c.name;
            const EmbeddedTrack& track = profile.tracks[0];
            EXPECT_EQ(track.language, c.language) << c.name;
            EXPECT_EQ(track.codec, std::string(c.codec) == "srt" ? "subrip" : c.codec) << c.name;
            ASSERT_EQ(track.cues.size(), 3u) << c.name << " " << threads;
            const Cue expected[] = {{4200, 6500}, {14250, 17000}, {21000, 23100}};
            // ffmpeg shifts the whole file by the AAC encoder's priming
            // (21 ms) so that no time is negative; the cue keeps its length.
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(track.cues[i].start, expected[i].start, 25) << c.name << " " << i;
                EXPECT_NEAR(track.cues[i].end - track.cues[i].start,
                            expected[i].end - expected[i].start, 1)
                    << c.name << " " << i;
            }
        }
    }
}

TEST_F(MovieAudioTest, ListensToTheDefaultAudioTrackElseTheFirst) {
    const fs::path speech = Film("speech-only.mkv", "-c:a aac -b:a 96k");
    // A steady tone as long as the film: a track with sound but no speech, to show which one was
    // listened to.
    const fs::path hum = Dir() / "hum.mka";
    ASSERT_TRUE(RunTool("ffmpeg -y -v error -f lavfi -i sine=f=120:r=48000:d=" +
                        std::to_string(kFilmSeconds) + " -c:a aac " + Quote(hum)));
    const fs::path second = Dir() / "second-default.mkv";
    // The hum is mapped first and the speech second, and only the speech is marked default. Taking
    // simply the first track would find no line at all.
    ASSERT_TRUE(RunTool("ffmpeg -y -v error -i " + Quote(speech) + " -i " + Quote(hum) +
                        " -map 0:v -map 1:a -map 0:a -c copy -disposition:a:0 0 -disposition:a:1 "
                        "default " +
                        Quote(second)));
    ExpectTheLineTwice(Analyse(second), "second track, the default");
    const fs::path none = Dir() / "no-default.mkv";
    ASSERT_TRUE(
        RunTool("ffmpeg -y -v error -i " + Quote(speech) + " -i " + Quote(hum) +
                " -map 0:v -map 1:a -map 0:a -c copy -disposition:a:0 0 -disposition:a:1 0 " +
                Quote(none)));
    // With neither track marked, the hum is taken for being first, so nothing may be heard
    // although the speech is in the file too.
    EXPECT_TRUE(Heard(Analyse(none)).empty());
}

TEST_F(MovieAudioTest, AFilmWithoutSoundHasNoAudioButItsFrameRate) {
    const fs::path film = Dir() / "silent.mp4";
    ASSERT_TRUE(RunTool("ffmpeg -y -v error -f lavfi -i color=black:s=64x36:r=25:d=5 -c:v libx264 "
                        "-preset ultrafast " +
                        Quote(film)));
    const SpeechProfile profile = Analyse(film);
    EXPECT_FALSE(profile.hasAudio);
    EXPECT_TRUE(profile.speech.empty());
    ASSERT_TRUE(profile.videoFps);
    EXPECT_NEAR(*profile.videoFps, 25.0, 0.001);
    // There are no speech frames to count here, so the length has to come from the film itself.
    EXPECT_NEAR(profile.durationSeconds, 5.0, 0.1);
}

TEST_F(MovieAudioTest, RefusesWhatIsNoMovieWithASentenceNamingIt) {
    const fs::path whole = Film("whole.mkv", "-c:a aac -b:a 96k");
    const std::string bytes = test::ReadFile(whole);
    // The first third keeps the file's beginning, so it is still known as a film, one that ends
    // too soon: Corrupt, not NotMedia.
    const fs::path cut = dir_->Write("cut.mkv", bytes.substr(0, bytes.size() / 3));
    const fs::path empty = dir_->Write("empty.mkv", "");
    const fs::path text = dir_->Write("notes.mkv", "These are my notes, not a film.\n");
    const fs::path folder = Dir() / "folder.mkv";
    fs::create_directory(folder);
    const fs::path fifo = Dir() / "pipe.mkv";
    // Opening a pipe to read waits until someone writes to it, and nobody does here, so it must be
    // turned down by its file type or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 50 GB of nothing, taking no room on the disk.
    const fs::path sparse = Dir() / "sparse.mkv";
    // The shift needs a long long: 50 << 30 does not fit in a 32-bit int.
    ASSERT_EQ(::truncate(dir_->Write("sparse.mkv", "").c_str(), 50ll << 30), 0);
    // A WAV file whose audio format tag (0x1234) no codec has.
    std::string wav;
    // Appends the lowest byte first, as WAV wants it: 0x1234 in two bytes becomes 34, then 12.
    auto put = [&wav](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    // RIFF counts what follows its first 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, then the 4096 bytes of sound.
    put(36 + 4096, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(0x1234, 2);
    // The remaining fields agree with each other (one channel, 8000 samples of 2 bytes, 16000
    // bytes a second), which leaves the format tag as the only thing to refuse.
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(4096, 4);
    wav.append(4096, '\x01');
    const fs::path unknown = dir_->Write("unknown.wav", wav);
    struct Case {
        fs::path path;
        MediaProblem problem;
        // A piece of the message is enough; the file's name is looked for separately.
        const char* words;
    } cases[] = {
        {Dir() / "missing.mkv", MediaProblem::NotFound, "There is no file"},
        {folder, MediaProblem::NotAFile, "is a folder"},
        {fifo, MediaProblem::NotAFile, "is not a regular file"},
        {empty, MediaProblem::Empty, "is empty"},
        {text, MediaProblem::NotMedia, "is not a media file"},
        {sparse, MediaProblem::NotMedia, "is not a media file"},
        {cut, MediaProblem::Corrupt, "cut short"},
        {unknown, MediaProblem::NoDecoder, "codec"},
    };
    for (const Case& c : cases) {
        const MediaError error = Refused(c.path);
        EXPECT_EQ(error.problem, c.problem) << c.path.filename() << ": " << error.message;
        EXPECT_NE(error.message.find(c.path.filename().string()), std::string::npos)
            << error.message;
        EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
    }
}

TEST_F(MovieAudioTest, RefusesAFilmPastTheBounds) {
    const fs::path film = Film("bounded.mkv", "-c:a aac -b:a 96k");
    AnalyseOptions options;
    // The film lasts 24 seconds, well past this bound.
    options.maxDurationSeconds = 10;
    auto result = AnalyseMovie(film, options);
    ASSERT_TRUE(std::holds_alternative<MediaError>(result));
    EXPECT_EQ(std::get<MediaError>(result).problem, MediaProblem::TooLong);
    // Back to the defaults, so that each bound is tried alone.
    options = {};
    // No time at all is used up at once, and running out of it is reported as TooLong, just like a
    // film that lasts too long.
    options.timeLimitSeconds = 0;
    result = AnalyseMovie(film, options);
    ASSERT_TRUE(std::holds_alternative<MediaError>(result));
    EXPECT_EQ(std::get<MediaError>(result).problem, MediaProblem::TooLong);
    options = {};
    // An AAC packet holds 1024 samples, about 256 bytes at 96 kbit/s and 48 kHz, so the film
    // cannot keep to 16. An oversized packet counts as Corrupt, not TooLong.
    options.maxPacketBytes = 16;
    result = AnalyseMovie(film, options);
    ASSERT_TRUE(std::holds_alternative<MediaError>(result));
    EXPECT_EQ(std::get<MediaError>(result).problem, MediaProblem::Corrupt);
    EXPECT_NE(std::get<MediaError>(result).message.find("bounded.mkv"), std::string::npos);
}

} // namespace
} // namespace quenmark::fit
