// Results: the statistics over the percentiles and the point estimate, their
// caches, copies and the stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "impact/results/MissingResult.h"
#include "impact/results/Result.h"
#include "objects/base/dDefTypes.h"
#include "objects/storage/Stream.h"
#include "support/TestSupport.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::NaN;
using test::SingleInf;

std::unique_ptr<TPopulationResult> MakeResult(const std::vector<float>& percentiles, double pointEstimate) {
    auto r = TPopulationResult::CreateWithCount(static_cast<int32_t>(percentiles.size()));
    for (size_t i = 0; i < percentiles.size(); ++i) r->SetPercentile(static_cast<int32_t>(i), percentiles[i]);
    r->SetPointEstimate(pointEstimate);
    return r;
}

struct TStatisticsCase : test::NamedCase {
    std::vector<float> Percentiles;
    double PointEstimate;
    double Mean, Variance, StdDev;  // NaN: must be NaN
};

class ResultStatistics : public ::testing::TestWithParam<TStatisticsCase> {};

TEST_P(ResultStatistics, TakeThePointEstimateAsOneMoreValueAroundTheMeanOfThePercentiles) {
    const TStatisticsCase& c = GetParam();
    auto r = MakeResult(c.Percentiles, c.PointEstimate);
    auto expect = [](float actual, double expected) {
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(actual)) << actual;
        else
            EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::fabs(expected)));
    };
    expect(r->GetMean(), c.Mean);
    expect(r->GetVariance(), c.Variance);
    expect(r->GetStdDev(), c.StdDev);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultStatistics,
    ::testing::Values(
        TStatisticsCase{"PointEstimateAtTheMean", {1, 2, 3}, 2, 2, 2.0 / 3, std::sqrt(2.0 / 3)},
        TStatisticsCase{"PointEstimateAwayFromTheMean", {1, 2, 3}, 5, 2, 11.0 / 3, std::sqrt(11.0 / 3)},
        TStatisticsCase{"OnePercentile", {4}, 4, 4, 0, 0}, TStatisticsCase{"NoPercentiles", {}, 7, NaN, NaN, NaN},
        // Squares that no Single holds are summed in extended precision: a variance
        // within single precision is kept, one beyond it is missing while its root,
        // the deviation, is within it.
        TStatisticsCase{"SumOfSquaresBeyondSinglePrecision",
                        {6e18f, -6e18f, 6e18f, -6e18f, 6e18f, -6e18f, 6e18f, -6e18f, 6e18f, -6e18f},
                        0,
                        0,
                        3.6e37,
                        6e18},
        TStatisticsCase{"VarianceBeyondSinglePrecision", {2e37f, 4e37f}, 3e37, 3e37, -345, 1e37},
        TStatisticsCase{"DeviationNearTheLimitOfSinglePrecision", {-3e38f, 3e38f}, 0, 0, -345, 3e38},
        // Percentiles that are not numbers (of a file an earlier version wrote): no
        // statistic has a number.
        TStatisticsCase{
            "PercentilesThatAreNotNumbers", {1, std::numeric_limits<float>::infinity()}, 1, -345, -345, -345}),
    test::CaseName());

// The variance adds its terms in single precision, as the stored statistic
// always did: after 2e8, terms below half the spacing of Singles (8) are lost.
TEST(ResultVariance, SumsItsTermsInSinglePrecision) {
    std::vector<float> values{1e4f, -1e4f};
    const float small = std::sqrt(7.0f);
    for (int i = 0; i < 1000; ++i) values.insert(values.end(), {small, -small});
    auto r = MakeResult(values, 0);
    EXPECT_EQ(r->GetMean(), 0);
    EXPECT_EQ(r->GetVariance(), static_cast<float>(2e8L / 2002));
}

// A result made from others (aggregated, totalled, pooled, valued) is held
// to the rule of a health impact run: without a number in its point estimate
// or baseline, or in every percentile, it is missing; percentiles without one
// are left out and the others fill their places; a population or delta
// without one is missing alone.
struct TFiguresCase : test::NamedCase {
    std::vector<float> Percentiles;
    double PointEstimate, Baseline, Population, Delta;
    bool Missing;
    int32_t LeftOut;
    std::vector<float> Kept;  // the percentiles after (of a result that is not missing)
    double KeptPopulation, KeptDelta;
};

class ResultFigures : public ::testing::TestWithParam<TFiguresCase> {};

TEST_P(ResultFigures, ThatAreNotNumbersAreLeftOutOrMakeTheResultMissing) {
    const TFiguresCase& c = GetParam();
    auto r = MakeResult(c.Percentiles, c.PointEstimate);
    r->SetBaseline(c.Baseline);
    r->SetPopulation(c.Population);
    r->SetDelta(c.Delta);
    const TFiguresKept kept = KeepFiguresThatAreNumbers(*r);
    EXPECT_EQ(kept.Missing, c.Missing);
    EXPECT_EQ(kept.LeftOut, c.LeftOut);
    if (c.Missing) {
        EXPECT_TRUE(IsMissingResult(*r));
        EXPECT_EQ(r->GetBaseline(), MissingValue);
        EXPECT_EQ(r->GetPopulation(), MissingValue);
        return;
    }
    EXPECT_EQ(std::vector<float>(r->Percentiles()), c.Kept);
    EXPECT_EQ(r->GetPointEstimate(), c.PointEstimate);
    EXPECT_EQ(r->GetBaseline(), c.Baseline);
    EXPECT_EQ(r->GetPopulation(), c.KeptPopulation);
    EXPECT_EQ(r->GetDelta(), c.KeptDelta);
    if (c.PointEstimate != MissingValue) {
        EXPECT_NE(r->GetMean(), MissingValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFigures,
    ::testing::Values(
        TFiguresCase{{"EveryFigureANumber"}, {3, 1, 2}, 2, 5, 10, 0.5, false, 0, {3, 1, 2}, 10, 0.5},
        TFiguresCase{{"PointEstimateBeyondSinglePrecision"}, {1, 2}, 4e38, 5, 10, 0.5, true, 0, {}, 0, 0},
        TFiguresCase{{"PointEstimateNotANumber"}, {1, 2}, NaN, 5, 10, 0.5, true, 0, {}, 0, 0},
        TFiguresCase{
            {"InfiniteBaseline"}, {1, 2}, 1, -std::numeric_limits<double>::infinity(), 10, 0.5, true, 0, {}, 0, 0},
        // Two of four percentiles infinite: each of the others fills two places, in order.
        TFiguresCase{
            {"SomePercentilesInfinite"}, {SingleInf, 8, -SingleInf, 2}, 5, 0, 0, 0, false, 2, {2, 2, 8, 8}, 0, 0},
        TFiguresCase{{"NoPercentileANumber"}, {SingleInf, NaN, -SingleInf}, 5, 0, 0, 0, true, 0, {}, 0, 0},
        // A sample cut into percentiles without any number in it gives the missing value in each.
        TFiguresCase{{"PercentilesOfASampleWithoutNumbers"}, {-345, -345}, 5, 0, 0, 0, true, 0, {}, 0, 0},
        // The delta of a sum over no people (0 / 0) is missing alone.
        TFiguresCase{{"DeltaOfNoPeople"}, {1, 2}, 1.5, 0, 0, NaN, false, 0, {1, 2}, 0, MissingValue},
        // A missing result stays as it is, and is no result the rule changed.
        TFiguresCase{{"MissingAlready"}, {-345, -345}, -345, -345, -345, -345, false, 0, {-345, -345}, -345, -345}),
    test::CaseName());

TEST(ResultCaches, FollowEveryChangeOfThePercentilesAndThePointEstimate) {
    auto r = MakeResult({1, 2, 3}, 2);
    EXPECT_FLOAT_EQ(r->GetMean(), 2);
    EXPECT_NEAR(r->GetVariance(), 2.0 / 3, 1e-6);
    r->SetPercentile(2, 6);
    EXPECT_FLOAT_EQ(r->GetMean(), 3);
    // A changed point estimate changes the variance (and the deviation) at once.
    r->SetPointEstimate(9);
    EXPECT_NEAR(r->GetVariance(), (4 + 1 + 9 + 36) / 3.0, 1e-5);
    EXPECT_NEAR(r->GetStdDev(), std::sqrt(50 / 3.0), 1e-5);
    // Baseline, population and delta are no input of the statistics.
    r->SetBaseline(100);
    EXPECT_NEAR(r->GetVariance(), 50 / 3.0, 1e-5);
}

TEST(ResultPercentiles, OutsideTheCountAreARangeError) {
    auto r = TPopulationResult::CreateWithCount(3);
    EXPECT_EQ(r->GetPercentileCount(), 3);
    EXPECT_EQ(r->GetPercentile(2), 0);
    EXPECT_THROW(r->GetPercentile(3), ERangeError);
    EXPECT_THROW(r->GetPercentile(-1), ERangeError);
    EXPECT_THROW(r->SetPercentile(3, 1), ERangeError);
    EXPECT_THROW(TPopulationResult().GetPercentile(0), ERangeError);
}

TEST(ResultCopies, CarryEveryValueAndStartWithEmptyCaches) {
    std::vector<float> values(100);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
    auto source = MakeResult(values, 3);
    source->SetBaseline(10);
    source->SetPopulation(1000);
    source->SetDelta(-0.25);
    EXPECT_FLOAT_EQ(source->GetMean(), 24.75f);
    auto copy = TPopulationResult::Copy(*source);
    ASSERT_EQ(copy->GetPercentileCount(), 100);
    EXPECT_EQ(copy->Percentiles(), source->Percentiles());
    EXPECT_EQ(copy->GetPointEstimate(), 3);
    EXPECT_EQ(copy->GetBaseline(), 10);
    EXPECT_EQ(copy->GetPopulation(), 1000);
    EXPECT_EQ(copy->GetDelta(), -0.25);
    copy->SetPercentile(0, 1000);
    EXPECT_NEAR(copy->GetMean(), 24.75f + 10, 1e-4);

    const TVec vec{0.1, 0.2, 0.30000000000000004};
    auto fromVec = source->CreateFromVec(vec, 1.5, 2.5, 3.5, 4.5);
    EXPECT_EQ(fromVec->GetPercentileCount(), 3);
    EXPECT_EQ(fromVec->GetPercentile(2), 0.3f);
    EXPECT_EQ(fromVec->GetBaseline(), 2.5);
    EXPECT_EQ(fromVec->GetDelta(), 4.5);
    EXPECT_EQ(fromVec->PercentilesToVec(), (TVec{0.1f, 0.2f, 0.3f}));
}

std::string Bytes(const TResult& r) {
    TMemoryStream s;
    r.Write(s);
    return s.Bytes();
}

TEST(ResultStream, HoldsSinglesInTheFixedOrderAndReadsBack) {
    auto r = MakeResult({1.5f, -2}, 0.1);
    r->SetPopulation(250);
    r->SetDelta(0.75);
    r->SetBaseline(12);
    const std::string bytes = Bytes(*r);
    ASSERT_EQ(bytes.size(), 28u);
    float f[7];
    std::memcpy(f, bytes.data(), 12);
    int32_t n;
    std::memcpy(&n, bytes.data() + 12, 4);
    std::memcpy(f + 3, bytes.data() + 16, 12);
    EXPECT_EQ(f[0], 0.1f);
    EXPECT_EQ(f[1], 250);
    EXPECT_EQ(f[2], 0.75f);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(f[3], 1.5f);
    EXPECT_EQ(f[4], -2);
    EXPECT_EQ(f[5], 12);

    TMemoryStream in(bytes, "result");
    TPopulationResult back;
    back.Read(in);
    EXPECT_EQ(back.GetPointEstimate(), static_cast<double>(0.1f));
    EXPECT_EQ(back.Percentiles(), r->Percentiles());
    EXPECT_EQ(Bytes(back), bytes);
    EXPECT_EQ(Bytes(TPopulationResult()).size(), 20u);
}

TEST(ResultStream, DamagedFormsAreStreamErrors) {
    const std::string whole = Bytes(*MakeResult({1, 2, 3}, 1));
    std::string negative = whole, huge = whole;
    const int32_t minus = -1, big = 1 << 28;
    std::memcpy(negative.data() + 12, &minus, 4);
    std::memcpy(huge.data() + 12, &big, 4);
    for (const std::string& bytes : {negative, huge, whole.substr(0, whole.size() - 1), whole.substr(0, 10)}) {
        TMemoryStream in(bytes, "damaged");
        TPopulationResult r;
        EXPECT_THROW(r.Read(in), EStreamError) << bytes.size();
    }
}

}  // namespace
}  // namespace kestro
