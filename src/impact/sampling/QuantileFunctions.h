#pragma once
// Draws of an uncertain coefficient. A coefficient (the Beta of a health
// impact function, the A of a valuation function, the value of a QALY
// valuation) is a distribution code, a point value Mean and two parameters P1
// and P2; before a run evaluates anything it becomes one draw per percentile.
// Each distribution is one row of Distributions: its name, its quantile
// function (a vector of percentiles to that vector of draws) and its domain
// (what Mean, P1 and P2 must be). The check, the draws and the quantile
// functions' own limits all read that row.
//
// A coefficient is drawn only when CheckDistribution passes: its parameters
// lie within the row's domain, its point value (which gives the point estimate
// whatever the distribution) is a finite number, and every draw at the run's
// percentiles is a finite number in single precision, as a run keeps it (a
// huge location, a tiny shape or probability can take a draw beyond it where
// the domain cannot say so). A refusal is an EDistributionError that names the
// distribution, the key, its value and why. A spread of 0 (a standard
// deviation, scale or mean of 0, equal ends) is the degenerate distribution:
// every draw is the point the spread is around. A quantile function trusts
// its row's domain; called directly with parameters outside it, it gives
// not-a-number (or an infinity), or an EDistributionError for a gamma, beta
// or Poisson inverse beyond where it converges.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "objects/base/dDefTypes.h"
#include "platform/Exception.h"

namespace kestro {

// The distribution codes as stored; the texts are DistributionToText's.
enum TDistribution : uint8_t {
    dsNone = 0,
    dsNormal = 1,
    dsTriangular = 2,
    dsPoisson = 3,
    dsBinomial = 4,
    dsLogNormal = 5,
    dsUniform = 6,
    dsExponential = 7,
    dsGeometric = 8,
    dsWeibull = 9,
    dsGamma = 10,
    dsLogistic = 11,
    dsBeta = 12,
    dsPareto = 13,
    dsCauchy = 14,
    dsCustom = 15
};

// A vector of percentiles or of draws.
using TVec = std::vector<double>;

// A distribution whose draws cannot be computed (see the header comment).
class EDistributionError : public Exception {
public:
    using Exception::Exception;
    EDistributionError(const std::string& message, std::string key) : Exception(message), FKey(std::move(key)) {}
    std::string ClassName() const override { return "EDistributionError"; }
    // The key whose value lies outside the distribution's domain (as
    // TDistributionKeys names it); empty for an inverse that does not converge.
    const std::string& Key() const { return FKey; }

private:
    std::string FKey;
};

// The names that the files of a coefficient's owner give its distribution
// code, point value, parameters and custom values ("DistBeta", "Beta",
// "P1Beta", "P2Beta", "CustomValues"); the errors of CheckDistribution name
// them.
struct TDistributionKeys {
    std::string Distribution = "Distribution";
    std::string Mean = "Mean";
    std::string P1 = "P1";
    std::string P2 = "P2";
    std::string CustomValues = "CustomValues";
};

// Every quantile function reads the percentiles (normally strictly between 0
// and 1), and of CustomValues, Mean, P1 and P2 only what its distribution
// uses, and returns a new vector: one draw per percentile, in percentile
// order ("Custom" excepted, see CustomQuantiles).
using TQuantileFunction = TVec (*)(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                                   float p2);

// None: Mean at every percentile.
TVec PointQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Normal: mean Mean, standard deviation P1 (0: every draw is Mean).
TVec NormalQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Triangular: minimum P1, maximum P2, mode 3 x Mean - P1 - P2. P1 = P2 is
// the degenerate distribution: every draw is Mean.
TVec TriangularQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Poisson with mean P1: the smallest k >= 0 whose cumulative probability
// reaches p (0 for a mean of 0).
TVec PoissonQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Binomial with n = P1 truncated toward zero (outside the Int32 range a range
// error) and success probability P2.
TVec BinomialQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// e to the normal draw of mean P1 and standard deviation P2 (Mean unused; a
// standard deviation of 0 gives e to the P1 at every percentile).
TVec LogNormalQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// P1 + (P2 - P1) x p.
TVec UniformQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// -P1 x ln(1 - p): exponential with mean P1.
TVec ExponentialQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// ln(1 - p) / ln(1 - P1) truncated toward zero: failures before the first
// success with success probability P1 (1: every draw is 0).
TVec GeometricQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// WeibullInverse with scale P1 and shape P2 (a scale of 0 gives 0).
TVec WeibullQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Gamma with shape P1 and scale P2 (mean P1 x P2; a scale of 0 gives 0).
TVec GammaQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// LogisticInverse with location P1 and scale P2.
TVec LogisticQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// Beta on [0, 1] with shape parameters P1 and P2.
TVec BetaQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// P2 x (1 - p) to the power -1/P1: shape P1, scale (minimum) P2 (a scale of 0
// gives 0).
TVec ParetoQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// P1 x tan(pi x (p - 0.5)) + P2: scale P1, location P2.
TVec CauchyQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);
// The custom values re-binned into as many equal-rank bins as there are
// percentiles, draw i the median of bin i; the percentiles' values are not
// read. Empty when either input is empty; all -345 when no custom value is
// valid.
TVec CustomQuantiles(const TVec& percentiles, const TSingleArray& customValues, float mean, float p1, float p2);

// What a parameter of a distribution must be.
enum class TRule : uint8_t {
    None,         // not read
    Finite,       // a location or mean
    Spread,       // a standard deviation, scale or mean of a count: 0 is the degenerate distribution
    Shape,        // above 0
    Probability,  // from 0 to 1
    Success,      // above 0, at most 1
    Trials        // truncated toward zero, from 0 up
};

// The domain of one parameter: its rule, its role in messages ("standard
// deviation") and the largest value it may take (beyond which the inverse
// stops converging, or a number of trials leaves the Int32 range); infinity
// for no bound beyond the rule's.
struct TParameterDomain {
    TRule Rule = TRule::None;
    const char* Role = "";
    float Max = std::numeric_limits<float>::infinity();
};

// A distribution: its code, its name as stored (DistributionToText), its
// quantile function and its domain. A Mean of the rule None is one the draws
// do not read; CheckDistribution still holds it to be a finite number, the
// point value.
struct TDistributionRow {
    uint8_t Code;
    const char* Name;
    TQuantileFunction Quantiles;
    TParameterDomain Mean, P1, P2;
    bool OrderedEnds = false;  // P1 at or below P2
};

// One row per distribution, by code: None (the point value Mean at every
// percentile) first, Custom last.
extern const std::array<TDistributionRow, 16> Distributions;

// The row of Code: None for 0, else the row of its low seven bits; nullptr
// for a code that names no distribution (16 to 127, and 128, which is not
// None).
const TDistributionRow* DistributionRow(uint8_t code);

// The names of the distributions, in code order, separated by ", ".
std::string DistributionNamesText();

// Scalar inverses; each computes in extended precision and returns a Single.
// TriangularInverse gives Min when Min = Max.
float TriangularInverse(float p, float mode, float min, float max);
// Scale x (-ln(1 - P)) to the power 1/Shape (an exponent of 0 gives 1, a base
// of 0 with a positive exponent 0).
float WeibullInverse(float p, float scale, float shape);
// Location - Scale x ln(1/P - 1).
float LogisticInverse(float p, float location, float scale);

// The N Latin hypercube percentiles (i + 0.5) / N, i = 0 .. N - 1, computed in
// extended precision; empty for N <= 0.
TVec LatinHypercubePercentiles(int32_t n);

// Raises EDistributionError, its Key one of Keys, unless the coefficient can
// be drawn at Percentiles: the point value Mean is a finite number (for every
// distribution: it gives the point estimate), the parameters that the
// distribution of Code reads lie within its row's domain (a location or mean a
// finite number; a standard deviation, scale or mean of a Poisson or
// exponential distribution finite and at or above 0, 0 being the degenerate
// distribution; a shape above 0; a probability from 0 to 1, a geometric
// success probability above 0; a binomial number of trials, truncated toward
// zero, from 0 to the largest Single below 2^31; a Poisson mean, gamma shape
// or beta shape no larger than its inverse converges on; a minimum at or below
// the maximum; a triangular mean that puts the mode within the range from the
// minimum to the maximum, equal ends giving the mean; custom values with a
// valid one (-345 and NaN are missing) and no infinite one), and each draw at
// Percentiles is a finite Single. A draw beyond that names the parameter, of
// those the draws read, that takes it there (the first of the shapes and
// probabilities, then the spreads, then the locations, whose ordinary value
// alone would keep every draw finite). A code that names no distribution is
// refused with its Distribution key.
void CheckDistribution(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                       float p2, const TDistributionKeys& keys);

// Raises EDistributionError, its Key the Distribution key of Keys: Text, the
// library's text of a coefficient's distribution, names none.
[[noreturn]] void UnknownDistribution(const std::string& text, const TDistributionKeys& keys);

// The draws of a coefficient as every caller takes them: a code that names
// no distribution is a range error; otherwise CheckDistribution's errors
// (naming Keys), or the row's draws at Percentiles.
TVec DrawCoefficient(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                     float p2, const TDistributionKeys& keys = {});

}  // namespace kestro
