/*
 * Checks a weighted streaming quantile summary built with an error bound epsilon. An ascending run
 * keeps every entry, and out-of-range fractions clamp to the ends. Empty and tiny summaries skip
 * non-finite inputs and keep exact ranks. A long random run must compress and still answer each
 * quantile within the bound, measured against exact ranks from a sorted copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/StreamQuantiles.h"

using namespace kestro;

TEST(StreamQuantiles, AscendingSequenceKeepsEveryEntry) {
    TStreamQuantiles summary(0.005);
    for (int v = 1; v <= 100; ++v) summary.Insert(v, 1);
    EXPECT_EQ(summary.Count(), 100u);  // the bound 1.0 stays below the rank gaps of 2
    EXPECT_EQ(summary.Quantile(0.5), 50);
    EXPECT_EQ(summary.Quantile(0.25), 25);
    EXPECT_EQ(summary.Quantile(0), 1);
    EXPECT_EQ(summary.Quantile(1), 100);
    // Fractions outside 0 to 1 give the smallest or largest value, the same as 0 and 1 do.
    EXPECT_EQ(summary.Quantile(-3), 1);
    EXPECT_EQ(summary.Quantile(7), 100);
}

TEST(StreamQuantiles, SmallAndEmptySummaries) {
    TStreamQuantiles summary(0.005);
    // An empty summary answers 0 for any fraction.
    EXPECT_EQ(summary.Quantile(0.5), 0);
    summary.Insert(std::numeric_limits<double>::quiet_NaN(), 1);
    summary.Insert(std::numeric_limits<double>::infinity(), 1);
    // NaN and infinity are counted as skipped and add no weight, so the summary stays empty until
    // 4.5 arrives.
    EXPECT_EQ(summary.SkippedCount(), 2);
    EXPECT_EQ(summary.TotalWeight(), 0);
    summary.Insert(4.5, 1);
    for (double q : {0.0, 0.01, 0.5, 0.99, 1.0}) EXPECT_EQ(summary.Quantile(q), 4.5);

    // Fewer than 20 insertions: the full sorted list with exact ranks.
    TStreamQuantiles few(0.005);
    for (double v : {5.0, 1.0, 3.0, 3.0, 9.0, 7.0}) few.Insert(v, 1);
    ASSERT_EQ(few.Count(), 6u);
    std::vector<double> values;
    for (size_t i = 0; i < few.Count(); ++i) values.push_back(few.Value(i));
    EXPECT_EQ(values, (std::vector<double>{1, 3, 3, 5, 7, 9}));
    // Without compression the last of the six sorted entries has both bounds equal to its exact
    // rank, 6.
    EXPECT_EQ(few.RMin(5), 6);
    EXPECT_EQ(few.RMax(5), 6);
    // With six values the expected median is 3, the third sorted value, not a mean of the two
    // middle ones.
    EXPECT_EQ(few.Quantile(0.5), 3);
}

TEST(StreamQuantiles, LongRandomSequenceStaysWithinTheErrorBound) {
    const double epsilon = 0.005;
    const int n = 8760;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(0, 100);
    std::vector<double> values(n);
    TStreamQuantiles summary(epsilon);
    for (double& v : values) {
        v = uniform(random);
        summary.Insert(v, 1);
    }
    // 8760 / 10 is 876, so the summary must keep fewer than 876 of the 8760 entries.
    EXPECT_LT(summary.Count(), static_cast<size_t>(n / 10));  // compression keeps it small
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(summary.Quantile(0), sorted.front());
    EXPECT_EQ(summary.Quantile(1), sorted.back());
    for (double q : {0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99}) {
        const double answer = summary.Quantile(q);
        const auto rank = std::lower_bound(sorted.begin(), sorted.end(), answer) - sorted.begin();
        // The rank of the answer among the sorted inputs, as a fraction of n, must lie within 2 *
        // 0.005 = 0.01 of q, about 88 ranks out of 8760.
        EXPECT_NEAR(static_cast<double>(rank) / n, q, 2 * epsilon) << q;
    }
}
