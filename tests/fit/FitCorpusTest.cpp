#include "tests/fit/FitCorpus.h"

#include "fit/MovieAudio.h"
#include "fit/SubtitleText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace quenmark::fit::corpus {
namespace {

// The small corpus that the fixture test made (tests/fit/films.py --small).
std::vector<Case> SmallCorpus() {
    const char* manifest = std::getenv("QUENMARK_FIT_CORPUS");
    if (manifest == nullptr)
        return {};
    return ReadManifest(manifest);
}

std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every family is there, every film has audio the analysis reads, and every
// subtitle reads back with as many cues as the truth has entries: what the
// accuracy figures stand on.
TEST(FitCorpus, EveryFilmAnalysesAndEverySubtitleReads) {
    const auto cases = SmallCorpus();
    ASSERT_FALSE(cases.empty()) << "QUENMARK_FIT_CORPUS names the manifest films.py wrote";
    std::set<std::string> families;
    for (const Case& c : cases) {
        families.insert(c.family);
        AnalyseOptions options;
        options.threads = 2;
        const auto analysed = AnalyseMovie(c.film, options);
        const auto* profile = std::get_if<SpeechProfile>(&analysed);
        ASSERT_NE(profile, nullptr) << c.name << ": " << std::get<MediaError>(analysed).message;
        EXPECT_TRUE(profile->hasAudio) << c.name;
        ASSERT_TRUE(profile->videoFps) << c.name;
        const auto read = ReadSubtitle(Bytes(c.subtitle), profile->videoFps);
        const auto* text = std::get_if<SubtitleText>(&read);
        ASSERT_NE(text, nullptr) << c.name << ": " << std::get<SubtitleError>(read).message;
        EXPECT_EQ(text->cues.size(), c.truth.size()) << c.name;
    }
    EXPECT_EQ(families.size(), 10u) << "a family is missing from the corpus";
}

// What must never happen: a subtitle that fits is moved, another film's is
// fitted, a film without speech gets a fit.
TEST(FitCorpus, NeverMakesUpAFitNorMovesOneThatFits) {
    const auto cases = SmallCorpus();
    ASSERT_FALSE(cases.empty()) << "QUENMARK_FIT_CORPUS names the manifest films.py wrote";
    int judged = 0;
    for (const Case& c : cases) {
        if (c.expect == "fitted")
            continue;
        ++judged;
        const Judgement j = RunCase(c, 2);
        EXPECT_TRUE(j.good) << c.name << " (" << c.family << ", " << c.description << ", expected "
                            << c.expect << "): " << j.detail;
        EXPECT_FALSE(j.madeWorse) << c.name << ": " << j.detail;
    }
    EXPECT_EQ(judged, 3);
}

// Each case held to its verdict and, where it has a truth, to 95% of its cues
// within 400 ms; tools/fit-accuracy.sh lists the cases it gets wrong.
TEST(FitCorpus, EveryCaseGetsItsVerdictAndTiming) {
    const auto cases = SmallCorpus();
    ASSERT_FALSE(cases.empty()) << "QUENMARK_FIT_CORPUS names the manifest films.py wrote";
    for (const Case& c : cases) {
        const Judgement j = RunCase(c, 2);
        EXPECT_TRUE(j.good) << c.name << " (" << c.family << ", " << c.description << ", expected "
                            << c.expect << "): " << j.detail;
        EXPECT_FALSE(j.madeWorse) << c.name << ": " << j.detail;
    }
}

} // namespace
} // namespace quenmark::fit::corpus
