/*
 * Tests TMetric and TMetricCollection against the fake definitions of TwoMetrics. Metric 0 is the
 * daily D24HourMean with its seasonal QuarterlyMean over days 0-1 and 2-3, and metric 1 is the
 * hourly D1HourMax. The tests cover lookup by index and by case-insensitive name, statistics
 * computed from values and cached, and percentiles over valid days. They also cover weighted
 * averaging through AddWeighted and DivideByWeights, or through SetWeightedMean, along with
 * generation from hourly series, copying, stream records, and the reporting of records whose
 * stored statistics disagree with their values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <numeric>

#include "MetricFixtures.h"
#include "core/Metric.h"
#include "objects/entities/MathHelpers.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"
#include "support/TestValues.h"

using namespace kestro;
using namespace kestro::test;

namespace {
using test::M;
using test::Ramp;

class MetricTest : public ::testing::Test {
protected:
    // A fresh set per test, so the Calls counter of QuarterlyMean starts from zero in each test.
    TwoMetrics Definitions;
    TMetricCollection Make() { return TMetricCollection(Definitions.List); }
};

}  // namespace

TEST_F(MetricTest, CollectionFollowsItsDefinitions) {
    TMetricCollection metrics = Make();
    ASSERT_EQ(metrics.Count(), 2);
    EXPECT_EQ(metrics.GetItem(0)->MetricDefinition(), Definitions.Daily);
    EXPECT_EQ(metrics.GetItem(1)->SeasonalMetrics().Count(), 0);
    EXPECT_EQ(metrics.GetItem(2), nullptr);
    EXPECT_THROW(metrics.GetItem(-1), ERangeError);
    EXPECT_EQ(metrics.FindByName("d1hourmax"), metrics.GetItem(1));
    EXPECT_EQ(metrics.FindByName("D8HourMax"), nullptr);
    TMetric& daily = *metrics.GetItem(0);
    EXPECT_EQ(daily.SeasonalMetrics().FindByName("QUARTERLYMEAN"), daily.SeasonalMetrics().GetItem(0));
    EXPECT_EQ(daily.SeasonalMetrics().FindByName(""), nullptr);
    EXPECT_EQ(daily.SeasonalMetrics().GetItem(1), nullptr);
}

TEST_F(MetricTest, StatisticsAreComputedFromValuesAndCached) {
    TMetric metric(Definitions.Daily);
    EXPECT_TRUE(metric.IsEmpty());
    // Without values the readable codes give missing, and code 10 lies outside the range of
    // statistic codes.
    EXPECT_EQ(metric.GetStatistic(1), M);
    EXPECT_EQ(metric.GetStatistic(7), M);
    EXPECT_THROW(metric.GetStatistic(10), ERangeError);

    // SetValues also regenerates the seasonal values. For {1, 2, 3, 4} this gives mean 2.5, max 4,
    // min 1 and sum 10.
    metric.SetValues({1, 2, 3, 4});
    EXPECT_EQ(metric.GetStatistic(0), M);
    EXPECT_EQ(metric.GetStatistic(1), 2.5f);
    EXPECT_EQ(metric.GetStatistic(2), 2.5f);
    EXPECT_EQ(metric.GetStatistic(3), 4.0f);
    EXPECT_EQ(metric.GetStatistic(4), 1.0f);
    EXPECT_EQ(metric.GetStatistic(5), 10.0f);
    EXPECT_EQ(metric.GetStatistic(6), 3.0f);
    metric.SetN(2);
    EXPECT_EQ(metric.GetStatistic(8), 3.0f);
    EXPECT_EQ(metric.GetStatistic(9), 2.0f);
    // Seasonal values follow the daily values.
    EXPECT_EQ(metric.SeasonalMetrics().At(0).GetValues(), (TSingleArray{1.5f, 3.5f}));

    // The cache keeps what SetValues computed while values change in place.
    metric.GetValues()[3] = 40;
    // The max is still the 4 cached by the last SetValues. Passing the metric its own values again
    // recomputes the max as 40.
    EXPECT_EQ(metric.GetStatistic(3), 4.0f);
    metric.SetValues(metric.GetValues());
    EXPECT_EQ(metric.GetStatistic(3), 40.0f);

    TMetric gappy(Definitions.Daily);
    // Missing days are skipped, so the mean of {M, 5} is 5.
    gappy.SetValues({M, 5});
    EXPECT_EQ(gappy.GetStatistic(1), 5.0f);
    EXPECT_FALSE(gappy.IsEmpty());
    TMetric allMissing(Definitions.Daily);
    allMissing.SetValues({M});
    EXPECT_FALSE(allMissing.IsEmpty());  // an array of missing values is not empty
}

TEST_F(MetricTest, StatisticsCanBeSetOnlyWithoutValues) {
    TMetric metric(Definitions.Daily);
    // A statistic set alone makes the metric non-empty, and a later SetValues replaces it with the
    // computed mean of {2, 4}, which is 3.
    metric.SetStatistic(1, 7.0f);
    EXPECT_EQ(metric.GetStatistic(1), 7.0f);
    EXPECT_FALSE(metric.IsEmpty());
    metric.SetValues({2, 4});
    EXPECT_EQ(metric.GetStatistic(1), 3.0f);
    try {
        metric.SetStatistic(3, 99.0f);
        FAIL();
    } catch (const EAssertionFailed& e) {
        // rfind at position 0 checks only that the message starts with this text.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot set a statistic value when values are already present!", 0), 0u);
    }
    // The rejected set left the max computed from {2, 4} unchanged.
    EXPECT_EQ(metric.GetStatistic(3), 4.0f);
    EXPECT_THROW(metric.SetStatistic(6, 1.0f), ERangeError);
}

TEST_F(MetricTest, PercentilesRankOnlyValidDays) {
    TMetric metric(Definitions.Daily);
    // Ranks 0 and 100 give missing, not the extremes.
    EXPECT_EQ(metric.GetPercentile(50), M);  // no values at all
    metric.SetValues(Ramp(100));
    EXPECT_EQ(metric.GetPercentile(0), M);
    EXPECT_EQ(metric.GetPercentile(100), M);
    EXPECT_EQ(metric.GetPercentile(50), 50.0f);
    EXPECT_EQ(metric.GetPercentile(1), 1.0f);

    // Missing days change nothing.
    TSingleArray gappy;
    for (float v : Ramp(100)) {
        gappy.push_back(M);
        gappy.push_back(v);
    }
    // Interleaving a missing day before each value doubles the length, yet the percentiles stay
    // the same, because missing days are dropped before ranking.
    metric.SetValues(gappy);
    EXPECT_EQ(metric.GetPercentile(50), 50.0f);
    EXPECT_EQ(metric.GetPercentile(25), 25.0f);

    metric.SetValues({M, M, M});
    EXPECT_EQ(metric.GetPercentile(50), M);
}

// Worked through for day 0: (10×1 + 20×3) / (1 + 3) = 17.5. On day 1, a is missing, so only b
// counts: 90 / 3 = 30 with a weight sum of 3. The seasonal values are (17.5 + 30) / 2 = 23.75 and
// 3.5.
TEST_F(MetricTest, WeightedValuesAverageIndexByIndex) {
    TMetricCollection a = Make(), b = Make(), target = Make(), sums = Make();
    a.At(0).SetValues({10, M, 2, 2});
    b.At(0).SetValues({20, 30, 4, 4});
    target.At(0).AddWeighted(a.At(0), sums.At(0), 1);
    target.At(0).AddWeighted(b.At(0), sums.At(0), 3);
    EXPECT_EQ(sums.At(0).GetValues(), (TSingleArray{4, 3, 4, 4}));
    target.At(0).DivideByWeights(sums.At(0));
    EXPECT_EQ(target.At(0).GetValues(), (TSingleArray{17.5f, 30, 3.5f, 3.5f}));
    EXPECT_EQ(target.At(0).GetStatistic(3), 30.0f);
    EXPECT_EQ(target.At(0).SeasonalMetrics().At(0).GetValues(), (TSingleArray{23.75f, 3.5f}));

    // A source shorter than the target is a range error.
    TMetric shortSource(Definitions.Daily);
    shortSource.SetValues({1});
    EXPECT_THROW(target.At(0).AddWeighted(shortSource, sums.At(0), 1), ERangeError);
}

// Days four at a time and the rest one by one give what MultiplyOrMissing and
// AddIgnoringMissing give day by day, bit for bit: missing and NaN days on
// either side, a product that is the missing value itself (0.5 x -690), and
// a missing or NaN weight.
TEST_F(MetricTest, WeightedValuesDayByDay) {
    // memcmp compares bits, so NaN results and the missing value are matched exactly, where
    // EXPECT_EQ would fail on NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TSingleArray sums = {M, 1, 2, 3, 4, 5, nan, 7, 8, 9, 10};
    const TSingleArray source = {3, M, nan, -690, 2.5f, 1e30f, 6, M, 1, 7, -2};
    for (float weight : {0.5f, 0.0f, 3e10f, M, nan}) {
        TMetric target(Definitions.Daily), weights(Definitions.Daily), from(Definitions.Daily);
        target.SetValues(sums);
        weights.SetValues(sums);
        from.SetValues(source);
        target.AddWeighted(from, weights, weight);
        for (size_t i = 0; i < sums.size(); ++i) {
            const float mean = AddIgnoringMissing(MultiplyOrMissing(weight, source[i]), sums[i]);
            // The expected weight sum is plain float addition wherever the source day is valid, so
            // a missing or NaN weight is added as a number.
            const float sum = IsValidValue(source[i]) ? sums[i] + weight : sums[i];
            EXPECT_EQ(std::memcmp(&target.GetValues()[i], &mean, sizeof mean), 0) << weight << " day " << i;
            EXPECT_EQ(std::memcmp(&weights.GetValues()[i], &sum, sizeof sum), 0) << weight << " day " << i;
        }
    }
}

// Statistics are summed code by code. Mean: 8×2 = 16, then 16 + 20×3 = 76 over a weight sum of 5,
// giving 15.2. Max: 6×3 = 18 over a weight sum of 3, giving 6.
TEST_F(MetricTest, WeightedStatisticsAverageCodeByCode) {
    TMetric a(Definitions.Daily), b(Definitions.Daily), target(Definitions.Daily), sums(Definitions.Daily);
    a.SetStatistic(1, 8);
    target.AddWeighted(a, sums, 2);
    EXPECT_EQ(target.GetStatistic(1), 16.0f);
    EXPECT_EQ(sums.GetStatistic(1), 2.0f);
    EXPECT_EQ(sums.GetStatistic(3), M);

    // The second source also has a maximum, which the first lacked: its
    // weight sum starts from nothing rather than from the missing value.
    b.SetStatistic(1, 20);
    b.SetStatistic(3, 6);
    target.AddWeighted(b, sums, 3);
    EXPECT_EQ(target.GetStatistic(1), 76.0f);
    EXPECT_EQ(sums.GetStatistic(1), 5.0f);
    EXPECT_EQ(target.GetStatistic(3), 18.0f);
    EXPECT_EQ(sums.GetStatistic(3), 3.0f);
    target.DivideByWeights(sums);
    EXPECT_FLOAT_EQ(target.GetStatistic(1), 15.2f);
    EXPECT_EQ(target.GetStatistic(3), 6.0f);
    EXPECT_EQ(target.GetStatistic(2), M);

    // A statistic without a weight sum has no mean: missing, not a division
    // by the missing value.
    TMetric lone(Definitions.Daily), noWeights(Definitions.Daily);
    // Dividing by a weight sum that has no value for code 4 gives missing.
    lone.SetStatistic(4, 5);
    lone.DivideByWeights(noWeights);
    EXPECT_EQ(lone.GetStatistic(4), M);
}

// A source with values and a source with only statistics combine through the mean: (5 + 11) / 2 =
// 8. The target ends with no values.
TEST_F(MetricTest, ValuesAndStatisticsSourcesMixThroughStatistics) {
    TMetric withValues(Definitions.Daily), summary(Definitions.Daily), target(Definitions.Daily),
        sums(Definitions.Daily);
    withValues.SetValues({2, 4, 6, 8});  // mean 5
    summary.SetStatistic(1, 11);
    target.AddWeighted(withValues, sums, 1);
    target.AddWeighted(summary, sums, 1);
    EXPECT_EQ(target.ValueCount(), 0);
    EXPECT_EQ(target.GetStatistic(1), 16.0f);
    EXPECT_EQ(sums.GetStatistic(1), 2.0f);
    target.DivideByWeights(sums);
    EXPECT_EQ(target.GetStatistic(1), 8.0f);
}

TEST_F(MetricTest, WeightedMeanIsWhatAddingEachSourceGives) {
    // Sources with values (missing days, a zero weight), with statistics
    // only, and both: SetWeightedMean gives what AddWeighted of each and
    // DivideByWeights give, value for value and statistic for statistic.
    auto withValues = [&](TSingleArray values) {
        auto m = std::make_unique<TMetric>(Definitions.Daily);
        m->SetValues(std::move(values));
        return m;
    };
    auto withMean = [&](float mean) {
        auto m = std::make_unique<TMetric>(Definitions.Daily);
        m->SetStatistic(stMean, mean);
        return m;
    };
    std::vector<std::unique_ptr<TMetric>> keep;
    // TWeightedMetric holds a raw pointer, so keep owns each source. Moving the unique_ptrs when
    // the vector grows leaves the pointed-to metrics in place.
    auto source = [&](std::unique_ptr<TMetric> m, float weight) {
        keep.push_back(std::move(m));
        return TWeightedMetric{keep.back().get(), weight};
    };
    const std::vector<std::pair<const char*, std::vector<TWeightedMetric>>> cases = {
        {"values",
         {source(withValues({1.5f, M, 7, 2}), 0.3f), source(withValues({4, 5, M, 9}), 0.7f),
          source(withValues({3, 1, M, 8}), 0.0f)}},
        {"statistics", {source(withMean(4), 1.5f), source(withMean(10), 0.5f)}},
        {"both", {source(withValues({2, 4, 6, 8}), 1), source(withMean(11), 1)}},
        {"one", {source(withValues({2, M, 6, 8}), 0.25f)}},
    };
    // The result is compared as text, so values, statistics from stMean to stSum, and seasonal
    // values need to match only to the six decimals std::to_string prints.
    auto describe = [](const TMetric& m) {
        std::string text;
        for (float v : m.GetValues()) text += std::to_string(v) + " ";
        for (uint8_t code = stMean; code <= stSum; ++code) text += "|" + std::to_string(m.GetStatistic(code));
        for (const TSeasonalMetric& s : m.SeasonalMetrics())
            for (float v : s.GetValues()) text += " " + std::to_string(v);
        return text;
    };
    for (const auto& [name, sources] : cases) {
        TMetric once(Definitions.Daily), added(Definitions.Daily), sums(Definitions.Daily);
        once.SetWeightedMean(sources);
        for (const TWeightedMetric& s : sources) added.AddWeighted(*s.Source, sums, s.Weight);
        added.DivideByWeights(sums);
        EXPECT_EQ(describe(once), describe(added)) << name;
    }
    // Days no source gave weight to are missing, not 0.
    TMetric zero(Definitions.Daily);
    // Both weights are zero, so no day gains weight. Once zero holds values, a second
    // SetWeightedMean is rejected with EAssertionFailed.
    std::vector<TWeightedMetric> none = {source(withValues({1, 2}), 0), source(withValues({M, 3}), 0)};
    zero.SetWeightedMean(none);
    EXPECT_EQ(zero.GetValues(), (TSingleArray{M, M}));
    EXPECT_THROW(zero.SetWeightedMean(none), EAssertionFailed);
}

TEST_F(MetricTest, GenerateFromHourlyFillsEveryMetric) {
    TMetricCollection metrics = Make();
    // Day 0 is all 2 and day 1 all 6. The hourly fake averages each 24-hour block into {2, 6},
    // while the daily fake keeps all 48 entries, whose seasons 0-1 and 2-3 both average 2.
    TSingleArray hourly(48, 2.0f);
    std::fill(hourly.begin() + 24, hourly.end(), 6.0f);
    metrics.GenerateFromHourly(hourly);
    EXPECT_EQ(metrics.At(1).GetValues(), (TSingleArray{2, 6}));
    EXPECT_EQ(metrics.At(0).ValueCount(), 48);  // a daily metric takes the series as it is
    EXPECT_EQ(metrics.At(0).SeasonalMetrics().At(0).GetValues(), (TSingleArray{2, 2}));
    EXPECT_EQ(metrics.At(1).ComputeDailyValue(TSingleArray(24, 3.0f)), 3.0f);
}

TEST_F(MetricTest, AssignCopiesValuesOrStatistics) {
    TMetricCollection source = Make();
    source.At(0).SetValues({1, 2, 3, 4});
    source.At(1).SetStatistic(1, 9);
    // Metric 1 gets statistics only, no values.
    source.At(1).SetStatistic(0, 5);  // statistic 0 is never copied
    const int generated = Definitions.Quarterly->Calls;

    // The unchanged Calls count shows the copy took the seasonal values over without running the
    // seasonal definition.
    TMetricCollection copy = TMetricCollection::CreateCopy(source);
    EXPECT_EQ(copy.At(0).GetValues(), source.At(0).GetValues());
    EXPECT_EQ(copy.At(0).GetStatistic(5), 10.0f);
    EXPECT_EQ(copy.At(0).SeasonalMetrics().At(0).GetValues(), (TSingleArray{1.5f, 3.5f}));
    EXPECT_EQ(Definitions.Quarterly->Calls, generated);  // seasonal values are copied, not recomputed
    EXPECT_EQ(copy.At(1).GetStatistic(1), 9.0f);
    EXPECT_EQ(copy.At(1).GetStatistic(0), M);
    // The copy is independent of its source.
    source.At(0).GetValues()[0] = 100;
    EXPECT_EQ(copy.At(0).GetValues()[0], 1.0f);

    FakeMetricList oneMetric;
    oneMetric.Add(std::make_unique<FakeMetric>("D24HourMean", false));
    TMetricCollection smaller(oneMetric);
    // Assigning from a collection with fewer metrics is a range error.
    EXPECT_THROW(copy.Assign(smaller), ERangeError);
}

TEST_F(MetricTest, StreamRecordRoundTrip) {
    TMetricCollection metrics = Make();
    // On reload, the mean ignores the missing day ((1 + 3 + 5) / 3 = 3) and the seasons give 1
    // (days 0-1, with day 1 missing) and 4. The hourly metric has only statistic 2.
    metrics.At(0).SetValues({1, M, 3, 5});
    metrics.At(1).SetStatistic(2, 42);
    TMemoryStream stream;
    metrics.SaveToStream(stream);
    // Daily: 4 + 16 + 20 bytes, its seasonal metric 4 + 8 + 20; hourly: 4 + 20.
    EXPECT_EQ(stream.Size(), 96);

    stream.Seek(0);
    TMetricCollection loaded = Make();
    loaded.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(loaded.At(0).GetValues(), metrics.At(0).GetValues());
    EXPECT_EQ(loaded.At(0).GetStatistic(1), 3.0f);
    EXPECT_EQ(loaded.At(0).SeasonalMetrics().At(0).GetValues(), (TSingleArray{1, 4}));
    EXPECT_EQ(loaded.At(1).ValueCount(), 0);
    EXPECT_EQ(loaded.At(1).GetStatistic(2), 42.0f);
    EXPECT_EQ(loaded.At(1).GetStatistic(1), M);
}

TEST_F(MetricTest, StoredStatisticsAreReadAsStored) {
    // A record whose statistics disagree with its values: the reader keeps
    // the stored statistics and regenerates nothing.
    TMemoryStream stream;
    // The record layout is the value array, five statistics, the seasonal value array (count 0
    // here) and its five statistics. The stored 10 and 50 disagree with {1, 2}, yet they are read
    // back as stored.
    stream.WriteSingleArray({1, 2});
    for (float s : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}) stream.WriteSingle(s);
    stream.WriteInt32(0);  // seasonal metric: no values
    for (float s : {M, M, M, M, 7.0f}) stream.WriteSingle(s);
    stream.Seek(0);
    TMetric metric(Definitions.Daily);
    const int generated = Definitions.Quarterly->Calls;
    metric.LoadFromStream(stream);
    EXPECT_EQ(metric.GetStatistic(1), 10.0f);
    EXPECT_EQ(metric.GetStatistic(5), 50.0f);
    EXPECT_EQ(metric.SeasonalMetrics().At(0).GetStatistic(5), 7.0f);
    EXPECT_EQ(Definitions.Quarterly->Calls, generated);
}

TEST_F(MetricTest, DamagedRecordsAreErrors) {
    struct Case {
        const char* what;
        int32_t count;
        int extraBytes;
    };
    // Each damage sits in the count or the length. With a count of 1 and 8 bytes, the one value
    // takes 4 bytes, leaving 4 of the 20 the five statistics need.
    const Case cases[] = {
        {"negative count", -1, 40}, {"count beyond the stream", 1000, 40}, {"truncated statistics", 1, 8}};
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.WriteInt32(c.count);
        stream.WriteBuffer(std::string(static_cast<size_t>(c.extraBytes), '\0').data(),
                           static_cast<size_t>(c.extraBytes));
        stream.Seek(0);
        TMetric metric(Definitions.Daily);
        EXPECT_THROW(metric.LoadFromStream(stream), EStreamError) << c.what;
    }
}

// Every record a writer makes agrees with itself: its statistics are those its values give, computed as the
// writer computes them, and a seasonal metric without values has none to give or was set so.
TEST_F(MetricTest, RecordsAWriterMakesAgreeWithThemselves) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TSingleArray hundred = Ramp(100);
    // Missing day 7 means the hundred values are not all valid.
    hundred[7] = M;
    const struct {
        const char* what;
        std::function<void(TMetric&)> make;
    } cases[] = {
        {"values and their seasonal values",
         [](TMetric& m) {
             m.SetValues({1, M, 3, 5});
         }},
        {"a hundred values", [&](TMetric& m) { m.SetValues(hundred); }},
        {"one value", [](TMetric& m) { m.SetValues({7}); }},
        {"missing values only",
         [](TMetric& m) {
             m.SetValues({M, M, M, M});
         }},
        {"too few days for a season",
         [](TMetric& m) {
             m.SetValues({1, 2, 3});
         }},
        {"values that give no number",
         [&](TMetric& m) {
             m.SetValues({inf, -inf, nan, 2});
         }},
        {"statistics alone", [](TMetric& m) { m.SetStatistic(1, 7); }},
        {"seasonal values set to missing after the daily ones",
         [](TMetric& m) {
             m.SetValues({1, 2, 3, 4});
             m.SeasonalMetrics().At(0).SetValues({M, M});
         }},
    };
    for (const auto& c : cases) {
        TMetric written(Definitions.Daily);
        // Each case is saved and reloaded, and the reloaded record must report no contradiction,
        // including infinite and NaN values and seasonal values overwritten with missing.
        c.make(written);
        TMemoryStream stream;
        written.SaveToStream(stream);
        stream.Seek(0);
        TMetric read(Definitions.Daily);
        read.LoadFromStream(stream);
        EXPECT_EQ(read.StoredContradiction(), "") << c.what;
    }
}

// A record that contradicts itself, as a zeroed sector leaves one: statistics that its values do not give, a
// seasonal metric without values that the daily values give. Each is told with what differs.
TEST_F(MetricTest, RecordsThatContradictThemselvesAreTold) {
    struct TRecord {
        TSingleArray values, statistics;
        TSingleArray seasonalValues, seasonalStatistics;
    };
    // Zeroed statistics stand for a record cleared to zero bytes. The messages name the first
    // statistic as Mean, the third as Max and the fifth as Sum.
    const TSingleArray zeros(5, 0.0f), missing(5, M);
    const struct {
        TRecord record;
        std::string contradiction;
    } cases[] = {
        {{{1, 2, 3, 4}, zeros, {1.5f, 3.5f}, {2.5f, 2.5f, 3.5f, 1.5f, 5}},
         "the Mean of metric D24HourMean is 0, while its 4 values give 2.5"},
        {{{0, 0, 0, 0}, {2.5f, 2.5f, 4, 1, 10}, {0, 0}, {0, 0, 0, 0, 0}},
         "the Mean of metric D24HourMean is 2.5, while its 4 values give 0"},
        {{{1, 2, 3, 4}, {2.5f, 2.5f, 9, 1, 10}, {1.5f, 3.5f}, {2.5f, 2.5f, 3.5f, 1.5f, 5}},
         "the Max of metric D24HourMean is 9, while its 4 values give 4"},
        {{{1, 2, 3, 4}, {2.5f, 2.5f, 4, 1, 10}, {}, zeros},
         "the 4 values of metric D24HourMean give 2 of 2 values of its seasonal metric QuarterlyMean, which "
         "holds none"},
        {{{1, 2, 3, 4}, {2.5f, 2.5f, 4, 1, 10}, {1.5f, 3.5f}, {2.5f, 2.5f, 3.5f, 1.5f, 0}},
         "the Sum of seasonal metric QuarterlyMean of metric D24HourMean is 0, while its 2 values give 5"},
        // Told apart from nothing: no daily values to give seasonal ones, or daily values that give none.
        {{{}, zeros, {}, zeros}, ""},
        {{{1}, {1, 1, 1, 1, 1}, {}, zeros}, ""},
    };
    // In the last case, one day cannot cover the season of days 0-1, so the daily values give no
    // seasonal value and an empty seasonal array is no contradiction.
    for (const auto& c : cases) {
        TMemoryStream stream;
        stream.WriteSingleArray(c.record.values);
        for (float s : c.record.statistics) stream.WriteSingle(s);
        stream.WriteSingleArray(c.record.seasonalValues);
        for (float s : c.record.seasonalStatistics) stream.WriteSingle(s);
        stream.Seek(0);
        TMetric read(Definitions.Daily);
        read.LoadFromStream(stream);
        EXPECT_EQ(read.StoredContradiction(), c.contradiction);
    }
}
