#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "impact/sampling/QuantileFunctions.h"

namespace kestro {
namespace {

const double Inf = std::numeric_limits<double>::infinity();

struct TDrawCase {
    const char* Name;
    uint8_t Code;
    float Mean, P1, P2;
    double Percentile;
    double Expected;  // NaN: the draw must be NaN
    double Tolerance;
};

void PrintTo(const TDrawCase& c, std::ostream* os) { *os << c.Name; }

class DrawAtPercentile : public ::testing::TestWithParam<TDrawCase> {};

// Each case draws through the caller's route (code -> table entry), so the
// table order is checked with the formulas. Expected values are worked by hand
// from the closed forms (or the standard normal table).
TEST_P(DrawAtPercentile, GivesTheClosedFormValue) {
    const TDrawCase& c = GetParam();
    const TVec draws = DrawCoefficient(c.Code, TVec{c.Percentile}, {}, c.Mean, c.P1, c.P2);
    ASSERT_EQ(draws.size(), 1u);
    if (std::isnan(c.Expected))
        EXPECT_TRUE(std::isnan(draws[0])) << draws[0];
    else if (std::isinf(c.Expected))
        EXPECT_EQ(draws[0], c.Expected);
    else
        EXPECT_NEAR(draws[0], c.Expected, c.Tolerance);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Distributions, DrawAtPercentile,
    ::testing::Values(TDrawCase{"NormalLowerTail", dsNormal, 0, 1, 0, 0.025, -1.959963984540054, 1e-12},
                      TDrawCase{"NormalUpperTail", dsNormal, 0, 1, 0, 0.975, 1.959963984540054, 1e-12},
                      TDrawCase{"NormalShifted", dsNormal, 10, 2, 0, 0.8413447460685429, 12, 1e-9},
                      TDrawCase{"NormalPercentileZero", dsNormal, 0, 1, 0, 0, -Inf, 0},
                      TDrawCase{"NormalPercentileOne", dsNormal, 0, 1, 0, 1, Inf, 0},
                      TDrawCase{"NormalZeroDeviationIsNaN", dsNormal, 5, 0, 0, 0.5, NaN, 0},
                      TDrawCase{"NormalNegativeDeviationIsNaN", dsNormal, 5, -1, 0, 0.5, NaN, 0},
                      TDrawCase{"TriangularModeOnMinimum", dsTriangular, 2, 1, 4, 0.5, 4 - std::sqrt(4.5), 1e-6},
                      TDrawCase{"TriangularSymmetricLowerBranch", dsTriangular, 0, -1, 1, 0.125, -0.5, 1e-7},
                      TDrawCase{"TriangularSymmetricUpperBranch", dsTriangular, 0, -1, 1, 0.875, 0.5, 1e-7},
                      TDrawCase{"TriangularDegenerateGivesMean", dsTriangular, 3, 3, 3, 0.9, 3, 0},
                      TDrawCase{"TriangularDegenerateIgnoresEnds", dsTriangular, 5, 3, 3, 0.1, 5, 0},
                      TDrawCase{"PoissonLowerTail", dsPoisson, 0, 2, 0, 0.01, 0, 0},
                      TDrawCase{"PoissonMedian", dsPoisson, 0, 2, 0, 0.5, 2, 0},
                      TDrawCase{"PoissonUpperTail", dsPoisson, 0, 2, 0, 0.99, 6, 0},
                      TDrawCase{"PoissonMeanZeroGivesZero", dsPoisson, 0, 0, 0, 0.99, 0, 0},
                      TDrawCase{"PoissonNegativeMeanIsNaN", dsPoisson, 0, -1, 0, 0.5, NaN, 0},
                      TDrawCase{"BinomialTruncatesN", dsBinomial, 0, 7.9f, 0.5f, 0.999, 7, 0},
                      TDrawCase{"BinomialMedianReachesHalf", dsBinomial, 0, 7, 0.5f, 0.5, 3, 0},
                      TDrawCase{"BinomialLowerTail", dsBinomial, 0, 7, 0.5f, 0.01, 1, 0},
                      TDrawCase{"BinomialProbabilityAboveOneIsNaN", dsBinomial, 0, 7, 1.5f, 0.5, NaN, 0},
                      TDrawCase{"LogNormalIgnoresMean", dsLogNormal, 100, 0, 1, 0.5, 1, 1e-12},
                      TDrawCase{"LogNormalUpperTail", dsLogNormal, 100, 0, 1, 0.975, std::exp(1.959963984540054), 1e-9},
                      TDrawCase{"LogNormalZeroDeviationIsNaN", dsLogNormal, 0, 1, 0, 0.5, NaN, 0},
                      TDrawCase{"Uniform", dsUniform, 0, 2, 6, 0.25, 3, 0},
                      TDrawCase{"ExponentialMedian", dsExponential, 0, 2, 0, 0.5, 2 * std::log(2.0), 1e-15},
                      TDrawCase{"ExponentialUpperTail", dsExponential, 0, 2, 0, 0.99, 2 * std::log(100.0), 1e-12},
                      TDrawCase{"GeometricTruncates", dsGeometric, 0, 0.5f, 0, 0.8, 2, 0},
                      TDrawCase{"GeometricLowerTail", dsGeometric, 0, 0.5f, 0, 0.1, 0, 0},
                      TDrawCase{"WeibullShapeOneIsExponential", dsWeibull, 0, 2, 1, 0.5, 2 * std::log(2.0), 1e-6},
                      TDrawCase{"WeibullShapeTwo", dsWeibull, 0, 2, 2, 0.5, 2 * std::sqrt(std::log(2.0)), 1e-6},
                      TDrawCase{"WeibullInfiniteShapePowerIsOne", dsWeibull, 0, 2,
                                std::numeric_limits<float>::infinity(), 0.3, 2, 0},
                      TDrawCase{"GammaShapeOneMedian", dsGamma, 0, 1, 3, 0.5, 3 * std::log(2.0), 1e-12},
                      TDrawCase{"GammaShapeOneUpperTail", dsGamma, 0, 1, 3, 0.99, 3 * std::log(100.0), 1e-11},
                      TDrawCase{"GammaShapeOneLowerTail", dsGamma, 0, 1, 3, 0.001, -3 * std::log(0.999), 1e-14},
                      TDrawCase{"GammaZeroShapeIsNaN", dsGamma, 0, 0, 3, 0.5, NaN, 0},
                      TDrawCase{"Logistic", dsLogistic, 0, 10, 2, 0.75, 12.197224577336219, 1e-5},
                      TDrawCase{"BetaTwoOneIsSquareRoot", dsBeta, 0, 2, 1, 0.81, 0.9, 1e-14},
                      TDrawCase{"BetaTwoOneLowerTail", dsBeta, 0, 2, 1, 0.0001, 0.01, 1e-15},
                      TDrawCase{"BetaOneTwoUpperTail", dsBeta, 0, 1, 2, 0.9999, 0.99, 1e-12},
                      TDrawCase{"BetaNegativeShapeIsNaN", dsBeta, 0, -1, 2, 0.5, NaN, 0},
                      TDrawCase{"Pareto", dsPareto, 0, 2, 3, 0.75, 6, 1e-14},
                      TDrawCase{"CauchyUpperQuartile", dsCauchy, 0, 2, 10, 0.75, 12, 1e-12},
                      TDrawCase{"CauchyLowerQuartile", dsCauchy, 0, 2, 10, 0.25, 8, 1e-12},
                      TDrawCase{"NoneGivesMean", dsNone, 0.25f, 9, 9, 0.9, 0.25, 0},
                      TDrawCase{"HighBitOfCodeIgnored", dsNormal | 0x80, 0, 1, 0, 0.975, 1.959963984540054, 1e-12}),
    [](const ::testing::TestParamInfo<TDrawCase>& testInfo) { return std::string(testInfo.param.Name); });

// The gamma inverse agrees with the closed-form distribution function of
// shape 2 (1 - e^-x (1 + x)) in both tails.
TEST(GammaQuantiles, InvertsTheDistributionFunctionInBothTails) {
    const TVec ps{0.001, 0.05, 0.5, 0.95, 0.999};
    const TVec draws = GammaQuantiles(ps, {}, 0, 2, 1.5f);
    for (size_t i = 0; i < ps.size(); ++i) {
        const double x = draws[i] / 1.5;
        EXPECT_NEAR(1 - std::exp(-x) * (1 + x), ps[i], 1e-12) << ps[i];
    }
}

// Parameters beyond what the inverses converge on, or that the library gives
// up on, are reported with the distribution and its parameters instead of
// hanging, escaping as a library exception or passing as a wrong number.
TEST(QuantileFunctions, NonConvergingInversesNameTheDistributionAndParameters) {
    struct TCase {
        uint8_t Code;
        float P1, P2;
        const char* Text;
    } cases[] = {{dsGamma, 1e12f, 1, "gamma distribution function does not converge for shape 999999995904"},
                 {dsGamma, 1e30f, 2, "shape 1.0000000150474662e+30 and scale 2"},
                 {dsBeta, 1e30f, 1e30f, "beta distribution function does not converge for shapes"},
                 {dsPoisson, 1e30f, 0, "Poisson distribution function does not converge for mean"}};
    for (const TCase& c : cases) {
        try {
            DrawCoefficient(c.Code, LatinHypercubePercentiles(3), {}, 0, c.P1, c.P2);
            ADD_FAILURE() << "no error for code " << int(c.Code);
        } catch (const EDistributionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The inverse ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
        }
    }
}

TEST(TriangularQuantiles, ModeOutsideTheRangeIsAnError) {
    struct TCase {
        float Mean, P1, P2;
        const char* Text;
    } cases[] = {{10, 0, 1, "its mode 29 (3 x mean - minimum - maximum) lies outside the range"},
                 {0, 0, 1, "its mode -1 "},
                 {1, 2, 1, "the minimum is above the maximum"}};
    for (const TCase& c : cases) {
        try {
            TriangularQuantiles(TVec{0.5}, {}, c.Mean, c.P1, c.P2);
            ADD_FAILURE() << c.Text;
        } catch (const EDistributionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Triangular distribution with mean ", 0), 0u);
            EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
        }
    }
}

// A mode meant to lie on an end of the range, missed by the rounding of the
// Single parameters, is taken as that end: the draws stay within the range.
TEST(TriangularQuantiles, ModeRoundedPastAnEndIsThatEnd) {
    const float p1 = 0.1f, p2 = 1.3f, mean = 0.9f;  // mode 3 x 0.9 - 0.1 - 1.3 = 1.3 up to rounding
    const TVec draws = TriangularQuantiles(TVec{0.001, 0.999}, {}, mean, p1, p2);
    EXPECT_GE(draws[0], p1);
    EXPECT_LE(draws[1], p2);
    EXPECT_NEAR(draws[1], p1 + 1.2 * std::sqrt(0.999), 1e-5);
}

TEST(BinomialQuantiles, TrialsOutsideTheInt32RangeAreARangeError) {
    EXPECT_THROW(BinomialQuantiles(TVec{0.5}, {}, 0, 3e9f, 0.5f), ERangeError);
    EXPECT_EQ(BinomialQuantiles(TVec{0.5}, {}, 0, 2e9f, 0.5f)[0], 1e9);
}

TEST(CustomQuantiles, BinMediansOfTheCustomValues) {
    struct TCase {
        const char* Name;
        TSingleArray Values;
        size_t Percentiles;
        TVec Expected;
    } cases[] = {
        {"MoreValuesThanBins", {5, 1, 4, 2, 3}, 4, {1, 2, 3.5, 5}},
        {"FewerValuesThanBins", {7, 3}, 4, {3, 3, 7, 7}},
        {"AllMissing", {MissingValue, MissingValue}, 3, {-345, -345, -345}},
        {"MissingValuesLeftOut", {MissingValue, 8, MissingValue, 2}, 2, {2, 8}},
        {"NoValues", {}, 4, {}},
        {"NoPercentiles", {1, 2, 3}, 0, {}},
    };
    for (const TCase& c : cases) {
        // The percentiles' values do not matter, only their number.
        const TVec draws = CustomQuantiles(TVec(c.Percentiles, 0.123), c.Values, 99, 1, 2);
        EXPECT_EQ(draws, c.Expected) << c.Name;
    }
}

TEST(LatinHypercubePercentiles, MidpointsOfEqualSlices) {
    EXPECT_EQ(LatinHypercubePercentiles(4), (TVec{0.125, 0.375, 0.625, 0.875}));
    EXPECT_EQ(LatinHypercubePercentiles(1), TVec{0.5});
    EXPECT_TRUE(LatinHypercubePercentiles(0).empty());
    EXPECT_TRUE(LatinHypercubePercentiles(-3).empty());
    const TVec ps = LatinHypercubePercentiles(3);
    EXPECT_DOUBLE_EQ(ps[0], 1.0 / 6);
    EXPECT_DOUBLE_EQ(ps[2], 5.0 / 6);
}

TEST(DrawCoefficient, ConstantForNoneAndARangeErrorPastTheTable) {
    const TVec ps = LatinHypercubePercentiles(5);
    EXPECT_EQ(DrawCoefficient(dsNone, ps, {}, 0.0012f, 1, 2), TVec(5, static_cast<double>(0.0012f)));
    EXPECT_TRUE(DrawCoefficient(dsNone, {}, {}, 1, 1, 2).empty());
    EXPECT_THROW(DrawCoefficient(16, ps, {}, 0, 1, 2), ERangeError);
    EXPECT_THROW(DrawCoefficient(0x80, ps, {}, 0, 1, 2), ERangeError);
    // One draw per percentile, in percentile order.
    const TVec normal = DrawCoefficient(dsNormal, ps, {}, 0, 1, 0);
    ASSERT_EQ(normal.size(), 5u);
    for (size_t i = 1; i < normal.size(); ++i) EXPECT_LT(normal[i - 1], normal[i]);
    EXPECT_DOUBLE_EQ(normal[2], 0);
}

TEST(ScalarInverses, WorkInSinglePrecision) {
    EXPECT_EQ(TriangularInverse(0.3f, 2, 2, 2), 2.0f);
    EXPECT_EQ(LogisticInverse(0.5f, 3, 7), 3.0f);
    EXPECT_EQ(WeibullInverse(0, 5, 2), 0.0f);
    // The double draw is the Single result widened.
    const TVec draws = LogisticQuantiles(TVec{0.75}, {}, 0, 10, 2);
    EXPECT_EQ(draws[0], static_cast<double>(LogisticInverse(0.75f, 10, 2)));
    EXPECT_EQ(draws[0], static_cast<double>(static_cast<float>(draws[0])));
}

}  // namespace
}  // namespace kestro
