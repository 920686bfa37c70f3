#include "impact/sampling/QuantileFunctions.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#pragma GCC diagnostic pop

#include "core/Binner.h"
#include "expr/RealMath.h"

namespace kestro {

namespace {

namespace bmp = boost::math::policies;

// Invalid parameters give NaN, overflows and poles infinities, discrete
// quantiles the smallest k whose cumulative probability reaches p. An
// iteration that does not converge throws, so that it can be reported with
// the distribution's parameters instead of passing as a wrong number.
using TDrawPolicy = bmp::policy<bmp::domain_error<bmp::ignore_error>, bmp::evaluation_error<bmp::throw_on_error>,
                                bmp::overflow_error<bmp::ignore_error>, bmp::pole_error<bmp::ignore_error>,
                                bmp::discrete_quantile<bmp::integer_round_up>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Beyond these parameters the library's inverses no longer converge in
// bounded time (or give wrong values); such a distribution is reported as not
// converging rather than left to run.
constexpr double MaxGammaShape = 1e10;
constexpr double MaxBetaShape = 1e15;
constexpr double MaxPoissonMean = 1e9;

std::string NumberText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

[[noreturn]] void NotConverging(const std::string& distribution, const std::string& parameters,
                                const std::string& detail) {
    throw EDistributionError("The inverse " + distribution + " distribution function does not converge for " +
                             parameters + (detail.empty() ? "." : ": " + detail));
}

bool IsProbability(double p) { return p >= 0 && p <= 1; }

// Applies Draw to every percentile.
template <class F>
TVec Map(const TVec& percentiles, F draw) {
    TVec result(percentiles.size());
    for (size_t i = 0; i < percentiles.size(); ++i) result[i] = draw(percentiles[i]);
    return result;
}

// The quantiles of a distribution of the library; a percentile outside [0, 1]
// gives NaN. Any error the library raises names the distribution and its
// parameters.
template <class D>
TVec LibraryQuantiles(const TVec& percentiles, const D& distribution, const std::string& name,
                      const std::string& parameters) {
    try {
        return Map(percentiles, [&](double p) { return IsProbability(p) ? quantile(distribution, p) : NaN; });
    } catch (const std::exception& e) {
        NotConverging(name, parameters, e.what());
    }
}

// A Single-precision scalar inverse applied element by element: p rounded to
// Single, the result stored in the double vector.
template <class F>
TVec MapSingle(const TVec& percentiles, F inverse) {
    return Map(percentiles, [&](double p) { return static_cast<double>(inverse(static_cast<float>(p))); });
}

}  // namespace

TVec NormalQuantiles(const TVec& percentiles, const TSingleArray&, float mean, float p1, float) {
    const double sd = p1;
    if (!(sd > 0) || !std::isfinite(sd) || !std::isfinite(static_cast<double>(mean)))
        return TVec(percentiles.size(), NaN);
    return LibraryQuantiles(percentiles, boost::math::normal_distribution<double, TDrawPolicy>(mean, sd), "normal",
                            "mean " + NumberText(mean) + " and standard deviation " + NumberText(sd));
}

TVec TriangularQuantiles(const TVec& percentiles, const TSingleArray&, float mean, float p1, float p2) {
    // All the mass on one value: the mean.
    if (p1 == p2) return TVec(percentiles.size(), static_cast<double>(mean));
    const long double exactMode = 3.0L * mean - p1 - p2;
    float mode = static_cast<float>(exactMode);
    // The mode is derived from Singles, so a mode meant to lie on an end may
    // miss it by a few units of the last place; within that it is the end.
    const long double slack =
        8.0L * std::numeric_limits<float>::epsilon() * (3.0L * std::fabs(mean) + std::fabs(p1) + std::fabs(p2));
    if (p1 < p2 && exactMode >= p1 - slack && exactMode <= p2 + slack) {
        mode = std::clamp(mode, p1, p2);
    } else {
        throw EDistributionError("Triangular distribution with mean " + NumberText(mean) + ", minimum " +
                                 NumberText(p1) + " and maximum " + NumberText(p2) + ": its mode " +
                                 NumberText(static_cast<double>(exactMode)) + " (3 x mean - minimum - maximum)" +
                                 (p1 < p2 ? " lies outside the range from the minimum to the maximum."
                                          : " has no range: the minimum is above the maximum."));
    }
    return MapSingle(percentiles, [&](float p) { return TriangularInverse(p, mode, p1, p2); });
}

TVec PoissonQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float) {
    const double lambda = p1;
    // A mean of 0 puts all the mass on 0.
    if (lambda == 0) return Map(percentiles, [](double p) { return IsProbability(p) ? 0.0 : NaN; });
    if (!(lambda > 0) || !std::isfinite(lambda)) return TVec(percentiles.size(), NaN);
    const std::string parameters = "mean " + NumberText(lambda);
    if (lambda > MaxPoissonMean) NotConverging("Poisson", parameters, "");
    return LibraryQuantiles(percentiles, boost::math::poisson_distribution<double, TDrawPolicy>(lambda), "Poisson",
                            parameters);
}

TVec BinomialQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double truncated = std::trunc(static_cast<double>(p1));
    if (!(truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max()))
        throw ERangeError("Binomial distribution: the number of trials " + NumberText(p1) +
                          " is outside the Int32 range.");
    const double n = truncated;
    const double q = p2;
    if (n < 0 || !IsProbability(q)) return TVec(percentiles.size(), NaN);
    return LibraryQuantiles(percentiles, boost::math::binomial_distribution<double, TDrawPolicy>(n, q), "binomial",
                            "n " + NumberText(n) + " and success probability " + NumberText(q));
}

TVec LogNormalQuantiles(const TVec& percentiles, const TSingleArray& customValues, float, float p1, float p2) {
    TVec result = NormalQuantiles(percentiles, customValues, p1, p2, 0);
    for (double& x : result) x = std::exp(x);
    return result;
}

TVec UniformQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double low = p1, high = p2;
    return Map(percentiles, [&](double p) { return low + (high - low) * p; });
}

TVec ExponentialQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float) {
    const double scale = p1;
    return Map(percentiles, [&](double p) { return -scale * std::log(1 - p); });
}

TVec GeometricQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float) {
    const double denominator = std::log(1 - static_cast<double>(p1));
    return Map(percentiles, [&](double p) { return std::trunc(std::log(1 - p) / denominator); });
}

TVec WeibullQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    return MapSingle(percentiles, [&](float p) { return WeibullInverse(p, p1, p2); });
}

TVec GammaQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double shape = p1, scale = p2;
    if (!(shape > 0) || !(scale > 0) || !std::isfinite(shape) || !std::isfinite(scale))
        return TVec(percentiles.size(), NaN);
    const std::string parameters = "shape " + NumberText(shape) + " and scale " + NumberText(scale);
    if (shape > MaxGammaShape) NotConverging("gamma", parameters, "");
    return LibraryQuantiles(percentiles, boost::math::gamma_distribution<double, TDrawPolicy>(shape, scale), "gamma",
                            parameters);
}

TVec LogisticQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    return MapSingle(percentiles, [&](float p) { return LogisticInverse(p, p1, p2); });
}

TVec BetaQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double a = p1, b = p2;
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return TVec(percentiles.size(), NaN);
    const std::string parameters = "shapes " + NumberText(a) + " and " + NumberText(b);
    if (a > MaxBetaShape || b > MaxBetaShape) NotConverging("beta", parameters, "");
    return LibraryQuantiles(percentiles, boost::math::beta_distribution<double, TDrawPolicy>(a, b), "beta", parameters);
}

TVec ParetoQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double exponent = -1 / static_cast<double>(p1), scale = p2;
    return Map(percentiles, [&](double p) { return scale * std::pow(1 - p, exponent); });
}

TVec CauchyQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double scale = p1, location = p2;
    return Map(percentiles, [&](double p) { return scale * std::tan(std::numbers::pi * (p - 0.5)) + location; });
}

TVec CustomQuantiles(const TVec& percentiles, const TSingleArray& customValues, float, float, float) {
    TVec result;
    if (percentiles.empty() || customValues.empty()) return result;
    // One daily season over all the custom values, one bin per percentile.
    TSeasonDef season;
    season.StartDay = 0;
    season.EndDay = static_cast<int32_t>(customValues.size());
    season.StartHour = 0;
    season.EndHour = 24;
    season.NumBins = static_cast<int32_t>(percentiles.size());
    TBinner binner(TSeasonDefArray{season});
    binner.SetDaily(true);
    binner.Fill(customValues);
    TSingleArray medians;
    binner.BinStatistics(bsMedian, medians);
    result.assign(medians.begin(), medians.end());
    return result;
}

const std::array<TQuantileFunction, 15> QuantileFunctions = {
    NormalQuantiles,   TriangularQuantiles,  PoissonQuantiles,   BinomialQuantiles, LogNormalQuantiles,
    UniformQuantiles,  ExponentialQuantiles, GeometricQuantiles, WeibullQuantiles,  GammaQuantiles,
    LogisticQuantiles, BetaQuantiles,        ParetoQuantiles,    CauchyQuantiles,   CustomQuantiles};

float TriangularInverse(float p, float mode, float min, float max) {
    if (min == max) return min;
    const long double lo = min, hi = max, m = mode, x = p;
    const long double f = (m - lo) / (hi - lo);
    if (x < f) return static_cast<float>(lo + std::sqrt((hi - lo) * x * (m - lo)));
    return static_cast<float>(hi - std::sqrt((1 - x) * (hi - lo) * (hi - m)));
}

float WeibullInverse(float p, float scale, float shape) {
    const long double base = -std::log(1 - static_cast<long double>(p));
    return static_cast<float>(scale * GeneralPower(base, 1 / static_cast<long double>(shape)));
}

float LogisticInverse(float p, float location, float scale) {
    return static_cast<float>(location - scale * std::log(1 / static_cast<long double>(p) - 1));
}

TVec LatinHypercubePercentiles(int32_t n) {
    TVec result;
    if (n <= 0) return result;
    result.resize(static_cast<size_t>(n));
    const long double count = n;
    for (int32_t i = 1; i <= n; ++i)
        result[static_cast<size_t>(i - 1)] = static_cast<double>(i / count - 1 / (2 * count));
    return result;
}

TVec DrawCoefficient(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                     float p2) {
    if (code == dsNone) return TVec(percentiles.size(), static_cast<double>(mean));
    const int index = (code & 0x7F) - 1;
    if (index < 0 || index >= static_cast<int>(QuantileFunctions.size()))
        throw ERangeError("Distribution code " + std::to_string(code) + " has no quantile function.");
    return QuantileFunctions[static_cast<size_t>(index)](percentiles, customValues, mean, p1, p2);
}

}  // namespace kestro
