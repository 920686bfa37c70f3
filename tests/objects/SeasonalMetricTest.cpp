/*
 * Tests the seasonal metric, a list of seasons that each cover a day range of the year and compute
 * one value from a daily series, either by a statistic or by a custom formula.
 * ComputeSeasonalValues gives one value per season, in order. Seasons the series cannot fill, or
 * whose formula fails, get a missing value, but a formula that calls an unknown function ends the
 * whole computation with an exception. Add keeps seasons within days 0 to 364, ordered and without
 * overlap. Other tests check the stream's byte layout and, against the database, insert, update,
 * revert and delete, the reading of statistic texts, and loading a stream over a stored metric.
 */
#include "objects/entities/bSeasonalMetric.h"

#include <gtest/gtest.h>

#include "objects/entities/MathHelpers.h"
#include "objects/entities/bMetric.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/StreamBytes.h"
#include "support/TestDatabase.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::ByteBytes;
using test::Int32Bytes;
using test::M;
using test::StringBytes;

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

// The series repeats 0 to 9, so any ten consecutive days have a maximum of 9 and a sum of 45.
TSingleArray Days(size_t n) {
    TSingleArray v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 10);
    return v;
}

struct SeasonCase : test::NamedCase {
    std::vector<TSeasonalMetricSeasonRecord> Seasons;
    TSingleArray Daily;
    TSingleArray Expected;
};

class SeasonalValues : public ::testing::TestWithParam<SeasonCase> {};

TEST_P(SeasonalValues, ByStatisticOrFormula) {
    const SeasonCase& c = GetParam();
    // Built without a connection, since computing values needs no database.
    TbSeasonalMetric metric(nullptr);
    for (const auto& s : c.Seasons) ASSERT_TRUE(metric.GetSeasons().Add(s));
    TSingleArray got;
    metric.ComputeSeasonalValues(c.Daily, got);
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.Expected[i]) << "season " << i;
}

// Traces: a whole year of Days gives a max of 9, while 364 days cannot fill a season ending on day
// 364 and give M. Days 0 to 6 of the mean case sum to 29, so both mean forms give 29/7. The
// failing formulas give M, and the third season sums days 10 to 14 to 10. Over days 2 to 5,
// SeasonalMetricValues[0] is day 2 (value 2), while MetricValues[9] is day 9 of the whole series
// (value 9). Sorting {7, M, 3, 5} gives M, 3, 5, 7, so indexes 0, 1 and 3 give M + 30 + 700.
INSTANTIATE_TEST_SUITE_P(
    SeasonalMetric, SeasonalValues,
    ::testing::Values(
        SeasonCase{"WholeYear", {Stat(0, 364, stMax)}, Days(365), {9.0f}},
        SeasonCase{"SeriesShortOfTheSeason", {Stat(0, 364, stMax)}, Days(364), {M}},
        SeasonCase{"AllDaysMissing",
                   {Stat(10, 19, stMean), Stat(20, 29, stSum)},
                   [] {
                       TSingleArray v = Days(40);
                       // Days 10 to 19, the whole first season, become missing, so its mean is M,
                       // while the next season sums 0 to 9 to 45.
                       std::fill(v.begin() + 10, v.begin() + 20, M);
                       return v;
                   }(),
                   {M, 45.0f}},
        SeasonCase{"FormulaMeanEqualsStatisticMean",
                   {Stat(0, 6, stMean), Formula(7, 13, "Mean")},
                   {1, 2, 3, 4, 5, 6, 8, 1, 2, 3, 4, 5, 6, 8},
                   {29.0f / 7, 29.0f / 7}},
        SeasonCase{"FailingFormulasGiveMissingAndTheNextSeasonRuns",
                   {Formula(0, 4, "1 DIV 0"), Formula(5, 9, "Max +"), Formula(10, 14, "Sum")},
                   Days(15),
                   {M, M, 10.0f}},
        SeasonCase{
            "FormulaVariables",
            {Formula(2, 5, "StartDay * 100 + EndDay + SeasonalMetricValues[0] * 1000 + MetricValues[9] * 10000")},
            Days(10),
            {2.0f * 1000 + 2 * 100 + 5 + 9 * 10000}},
        SeasonCase{"SortedMetricValuesPutMissingFirst",
                   {Formula(0, 3, "SortedMetricValues[0] + SortedMetricValues[1] * 10 + SortedMetricValues[3] * 100")},
                   {7, M, 3, 5},
                   {M + 30 + 700}},
        SeasonCase{"NoObservationAndMedian", {Formula(0, 2, "IIF(Median = NoObservation, 1, 2)")}, {M, M, M}, {1.0f}}),
    test::CaseName());

// A formula that fails gives its season a missing value (above), but a call of a
// function the formula may not call (a misspelt one) is no value of a season: the
// computation ends, naming the formula, the seasonal metric and the function called, and
// listing the names the formula can use.
TEST(SeasonalMetric, AFormulaThatCallsAnUnknownFunctionIsRefused) {
    TbSeasonalMetric metric(nullptr);
    metric.SetName("Quarterly");
    ASSERT_TRUE(metric.GetSeasons().Add(Stat(0, 4, stMean)));
    // The first season computes fine, yet the unknown function in the second ends the call without
    // a result.
    ASSERT_TRUE(metric.GetSeasons().Add(Formula(5, 9, "Maxx(SeasonalMetricValues)")));
    TSingleArray got;
    try {
        metric.ComputeSeasonalValues(Days(10), got);
        ADD_FAILURE() << "computed";
    } catch (const EMetricFormulaError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The formula \"Maxx(SeasonalMetricValues)\" of seasonal metric \"Quarterly\" does not compile: The "
                  "formula calls the unknown function \"Maxx\"\nThe names it can use: MetricValues, "
                  "SeasonalMetricValues, SortedMetricValues, StartDay, EndDay, Mean, Median, Min, Max, Sum, "
                  "NoObservation and the built-in functions (EXP, LN, ...).");
    }
}

TEST(SeasonalMetric, SeasonsMustBeOrderedAndWithinTheYear) {
    TbSeasonalMetric metric(nullptr);
    TbSeasonalMetricSeasons& seasons = metric.GetSeasons();
    // Refused in turn: a negative start, an end past day 364, and a start after the end.
    EXPECT_FALSE(seasons.Add(Stat(-1, 10, stMean)));
    EXPECT_FALSE(seasons.Add(Stat(10, 365, stMean)));
    EXPECT_FALSE(seasons.Add(Stat(11, 10, stMean)));
    EXPECT_TRUE(seasons.Add(Stat(100, 200, stMean)));
    // Day 200 is the last day of the season already held, so a season starting there overlaps and
    // is refused; one starting on day 201 is taken.
    EXPECT_FALSE(seasons.Add(Stat(200, 250, stMean)));
    EXPECT_TRUE(seasons.Add(Stat(201, 250, stMean)));
    EXPECT_EQ(seasons.Count(), 2);
}

TEST(SeasonalMetric, AnUntypedSeasonGivesZero) {
    TbSeasonalMetric metric(nullptr);
    TSeasonalMetricSeasonRecord none = Stat(0, 1, stMean);
    // A season with no type yields 0 rather than a missing value.
    none.SeasonalMetricType = smtNone;
    ASSERT_TRUE(metric.GetSeasons().Add(none));
    TSingleArray got;
    metric.ComputeSeasonalValues({1, 2}, got);
    EXPECT_EQ(got, TSingleArray{0.0f});
}

// "Summer" with a statistic season and a formula season.
std::string SummerStream() {
    // Layout: the name and the season count, then per season its start day, end day and a type
    // byte, followed by a statistic byte or a formula string depending on the type.
    return StringBytes("Summer") + Int32Bytes(2) + Int32Bytes(120) + Int32Bytes(180) + ByteBytes(smtStatistic) +
           ByteBytes(stMax) + Int32Bytes(181) + Int32Bytes(272) + ByteBytes(smtCustom) + StringBytes("Mean * 2");
}

TEST(SeasonalMetric, StreamRoundTripsByteForByte) {
    TMemoryStream in(SummerStream(), "summer");
    TbSeasonalMetric metric(nullptr);
    metric.LoadFromStream(in);
    // Loading reads exactly the bytes that were written, no more.
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(metric.GetName(), "Summer");
    ASSERT_EQ(metric.GetSeasons().Count(), 2);
    TMemoryStream out;
    metric.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), SummerStream());
}

class SeasonalMetricDbTest : public ::testing::Test {
protected:
    // Each test has pollutant 1 with metric 1, which is loaded to own the seasonal metrics.
    void SetUp() override {
        conn = GetDatabaseConnection();
        ASSERT_NE(conn, nullptr) << DatabaseConnectionError();
        ASSERT_EQ(sql.ExecSQL("INSERT INTO Pollutants VALUES (1, 1, 'Ozone', 0)"), 1);
        ASSERT_EQ(sql.ExecSQL("INSERT INTO Metrics VALUES (1, 1, 'D1', 0)"), 1);
        ASSERT_TRUE(metric.LoadByID(1));
    }
    int64_t Rows(const std::string& query) { return sql.OpenQuery(query).FieldByName("N").AsInt64(); }

    // A stored seasonal metric with four seasons.
    std::unique_ptr<TbSeasonalMetric> Stored() {
        // Four mean seasons of days d to d+50, starting on days 0, 100, 200 and 300.
        auto sm = std::make_unique<TbSeasonalMetric>(conn, &metric);
        sm->SetName("Summer");
        for (int32_t d : {0, 100, 200, 300}) EXPECT_TRUE(sm->GetSeasons().Add(Stat(d, d + 50, stMean)));
        EXPECT_TRUE(sm->Insert());
        return sm;
    }

    test::TestDatabase db;
    TFbConnection* conn = nullptr;
    TDbObject sql{GetDatabaseConnection()};
    TbMetric metric{GetDatabaseConnection()};
};

TEST_F(SeasonalMetricDbTest, InsertUpdateRevertDelete) {
    auto sm = Stored();
    // A statistic season stores its statistic as text in MetricFunction, so all four rows read
    // 'Mean'.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetricSeasons WHERE MetricFunction = 'Mean'"), 4);

    TbSeasonalMetric again(conn, &metric);
    ASSERT_TRUE(again.LoadByName("Summer"));
    ASSERT_EQ(again.GetSeasons().Count(), 4);
    // The first season turns into a formula, the last is removed and the metric is renamed, and
    // one Update writes all three changes.
    again.GetSeasons().Get(0)->Rec.SeasonalMetricType = smtCustom;
    again.GetSeasons().Get(0)->Rec.MetricFunction = "Max";
    again.GetSeasons().RemoveLast();
    again.SetName("Warm");
    EXPECT_TRUE(again.Update());
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetricSeasons WHERE MetricFunction = 'Max'"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetricSeasons"), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetrics WHERE SeasonalMetricName = 'Warm'"), 1);

    again.SetName("Cold");
    EXPECT_TRUE(again.GetSeasons().Add(Stat(360, 364, stSum)));
    // Revert drops the unsaved name and the added season and returns to what Update stored.
    EXPECT_TRUE(again.Revert());
    EXPECT_EQ(again.GetName(), "Warm");
    EXPECT_EQ(again.GetSeasons().Count(), 3);

    EXPECT_TRUE(again.Delete());
    // Deleting the metric leaves no seasonal metric rows.
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetrics"), 0);
}

TEST_F(SeasonalMetricDbTest, StatisticTextsReadInAnyCase) {
    auto sm = Stored();
    // Statistic texts match whatever their case, and an unknown text reads as stNone.
    for (auto [text, code] : {std::pair{"max", stMax}, {"MAX", stMax}, {"Median", stMedian}, {"Average", stNone}}) {
        sql.ExecSQL("UPDATE SeasonalMetricSeasons SET MetricFunction = :T", {{"T", std::string(text)}});
        TbSeasonalMetric again(conn, &metric);
        ASSERT_TRUE(again.LoadByName("Summer"));
        EXPECT_EQ(again.GetSeasons().Get(0)->Rec.Statistic, code) << text;
    }
    TdSeasonalMetricSeason data(conn);
    // stRange has no stored text, so writing it throws, with the statistic's number in the
    // message.
    TSeasonalMetricSeasonRecord bad = Stat(0, 1, stRange);
    bad.SeasonalMetricID = sm->GetID();
    try {
        data.Insert(bad);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Statistic value: 6");
    }
}

TEST_F(SeasonalMetricDbTest, StreamOverlaysTheLibraryAndHoldsExactlyTheFilesSeasons) {
    auto sm = Stored();
    TMemoryStream in(SummerStream(), "summer");
    TbSeasonalMetric loaded(conn, &metric);
    loaded.LoadFromStream(in);
    // Loading matches the stored metric by name and takes its ID and its first season's ID.
    EXPECT_EQ(loaded.GetID(), sm->GetID());
    // The loaded metric holds only the stream's two seasons, not the four stored ones.
    ASSERT_EQ(loaded.GetSeasons().Count(), 2);
    EXPECT_EQ(loaded.GetSeasons().Get(0)->GetID(), sm->GetSeasons().Get(0)->GetID());
    EXPECT_EQ(loaded.GetSeasons().Get(0)->Rec.Statistic, stMax);
    EXPECT_EQ(loaded.GetSeasons().Get(1)->Rec.MetricFunction, "Mean * 2");
    EXPECT_EQ(Rows("SELECT COUNT(*) AS N FROM SeasonalMetricSeasons"), 4);  // the library is untouched
}

}  // namespace
}  // namespace kestro
