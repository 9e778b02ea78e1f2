/*
 * Checks how a mapping moves single times and when it counts as leaving them alone.
 */
#include "fit/FitTypes.h"

#include <gtest/gtest.h>

namespace quenmark::fit {
namespace {

TEST(FitMapping, MapsEachTimeByThePieceItFallsIn) {
    const Mapping mapping{{{0, 1.0, 2000.0}, {60000, 25.0 / 23.976, -500.0}}};
    struct Case {
        Millis in;
        Millis out;
    } cases[] = {{-100, 1900}, {0, 2000}, {59999, 61999}, {60000, 62063}, {120000, 124625}};
    // The input time picks the piece, and the first also serves times before it. At 60000 the
    // second gives 62562.56 - 500, rounded to 62063.
    for (const Case& c : cases)
        EXPECT_EQ(MapTime(mapping, c.in), c.out) << c.in;
    EXPECT_EQ(MapTime({}, 1234), 1234);
}

TEST(FitMapping, KnowsTheIdentity) {
    EXPECT_TRUE(IsIdentity({}));
    EXPECT_TRUE(IsIdentity({{{0, 1.0, 0.2}}}));
    EXPECT_FALSE(IsIdentity({{{0, 1.0, 40.0}}}));
    EXPECT_FALSE(IsIdentity({{{0, 1.001, 0.0}}}));
}

} // namespace
} // namespace quenmark::fit
