#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "impact/sampling/RandomSource.h"
#include "platform/Exception.h"

namespace kestro {
namespace {

// seed := seed x 134775813 + 1 modulo 2^32, worked by hand from seed 0:
// 0 x a + 1 = 1; 1 x a + 1 = 134775814; 134775814 x a + 1 = 18164519904586783
// = 4229256 x 2^32 + 3698175007.
TEST(RandomSource, SeedAdvancesByTheLinearCongruence) {
    TRandomSource source(0);
    EXPECT_EQ(source.Next(), 1u);
    EXPECT_EQ(source.Next(), 134775814u);
    EXPECT_EQ(source.Next(), 3698175007u);
    EXPECT_EQ(source.Next(), 870078620u);
    EXPECT_EQ(source.Seed(), 870078620);
    // A negative seed is the same 32 bits: -1 x a + 1 = 2^32 - 134775812.
    source.SetSeed(-1);
    EXPECT_EQ(source.Next(), 4160191484u);
    EXPECT_EQ(source.Seed(), -134775812);
}

// From seed 12345 the seeds are 1655067934, 1242767767, 342459380 and
// 2377737157; an integer below 10 is floor(seed x 10 / 2^32), a real seed / 2^32.
TEST(RandomSource, DrawsReadTheAdvancedSeed) {
    TRandomSource source(12345);
    std::vector<int32_t> below;
    for (int i = 0; i < 4; ++i) below.push_back(source.Below(10));
    EXPECT_EQ(below, (std::vector<int32_t>{3, 2, 0, 5}));

    source.SetSeed(12345);
    EXPECT_EQ(source.Real(), 1655067934.0 / 4294967296.0);
    EXPECT_EQ(source.Real(), 1242767767.0 / 4294967296.0);

    source.SetSeed(12345);
    std::vector<int32_t> range;
    for (int i = 0; i < 4; ++i) range.push_back(source.Range(-5, 5));
    EXPECT_EQ(range, (std::vector<int32_t>{-2, -3, -5, 0}));
}

// Every value below n is reached, the last one included, and none beyond.
TEST(RandomSource, BelowCoversEveryIndexUpToTheLast) {
    for (int32_t n : {1, 2, 5, 20}) {
        TRandomSource source(7);
        std::vector<int> seen(static_cast<size_t>(n), 0);
        for (int i = 0; i < 2000; ++i) {
            const int32_t k = source.Below(n);
            ASSERT_GE(k, 0);
            ASSERT_LT(k, n);
            ++seen[static_cast<size_t>(k)];
        }
        for (int32_t k = 0; k < n; ++k) EXPECT_GT(seen[static_cast<size_t>(k)], 0) << k << " of " << n;
    }
    TRandomSource source(1);
    for (int i = 0; i < 100; ++i) {
        const double r = source.Real();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(RandomSource, EmptyRangesAreRangeErrorsThatDrawNothing) {
    TRandomSource source(99);
    EXPECT_THROW(source.Below(0), ERangeError);
    EXPECT_THROW(source.Below(-4), ERangeError);
    EXPECT_THROW(source.Range(3, 3), ERangeError);
    EXPECT_THROW(source.Range(4, 3), ERangeError);
    EXPECT_EQ(source.Seed(), 99);
    // The widest range does not overflow.
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for (int i = 0; i < 50; ++i) {
        const int32_t k = source.Range(lo, hi);
        EXPECT_LT(k, hi);
    }
}

// A seed set later starts the same sequence as one given at construction,
// and copies go on independently of the source they were taken from.
TEST(RandomSource, SeedSetLaterAndCopiesAreSequencesOfTheirOwn) {
    TRandomSource source;
    source.SetSeed(12345);
    TRandomSource copy = source;
    EXPECT_EQ(source.Below(10), 3);
    EXPECT_EQ(source.Seed(), 1655067934);
    EXPECT_EQ(copy.Seed(), 12345);
    EXPECT_EQ(copy.Below(10), 3);
    EXPECT_EQ(TRandomSource(12345).Below(10), 3);
}

}  // namespace
}  // namespace kestro
