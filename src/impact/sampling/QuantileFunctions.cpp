#include "impact/sampling/QuantileFunctions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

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
#include "objects/base/StringUtilities.h"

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

// The mode 3 x Mean - P1 - P2 of a triangular distribution from P1 to P2
// (P1 < P2) in extended precision. It is derived from Singles, so a mode
// meant to lie on an end may miss it by a few units of the last place; within
// that it is the end.
long double TriangularMode(float mean, float p1, float p2) { return 3.0L * mean - p1 - p2; }
bool TriangularModeWithin(float mean, float p1, float p2) {
    const long double mode = TriangularMode(mean, p1, p2);
    const long double slack =
        8.0L * std::numeric_limits<float>::epsilon() * (3.0L * std::fabs(mean) + std::fabs(p1) + std::fabs(p2));
    return p1 < p2 && mode >= p1 - slack && mode <= p2 + slack;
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
    // All the mass on the mean.
    if (sd == 0 && std::isfinite(mean))
        return Map(percentiles, [&](double p) { return IsProbability(p) ? static_cast<double>(mean) : NaN; });
    if (!(sd > 0) || !std::isfinite(sd) || !std::isfinite(static_cast<double>(mean)))
        return TVec(percentiles.size(), NaN);
    return LibraryQuantiles(percentiles, boost::math::normal_distribution<double, TDrawPolicy>(mean, sd), "normal",
                            "mean " + NumberText(mean) + " and standard deviation " + NumberText(sd));
}

TVec TriangularQuantiles(const TVec& percentiles, const TSingleArray&, float mean, float p1, float p2) {
    // All the mass on one value: the mean.
    if (p1 == p2) return TVec(percentiles.size(), static_cast<double>(mean));
    const long double exactMode = TriangularMode(mean, p1, p2);
    float mode = static_cast<float>(exactMode);
    if (TriangularModeWithin(mean, p1, p2)) {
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
    const double n = truncated + 0.0;  // -0 (P1 from -1 to 0) as 0
    const double q = p2;
    if (n < 0 || !IsProbability(q)) return TVec(percentiles.size(), NaN);
    // Certain success puts all the mass on n (the library's inverse gives 0 below the median).
    if (q == 1) return Map(percentiles, [&](double p) { return IsProbability(p) ? n : NaN; });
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
    // + 0.0 turns the -0 of a success probability of 1 (a denominator of
    // -infinity) into 0 and leaves every other draw as it is.
    return Map(percentiles, [&](double p) { return std::trunc(std::log(1 - p) / denominator) + 0.0; });
}

TVec WeibullQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    return MapSingle(percentiles, [&](float p) { return WeibullInverse(p, p1, p2); });
}

TVec GammaQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double shape = p1, scale = p2;
    // A scale of 0 puts all the mass on 0.
    if (shape > 0 && scale == 0) return Map(percentiles, [](double p) { return IsProbability(p) ? 0.0 : NaN; });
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

namespace {

// What a parameter of a distribution must be.
enum class TRule : uint8_t {
    None,         // not read
    Finite,       // a location or mean
    Spread,       // a standard deviation, scale or mean of a count: 0 is the degenerate distribution
    Shape,        // above 0
    Probability,  // from 0 to 1
    Success,      // above 0, at most 1
    Trials        // truncated, from 0 to the Int32 maximum
};

struct TParameterDomain {
    TRule Rule = TRule::None;
    const char* Role = "";  // "standard deviation"
};

// The domain of a distribution: its name and what Mean, P1 and P2 must be.
struct TDomain {
    const char* Name;
    TParameterDomain Mean, P1, P2;
    bool OrderedEnds = false;  // P1 at or below P2
};

// By code - 1, as QuantileFunctions.
const std::array<TDomain, 15> Domains = {{
    {"Normal", {TRule::Finite, "mean"}, {TRule::Spread, "standard deviation"}, {}},
    {"Triangular", {TRule::Finite, "mean"}, {TRule::Finite, "minimum"}, {TRule::Finite, "maximum"}, true},
    {"Poisson", {}, {TRule::Spread, "mean"}, {}},
    {"Binomial", {}, {TRule::Trials, "number of trials"}, {TRule::Probability, "success probability"}},
    {"LogNormal", {}, {TRule::Finite, "mean of the logarithm"}, {TRule::Spread, "standard deviation of the logarithm"}},
    {"Uniform", {}, {TRule::Finite, "minimum"}, {TRule::Finite, "maximum"}, true},
    {"Exponential", {}, {TRule::Spread, "mean"}, {}},
    {"Geometric", {}, {TRule::Success, "success probability"}, {}},
    {"Weibull", {}, {TRule::Spread, "scale"}, {TRule::Shape, "shape"}},
    {"Gamma", {}, {TRule::Shape, "shape"}, {TRule::Spread, "scale"}},
    {"Logistic", {}, {TRule::Finite, "location"}, {TRule::Spread, "scale"}},
    {"Beta", {}, {TRule::Shape, "first shape"}, {TRule::Shape, "second shape"}},
    {"Pareto", {}, {TRule::Shape, "shape"}, {TRule::Spread, "scale"}},
    {"Cauchy", {}, {TRule::Spread, "scale"}, {TRule::Finite, "location"}},
    {"Custom", {}, {}, {}},
}};

// Whether Value is within Rule, and what it must be when it is not.
bool WithinRule(TRule rule, float value, std::string& must) {
    const double v = value;
    switch (rule) {
        case TRule::None:
            return true;
        case TRule::Finite:
            must = "a finite number";
            return std::isfinite(v);
        case TRule::Spread:
            must = "a finite number at or above 0";
            return std::isfinite(v) && v >= 0;
        case TRule::Shape:
            must = "above 0";
            return v > 0;
        case TRule::Probability:
            must = "from 0 to 1";
            return IsProbability(v);
        case TRule::Success:
            must = "above 0 and at most 1";
            return v > 0 && v <= 1;
        case TRule::Trials:
            must = "from 0 to " + std::to_string(std::numeric_limits<int32_t>::max()) + " (truncated toward zero)";
            return std::trunc(v) >= 0 && std::trunc(v) <= std::numeric_limits<int32_t>::max();
    }
    return true;
}

}  // namespace

void CheckDistribution(uint8_t code, const TSingleArray& customValues, float mean, float p1, float p2,
                       const TDistributionKeys& keys) {
    if (code == dsNone) return;
    const int kind = code & 0x7F;
    const int index = kind - 1;
    if (index < 0 || index >= static_cast<int>(Domains.size()))
        throw EDistributionError("the distribution code " + std::to_string(code) + " of " + keys.Distribution +
                                     " names no distribution; it must be from 0 (None) to 15 (Custom).",
                                 keys.Distribution);
    const TDomain& domain = Domains[static_cast<size_t>(index)];
    const std::string of = std::string("the ") + domain.Name + " distribution of " + keys.Mean;
    auto parameter = [&](const std::string& key, const TParameterDomain& d, float value) {
        return std::string(d.Role) + " " + key + " = " + SingleText(value);
    };
    for (const auto& [key, d, value] : {std::tuple{&keys.Mean, &domain.Mean, mean},
                                        std::tuple{&keys.P1, &domain.P1, p1}, std::tuple{&keys.P2, &domain.P2, p2}}) {
        std::string must;
        if (!WithinRule(d->Rule, value, must))
            throw EDistributionError(of + " has the " + parameter(*key, *d, value) + "; it must be " + must + ".",
                                     *key);
    }
    if (domain.OrderedEnds && p1 > p2)
        throw EDistributionError(of + " has the " + parameter(keys.P1, domain.P1, p1) +
                                     "; it must be at or below the " + parameter(keys.P2, domain.P2, p2) + ".",
                                 keys.P1);
    if (kind == dsTriangular && p1 != p2 && !TriangularModeWithin(mean, p1, p2))
        throw EDistributionError(of + " has the mean " + keys.Mean + " = " + SingleText(mean) +
                                     ", which puts its mode (3 x " + keys.Mean + " - " + keys.P1 + " - " + keys.P2 +
                                     ") at " + SingleText(static_cast<float>(TriangularMode(mean, p1, p2))) +
                                     ", outside the range from the " + parameter(keys.P1, domain.P1, p1) + " to the " +
                                     parameter(keys.P2, domain.P2, p2) + "; the mean must be from " +
                                     SingleText(static_cast<float>((2.0L * p1 + p2) / 3)) + " to " +
                                     SingleText(static_cast<float>((p1 + 2.0L * p2) / 3)) + ".",
                                 keys.Mean);
    if (kind == dsCustom) {
        for (float v : customValues)
            if (std::isinf(v))
                throw EDistributionError(of + " has the value " + SingleText(v) + " in " + keys.CustomValues +
                                             "; each must be a finite number.",
                                         keys.CustomValues);
        if (std::none_of(customValues.begin(), customValues.end(), [](float v) { return IsValidValue(v); }))
            throw EDistributionError(of + " has no value in " + keys.CustomValues +
                                         "; it must hold at least one (-345 marks a missing one).",
                                     keys.CustomValues);
    }
}

TVec DrawCoefficient(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                     float p2, const TDistributionKeys& keys) {
    if (code == dsNone) return TVec(percentiles.size(), static_cast<double>(mean));
    const int index = (code & 0x7F) - 1;
    if (index < 0 || index >= static_cast<int>(QuantileFunctions.size()))
        throw ERangeError("Distribution code " + std::to_string(code) + " has no quantile function.");
    CheckDistribution(code, customValues, mean, p1, p2, keys);
    return QuantileFunctions[static_cast<size_t>(index)](percentiles, customValues, mean, p1, p2);
}

}  // namespace kestro
