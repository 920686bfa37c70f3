#include <gtest/gtest.h>

#include "MetricFixtures.h"
#include "core/SeasonalMetric.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "support/TestValues.h"

using namespace kestro;
using namespace kestro::test;

namespace {
using test::M;

class SeasonalMetricTest : public ::testing::Test {
protected:
    FakeSeasonalMetric Definition{"Quarterly", {{0, 1}, {2, 3}}};
    TSeasonalMetric Make() { return TSeasonalMetric(&Definition); }
};

}  // namespace

TEST_F(SeasonalMetricTest, OnlyValidValuesCount) {
    TSeasonalMetric seasonal = Make();
    EXPECT_TRUE(seasonal.IsEmpty());
    seasonal.SetValues({M, M});
    EXPECT_EQ(seasonal.ValueCount(), 0);
    EXPECT_EQ(seasonal.GetStatistic(1), M);
    EXPECT_TRUE(seasonal.IsEmpty());
    seasonal.SetStatistic(1, 3);  // accepted: no valid value
    EXPECT_EQ(seasonal.GetStatistic(1), 3.0f);
    EXPECT_FALSE(seasonal.IsEmpty());

    // Stored without values, and read back with none.
    TMemoryStream stream;
    seasonal.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 4 + 5 * 4);
    stream.Seek(0);
    TSeasonalMetric loaded = Make();
    loaded.LoadFromStream(stream);
    EXPECT_TRUE(loaded.GetValues().empty());
    EXPECT_EQ(loaded.GetStatistic(1), 3.0f);
}

TEST_F(SeasonalMetricTest, StatisticsFollowTheValues) {
    TSeasonalMetric seasonal = Make();
    seasonal.SetValues({2, 6});
    EXPECT_EQ(seasonal.GetStatistic(1), 4.0f);
    EXPECT_EQ(seasonal.GetStatistic(5), 8.0f);
    EXPECT_EQ(seasonal.GetStatistic(6), 4.0f);
    seasonal.SetStatistic(1, 100);  // ignored without an error: values are present
    EXPECT_EQ(seasonal.GetStatistic(1), 4.0f);
    seasonal.SetValues({1, 5, M});
    EXPECT_EQ(seasonal.GetStatistic(1), 3.0f);
    EXPECT_THROW(seasonal.GetStatistic(12), ERangeError);

    seasonal.Generate({1, 3, 5, 7});
    EXPECT_EQ(seasonal.GetValues(), (TSingleArray{2, 6}));
    seasonal.Generate({1, 3, 5});  // the series does not cover the second season
    EXPECT_EQ(seasonal.GetValues(), (TSingleArray{2, M}));
}

TEST_F(SeasonalMetricTest, WeightedValuesAndStatistics) {
    TSeasonalMetric a = Make(), b = Make(), target = Make(), sums = Make();
    a.SetValues({10, M});
    b.SetValues({20, 30});
    target.AddWeighted(a, sums, 1);
    target.AddWeighted(b, sums, 3);
    EXPECT_EQ(sums.GetValues(), (TSingleArray{4, 3}));
    target.DivideByWeights(sums);
    EXPECT_EQ(target.GetValues(), (TSingleArray{17.5f, 30}));

    TSeasonalMetric s1 = Make(), s2 = Make(), statTarget = Make(), statSums = Make();
    s1.SetStatistic(1, 8);
    s2.SetStatistic(1, 4);
    s2.SetStatistic(3, 9);
    statTarget.AddWeighted(s1, statSums, 2);
    EXPECT_EQ(statTarget.GetStatistic(1), 16.0f);
    EXPECT_EQ(statSums.GetStatistic(1), 2.0f);
    statTarget.AddWeighted(s2, statSums, 2);
    EXPECT_EQ(statSums.GetStatistic(3), 2.0f);  // not the missing value plus the weight
    statTarget.DivideByWeights(statSums);
    EXPECT_EQ(statTarget.GetStatistic(1), 6.0f);
    EXPECT_EQ(statTarget.GetStatistic(3), 9.0f);
}

TEST_F(SeasonalMetricTest, ValuesThenStatisticsKeepEveryContribution) {
    // The first source has seasonal values (mean 4), the second only a mean:
    // the weighted mean keeps both.
    TSeasonalMetric a = Make(), b = Make(), target = Make(), sums = Make();
    a.SetValues({2, 6});
    b.SetStatistic(1, 10);
    target.AddWeighted(a, sums, 1);
    target.AddWeighted(b, sums, 1);
    EXPECT_EQ(target.ValueCount(), 0);
    target.DivideByWeights(sums);
    EXPECT_EQ(target.GetStatistic(1), 7.0f);
}

TEST_F(SeasonalMetricTest, DivisionWithoutWeightGivesMissing) {
    TSeasonalMetric target = Make(), sums = Make();
    target.SetStatistic(1, 5);
    sums.SetStatistic(1, 0);
    target.SetStatistic(4, 2);  // no weight sum at all
    target.DivideByWeights(sums);
    EXPECT_EQ(target.GetStatistic(1), M);
    EXPECT_EQ(target.GetStatistic(4), M);

    // A value whose weight sum is 0 had no weight (its sum of weighted values
    // is 0): missing, not 0; missing values stay missing.
    TSeasonalMetric values = Make(), weights = Make();
    values.SetValues({M, 8, 0});
    weights.SetValues({0, 2, 0});
    values.DivideByWeights(weights);
    EXPECT_EQ(values.GetValues(), (TSingleArray{M, 4, M}));

    // Seasonal values divided by weights that are only statistics: the mean
    // of the values is divided.
    TSeasonalMetric summed = Make(), meanWeight = Make();
    summed.SetValues({6, 10});
    meanWeight.SetStatistic(1, 2);
    summed.DivideByWeights(meanWeight);
    EXPECT_EQ(summed.ValueCount(), 0);
    EXPECT_EQ(summed.GetStatistic(1), 4.0f);

    TSeasonalMetric longer = Make(), shorter = Make();
    longer.SetValues({1, 2});
    shorter.SetValues({1});
    EXPECT_THROW(longer.DivideByWeights(shorter), ERangeError);
}
