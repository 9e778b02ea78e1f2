#include "tests/fit/FitCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace quenmark::fit::corpus {
namespace {

// The small corpus that the fixture test made: every family, each case held
// to its verdict and, where it has a truth, to 95% of its cues within 400 ms.
TEST(FitCorpus, EveryCaseGetsItsVerdictAndTiming) {
    const char* manifest = std::getenv("QUENMARK_FIT_CORPUS");
    ASSERT_NE(manifest, nullptr) << "QUENMARK_FIT_CORPUS names the manifest films.py wrote";
    const auto cases = ReadManifest(manifest);
    ASSERT_FALSE(cases.empty());
    std::set<std::string> families;
    for (const Case& c : cases) {
        families.insert(c.family);
        const Judgement j = RunCase(c, 2);
        EXPECT_TRUE(j.good) << c.name << " (" << c.family << ", " << c.description << ", expected "
                            << c.expect << "): " << j.detail;
        EXPECT_FALSE(j.madeWorse) << c.name << ": " << j.detail;
    }
    EXPECT_EQ(families.size(), 10u) << "a family is missing from the corpus";
}

} // namespace
} // namespace quenmark::fit::corpus
