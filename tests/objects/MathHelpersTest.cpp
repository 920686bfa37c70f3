#include "objects/entities/MathHelpers.h"
#include "platform/Exception.h"
#include "support/TestValues.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace kestro;

namespace {
using test::M;
using test::SingleInf;
using test::SingleNaN;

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
        {-345.0f, false}, {SingleNaN, false}, {-345.0001f, true}, {0.0f, true},
        {-0.0f, true},    {SingleInf, true},  {-SingleInf, true},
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
        {stMean, {SingleNaN}, 1, SingleNaN},
        // Missing values and NaN are skipped.
        {stNone, {1, 2, 3}, 1, M},
        {stMean, {2, M, 4}, 1, 3},
        {stMean, {2, SingleNaN, 4}, 1, 3},
        {stMean, {M, M}, 1, M},
        {stMean, {SingleNaN, M}, 1, M},
        {stMedian, {5, 1, M, 3, 2}, 1, 2.5f},
        {stMedian, {5, SingleNaN, 1, 3}, 1, 3},
        {stMedian, {M, SingleNaN}, 1, M},
        {stMax, {-3, -7, M}, 1, -3},
        {stMin, {-3, -7, M}, 1, -7},
        {stRange, {-3, -7, M}, 1, 4},
        {stMax, {SingleNaN, -3, -7}, 1, -3},
        {stMin, {-3, SingleNaN, -7}, 1, -7},
        {stRange, {M, SingleNaN}, 1, M},
        {stSum, {1, 2, M}, 1, 3},
        {stSum, {1, SingleNaN, 2}, 1, 3},
        {stSum, {M, M}, 1, M},
        {stSum, {0, M}, 1, 0},
        {stStdDev, {2, 4, 4, 4, 5, 5, 7, 9}, 1, 2.138090f},
        {stStdDev, {2, M, 4}, 1, 1.4142135f},
        {stStdDev, {2, SingleNaN, 4}, 1, 1.4142135f},
        {stStdDev, {3}, 1, SingleNaN},
        {stStdDev, {3, M}, 1, SingleNaN},
        {stStdDev, {M, M}, 1, M},
        {stNthLargest, {10, 30, 20}, 1, 30},
        {stNthLargest, {10, 30, 20}, 3, 10},
        {stNthLargest, {10, 30, 20}, 4, M},
        {stNthLargest, {10, 30, 20}, 0, M},
        {stNthLargest, {10, M, 30, SingleNaN, 20}, 2, 20},
        {stNthSmallest, {10, 30, 20}, 1, 10},
        {stNthSmallest, {10, M, SingleNaN, 30, 20}, 3, 30},
        {stNthSmallest, {10, 30, 20}, -1, M},
        // A minimum at the top of the Single range is still the minimum.
        {stMin, {SingleInf, SingleInf}, 1, SingleInf},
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

// The median and the n-th largest and smallest are found by selection; on random arrays
// with gaps, ties, odd and even counts they give exactly what the sorted valid values give.
TEST(StatisticOf, SelectionGivesTheSortedValues) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> size(1, 400), kind(0, 11), tie(0, 5);
    std::gamma_distribution<float> value(2.0f, 5.0f);
    for (int trial = 0; trial < 300; ++trial) {
        TSingleArray values(static_cast<size_t>(size(random)));
        for (float& v : values) {
            const int k = kind(random);
            v = k == 0   ? M
                : k == 1 ? SingleNaN
                : k == 2 ? static_cast<float>(tie(random))
                : k == 3 ? -value(random)
                : k == 4 ? (tie(random) < 3 ? -0.0f : 0.0f)
                         : value(random);
        }
        const TSingleArray before = values;
        TSingleArray sorted;
        SortedValidValues(values, sorted);
        const size_t c = sorted.size();
        const float median =
            c == 0       ? M
            : c % 2 == 1 ? sorted[c / 2]
                         : static_cast<float>((static_cast<long double>(sorted[c / 2 - 1]) + sorted[c / 2]) / 2.0L);
        if (values.size() > 1) {
            EXPECT_EQ(StatisticOf(stMedian, values, 1), median) << Describe(values);
        }
        for (int32_t n : {1, 2, 7, static_cast<int32_t>(c)}) {
            const bool within = n >= 1 && static_cast<size_t>(n) <= c;
            EXPECT_EQ(StatisticOf(stNthLargest, values, n), within ? sorted[c - static_cast<size_t>(n)] : M);
            EXPECT_EQ(StatisticOf(stNthSmallest, values, n), within ? sorted[static_cast<size_t>(n) - 1] : M);
        }
        // The five stored statistics at once are the five one by one, to the bit.
        float all[6];
        StoredStatisticsOf(values, all);
        for (TStatistic code = stMean; code <= stSum; ++code) {
            const float one = StatisticOf(code, values, 1);
            EXPECT_EQ(std::memcmp(&all[code], &one, sizeof one), 0) << int(code) << " " << Describe(values);
        }
        EXPECT_EQ(std::memcmp(values.data(), before.data(), values.size() * sizeof(float)), 0) << "input changed";
    }
}

TEST(SortedValidValues, DropsMissingAndNaNAndLeavesInputAlone) {
    const TSingleArray input = {3, M, -1, SingleNaN, 2, 2, -0.5f};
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
        {2, 3, 5, 6},         {M, 2, 2, M},         {2, M, 2, M},         {M, M, M, M},
        {SingleNaN, 2, 2, M}, {2, SingleNaN, 2, M}, {SingleNaN, M, M, M},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddIgnoringMissing(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(MultiplyOrMissing(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}
