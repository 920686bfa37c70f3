#include "objects/MathHelpers.h"
#include "platform/Exception.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace kestro;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
constexpr float M = MissingValue;

// NaN equals NaN here; everything else must match to the last bit but for
// results that pass through a square root.
void ExpectSameFloat(float expected, float actual, const std::string& label) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << label << " gave " << actual;
    else
        EXPECT_FLOAT_EQ(expected, actual) << label;
}

std::string Describe(const TSingleArray& values) {
    std::string text = "[";
    for (float v : values) text += (text.size() > 1 ? ", " : "") + std::to_string(v);
    return text + "]";
}

}  // namespace

TEST(IsValidValue, MissingAndNaNAreNotValid) {
    struct Case {
        float value;
        bool valid;
    };
    const Case cases[] = {
        {-345.0f, false}, {NaN, false}, {-345.0001f, true}, {0.0f, true}, {-0.0f, true}, {Inf, true}, {-Inf, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidValue(c.value), c.valid) << c.value;
}

TEST(StatisticOf, TableOfCodesWithMissingValuesAndNaN) {
    struct Case {
        TStatistic code;
        TSingleArray values;
        int32_t n;
        float expected;
    };
    const Case cases[] = {
        // One-element shortcuts: the element comes back unchanged, missing or NaN.
        {stMean, {M}, 1, M},
        {stMedian, {M}, 1, M},
        {stMax, {M}, 1, M},
        {stMin, {M}, 1, M},
        {stSum, {M}, 1, M},
        {stRange, {M}, 1, 0},
        {stMean, {7.5f}, 1, 7.5f},
        {stMedian, {7.5f}, 1, 7.5f},
        {stMax, {7.5f}, 1, 7.5f},
        {stMin, {7.5f}, 1, 7.5f},
        {stSum, {7.5f}, 1, 7.5f},
        {stRange, {7.5f}, 1, 0},
        {stMean, {NaN}, 1, NaN},
        // Missing values and NaN are skipped.
        {stNone, {1, 2, 3}, 1, M},
        {stMean, {2, M, 4}, 1, 3},
        {stMean, {2, NaN, 4}, 1, 3},
        {stMean, {M, M}, 1, M},
        {stMean, {NaN, M}, 1, M},
        {stMedian, {5, 1, M, 3, 2}, 1, 2.5f},
        {stMedian, {5, NaN, 1, 3}, 1, 3},
        {stMedian, {M, NaN}, 1, M},
        {stMax, {-3, -7, M}, 1, -3},
        {stMin, {-3, -7, M}, 1, -7},
        {stRange, {-3, -7, M}, 1, 4},
        {stMax, {NaN, -3, -7}, 1, -3},
        {stMin, {-3, NaN, -7}, 1, -7},
        {stRange, {M, NaN}, 1, M},
        {stSum, {1, 2, M}, 1, 3},
        {stSum, {1, NaN, 2}, 1, 3},
        {stSum, {M, M}, 1, M},
        {stSum, {0, M}, 1, 0},
        {stStdDev, {2, 4, 4, 4, 5, 5, 7, 9}, 1, 2.138090f},
        {stStdDev, {2, M, 4}, 1, 1.4142135f},
        {stStdDev, {2, NaN, 4}, 1, 1.4142135f},
        {stStdDev, {3}, 1, NaN},
        {stStdDev, {3, M}, 1, NaN},
        {stStdDev, {M, M}, 1, M},
        {stNthLargest, {10, 30, 20}, 1, 30},
        {stNthLargest, {10, 30, 20}, 3, 10},
        {stNthLargest, {10, 30, 20}, 4, M},
        {stNthLargest, {10, 30, 20}, 0, M},
        {stNthLargest, {10, M, 30, NaN, 20}, 2, 20},
        {stNthSmallest, {10, 30, 20}, 1, 10},
        {stNthSmallest, {10, M, NaN, 30, 20}, 3, 30},
        {stNthSmallest, {10, 30, 20}, -1, M},
        // A minimum at the top of the Single range is still the minimum.
        {stMin, {Inf, Inf}, 1, Inf},
        {stMin, {3.4028235e38f, 3.4028235e38f}, 1, 3.4028235e38f},
        // The middle two of an even count are halved without overflowing.
        {stMedian, {3e38f, 3e38f}, 1, 3e38f},
        // The mean sums in extended precision: 2^24 + 1 is not a Single.
        {stMean, {16777216.0f, 1.0f, 1.0f, 0.0f}, 1, 4194304.5f},
        // The sum adds in single precision, each addition rounded.
        {stSum, {16777216.0f, 1.0f, 1.0f}, 1, 16777216.0f},
    };
    for (const auto& c : cases)
        ExpectSameFloat(c.expected, StatisticOf(c.code, c.values, c.n),
                        "code " + std::to_string(c.code) + " of " + Describe(c.values) + " n=" + std::to_string(c.n));
}

TEST(StatisticOf, EmptyArrayIsMissingForEveryCode) {
    for (TStatistic code = 0; code <= 9; ++code) EXPECT_EQ(StatisticOf(code, {}, 1), M) << int(code);
}

TEST(StatisticOf, HighBitOfTheCodeIsIgnoredAndUnknownCodesRaise) {
    EXPECT_EQ(StatisticOf(128 + stMax, {1, 5, 3}, 1), 5);
    EXPECT_THROW(StatisticOf(10, {1, 2}, 1), ERangeError);
}

TEST(StdDevOf, ManyEqualValuesGiveZeroNotNaN) {
    // Σx² − (Σx)²/n cancels to a tiny negative number for these values.
    TSingleArray values(10006, 302.333282f);
    EXPECT_EQ(StdDevOf(values, 1), 0.0f);
}

TEST(SortedValidValues, DropsMissingAndNaNAndLeavesInputAlone) {
    const TSingleArray input = {3, M, -1, NaN, 2, 2, -0.5f};
    TSingleArray values = input, sorted;
    SortedValidValues(values, sorted);
    EXPECT_EQ(values.size(), input.size());
    EXPECT_EQ(sorted, (TSingleArray{-1, -0.5f, 2, 2, 3}));
}

TEST(MissingAwareArithmetic, Table) {
    struct Case {
        float a, b, sum, product;
    };
    const Case cases[] = {
        {2, 3, 5, 6}, {M, 2, 2, M}, {2, M, 2, M}, {M, M, M, M}, {NaN, 2, 2, M}, {2, NaN, 2, M}, {NaN, M, M, M},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddIgnoringMissing(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(MultiplyOrMissing(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}
