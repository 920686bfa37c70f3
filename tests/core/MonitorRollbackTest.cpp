// Monitor rollback: the value functions, simple rollbacks and rollbacks to a
// standard by every interday and intraday method, on monitors inside and
// outside their regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "MonitorTestSupport.h"
#include "core/MonitorRollback.h"
#include "objects/entities/bGridDefinition.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

using test::Describe;
using test::MessageOf;

// ASSERT_EQ in a helper returns only from this function, so a size mismatch skips the element
// loop, which would otherwise index past the shorter array, and the calling test goes on to report
// its failure.
void ExpectValues(const TSingleArray& actual, const TSingleArray& expected, const std::string& name) {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << name << ", value " << i;
}

// Result holds the output of the value function, computed when the suite is instantiated rather
// than in the test body. The test only compares it with Expected.
struct ValueCase {
    std::string Name;
    TSingleArray Result, Expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.Name; }

class ValueFunctions : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueFunctions, LowerValidValuesAndKeepMissingOnes) {
    ExpectValues(GetParam().Result, GetParam().Expected, GetParam().Name);
}

// Sets the interday and intraday method and background to the same values. The region is cell
// (1,1) alone, so only monitors lying in that cell are rolled back.
TSimpleRollbackOptions Simple(TRollbackMethod method, double value, float background) {
    TSimpleRollbackOptions options;
    options.MetricName = "D24HourMean";
    options.RollbackOptions.InterdayRollbackMethod = options.RollbackOptions.IntradayRollbackMethod = method;
    options.RollbackOptions.InterdayBackground = options.RollbackOptions.IntradayBackground = background;
    options.RollbackOptions.Region = {{1, 1}};
    options.RollbackValue = value;
    return options;
}

// SplitAtBackground writes the part above the background into a and the part up to it into b. With
// background 2.5, {10, 2, M} gives {7.5, 0, M} above and {2.5, 2, M} below, and a missing value
// stays missing in both.
TSingleArray Split(const TSingleArray& values, float background, bool above) {
    TSingleArray a, b;
    SplitAtBackground(values, background, a, b);
    return above ? a : b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFunctions,
    testing::Values(ValueCase{"Percentage", PercentageRollback({10, 0, M}, 0.25f), {7.5f, 0, M}},
                    ValueCase{"IncrementalStopsAtZero", IncrementalRollback({3, 12, M}, 5), {0, 7, M}},
                    ValueCase{"PeakShaving", PeakShavingRollback({30, 40, M}, 35), {30, 35, M}},
                    // The design value 40 lands on the target 30 exactly.
                    ValueCase{"QuadraticCarriesTheDesignValueOntoTheTarget",
                              QuadraticRollback({20, 40, 50}, {40}, 40, 30),
                              {17.5f, 30, 34.375f}},
                    ValueCase{"AboveTheBackground", Split({10, 2, M}, 2.5f, true), {7.5f, 0, M}},
                    ValueCase{"BelowTheBackground", Split({10, 2, M}, 2.5f, false), {2.5f, 2, M}},
                    ValueCase{"AddBackground", AddBackground({7.5f, 0, M}, {2.5f, 2, 1}), {10, 2, M}},
                    ValueCase{"SimplePercentageAboveTheBackground",
                              SimpleRollbackValues({10, 2, M}, Simple(rmPercentage, 0.25, 2.5f)),
                              {8.125f, 2, M}},
                    ValueCase{"SimpleIncrement", SimpleRollbackValues({3, 12}, Simple(rmIncremental, 5, 0)), {0, 7}}),
    [](const auto& testInfo) { return testInfo.param.Name; });

// Four values with two metric values form two periods of two values each. The first period, whose
// metric value is 40, is rolled back; the second, with metric value M, keeps 50 and 60.
TEST(MonitorRollback, QuadraticPeriodsAndTheFailuresOfSimpleMethods) {
    // The second period has no metric value and stays: only its own values
    // matter, so they are compared apart from the first period's.
    TSingleArray twoPeriods = QuadraticRollback({20, 40, 50, 60}, {40, M}, 40, 30);
    EXPECT_FLOAT_EQ(twoPeriods[2], 50);
    EXPECT_FLOAT_EQ(twoPeriods[3], 60);
    // Three values against two metric values is rejected as an assertion failure, not as a
    // rollback error.
    EXPECT_THROW(QuadraticRollback({1, 2, 3}, {1, 2}, 2, 1), EAssertionFailed);
    EXPECT_EQ(MessageOf([] { SimpleRollbackValues({1}, Simple(rmQuadratic, 0.1, 0)); }),
              "Quadratic rollback cannot be used as a simple rollback method.");
    EXPECT_EQ(MessageOf([] { SimpleRollbackValues({1}, Simple(rmPeakShaving, 0.1, 0)); }),
              "Peak shaving cannot be used as a simple rollback method.");
}

// An ordinality of 0 lets each monitor's rank follow its own count of valid values, as
// EveryMonitorIsTestedAtItsOwnRank shows. Both backgrounds get the same value.
TRollbackToStandardOptions Standard(double standard, TRollbackMethod interday, TRollbackMethod intraday,
                                    float background, int32_t ordinality = 0,
                                    const std::string& metric = "D24HourMean") {
    TRollbackToStandardOptions entry;
    entry.AttainmentTest.Standard = standard;
    entry.AttainmentTest.MetricName = metric;
    entry.AttainmentTest.Ordinality = ordinality;
    entry.RollbackOptions.InterdayRollbackMethod = interday;
    entry.RollbackOptions.IntradayRollbackMethod = intraday;
    entry.RollbackOptions.InterdayBackground = entry.RollbackOptions.IntradayBackground = background;
    entry.RollbackOptions.Region = {{1, 1}};
    return entry;
}
// The returned info is also what the collection records, and
// SimpleRollbackChangesOnlyTheMonitorsOfItsRegion compares the two after a run.
TMonitorRollbackInfo Info(std::vector<TSimpleRollbackOptions> simple,
                          std::vector<TRollbackToStandardOptions> standard) {
    TMonitorRollbackInfo info;
    info.GridDefinitionID = 7;
    info.SimpleRollbackOptions = std::move(simple);
    info.RollbackToStandardOptions = std::move(standard);
    return info;
}

// Two one-degree cells side by side: (1,1) from 130 W and (2,1) from 129 W,
// both from 25 N.
class MonitorRollbackTest : public testing::Test {
protected:
    // Must run before Add, since FMonitors stays null until a pollutant, and with it the
    // observation type, is chosen.
    void Use(uint8_t observationType) {
        FPollutant = test::MonitorPollutant("PM2.5", {{0, 364}}, observationType);
        FMonitors = std::make_unique<TMonitorCollection>(FPollutant.get());
    }
    // A monitor in cell (1,1) or (2,1).
    TMonitor& Add(const std::string& name, int32_t column) {
        // The longitude -130.5 + column puts column 1 at -129.5 and column 2 at -128.5, the
        // centres of cells (1,1) and (2,1). The returned reference is to the monitor just appended
        // at the end.
        FMonitors->AddMonitor(FMonitors->NewMonitor(name, "", 25.5f, -130.5f + column));
        return *FMonitors->GetMonitor(FMonitors->Count() - 1);
    }
    // The returned strings are the warnings of the run; an empty array means none.
    TStringArray Run(const TMonitorRollbackInfo& info) { return FMonitors->Rollback(info, FRegion.get()); }

    std::unique_ptr<TbGridDefinition> FRegion = test::RegularDefinition("Region", 2, 1, 25, -130, 1, 1);
    std::unique_ptr<TbPollutant> FPollutant;
    std::unique_ptr<TMonitorCollection> FMonitors;
};

TEST_F(MonitorRollbackTest, SimpleRollbackChangesOnlyTheMonitorsOfItsRegion) {
    Use(otDaily);
    Add("in", 1).SetObservations({10, 2, M});
    Add("out", 2).SetObservations({10, 2, M});
    TMonitor& statistics = Add("statistics", 1);
    statistics.Metrics().At(0).SetStatistic(stMean, 10);
    statistics.Metrics().At(0).SeasonalMetrics().At(0).SetValues({10, 2});
    const TMonitorRollbackInfo info = Info({Simple(rmPercentage, 0.25, 2.5f)}, {});
    // No warning is expected, because the region holds monitors. Only "in" and the statistics
    // monitor change; "out" in cell (2,1) keeps {10, 2, M}.
    EXPECT_TRUE(Run(info).empty());
    EXPECT_EQ(FMonitors->RollbackInfo(), info);
    EXPECT_EQ(FMonitors->GetMonitor(0)->GetObservations(), (TSingleArray{8.125f, 2, M}));
    // Observations and the metric's daily values are both rolled back, each 10 becoming 8.125 as
    // in the value case.
    EXPECT_EQ(FMonitors->GetMonitor(0)->Metrics().At(0).GetValues(), (TSingleArray{8.125f, 2, M}));
    EXPECT_EQ(FMonitors->GetMonitor(1)->GetObservations(), (TSingleArray{10, 2, M}));
    // A monitor with statistics alone has its mean and its seasonal values scaled by the same
    // rule: 10 becomes 8.125, and 2 stays because it is below the background.
    EXPECT_EQ(Describe(*FMonitors->GetMonitor(2)),
              "statistics||25.5|-129.5 D24HourMean Mean=8.125 "
              "QuarterlyMean[8.125,2]");
}

// A region of a shapefile grid is its cells' polygons, not their bounding
// boxes: cell (1,1) is an L whose notch holds a monitor that stays.
TEST_F(MonitorRollbackTest, ARegionOfAShapefileGridTakesTheMonitorsInsideItsPolygons) {
    Use(otDaily);
    // Cell (1,1) is the one-degree square less its north-east quarter. The notch monitor at
    // -129.25, 25.75 lies inside the cell's bounding box but outside its polygon.
    const test::PolygonShapefile cells(
        {{1, 1, {{-130, 25}, {-130, 26}, {-129.5, 26}, {-129.5, 25.5}, {-129, 25.5}, {-129, 25}}},
         {2, 1, test::Rectangle(-129, 25, -128, 26)}});
    FRegion = cells.Definition(2, 1, "Region");
    for (auto [name, latitude, longitude] :
         {std::tuple{"in the L", 25.75f, -129.75f}, std::tuple{"in the notch", 25.75f, -129.25f},
          std::tuple{"in cell (2,1)", 25.5f, -128.5f}}) {
        FMonitors->AddMonitor(FMonitors->NewMonitor(name, "", latitude, longitude));
        FMonitors->GetMonitor(FMonitors->Count() - 1)->SetObservations({10, 2});
    }
    // Percentage 0.5 with background 0 halves {10, 2} to {5, 1}, only for the monitor inside the
    // L.
    EXPECT_TRUE(Run(Info({Simple(rmPercentage, 0.5, 0)}, {})).empty());
    EXPECT_EQ(FMonitors->GetMonitor(0)->GetObservations(), (TSingleArray{5, 1}));
    EXPECT_EQ(FMonitors->GetMonitor(1)->GetObservations(), (TSingleArray{10, 2}));
    EXPECT_EQ(FMonitors->GetMonitor(2)->GetObservations(), (TSingleArray{10, 2}));
}

TEST_F(MonitorRollbackTest, ARegionWithoutMonitorsSaysSoAndRaisesNothing) {
    Use(otDaily);
    Add("out", 2).SetObservations({10});
    // Quadratic is no simple method, but no monitor reaches it.
    TSimpleRollbackOptions quadratic = Simple(rmQuadratic, 0.1, 0);
    TRollbackToStandardOptions standard = Standard(5, rmPercentage, rmPercentage, 0);
    // Warnings number the entries from 1 within each kind. The quadratic simple method raises
    // nothing here because no monitor reaches it.
    EXPECT_EQ(Run(Info({quadratic}, {standard})),
              (TStringArray{"Warning: No monitor lies in the region of simple rollback 1; it changes nothing.",
                            "Warning: No monitor lies in the region of rollback to a standard 1; it changes "
                            "nothing."}));
    EXPECT_EQ(FMonitors->GetMonitor(0)->GetObservations(), TSingleArray{10});
    Add("in", 1).SetObservations({10});
    // Once a monitor lies in the region, the same quadratic entry fails.
    EXPECT_EQ(MessageOf([&] { Run(Info({quadratic}, {})); }),
              "Quadratic rollback cannot be used as a simple rollback method.");
}

struct StandardCase {
    std::string Name;
    TRollbackToStandardOptions Entry;
    TSingleArray Values, Expected;
};

void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.Name; }

class DailyStandard : public MonitorRollbackTest, public testing::WithParamInterface<StandardCase> {};

TEST_P(DailyStandard, LowersTheDesignValueOntoTheStandard) {
    Use(otDaily);
    TMonitor& monitor = Add("in", 1);
    monitor.SetObservations(GetParam().Values);
    Run(Info({}, {GetParam().Entry}));
    ExpectValues(monitor.Metrics().At(0).GetValues(), GetParam().Expected, GetParam().Name);
}

// The design value 40 stands 37.5 above the background 2.5, and the standard 35 stands 32.5 above
// it. Every amount above the background is therefore multiplied by 32.5 / 37.5.
constexpr float Kept = 32.5f / 37.5f;

INSTANTIATE_TEST_SUITE_P(
    Cases, DailyStandard,
    testing::Values(
        StandardCase{"PercentageAboveTheBackground",
                     Standard(35, rmPercentage, rmPercentage, 2.5f, 1),
                     {40, 20, 2, M},
                     {2.5f + 37.5f * Kept, 2.5f + 17.5f * Kept, 2, M}},
        StandardCase{
            "IncrementalByTheExcess", Standard(35, rmIncremental, rmIncremental, 2.5f, 1), {40, 20, 4}, {35, 15, 2.5f}},
        StandardCase{"PeakShavingCapsAtTheStandard",
                     Standard(35, rmPeakShaving, rmPeakShaving, 2.5f, 1),
                     {40, 36, 20},
                     {35, 35, 20}},
        // Each day is its own period: the design value 50 lands on 30, every
        // value x on x - (50 - 30) / 50^2 x^2.
        StandardCase{"QuadraticMeetsTheStandardAtTheDesignValue",
                     Standard(30, rmQuadratic, rmQuadratic, 0, 1),
                     {20, 40, 50},
                     {16.8f, 27.2f, 30}},
        StandardCase{
            "TheSecondHighestIsTested", Standard(35, rmPeakShaving, rmPeakShaving, 0, 2), {50, 34, 20}, {50, 34, 20}},
        StandardCase{
            "AMonitorAtTheStandardStays", Standard(35, rmPercentage, rmPercentage, 2.5f, 1), {35, 20}, {35, 20}}),
    [](const auto& testInfo) { return testInfo.param.Name; });

// Setting StatisticCode makes the mean the tested value. The ordinality 5 exceeds the two values,
// yet raises nothing on this path.
TEST_F(MonitorRollbackTest, AStatisticTestsTheMeanAtRankOne) {
    Use(otDaily);
    TMonitor& monitor = Add("in", 1);
    monitor.SetObservations({20, 40});
    TRollbackToStandardOptions entry = Standard(20, rmPercentage, rmPercentage, 0, 5);
    entry.AttainmentTest.StatisticCode = stMean;
    Run(Info({}, {entry}));
    // Mean 30 against 20: every value times 2/3.
    ExpectValues(monitor.Metrics().At(0).GetValues(), {40 / 3.0f, 80 / 3.0f}, "mean");
}

TEST_F(MonitorRollbackTest, EveryMonitorIsTestedAtItsOwnRank) {
    Use(otDaily);
    // 60 valid values: the second highest (34) is tested and passes.
    TSingleArray many(60, 10);
    // Peak shaving to 35 would cap the 50 if it were tested, so an unchanged 50 proves the rank
    // fell to the second highest.
    many[0] = 50, many[1] = 34;
    Add("many", 1).SetObservations(many);
    // 3 values: the highest (50) is tested, whatever the monitor before had.
    Add("few", 1).SetObservations({50, 34, 10});
    Run(Info({}, {Standard(35, rmPeakShaving, rmPeakShaving, 0)}));
    EXPECT_EQ(FMonitors->GetMonitor(0)->Metrics().At(0).GetValues()[0], 50);
    EXPECT_EQ(FMonitors->GetMonitor(1)->Metrics().At(0).GetValues(), (TSingleArray{35, 34, 10}));
}

TEST_F(MonitorRollbackTest, DailyRollbackKeepsTheOtherMetrics) {
    Use(otDaily);
    TMonitor& monitor = Add("in", 1);
    // The metric gets daily values without observations. After peak shaving, QuarterlyMean is
    // recomputed from {35, 20} as 27.5 with its second quarter missing, and D1HourMax keeps
    // Max=80.
    monitor.Metrics().At(0).SetValues({40, 20});
    monitor.Metrics().At(1).SetStatistic(stMax, 80);
    Run(Info({}, {Standard(35, rmPeakShaving, rmPeakShaving, 0, 1)}));
    EXPECT_EQ(Describe(monitor), "in||25.5|-129.5 D24HourMean[35,20] QuarterlyMean[27.5,.] D1HourMax Max=80");
}

TEST_F(MonitorRollbackTest, RanksBeyondTheValuesAndUnknownMetricsOrSeasonalMetricsAreErrors) {
    Use(otDaily);
    Add("in", 1).SetObservations({40, 20});
    // Ordinality 3 against two observations is fatal. A negative ordinality below raises
    // ERollbackError instead of a message.
    EXPECT_EQ(MessageOf([&] { Run(Info({}, {Standard(35, rmPercentage, rmPercentage, 0, 3)})); }),
              "FATAL ERROR: attainment test ordinality is higher than the number of observations.");
    EXPECT_EQ(MessageOf([&] { Run(Info({}, {Standard(35, rmPercentage, rmPercentage, 0, 1, "D8HourMax")})); }),
              "The attainment test names the metric D8HourMax, which PM2.5 does not have.");
    // A seasonal metric the metric lacks is an error, not a test of the metric's daily values.
    TRollbackToStandardOptions annual = Standard(35, rmPercentage, rmPercentage, 0, 1);
    annual.AttainmentTest.SeasonalMetricName = "AnnualMean";
    EXPECT_EQ(MessageOf([&] { Run(Info({}, {annual})); }),
              "The attainment test names the seasonal metric AnnualMean, which the metric D24HourMean of PM2.5 does "
              "not have.");
    EXPECT_THROW(Run(Info({}, {Standard(35, rmPercentage, rmPercentage, 0, -1)})), ERollbackError);
}

// Hourly monitors: the daily maximum (D1HourMax) is rolled back day by day,
// then carried to the hours by the intraday search.
class HourlyStandard : public MonitorRollbackTest {
protected:
    // Days of 24 hours, each day's hours rising to its peak at hour 12.
    static TSingleArray Hours(const TSingleArray& peaks, float base) {
        // Each peak becomes 24 hours: base everywhere except hour 12, which holds the peak.
        TSingleArray hours;
        for (float peak : peaks)
            for (int h = 0; h < 24; ++h) hours.push_back(h == 12 ? peak : base);
        return hours;
    }
    // Expects observations of at least (day + 1) * 24 hours.
    static float DayMax(const TMonitor& monitor, size_t day) {
        const TSingleArray& o = monitor.GetObservations();
        return *std::max_element(o.begin() + static_cast<long>(day * 24), o.begin() + static_cast<long>(day * 24 + 24));
    }
};

TEST_F(HourlyStandard, MonitorsOfMoreThanAYearOfHoursUseTheRankOfTheirDays) {
    Use(otHourly);
    // 20 days: 480 valid hours, more than the 365 of the observation rank.
    TSingleArray peaks(20, 30);
    peaks[3] = 80, peaks[7] = 60;
    TMonitor& monitor = Add("in", 1);
    monitor.SetObservations(Hours(peaks, 5));
    // Observations are reset for each intraday method, so each starts from peaks of 80 and 60.
    // Interday peak shaving takes those days to 50, and the intraday search reaches it within
    // 0.05.
    for (TRollbackMethod intraday : {rmPercentage, rmIncremental, rmQuadratic}) {
        monitor.SetObservations(Hours(peaks, 5));
        Run(Info({}, {Standard(50, rmPeakShaving, intraday, 2.5f, 0, "D1HourMax")}));
        SCOPED_TRACE(RollbackMethodToText(intraday));
        EXPECT_NEAR(DayMax(monitor, 3), 50, 0.05);
        EXPECT_NEAR(DayMax(monitor, 7), 50, 0.05);
        // A day at its target keeps its hours.
        EXPECT_EQ(DayMax(monitor, 0), 30);
        // Hour 0 of day 0 must stay at its base of 5, not only the day's peak.
        EXPECT_EQ(monitor.GetObservations()[0], 5);
    }
}

TEST_F(HourlyStandard, AnIntradaySearchThatCannotLowerADayEnds) {
    Use(otHourly);
    TMonitor& monitor = Add("in", 1);
    // Interday the day's 10 is to become 5; intraday every hour is at the
    // background of 10, so there is nothing above it to lower.
    TRollbackToStandardOptions entry = Standard(5, rmPercentage, rmPercentage, 0, 1, "D1HourMax");
    entry.RollbackOptions.IntradayBackground = 10;
    monitor.SetObservations(TSingleArray(24, 10));
    Run(Info({}, {entry}));
    // With nothing above the intraday background the search ends, leaving the hours untouched and
    // raising nothing.
    EXPECT_EQ(monitor.GetObservations(), TSingleArray(24, 10));
    // Peak shaving is refused as an intraday method, while the same entry with percentage passed.
    entry.RollbackOptions.IntradayRollbackMethod = rmPeakShaving;
    entry.RollbackOptions.IntradayBackground = 0;
    EXPECT_EQ(MessageOf([&] { Run(Info({}, {entry})); }),
              "FATAL ERROR:  Peak Shaving cannot be used as an intraday rollback method.");
}

TEST_F(HourlyStandard, TwoEntriesOverOneRegionApplyOneAfterTheOther) {
    Use(otHourly);
    TMonitor& monitor = Add("in", 1);
    monitor.SetObservations(Hours({80, 30}, 5));
    // The entries run in order on the same monitor: day 0's 80 is brought to 60, then to 40. Day
    // 1's 30, already under both standards, is kept.
    Run(Info({}, {Standard(60, rmPeakShaving, rmPercentage, 0, 1, "D1HourMax"),
                  Standard(40, rmPeakShaving, rmPercentage, 0, 1, "D1HourMax")}));
    EXPECT_NEAR(DayMax(monitor, 0), 40, 0.05);
    EXPECT_EQ(DayMax(monitor, 1), 30);
}

}  // namespace
}  // namespace kestro
