/*
 * Tests the quantile draws of coefficient distributions. Each code's table row turns a list of
 * percentiles into one draw per percentile. CheckDistribution refuses parameters outside a row's
 * domain with an EDistributionError that names the key, and DrawCoefficient draws through the same
 * rows and refuses with the same text. Parameterised cases pin closed-form draws at single
 * percentiles and the exact wording of each refusal, and a sweep over edge values requires every
 * parameter to be either refused or drawn as finite Singles at Latin hypercube points. Smaller
 * tests cover the table order, spreads of zero, the gamma and triangular inverses, binomial range
 * errors, custom bin medians, the percentile midpoints and the scalar inverses.
 */
#include <gtest/gtest.h>

#include <boost/math/distributions/geometric.hpp>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "impact/sampling/QuantileFunctions.h"
#include "objects/db/dUtils.h"
#include "support/TestValues.h"

namespace kestro {
namespace {
using test::Inf;
using test::NaN;
using test::SingleInf;
using test::SingleNaN;

// One row of the draw table: a distribution code, its point value and two parameters as Singles
// (as the rows take them), one percentile, and the draw expected there. An infinite Expected is
// compared exactly, a finite one to within Tolerance, so a Tolerance of 0 demands the exact value.
struct TDrawCase {
    const char* Name;
    uint8_t Code;
    float Mean, P1, P2;
    // A double, so that a percentile such as 0.8413447460685429 keeps the full precision at which
    // the normal of mean 10 and deviation 2 reaches exactly 12.
    double Percentile;
    double Expected;  // NaN: the draw must be NaN
    double Tolerance;
};

// gtest prints a failing parameter through this, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const TDrawCase& c, std::ostream* os) { *os << c.Name; }

// The draw of a geometric distribution of success probability Success at the
// percentile P, against Boost.Math's quantile of the failures before the first
// success (continuous there: the draw is the smallest count whose cumulative
// probability reaches P, its ceiling), to within single precision.
TDrawCase GeometricAgainstBoost(const char* name, float success, double p) {
    // Boost's quantile may fall between whole counts, and its ceiling is the smallest whole count
    // of failures whose cumulative probability reaches p. The tolerance is half a Single epsilon
    // relative to the count: an expected 1e10 allows about 596 failures either way, since the
    // draws are only as exact as single precision.
    const double expected = std::ceil(quantile(boost::math::geometric_distribution<double>(success), p));
    // The success probability goes in P1; the point value and P2 stay 0.
    return {name, dsGeometric, 0, success, 0, p, expected, expected * std::numeric_limits<float>::epsilon() / 2};
}

// The fixture adds nothing; each case arrives through GetParam.
class DrawAtPercentile : public ::testing::TestWithParam<TDrawCase> {};

// Each case draws through its code's row of the table (the caller's route
// without the check, which refuses the infinite draws at percentiles 0 and
// 1), so the table order is checked with the formulas. Expected values are
// worked by hand from the closed forms (or the standard normal table), those
// of a tiny geometric success probability by Boost.Math.
TEST_P(DrawAtPercentile, GivesTheClosedFormValue) {
    const TDrawCase& c = GetParam();
    // A null row means the code names no distribution; a set high bit over dsNormal still reaches
    // the normal row (the HighBitOfCodeIgnored case).
    const TDistributionRow* row = DistributionRow(c.Code);
    ASSERT_NE(row, nullptr);
    // The row's Quantiles takes the percentiles, the custom values (none here), then the point
    // value, P1 and P2, and returns one draw per percentile. Calling the row directly skips
    // CheckDistribution, which would refuse percentiles 0 and 1 for the normal.
    const TVec draws = row->Quantiles(TVec{c.Percentile}, {}, c.Mean, c.P1, c.P2);
    // ASSERT ends the case before draws[0] is read from an empty result.
    ASSERT_EQ(draws.size(), 1u);
    // NaN equals nothing, so it is tested with isnan. Infinities are compared exactly because
    // EXPECT_NEAR would subtract inf from inf and get NaN.
    if (std::isnan(c.Expected))
        EXPECT_TRUE(std::isnan(draws[0])) << draws[0];
    else if (std::isinf(c.Expected))
        EXPECT_EQ(draws[0], c.Expected);
    else
        EXPECT_NEAR(draws[0], c.Expected, c.Tolerance);
    // A draw of 0 is 0, not -0 (which a report would write as "-0").
    if (c.Expected == 0) {
        // -0 and 0 compare equal, so only signbit tells them apart; the zero cases (zero means,
        // scales, trials or certain failure) are where a product with a negative factor could give
        // -0.
        EXPECT_FALSE(std::signbit(draws[0])) << draws[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, DrawAtPercentile,
    ::testing::Values(TDrawCase{"NormalLowerTail", dsNormal, 0, 1, 0, 0.025, -1.959963984540054, 1e-12},
                      TDrawCase{"NormalUpperTail", dsNormal, 0, 1, 0, 0.975, 1.959963984540054, 1e-12},
                      TDrawCase{"NormalShifted", dsNormal, 10, 2, 0, 0.8413447460685429, 12, 1e-9},
                      TDrawCase{"NormalPercentileZero", dsNormal, 0, 1, 0, 0, -Inf, 0},
                      TDrawCase{"NormalPercentileOne", dsNormal, 0, 1, 0, 1, Inf, 0},
                      TDrawCase{"NormalZeroDeviationGivesTheMean", dsNormal, 5, 0, 0, 0.025, 5, 0},
                      TDrawCase{"TriangularModeOnMinimum", dsTriangular, 2, 1, 4, 0.5, 4 - std::sqrt(4.5), 1e-6},
                      TDrawCase{"TriangularSymmetricLowerBranch", dsTriangular, 0, -1, 1, 0.125, -0.5, 1e-7},
                      TDrawCase{"TriangularSymmetricUpperBranch", dsTriangular, 0, -1, 1, 0.875, 0.5, 1e-7},
                      TDrawCase{"TriangularDegenerateGivesMean", dsTriangular, 3, 3, 3, 0.9, 3, 0},
                      TDrawCase{"TriangularDegenerateIgnoresEnds", dsTriangular, 5, 3, 3, 0.1, 5, 0},
                      TDrawCase{"PoissonLowerTail", dsPoisson, 0, 2, 0, 0.01, 0, 0},
                      TDrawCase{"PoissonMedian", dsPoisson, 0, 2, 0, 0.5, 2, 0},
                      TDrawCase{"PoissonUpperTail", dsPoisson, 0, 2, 0, 0.99, 6, 0},
                      TDrawCase{"PoissonMeanZeroGivesZero", dsPoisson, 0, 0, 0, 0.99, 0, 0},
                      TDrawCase{"BinomialTruncatesN", dsBinomial, 0, 7.9f, 0.5f, 0.999, 7, 0},
                      TDrawCase{"BinomialMedianReachesHalf", dsBinomial, 0, 7, 0.5f, 0.5, 3, 0},
                      TDrawCase{"BinomialLowerTail", dsBinomial, 0, 7, 0.5f, 0.01, 1, 0},
                      TDrawCase{"BinomialNoTrialsGivesZero", dsBinomial, 0, 0, 0.5f, 0.99, 0, 0},
                      TDrawCase{"BinomialCertainSuccessGivesTheTrials", dsBinomial, 0, 7, 1, 0.01, 7, 0},
                      TDrawCase{"BinomialCertainFailureGivesZero", dsBinomial, 0, 7, 0, 0.99, 0, 0},
                      TDrawCase{"LogNormalIgnoresMean", dsLogNormal, 100, 0, 1, 0.5, 1, 1e-12},
                      TDrawCase{"LogNormalUpperTail", dsLogNormal, 100, 0, 1, 0.975, std::exp(1.959963984540054), 1e-9},
                      TDrawCase{"LogNormalZeroDeviationGivesEToTheMean", dsLogNormal, 0, 1, 0, 0.975, std::exp(1.0), 0},
                      TDrawCase{"Uniform", dsUniform, 0, 2, 6, 0.25, 3, 0},
                      TDrawCase{"UniformEqualEndsGiveTheEnd", dsUniform, 0, 2, 2, 0.9, 2, 0},
                      TDrawCase{"ExponentialMedian", dsExponential, 0, 2, 0, 0.5, 2 * std::log(2.0), 1e-15},
                      TDrawCase{"ExponentialUpperTail", dsExponential, 0, 2, 0, 0.99, 2 * std::log(100.0), 1e-12},
                      TDrawCase{"ExponentialMeanZeroGivesZero", dsExponential, 0, 0, 0, 0.99, 0, 0},
                      TDrawCase{"GeometricTruncates", dsGeometric, 0, 0.5f, 0, 0.8, 2, 0},
                      TDrawCase{"GeometricLowerTail", dsGeometric, 0, 0.5f, 0, 0.1, 0, 0},
                      TDrawCase{"GeometricCertainSuccessGivesZero", dsGeometric, 0, 1, 0, 0.9, 0, 0},
                      // Probabilities that 1 - P1 in double loses in part (1e-10, 1e-16) or whole.
                      GeometricAgainstBoost("GeometricProbability1e10LowerTail", 1e-10f, 0.05),
                      GeometricAgainstBoost("GeometricProbability1e10UpperTail", 1e-10f, 0.95),
                      GeometricAgainstBoost("GeometricProbability1e16LowerTail", 1e-16f, 0.05),
                      GeometricAgainstBoost("GeometricProbability1e16UpperTail", 1e-16f, 0.95),
                      GeometricAgainstBoost("GeometricProbability1e17LowerTail", 1e-17f, 0.05),
                      GeometricAgainstBoost("GeometricProbability1e17UpperTail", 1e-17f, 0.95),
                      GeometricAgainstBoost("GeometricProbability1e30LowerTail", 1e-30f, 0.05),
                      GeometricAgainstBoost("GeometricProbability1e30UpperTail", 1e-30f, 0.95),
                      // A percentile that 1 - p in double loses whole: about 1e10 failures, not 0.
                      GeometricAgainstBoost("GeometricTinyPercentile", 1e-30f, 1e-20),
                      TDrawCase{"WeibullShapeOneIsExponential", dsWeibull, 0, 2, 1, 0.5, 2 * std::log(2.0), 1e-6},
                      TDrawCase{"WeibullShapeTwo", dsWeibull, 0, 2, 2, 0.5, 2 * std::sqrt(std::log(2.0)), 1e-6},
                      TDrawCase{"WeibullInfiniteShapePowerIsOne", dsWeibull, 0, 2,
                                std::numeric_limits<float>::infinity(), 0.3, 2, 0},
                      TDrawCase{"WeibullZeroScaleGivesZero", dsWeibull, 0, 0, 2, 0.9, 0, 0},
                      TDrawCase{"GammaShapeOneMedian", dsGamma, 0, 1, 3, 0.5, 3 * std::log(2.0), 1e-12},
                      TDrawCase{"GammaShapeOneUpperTail", dsGamma, 0, 1, 3, 0.99, 3 * std::log(100.0), 1e-11},
                      TDrawCase{"GammaShapeOneLowerTail", dsGamma, 0, 1, 3, 0.001, -3 * std::log(0.999), 1e-14},
                      TDrawCase{"GammaZeroScaleGivesZero", dsGamma, 0, 2, 0, 0.9, 0, 0},
                      TDrawCase{"Logistic", dsLogistic, 0, 10, 2, 0.75, 12.197224577336219, 1e-5},
                      TDrawCase{"LogisticZeroScaleGivesTheLocation", dsLogistic, 0, 10, 0, 0.1, 10, 0},
                      TDrawCase{"BetaTwoOneIsSquareRoot", dsBeta, 0, 2, 1, 0.81, 0.9, 1e-14},
                      TDrawCase{"BetaTwoOneLowerTail", dsBeta, 0, 2, 1, 0.0001, 0.01, 1e-15},
                      TDrawCase{"BetaOneTwoUpperTail", dsBeta, 0, 1, 2, 0.9999, 0.99, 1e-12},
                      TDrawCase{"Pareto", dsPareto, 0, 2, 3, 0.75, 6, 1e-14},
                      TDrawCase{"ParetoZeroScaleGivesZero", dsPareto, 0, 2, 0, 0.75, 0, 0},
                      TDrawCase{"CauchyUpperQuartile", dsCauchy, 0, 2, 10, 0.75, 12, 1e-12},
                      TDrawCase{"CauchyLowerQuartile", dsCauchy, 0, 2, 10, 0.25, 8, 1e-12},
                      TDrawCase{"CauchyZeroScaleGivesTheLocation", dsCauchy, 0, 0, 10, 0.25, 10, 0},
                      TDrawCase{"NoneGivesMean", dsNone, 0.25f, 9, 9, 0.9, 0.25, 0},
                      TDrawCase{"HighBitOfCodeIgnored", dsNormal | 0x80, 0, 1, 0, 0.975, 1.959963984540054, 1e-12}),
    [](const ::testing::TestParamInfo<TDrawCase>& testInfo) { return std::string(testInfo.param.Name); });

// A coefficient: its distribution code, point value, parameters and custom values.
struct TCoefficient {
    // Mean is the point value, P1 and P2 the distribution's own parameters; Code may carry the
    // high bit 0x80.
    uint8_t Code;
    float Mean, P1, P2;
    // Only dsCustom reads custom values; the empty default lets other coefficients be written with
    // four values.
    TSingleArray CustomValues = {};
};

// A coefficient that must be refused, with the key EDistributionError::Key must return and the
// exact what() text.
struct TRefusedCase {
    const char* Name;
    TCoefficient Coefficient;
    const char* Key;   // the key the error names
    const char* Text;  // the whole message
};

// Names a failing refusal case by its Name, as for the draw cases.
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

// The fixture adds nothing; each case arrives through GetParam.
class RefusedDistribution : public ::testing::TestWithParam<TRefusedCase> {};

// The keys the messages quote: "Beta" is the point value's key (the "of Beta" in each message),
// "P1Beta" and "P2Beta" the parameters', "CustomValues" the custom values', and "DistBeta" the
// code's, as the code-16 refusal shows.
const TDistributionKeys BetaKeys{"DistBeta", "Beta", "P1Beta", "P2Beta", "CustomValues"};

// Parameters outside a distribution's domain are refused with the key, its
// value and what it must be, by the check and by the draws alike, instead of
// giving not-a-number or infinite draws.
TEST_P(RefusedDistribution, NamesTheKeyItsValueAndWhatItMustBe) {
    const TRefusedCase& r = GetParam();
    const TCoefficient& c = r.Coefficient;
    try {
        // Ten Latin hypercube points, 0.05 to 0.95, because some refusals depend on the draws
        // themselves. In LogNormalWideSpread the message names 0.85: there the draw is e^(1 + 100
        // x 1.036), about 2.8e45, while at 0.75 it is e^(1 + 100 x 0.674), about 5e29, still a
        // Single.
        CheckDistribution(c.Code, LatinHypercubePercentiles(10), c.CustomValues, c.Mean, c.P1, c.P2, BetaKeys);
        // ADD_FAILURE, not FAIL, so the DrawCoefficient half still runs after a missed refusal.
        ADD_FAILURE() << "not refused";
    } catch (const EDistributionError& e) {
        // The key is checked on the check's route only; the draws' route is tied to it through the
        // identical text.
        EXPECT_EQ(e.Key(), r.Key);
        EXPECT_EQ(std::string(e.what()), r.Text);
    }
    try {
        // DrawCoefficient must refuse with the very same message, so drawing never gets past what
        // the check stops.
        DrawCoefficient(c.Code, LatinHypercubePercentiles(10), c.CustomValues, c.Mean, c.P1, c.P2, BetaKeys);
        ADD_FAILURE() << "drawn";
    } catch (const EDistributionError& e) {
        // A different text here would mean the two routes test the domain separately and have
        // drifted apart.
        EXPECT_EQ(std::string(e.what()), r.Text);
    }
}

// Each message names the distribution, the point value's key as owner, the parameter's key and
// value, and the rule broken. Worked values: TriangularModeBeyondTheMaximum puts the mode at 3 x
// 10 - 0 - 1 = 29, and the mean that keeps the mode in range runs from (0 + 0 + 1) / 3 to (0 + 1 +
// 1) / 3, printed as the Singles 0.33333334 and 0.6666667. The trials limit 2147483520 is 2^31 -
// 128, the largest Single below 2^31.
INSTANTIATE_TEST_SUITE_P(
    Distributions, RefusedDistribution,
    ::testing::Values(
        TRefusedCase{"NormalNegativeDeviation",
                     {dsNormal, 5, -1, 0},
                     "P1Beta",
                     "the Normal distribution of Beta has the standard deviation P1Beta = -1; it must be a finite "
                     "number at or above 0."},
        TRefusedCase{"NormalInfiniteDeviation",
                     {dsNormal, 5, SingleInf, 0},
                     "P1Beta",
                     "the Normal distribution of Beta has the standard deviation P1Beta = inf; it must be a finite "
                     "number at or above 0."},
        TRefusedCase{"NormalMeanNotANumber",
                     {dsNormal, SingleNaN, 1, 0},
                     "Beta",
                     "the Normal distribution of Beta has the mean Beta = nan; it must be a finite number."},
        TRefusedCase{"TriangularMinimumAboveMaximum",
                     {dsTriangular, 0.5f, 1, 0},
                     "P1Beta",
                     "the Triangular distribution of Beta has the minimum P1Beta = 1; it must be at or below the "
                     "maximum P2Beta = 0."},
        TRefusedCase{"TriangularModeBeyondTheMaximum",
                     {dsTriangular, 10, 0, 1},
                     "Beta",
                     "the Triangular distribution of Beta has the mean Beta = 10, which puts its mode (3 x Beta - "
                     "P1Beta - P2Beta) at 29, outside the range from the minimum P1Beta = 0 to the maximum P2Beta = "
                     "1; the mean must be from 0.33333334 to 0.6666667."},
        TRefusedCase{"PoissonNegativeMean",
                     {dsPoisson, 0, -1, 0},
                     "P1Beta",
                     "the Poisson distribution of Beta has the mean P1Beta = -1; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"BinomialNegativeTrials",
                     {dsBinomial, 0, -1, 0.5f},
                     "P1Beta",
                     "the Binomial distribution of Beta has the number of trials P1Beta = -1; it must be from 0 to "
                     "2147483520 (truncated toward zero)."},
        TRefusedCase{"BinomialTrialsBeyondInt32",
                     {dsBinomial, 0, 3e9f, 0.5f},
                     "P1Beta",
                     "the Binomial distribution of Beta has the number of trials P1Beta = 3e+09; it must be from 0 "
                     "to 2147483520 (truncated toward zero)."},
        // 2147483647, the Int32 maximum, is no Single: it rounds to 2^31.
        TRefusedCase{"BinomialTrialsOfTheInt32Maximum",
                     {dsBinomial, 0, 2147483647.0f, 0.5f},
                     "P1Beta",
                     "the Binomial distribution of Beta has the number of trials P1Beta = 2147483648; it must be from "
                     "0 to 2147483520 (truncated toward zero)."},
        TRefusedCase{"BinomialProbabilityAboveOne",
                     {dsBinomial, 0, 7, 1.5f},
                     "P2Beta",
                     "the Binomial distribution of Beta has the success probability P2Beta = 1.5; it must be from 0 "
                     "to 1."},
        TRefusedCase{"LogNormalNegativeDeviation",
                     {dsLogNormal, 0, 1, -0.5f},
                     "P2Beta",
                     "the LogNormal distribution of Beta has the standard deviation of the logarithm P2Beta = -0.5; "
                     "it must be a finite number at or above 0."},
        TRefusedCase{"LogNormalInfiniteMean",
                     {dsLogNormal, 0, -SingleInf, 1},
                     "P1Beta",
                     "the LogNormal distribution of Beta has the mean of the logarithm P1Beta = -inf; it must be a "
                     "finite number."},
        TRefusedCase{"UniformMinimumAboveMaximum",
                     {dsUniform, 0, 5, 1},
                     "P1Beta",
                     "the Uniform distribution of Beta has the minimum P1Beta = 5; it must be at or below the maximum "
                     "P2Beta = 1."},
        TRefusedCase{"ExponentialNegativeMean",
                     {dsExponential, 0, -1, 0},
                     "P1Beta",
                     "the Exponential distribution of Beta has the mean P1Beta = -1; it must be a finite number at "
                     "or above 0."},
        TRefusedCase{"GeometricNeverSucceeding",
                     {dsGeometric, 0, 0, 0},
                     "P1Beta",
                     "the Geometric distribution of Beta has the success probability P1Beta = 0; it must be above 0 "
                     "and at most 1."},
        TRefusedCase{"GeometricProbabilityAboveOne",
                     {dsGeometric, 0, 2, 0},
                     "P1Beta",
                     "the Geometric distribution of Beta has the success probability P1Beta = 2; it must be above 0 "
                     "and at most 1."},
        TRefusedCase{"WeibullNegativeScale",
                     {dsWeibull, 0, -2, 1},
                     "P1Beta",
                     "the Weibull distribution of Beta has the scale P1Beta = -2; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"WeibullZeroShape",
                     {dsWeibull, 0, 2, 0},
                     "P2Beta",
                     "the Weibull distribution of Beta has the shape P2Beta = 0; it must be above 0."},
        TRefusedCase{"GammaNegativeShape",
                     {dsGamma, 0, -1, 3},
                     "P1Beta",
                     "the Gamma distribution of Beta has the shape P1Beta = -1; it must be above 0."},
        TRefusedCase{"GammaZeroShape",
                     {dsGamma, 0, 0, 3},
                     "P1Beta",
                     "the Gamma distribution of Beta has the shape P1Beta = 0; it must be above 0."},
        TRefusedCase{"GammaNegativeScale",
                     {dsGamma, 0, 2, -3},
                     "P2Beta",
                     "the Gamma distribution of Beta has the scale P2Beta = -3; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"LogisticNegativeScale",
                     {dsLogistic, 0, 10, -2},
                     "P2Beta",
                     "the Logistic distribution of Beta has the scale P2Beta = -2; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"BetaZeroShapes",
                     {dsBeta, 0, 0, 0},
                     "P1Beta",
                     "the Beta distribution of Beta has the first shape P1Beta = 0; it must be above 0."},
        TRefusedCase{"BetaNegativeSecondShape",
                     {dsBeta, 0, 2, -1},
                     "P2Beta",
                     "the Beta distribution of Beta has the second shape P2Beta = -1; it must be above 0."},
        TRefusedCase{"ParetoZeroShape",
                     {dsPareto, 0, 0, 3},
                     "P1Beta",
                     "the Pareto distribution of Beta has the shape P1Beta = 0; it must be above 0."},
        TRefusedCase{"ParetoNegativeScale",
                     {dsPareto, 0, 2, -3},
                     "P2Beta",
                     "the Pareto distribution of Beta has the scale P2Beta = -3; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"CauchyNegativeScale",
                     {dsCauchy, 0, -2, 10},
                     "P1Beta",
                     "the Cauchy distribution of Beta has the scale P1Beta = -2; it must be a finite number at or "
                     "above 0."},
        TRefusedCase{"CauchyLocationNotANumber",
                     {dsCauchy, 0, 2, SingleNaN},
                     "P2Beta",
                     "the Cauchy distribution of Beta has the location P2Beta = nan; it must be a finite number."},
        TRefusedCase{"CustomWithoutValues",
                     {dsCustom, 0, 0, 0},
                     "CustomValues",
                     "the Custom distribution of Beta has no value in CustomValues; it must hold at least one (-345 "
                     "marks a missing one)."},
        TRefusedCase{"CustomOfMissingValuesOnly",
                     {dsCustom, 0, 0, 0, {MissingValue, SingleNaN}},
                     "CustomValues",
                     "the Custom distribution of Beta has no value in CustomValues; it must hold at least one (-345 "
                     "marks a missing one)."},
        TRefusedCase{"CustomWithAnInfiniteValue",
                     {dsCustom, 0, 0, 0, {1, -SingleInf}},
                     "CustomValues",
                     "the Custom distribution of Beta has the value -inf in CustomValues; each must be a finite "
                     "number."},
        TRefusedCase{"NonePointValueNotANumber",
                     {dsNone, SingleNaN, 0, 0},
                     "Beta",
                     "the None distribution of Beta has the point value Beta = nan; it must be a finite number."},
        // The point estimate is worked out at the point value whatever the distribution, so
        // it is refused where the draws do not read it too (a Double of 1e39 is inf).
        TRefusedCase{"PoissonPointValueInfinite",
                     {dsPoisson, SingleInf, 2, 0},
                     "Beta",
                     "the Poisson distribution of Beta has the point value Beta = inf; it must be a finite number."},
        TRefusedCase{"WeibullPointValueNotANumber",
                     {dsWeibull, SingleNaN, 2, 1.5f},
                     "Beta",
                     "the Weibull distribution of Beta has the point value Beta = nan; it must be a finite number."},
        TRefusedCase{"CustomPointValueInfinite",
                     {dsCustom, -SingleInf, 0, 0, {1, 2}},
                     "Beta",
                     "the Custom distribution of Beta has the point value Beta = -inf; it must be a finite number."},
        // A shape beyond what the inverse converges on (an infinite one too: a Double of
        // 1e300 is an infinite Single) or a Poisson mean beyond it.
        TRefusedCase{"GammaInfiniteShape",
                     {dsGamma, 0, SingleInf, 1},
                     "P1Beta",
                     "the Gamma distribution of Beta has the shape P1Beta = inf; it must be above 0 and at most "
                     "1e+10."},
        TRefusedCase{"BetaHugeSecondShape",
                     {dsBeta, 0, 2, 1e30f},
                     "P2Beta",
                     "the Beta distribution of Beta has the second shape P2Beta = 1e+30; it must be above 0 and at "
                     "most 1e+15."},
        TRefusedCase{"PoissonHugeMean",
                     {dsPoisson, 0, 1e30f, 0},
                     "P1Beta",
                     "the Poisson distribution of Beta has the mean P1Beta = 1e+30; it must be a finite number from 0 "
                     "to 1e+09."},
        // Within the domain, draws beyond single precision: a huge location, a tiny shape
        // or probability, a huge spread.
        TRefusedCase{"LogNormalHugeLocation",
                     {dsLogNormal, 0, 1e30f, 0.001f},
                     "P1Beta",
                     "the LogNormal distribution of Beta has the mean of the logarithm P1Beta = 1e+30, with which its "
                     "draw at the percentile 0.05 is inf; every draw must be a finite number in single precision (at "
                     "most 3.4028235e+38 in size)."},
        TRefusedCase{"LogNormalWideSpread",
                     {dsLogNormal, 0, 1, 100},
                     "P2Beta",
                     "the LogNormal distribution of Beta has the standard deviation of the logarithm P2Beta = 100, "
                     "with which its draw at the percentile 0.85 is 2.7927024990165155e+45; every draw must be a "
                     "finite number in single precision (at most 3.4028235e+38 in size)."},
        TRefusedCase{"ParetoTinyShape",
                     {dsPareto, 0, 1e-30f, 2},
                     "P1Beta",
                     "the Pareto distribution of Beta has the shape P1Beta = 1e-30, with which its draw at the "
                     "percentile 0.05 is inf; every draw must be a finite number in single precision (at most "
                     "3.4028235e+38 in size)."},
        // Draws near 1 / P1: 3.7e43 at the percentile 0.05. The point value, which the
        // draws do not read, is not what takes them there, however large.
        TRefusedCase{"GeometricProbabilityOfTheSmallestSubnormal",
                     {dsGeometric, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 0},
                     "P1Beta",
                     "the Geometric distribution of Beta has the success probability P1Beta = 1e-45, with which its "
                     "draw at the percentile 0.05 is 3.660411803295953e+43; every draw must be a finite number in "
                     "single precision (at most 3.4028235e+38 in size)."},
        TRefusedCase{"NormalHugeMeanAndDeviation",
                     {dsNormal, 3e38f, 1e38f, 0},
                     "P1Beta",
                     "the Normal distribution of Beta has the standard deviation P1Beta = 1e+38, with which its draw "
                     "at the percentile 0.75 is 3.674489734129435e+38; every draw must be a finite number in single "
                     "precision (at most 3.4028235e+38 in size)."},
        TRefusedCase{"HighBitOfCodeIgnored",
                     {dsNormal | 0x80, 5, -1, 0},
                     "P1Beta",
                     "the Normal distribution of Beta has the standard deviation P1Beta = -1; it must be a finite "
                     "number at or above 0."}),
    [](const ::testing::TestParamInfo<TRefusedCase>& testInfo) { return std::string(testInfo.param.Name); });

// The check reads the point value (which need only be finite where the draws
// do not read it) and only the parameters of its distribution, and passes
// what the draws take: a spread of 0, a shape or scale of infinity, a mode on an
// end, equal ends, a tiny geometric success probability whose draws are
// Singles, a custom value among missing ones; None and codes past the table
// (which DrawCoefficient refuses as a range error) are left to the caller,
// though a code naming no distribution is refused when checked alone.
TEST(CheckDistribution, PassesParametersWithinTheDomain) {
    // A coefficient that must pass; parameters its distribution does not read are set to NaN or
    // out-of-domain values.
    struct TCase {
        uint8_t Code;
        float Mean, P1, P2;
        TSingleArray CustomValues;
    } cases[] = {{dsNone, 0.25f, SingleNaN, -1, {}}, {dsNormal, 5, 0, -7, {}},
                 {dsTriangular, 2, 1, 4, {}},        {dsTriangular, 0.9f, 0.1f, 1.3f, {}},
                 {dsTriangular, 5, 3, 3, {}},        {dsPoisson, -9, 0, SingleNaN, {}},
                 {dsBinomial, 0, 7.9f, 1, {}},       {dsBinomial, 0, 2147483520.0f, 0.5f, {}},
                 {dsBinomial, 0, -0.5f, 0, {}},      {dsLogNormal, -3e38f, -3, 0, {}},
                 {dsUniform, 0, 2, 2, {}},           {dsGeometric, 0, 1, 0, {}},
                 {dsGeometric, 0, 1e-17f, 0, {}},    {dsGeometric, 0, 1e-30f, 0, {}},
                 {dsWeibull, 0, 0, SingleInf, {}},   {dsGamma, 0, 2, 0, {}},
                 {dsBeta, 0, 0.5f, 0.5f, {}},        {dsPareto, 0, SingleInf, 0, {}},
                 {dsCauchy, 0, 0, -4, {}},           {dsCustom, 3e38f, SingleNaN, SingleNaN, {MissingValue, 2}}};
    // Poisson with point value -9 and P2 NaN, None with P1 NaN and Custom with P1 and P2 NaN all
    // pass, since only the point value's finiteness and the read parameters are checked. Edge
    // values that pass include a zero spread, an infinite Weibull shape or Pareto scale, a
    // triangular mode on an end, equal uniform ends, 2147483520 trials and a geometric success of
    // 1e-30.
    for (const TCase& c : cases)
        EXPECT_NO_THROW(
            CheckDistribution(c.Code, LatinHypercubePercentiles(10), c.CustomValues, c.Mean, c.P1, c.P2, BetaKeys))
            << int(c.Code);
    // Code 16 is one past the sixteen codes 0 to 15 named in the message. Checked alone it is
    // refused with the code's key, while DrawCoefficient throws ERangeError for it instead.
    try {
        CheckDistribution(16, LatinHypercubePercentiles(10), {}, 0, 1, 1, BetaKeys);
        ADD_FAILURE() << "code 16 passed";
    } catch (const EDistributionError& e) {
        EXPECT_EQ(e.Key(), "DistBeta");
        EXPECT_EQ(std::string(e.what()),
                  "the distribution code 16 of DistBeta names no distribution; it must be from 0 (None) to 15 "
                  "(Custom): None, Normal, Triangular, Poisson, Binomial, LogNormal, Uniform, Exponential, Geometric, "
                  "Weibull, Gamma, Logistic, Beta, Pareto, Cauchy, Custom.");
    }
}

// Every distribution, its point value and each parameter it reads at every
// edge value (the others ordinary), at a run's Latin hypercube points: the
// check refuses, with the key of a parameter (that of the point value when it
// is no finite number), or every draw is a finite Single; the draws refuse as
// the check does. Of the 10,000 points a run may have, the two extreme ones
// stand for all: every quantile function rises with the percentile.
TEST(CheckDistribution, RefusesOrEveryDrawIsAFiniteSingle) {
    // Magnitudes that cross the Single limits when a quantile function scales or inverts them.
    const float tiny = 1e-30f, huge = 1e30f, most = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    // Both signed zeros, the smallest subnormal, values near the Single maximum, moderate 1e-7 and
    // 1e7, both infinities and NaN, each put into one parameter at a time.
    const float edges[] = {0,    -0.0f, tiny,  -tiny, denormal,  huge,       -huge,
                           most, -most, 1e-7f, 1e7f,  SingleInf, -SingleInf, SingleNaN};
    // Ordinary parameters of each code (Mean, P1, P2), and custom values.
    const TCoefficient ordinary[] = {{dsNone, 0.5f, 0, 0},       {dsNormal, 0.5f, 0.1f, 0},
                                     {dsTriangular, 0.5f, 0, 1}, {dsPoisson, 0, 2, 0},
                                     {dsBinomial, 0, 10, 0.5f},  {dsLogNormal, 0, 0, 1},
                                     {dsUniform, 0, 0, 1},       {dsExponential, 0, 2, 0},
                                     {dsGeometric, 0, 0.5f, 0},  {dsWeibull, 0, 2, 1.5f},
                                     {dsGamma, 0, 2, 3},         {dsLogistic, 0, 1, 2},
                                     {dsBeta, 0, 2, 3},          {dsPareto, 0, 2, 3},
                                     {dsCauchy, 0, 2, 10},       {dsCustom, 0, 0, 0, {1, 2, 3}}};
    // One ordinary coefficient per row, so the sweep reaches every code; the assert fails if a row
    // is added to the table without one here.
    ASSERT_EQ(std::size(ordinary), Distributions.size());
    int refused = 0, drawn = 0;
    // Only the first and last of the widest run's points are used: each quantile function rises
    // with the percentile, so draws finite at both extremes are finite between them.
    const TVec widest = LatinHypercubePercentiles(MaxLatinHypercubePoints);
    for (const TVec& percentiles : {LatinHypercubePercentiles(1), LatinHypercubePercentiles(10),
                                    LatinHypercubePercentiles(100), TVec{widest.front(), widest.back()}}) {
        // The point count goes into each case's name to tell the four percentile sets apart.
        const size_t points = percentiles.size();
        for (const TCoefficient& base : ordinary)
            for (int parameter = 0; parameter < 4; ++parameter) {
                // The ordinary codes carry no high bit, so they index the table directly.
                const TDistributionRow& row = Distributions[base.Code];
                const TParameterDomain* domains[] = {&row.Mean, &row.P1, &row.P2};
                // Custom values are swept only for dsCustom, and a P1 or P2 whose domain Rule is
                // TRule::None is skipped. The point value is swept for every code, because a
                // non-finite one must be refused whatever the distribution.
                if (parameter == 3 ? base.Code != dsCustom : parameter > 0 && domains[parameter]->Rule == TRule::None)
                    continue;
                for (float edge : edges) {
                    // A fresh copy per edge, so exactly one parameter departs from the ordinary
                    // values.
                    TCoefficient c = base;
                    if (parameter == 3)
                        c.CustomValues = {1, edge, edge};
                    else
                        (parameter == 0 ? c.Mean : parameter == 1 ? c.P1 : c.P2) = edge;
                    // Put into every failure message, since the loops give no other clue to the
                    // case.
                    const std::string name = std::string(row.Name) + " parameter " + std::to_string(parameter) + " = " +
                                             std::to_string(edge) + " at " + std::to_string(points) + " points";
                    // Stays empty when the check passes, and is compared with the draws' outcome
                    // below.
                    std::string refusal;
                    try {
                        CheckDistribution(c.Code, percentiles, c.CustomValues, c.Mean, c.P1, c.P2, BetaKeys);
                    } catch (const EDistributionError& e) {
                        refusal = e.what();
                        // Codes here are all within the table, so a refusal must name a
                        // parameter's key, never the code's.
                        EXPECT_TRUE(e.Key() == BetaKeys.Mean || e.Key() == BetaKeys.P1 || e.Key() == BetaKeys.P2 ||
                                    e.Key() == BetaKeys.CustomValues)
                            << name << ": " << e.Key();
                    }
                    // A non-finite point value is refused for every code, the draws reading it or
                    // not.
                    if (parameter == 0 && !std::isfinite(edge)) {
                        EXPECT_NE(refusal, "") << name;
                    }
                    try {
                        const TVec draws =
                            DrawCoefficient(c.Code, percentiles, c.CustomValues, c.Mean, c.P1, c.P2, BetaKeys);
                        // A draw after a refusal means the draws accept what the check refused.
                        EXPECT_EQ(refusal, "") << name << ": drawn after the check refused";
                        // ASSERT returns from the whole test, so a wrong count ends the sweep
                        // instead of reading past the draws.
                        ASSERT_EQ(draws.size(), percentiles.size()) << name;
                        // The draws are doubles; narrowing each to a Single must stay finite,
                        // since a double of 1e39, for one, becomes inf.
                        for (double d : draws) ASSERT_TRUE(std::isfinite(static_cast<float>(d))) << name << ": " << d;
                        ++drawn;
                    } catch (const EDistributionError& e) {
                        // Equal texts here; an empty refusal means the draws refused what the
                        // check passed.
                        EXPECT_EQ(std::string(e.what()), refusal) << name;
                        ++refused;
                    }
                }
            }
    }
    // Both outcomes occur: the edges are neither all refused nor all drawn.
    EXPECT_GT(refused, 100);
    // Both counters must pass 100, so the edges exercise both outcomes and the sweep cannot pass
    // by refusing or accepting everything.
    EXPECT_GT(drawn, 100);
}

// The rows are in code order and named as the library stores the codes.
TEST(Distributions, RowsByCodeNamedAsStored) {
    // The table is indexed by code: each row's Code is its index, its Name is the text the library
    // stores for that code, and DistributionRow returns that very row.
    for (size_t code = 0; code < Distributions.size(); ++code) {
        EXPECT_EQ(Distributions[code].Code, code);
        EXPECT_EQ(Distributions[code].Name, DistributionToText(static_cast<uint8_t>(code)));
        EXPECT_EQ(DistributionRow(static_cast<uint8_t>(code)), &Distributions[code]);
    }
    // Sixteen and 0x80 alone get no row, though the high bit over a nonzero code such as dsGamma
    // is ignored.
    EXPECT_EQ(DistributionRow(16), nullptr);
    EXPECT_EQ(DistributionRow(0x80), nullptr);
    EXPECT_EQ(DistributionRow(0x80 | dsGamma), &Distributions[dsGamma]);
}

// A spread of 0 puts every draw on the point the spread is around, at every
// Latin hypercube point.
TEST(DrawCoefficient, SpreadOfZeroDrawsOnePoint) {
    // Seven midpoints, (i + 0.5) / 7.
    const TVec ps = LatinHypercubePercentiles(7);
    // A normal deviation of 0 gives the point value, widened from the Single 0.0058f, which
    // differs from the double 0.0058.
    EXPECT_EQ(DrawCoefficient(dsNormal, ps, {}, 0.0058f, 0, 0), TVec(7, static_cast<double>(0.0058f)));
    // The lognormal's P1 is the mean of the logarithm, so a spread of 0 draws e^2.
    EXPECT_EQ(DrawCoefficient(dsLogNormal, ps, {}, 0, 2, 0), TVec(7, std::exp(2.0)));
    // A gamma scale of 0 draws 0 whatever the shape.
    EXPECT_EQ(DrawCoefficient(dsGamma, ps, {}, 0, 3, 0), TVec(7, 0.0));
    // Equal uniform ends draw that end.
    EXPECT_EQ(DrawCoefficient(dsUniform, ps, {}, 0, -1, -1), TVec(7, -1.0));
    // A logistic scale of 0 draws the location.
    EXPECT_EQ(DrawCoefficient(dsLogistic, ps, {}, 0, 4, 0), TVec(7, 4.0));
    // A binomial success probability of 1 draws all 5 trials.
    EXPECT_EQ(DrawCoefficient(dsBinomial, ps, {}, 0, 5, 1), TVec(7, 5.0));
}

// The gamma inverse agrees with the closed-form distribution function of
// shape 2 (1 - e^-x (1 + x)) in both tails.
TEST(GammaQuantiles, InvertsTheDistributionFunctionInBothTails) {
    // Percentiles from both tails and the middle, where an inverse worked from one side would lose
    // accuracy on the other.
    const TVec ps{0.001, 0.05, 0.5, 0.95, 0.999};
    // Shape 2 in P1 and scale 1.5 in P2; the point value is not read.
    const TVec draws = GammaQuantiles(ps, {}, 0, 2, 1.5f);
    for (size_t i = 0; i < ps.size(); ++i) {
        // Dividing by the scale turns each draw into one of the standard gamma, whose distribution
        // function for shape 2 is 1 - e^-x (1 + x).
        const double x = draws[i] / 1.5;
        // Putting the draw back through the distribution function must give the percentile to
        // within 1e-12.
        EXPECT_NEAR(1 - std::exp(-x) * (1 + x), ps[i], 1e-12) << ps[i];
    }
}

// Parameters beyond what the inverses converge on, or that the library gives
// up on, are reported with the distribution and its parameters instead of
// hanging, escaping as a library exception or passing as a wrong number, when
// the quantile functions are called directly (the check refuses them first).
TEST(QuantileFunctions, NonConvergingInversesNameTheDistributionAndParameters) {
    // Parameters passed straight to a row, and a part the message must contain.
    struct TCase {
        uint8_t Code;
        float P1, P2;
        const char* Text;
    } cases[] = {{dsGamma, 1e12f, 1, "gamma distribution function does not converge for shape 999999995904"},
                 {dsGamma, 1e30f, 2, "shape 1.0000000150474662e+30 and scale 2"},
                 {dsBeta, 1e30f, 1e30f, "beta distribution function does not converge for shapes"},
                 {dsPoisson, 1e30f, 0, "Poisson distribution function does not converge for mean"}};
    // Each code's row is called directly, bypassing CheckDistribution, which refuses these
    // parameters first (a gamma shape above 1e10, a Poisson mean above 1e9).
    for (const TCase& c : cases) {
        try {
            // Three midpoints are enough; the failure comes from the parameters, not the
            // percentiles.
            Distributions[c.Code].Quantiles(LatinHypercubePercentiles(3), {}, 0, c.P1, c.P2);
            ADD_FAILURE() << "no error for code " << int(c.Code);
        } catch (const EDistributionError& e) {
            // rfind from position 0 tests only the prefix "The inverse ".
            EXPECT_EQ(std::string(e.what()).rfind("The inverse ", 0), 0u) << e.what();
            // Parameters appear as the library sees them: the Single 1e12f prints as 999999995904,
            // and 1e30f widened to a double as 1.0000000150474662e+30.
            EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
        }
    }
}

// The mode is 3 x mean - minimum - maximum, and it and the ends are checked inside
// TriangularQuantiles too.
TEST(TriangularQuantiles, ModeOutsideTheRangeIsAnError) {
    struct TCase {
        float Mean, P1, P2;
        const char* Text;
    } cases[] = {{10, 0, 1, "its mode 29 (3 x mean - minimum - maximum) lies outside the range"},
                 {0, 0, 1, "its mode -1 "},
                 {1, 2, 1, "the minimum is above the maximum"}};
    // Mean 10 on 0 to 1 gives mode 29, mean 0 gives mode -1, and a minimum of 2 lies above the
    // maximum 1.
    for (const TCase& c : cases) {
        try {
            // One percentile is enough; each error comes from the parameters alone.
            TriangularQuantiles(TVec{0.5}, {}, c.Mean, c.P1, c.P2);
            ADD_FAILURE() << c.Text;
        } catch (const EDistributionError& e) {
            // Every message opens with the distribution and its mean before giving the reason.
            EXPECT_EQ(std::string(e.what()).rfind("Triangular distribution with mean ", 0), 0u);
            EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
        }
    }
}

// A mode meant to lie on an end of the range, missed by the rounding of the
// Single parameters, is taken as that end: the draws stay within the range.
TEST(TriangularQuantiles, ModeRoundedPastAnEndIsThatEnd) {
    // Single rounding puts the mode a little off 1.3f, just outside the range; it must be taken as
    // the maximum 1.3f.
    const float p1 = 0.1f, p2 = 1.3f, mean = 0.9f;  // mode 3 x 0.9 - 0.1 - 1.3 = 1.3 up to rounding
    // The extreme percentiles 0.001 and 0.999 sit where a mode past an end would push the draws
    // out of range.
    const TVec draws = TriangularQuantiles(TVec{0.001, 0.999}, {}, mean, p1, p2);
    // Within the range at both ends despite the rounding.
    EXPECT_GE(draws[0], p1);
    EXPECT_LE(draws[1], p2);
    // With the mode on the maximum the draw is minimum + sqrt(p x range x range), here 0.1 + 1.2
    // sqrt(0.999); the tolerance covers the Single parameters.
    EXPECT_NEAR(draws[1], p1 + 1.2 * std::sqrt(0.999), 1e-5);
}

TEST(BinomialQuantiles, TrialsOutsideTheInt32RangeAreARangeError) {
    // Three billion trials exceed the Int32 range; called directly, the function throws
    // ERangeError rather than EDistributionError.
    EXPECT_THROW(BinomialQuantiles(TVec{0.5}, {}, 0, 3e9f, 0.5f), ERangeError);
    // Two billion trials fit, and at success 0.5 the median draw is 1e9.
    EXPECT_EQ(BinomialQuantiles(TVec{0.5}, {}, 0, 2e9f, 0.5f)[0], 1e9);
}

// The present custom values, sorted, are cut into one bin per percentile and each bin gives its
// median.
TEST(CustomQuantiles, BinMediansOfTheCustomValues) {
    // A custom distribution with its values, a percentile count and the draws expected.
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
        {"NotANumberIsMissing", {SingleNaN, 8, SingleNaN, 2}, 2, {2, 8}},
        {"NoValues", {}, 4, {}},
        {"NoPercentiles", {1, 2, 3}, 0, {}},
    };
    // Worked values: {5, 1, 4, 2, 3} sorts to 1 to 5 and its four bins {1}, {2}, {3, 4}, {5} give
    // 1, 2, 3.5 and 5. Two values over four bins repeat, 3, 3, 7, 7. NaN and MissingValue are both
    // left out; all missing fills every bin with -345, while no values at all or no percentiles
    // give no draws.
    for (const TCase& c : cases) {
        // The percentiles' values do not matter, only their number.
        const TVec draws = CustomQuantiles(TVec(c.Percentiles, 0.123), c.Values, 99, 1, 2);
        // Exact equality, since medians of Singles are exact in double.
        EXPECT_EQ(draws, c.Expected) << c.Name;
    }
}

// The percentile i of n is (i + 0.5) / n, the midpoint of its slice.
TEST(LatinHypercubePercentiles, MidpointsOfEqualSlices) {
    // For 4 slices: 0.5 / 4 = 0.125, then steps of 0.25.
    EXPECT_EQ(LatinHypercubePercentiles(4), (TVec{0.125, 0.375, 0.625, 0.875}));
    EXPECT_EQ(LatinHypercubePercentiles(1), TVec{0.5});
    // A count of 0 or below gives no percentiles rather than an error.
    EXPECT_TRUE(LatinHypercubePercentiles(0).empty());
    EXPECT_TRUE(LatinHypercubePercentiles(-3).empty());
    const TVec ps = LatinHypercubePercentiles(3);
    // 1/6 and 5/6 have no exact binary form, so they are compared to within a few ulps.
    EXPECT_DOUBLE_EQ(ps[0], 1.0 / 6);
    EXPECT_DOUBLE_EQ(ps[2], 5.0 / 6);
}

TEST(DrawCoefficient, ConstantForNoneAndARangeErrorPastTheTable) {
    // Five midpoints, the middle one exactly 0.5.
    const TVec ps = LatinHypercubePercentiles(5);
    // None draws the Single point value widened at every percentile; P1 and P2 are not read.
    EXPECT_EQ(DrawCoefficient(dsNone, ps, {}, 0.0012f, 1, 2), TVec(5, static_cast<double>(0.0012f)));
    // No percentiles, no draws.
    EXPECT_TRUE(DrawCoefficient(dsNone, {}, {}, 1, 1, 2).empty());
    // Codes past the table, 16 and 0x80 alone, throw ERangeError from DrawCoefficient, unlike the
    // check's EDistributionError for code 16.
    EXPECT_THROW(DrawCoefficient(16, ps, {}, 0, 1, 2), ERangeError);
    EXPECT_THROW(DrawCoefficient(0x80, ps, {}, 0, 1, 2), ERangeError);
    // One draw per percentile, in percentile order.
    const TVec normal = DrawCoefficient(dsNormal, ps, {}, 0, 1, 0);
    ASSERT_EQ(normal.size(), 5u);
    // Strictly rising: the draws come in the order of the percentiles.
    for (size_t i = 1; i < normal.size(); ++i) EXPECT_LT(normal[i - 1], normal[i]);
    // The middle midpoint 0.5 is the normal's median, 0.
    EXPECT_DOUBLE_EQ(normal[2], 0);
}

// The scalar inverses take a Single percentile and Single parameters and return a Single.
TEST(ScalarInverses, WorkInSinglePrecision) {
    // A triangular with minimum, mode and maximum all 2 gives 2 at any percentile.
    EXPECT_EQ(TriangularInverse(0.3f, 2, 2, 2), 2.0f);
    // The logistic at 0.5 gives its location 3.
    EXPECT_EQ(LogisticInverse(0.5f, 3, 7), 3.0f);
    // The Weibull at percentile 0 gives 0.
    EXPECT_EQ(WeibullInverse(0, 5, 2), 0.0f);
    // The double draw is the Single result widened.
    const TVec draws = LogisticQuantiles(TVec{0.75}, {}, 0, 10, 2);
    // LogisticQuantiles returns the Single inverse at the Single percentile widened to double, so
    // its draw equals that value exactly.
    EXPECT_EQ(draws[0], static_cast<double>(LogisticInverse(0.75f, 10, 2)));
    // Round-tripping the draw through a Single changes nothing, so no double-precision digits were
    // added.
    EXPECT_EQ(draws[0], static_cast<double>(static_cast<float>(draws[0])));
}

}  // namespace
}  // namespace kestro
