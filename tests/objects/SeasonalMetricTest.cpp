#include "objects/bSeasonalMetric.h"

#include <gtest/gtest.h>

#include "objects/MathHelpers.h"

namespace kestro {
namespace {

constexpr float M = MissingValue;

TSeasonalMetricSeasonRecord Stat(int32_t start, int32_t end, TStatistic s) {
    TSeasonalMetricSeasonRecord r;
    r.StartDay = start, r.EndDay = end, r.SeasonalMetricType = smtStatistic, r.Statistic = s;
    return r;
}

TSeasonalMetricSeasonRecord Formula(int32_t start, int32_t end, const std::string& f) {
    TSeasonalMetricSeasonRecord r;
    r.StartDay = start, r.EndDay = end, r.SeasonalMetricType = smtCustom, r.MetricFunction = f;
    return r;
}

TSingleArray Days(size_t n) {
    TSingleArray v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 10);
    return v;
}

struct SeasonCase {
    const char* Name;
    std::vector<TSeasonalMetricSeasonRecord> Seasons;
    TSingleArray Daily;
    TSingleArray Expected;
};

class SeasonalValues : public ::testing::TestWithParam<SeasonCase> {};

TEST_P(SeasonalValues, ByStatisticOrFormula) {
    const SeasonCase& c = GetParam();
    TbSeasonalMetric metric(nullptr);
    for (const auto& s : c.Seasons) ASSERT_TRUE(metric.GetSeasons().Add(s));
    TSingleArray got;
    metric.ComputeSeasonalValues(c.Daily, got);
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.Expected[i]) << "season " << i;
}

INSTANTIATE_TEST_SUITE_P(
    SeasonalMetric, SeasonalValues,
    ::testing::Values(
        SeasonCase{"WholeYear", {Stat(0, 364, stMax)}, Days(365), {9.0f}},
        SeasonCase{"SeriesShortOfTheSeason", {Stat(0, 364, stMax)}, Days(364), {M}},
        SeasonCase{"AllDaysMissing", {Stat(10, 19, stMean), Stat(20, 29, stSum)},
                   [] { TSingleArray v = Days(40); std::fill(v.begin() + 10, v.begin() + 20, M); return v; }(),
                   {M, 45.0f}},
        SeasonCase{"FormulaMeanEqualsStatisticMean", {Stat(0, 6, stMean), Formula(7, 13, "Mean")},
                   {1, 2, 3, 4, 5, 6, 8, 1, 2, 3, 4, 5, 6, 8}, {29.0f / 7, 29.0f / 7}},
        SeasonCase{"FailingFormulasGiveMissingAndTheNextSeasonRuns",
                   {Formula(0, 4, "1 DIV 0"), Formula(5, 9, "Max +"), Formula(10, 14, "Sum")}, Days(15),
                   {M, M, 10.0f}},
        SeasonCase{"FormulaVariables",
                   {Formula(2, 5, "StartDay * 100 + EndDay + SeasonalMetricValues[0] * 1000 + MetricValues[9] * 10000")},
                   Days(10), {2.0f * 1000 + 2 * 100 + 5 + 9 * 10000}},
        SeasonCase{"SortedMetricValuesPutMissingFirst",
                   {Formula(0, 3, "SortedMetricValues[0] + SortedMetricValues[1] * 10 + SortedMetricValues[3] * 100")},
                   {7, M, 3, 5}, {M + 30 + 700}},
        SeasonCase{"NoObservationAndMedian", {Formula(0, 2, "IIF(Median = NoObservation, 1, 2)")}, {M, M, M}, {1.0f}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SeasonalMetric, SeasonsMustBeOrderedAndWithinTheYear) {
    TbSeasonalMetric metric(nullptr);
    TbSeasonalMetricSeasons& seasons = metric.GetSeasons();
    EXPECT_FALSE(seasons.Add(Stat(-1, 10, stMean)));
    EXPECT_FALSE(seasons.Add(Stat(10, 365, stMean)));
    EXPECT_FALSE(seasons.Add(Stat(11, 10, stMean)));
    EXPECT_TRUE(seasons.Add(Stat(100, 200, stMean)));
    EXPECT_FALSE(seasons.Add(Stat(200, 250, stMean)));
    EXPECT_TRUE(seasons.Add(Stat(201, 250, stMean)));
    EXPECT_EQ(seasons.Count(), 2);
}

TEST(SeasonalMetric, AnUntypedSeasonGivesZero) {
    TbSeasonalMetric metric(nullptr);
    TSeasonalMetricSeasonRecord none = Stat(0, 1, stMean);
    none.SeasonalMetricType = smtNone;
    ASSERT_TRUE(metric.GetSeasons().Add(none));
    TSingleArray got;
    metric.ComputeSeasonalValues({1, 2}, got);
    EXPECT_EQ(got, TSingleArray{0.0f});
}

}  // namespace
}  // namespace kestro
