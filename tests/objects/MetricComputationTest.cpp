/*
 * Tests TDailyMetricComputation, which turns an hourly series into one value per whole 24-hour
 * day, following a TMetricRecord: a fixed window, a moving window, a custom formula, no
 * processing, or an unknown code. Small builders make the series and records, and Daily runs a
 * fresh computation over a whole series. Parameterised tables check the day values. Other tests
 * check single-day calls, the errors raised for bad windows and failing formulas, and that each
 * call reads the current series and record.
 */
#include "objects/entities/MetricComputation.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <numeric>

#include "objects/entities/MathHelpers.h"
#include "platform/Exception.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::M;

// Hours 0..n-1 holding 1, 2, 3, ... with the listed indexes missing.
TSingleArray Series(size_t n, std::initializer_list<size_t> missing = {}) {
    // Index i holds i + 1, so hour h holds h + 1; Series(24) has mean 12.5 and sum 300.
    TSingleArray v(n);
    std::iota(v.begin(), v.end(), 1.0f);
    for (size_t i : missing) v[i] = M;
    return v;
}

// Start and end are inclusive hours counted from each day's first hour: Fixed(5, 5) reads one
// hour, and an end past 23 reads into the next day.
TMetricRecord Fixed(int32_t start, int32_t end, TStatistic s) {
    TMetricRecord r;
    r.MetricName = "Fixed";
    r.HourlyMetricGeneration = hmgFixedWindow;
    r.StartHour = start;
    r.EndHour = end;
    r.Statistic = s;
    return r;
}

// Each window of w hours is reduced by the window statistic, and the day's window results are
// reduced by the daily statistic.
TMetricRecord Moving(int32_t w, TStatistic window, TStatistic daily) {
    TMetricRecord r;
    r.MetricName = "Moving";
    r.HourlyMetricGeneration = hmgMovingWindow;
    r.WindowSize = w;
    r.WindowStatistic = window;
    r.DailyStatistic = daily;
    return r;
}

TMetricRecord Custom(const std::string& formula) {
    TMetricRecord r;
    r.MetricName = "Custom";
    r.HourlyMetricGeneration = hmgCustom;
    r.MetricFunction = formula;
    return r;
}

// A new computation for each call, so no state carries from one case to the next.
TSingleArray Daily(const TMetricRecord& rec, const TSingleArray& hours) {
    TDailyMetricComputation c(rec);
    TSingleArray out;
    c.ComputeDailyValues(hours, out);
    return out;
}

struct WindowCase : test::NamedCase {
    TMetricRecord Rec;
    TSingleArray Hours;
    TSingleArray Expected;
};

class WindowCases : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowCases, GiveTheDailyValues) {
    const WindowCase& c = GetParam();
    TSingleArray got = Daily(c.Rec, c.Hours);
    // Checked first so the loop below can index both arrays; whole days only count, so 47 hours
    // give one day and 48 give two.
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.Expected[i]) << "day " << i;
}

TSingleArray AllMissing(size_t n) { return TSingleArray(n, M); }

// The fixed mean skips the missing hours: (2 + 4 + 9) / 3 = 5.
TSingleArray ThreeValidHours() {
    TSingleArray v = AllMissing(24);
    v[3] = 2, v[10] = 4, v[20] = 9;
    return v;
}

// A day rising to 24, with hours 0..7 missing: the first window (0-7) is
// wholly missing and skipped; the lowest window mean is that of 1..8, where
// only hour 8 (value 9) is valid.
TSingleArray DayWithMissingMorning() { return Series(24, {0, 1, 2, 3, 4, 5, 6, 7}); }

INSTANTIATE_TEST_SUITE_P(
    Metric, WindowCases,
    ::testing::Values(WindowCase{"FortySevenHoursGiveOneDay", Fixed(0, 23, stMean), Series(47), {12.5f}},
                      WindowCase{"FortyEightHoursGiveTwoDays", Fixed(0, 23, stMean), Series(48), {12.5f, 36.5f}},
                      WindowCase{"AllHoursMissing", Fixed(0, 23, stMean), AllMissing(24), {M}},
                      WindowCase{"ThreeValidHours", Fixed(0, 23, stMean), ThreeValidHours(), {5.0f}},
                      WindowCase{"OneHourEvenWhenMissing", Fixed(5, 5, stMax), Series(24, {5}), {M}},
                      WindowCase{"OneHour", Fixed(5, 5, stMin), Series(48), {6.0f, 30.0f}},
                      WindowCase{"StartAfterEndIsEmpty", Fixed(9, 8, stSum), Series(24), {M}},
                      WindowCase{"HoursBeyondTheDayReachIntoTheNext", Fixed(20, 27, stMax), Series(48), {28.0f, 48.0f}},
                      WindowCase{"MedianOfAfternoon", Fixed(12, 17, stMedian), Series(24, {12}), {16.0f}},
                      WindowCase{"MovingEightHourMeanDailyMax", Moving(8, stMean, stMax), Series(48), {20.5f, 44.5f}},
                      WindowCase{
                          "MovingSkipsWindowsWithoutValues", Moving(8, stMean, stMin), DayWithMissingMorning(), {9.0f}},
                      WindowCase{"MovingWholeDayOneWindow", Moving(24, stSum, stMean), Series(24), {300.0f}},
                      WindowCase{"MovingOneHourWindows", Moving(1, stMean, stMax), Series(24, {23}), {23.0f}},
                      WindowCase{"MovingDayAllMissing", Moving(8, stMean, stMax), AllMissing(24), {M}},
                      WindowCase{"NoneKeepsTheValues",
                                 [] {
                                     TMetricRecord r;
                                     r.HourlyMetricGeneration = hmgNone;
                                     return r;
                                 }(),
                                 {1.0f, M, 3.0f},
                                 {1.0f, M, 3.0f}},
                      WindowCase{"UnknownCodeGivesZeros",
                                 [] {
                                     TMetricRecord r;
                                     // A code outside the named generations gives 0 for each whole
                                     // day.
                                     r.HourlyMetricGeneration = 7;
                                     return r;
                                 }(),
                                 Series(48),
                                 {0.0f, 0.0f}}),
    test::CaseName());

// With no generation, a single day gives its first value, or the missing value when the day is
// empty.
TEST(MetricComputation, SingleDayValue) {
    TMetricRecord none;
    none.HourlyMetricGeneration = hmgNone;
    TDailyMetricComputation n(none);
    EXPECT_EQ(n.ComputeDailyValue({}), M);
    EXPECT_EQ(n.ComputeDailyValue({4.0f, 5.0f}), 4.0f);

    TMetricRecord fixed = Fixed(0, 23, stMax);
    EXPECT_EQ(TDailyMetricComputation(fixed).ComputeDailyValue({3.0f, 9.0f}), 9.0f);  // hours that exist
    TMetricRecord other;
    // An unknown code on the single-day call gives the missing value, not 0.
    other.HourlyMetricGeneration = 9;
    EXPECT_EQ(TDailyMetricComputation(other).ComputeDailyValue(Series(24)), M);
}

// A window of 0, below 0 or above 24 hours is refused when the values are computed, and the
// message names the size.
TEST(MetricComputation, MovingWindowOutsideOneToTwentyFourHoursIsAClearError) {
    for (int32_t w : {0, -3, 25}) {
        TMetricRecord rec = Moving(w, stMean, stMax);
        TDailyMetricComputation c(rec);
        TSingleArray out;
        try {
            c.ComputeDailyValues(Series(48), out);
            // Reached only if nothing was thrown; FAIL ends the test here.
            FAIL() << "window " << w;
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find("moving window of " + std::to_string(w) + " hours"), std::string::npos)
                << e.what();
        }
    }
}

// The single-day call with a moving window needs a full day of 24 values; 10 values or none are
// refused.
TEST(MetricComputation, MovingWindowOnPartOfADayIsAClearError) {
    TMetricRecord rec = Moving(8, stMean, stMax);
    TDailyMetricComputation c(rec);
    EXPECT_THROW(c.ComputeDailyValue(Series(10)), ERangeError);
    EXPECT_THROW(c.ComputeDailyValue({}), ERangeError);
    EXPECT_FLOAT_EQ(c.ComputeDailyValue(Series(24)), 20.5f);
}

// The outlier at hour 60 and the missing hours on all three days must give the fixed mean to the
// bit.
TEST(MetricComputation, CustomMeanEqualsFixedWindowMean) {
    TSingleArray hours = Series(72, {0, 1, 30, 47, 50});
    hours[60] = 1e6f;
    TSingleArray custom = Daily(Custom("Mean"), hours), fixed = Daily(Fixed(0, 23, stMean), hours);
    ASSERT_EQ(custom.size(), 3u);
    for (size_t d = 0; d < 3; ++d) EXPECT_EQ(custom[d], fixed[d]) << d;
}

struct FormulaCase : test::NamedCase {
    std::string Formula;
    TSingleArray Hours;
    TSingleArray Expected;
};

class FormulaCases : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaCases, GiveTheDailyValues) {
    const FormulaCase& c = GetParam();
    TSingleArray got = Daily(Custom(c.Formula), c.Hours);
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.Expected[i]) << "day " << i;
}

// StatisticsOfTheDay, day 0: hour 0 is missing, leaving 2..24. Max − Min = 22, and the median of
// those 23 values is 13, halved to 6.5. Day 1 is 25..48: 23, plus the median 36.5 halved to 18.25.
// Day is 0-based. Observations[47] + Observations[0] = 48 + 1 on every day. In SortedObservations
// the two missing hours come first, so their sum is −690, twice the missing value. Then come 2 (×
// 1000) and, last, the 50 put in hour 0.
INSTANTIATE_TEST_SUITE_P(
    Metric, FormulaCases,
    ::testing::Values(
        FormulaCase{
            "StatisticsOfTheDay", "Max - Min + Median / 2 + Sum * 0", Series(48, {0}), {22.0f + 6.5f, 23.0f + 18.25f}},
        FormulaCase{"DayNumber", "Day * 10", Series(72), {0.0f, 10.0f, 20.0f}},
        FormulaCase{"MissingDayDetectedThroughNoObservation",
                    "IIF(Mean = NoObservation, 0, Mean)",
                    [] {
                        TSingleArray v = Series(48);
                        std::fill(v.begin() + 24, v.end(), M);
                        return v;
                    }(),
                    {12.5f, 0.0f}},
        FormulaCase{"ObservationsSeeTheWholeSeries", "Observations[47] + Observations[0]", Series(48), {49.0f, 49.0f}},
        FormulaCase{"ChangesToTheSeriesStayWithinTheDay",
                    "Observations[0] := Observations[0] + 100; Mean := 0; RESULT := Observations[0] + Mean",
                    Series(48),
                    {101.0f, 101.0f}},
        FormulaCase{"DailyObservationsAreTheDaysHours",
                    "DailyObservations[23] - DailyObservations[0]",
                    Series(48),
                    {23.0f, 23.0f}},
        FormulaCase{"SortedObservationsPutMissingFirst",
                    "SortedObservations[0] + SortedObservations[1] + SortedObservations[2] * 1000 + "
                    "SortedObservations[23]",
                    [] {
                        TSingleArray v = Series(24, {3, 7});
                        v[0] = 50;
                        return v;
                    }(),
                    {-690.0f + 2000.0f + 50.0f}},
        FormulaCase{"NamesIgnoreCase", "dailyobservations[1] + MEAN * 0", Series(24), {2.0f}}),
    test::CaseName());

// Indexes 0..23 hold the day's hours; index 24 raises.
TEST(MetricComputation, DailyObservationsHoldTwentyFourValues) {
    TMetricRecord ok = Custom("DailyObservations[23]"), beyond = Custom("DailyObservations[24]");
    EXPECT_FLOAT_EQ(Daily(ok, Series(24))[0], 24.0f);
    EXPECT_ANY_THROW(Daily(beyond, Series(24)));
}

// An error of the formula reaches the caller naming the formula and the metric; a call of
// a function the formula may not call (a misspelt one) is refused before the first day,
// and the names the formula can use follow.
TEST(MetricComputation, FormulaErrorsReachTheCallerNamingTheMetric) {
    // Appended only to the message for a refused function call.
    const std::string names =
        "\nThe names it can use: Day, Mean, Median, Min, Max, Sum, NoObservation, Observations, DailyObservations, "
        "SortedObservations and the built-in functions (EXP, LN, ...).";
    // The three outcomes: a syntax error ("does not compile"), an unknown function refused before
    // evaluation (with the name list), and an error while running ("stopped").
    const std::pair<const char*, std::string> cases[] = {
        {"Mean +", "The formula \"Mean +\" of metric \"Custom\" does not compile: Syntax error in expression:\nMean +"},
        {"Meen(Observations)",
         "The formula \"Meen(Observations)\" of metric \"Custom\" does not compile: The formula calls the unknown "
         "function \"Meen\"" +
             names},
        {"UpperCase(DailyObservations)",
         "The formula \"UpperCase(DailyObservations)\" of metric \"Custom\" stopped: Could not convert variant of type "
         "(Array) into type (String)"},
    };
    for (const auto& [formula, message] : cases) {
        try {
            Daily(Custom(formula), Series(24));
            ADD_FAILURE() << formula;
        } catch (const EMetricFormulaError& e) {
            EXPECT_EQ(e.what(), message);
            // CallRefused is true exactly for the case whose message ends with the name list.
            EXPECT_EQ(e.CallRefused, message.find(names) != std::string::npos) << formula;
        }
    }
    // Five values cannot supply day 0's 24 hours, so the formula stops with a message naming the
    // metric and the count.
    TMetricRecord partial = Custom("DailyObservations[0]");
    TDailyMetricComputation c(partial);
    EXPECT_EQ(test::MessageOf([&] { c.ComputeDailyValue(Series(5)); }),
              "The formula \"DailyObservations[0]\" of metric \"Custom\" stopped: Metric \"Custom\" needs the 24 "
              "hourly values of day 0, but the series holds 5 values.");
}

// Hours 0 and 25 hold 1 and 26, so each day gives 27. After hours[0] becomes 100, the next call
// gives 126, so Observations follows the series passed in.
TEST(MetricComputation, ObservationsFollowTheSeriesOfEachCall) {
    TMetricRecord rec = Custom("Observations[0] + Observations[25]");
    TDailyMetricComputation c(rec);
    TSingleArray hours = Series(48), daily;
    c.ComputeDailyValues(hours, daily);
    EXPECT_EQ(daily, (TSingleArray{27.0f, 27.0f}));
    hours[0] = 100;
    c.ComputeDailyValues(hours, daily);
    EXPECT_EQ(daily, (TSingleArray{126.0f, 126.0f}));
    // Here the missing value is not skipped: it enters the sum as a number.
    EXPECT_FLOAT_EQ(c.CustomFunctionValue(Series(48, {25}), 1), 1.0f + M);
}

// The record is edited after the computation is built, and the next call uses the new formula.
TEST(MetricComputation, ChangedFormulaTakesEffect) {
    TMetricRecord rec = Custom("Max");
    TDailyMetricComputation c(rec);
    EXPECT_FLOAT_EQ(c.ComputeDailyValue(Series(24)), 24.0f);
    rec.MetricFunction = "Min";
    EXPECT_FLOAT_EQ(c.ComputeDailyValue(Series(24)), 1.0f);
}

}  // namespace
}  // namespace kestro
