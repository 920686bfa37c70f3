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

TVec PointQuantiles(const TVec& percentiles, const TSingleArray&, float mean, float, float) {
    return TVec(percentiles.size(), static_cast<double>(mean));
}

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
    if (lambda > Distributions[dsPoisson].P1.Max) NotConverging("Poisson", parameters, "");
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
    // ln(1 - x) as log1p(-x): 1 - x in double would round away the low digits
    // of a small x (all of them below 1.1e-16, where ln(1 - x) became 0 and
    // the draw infinite), while the draws of a tiny success probability lie
    // well within single precision (1e-30: 5.1e28 at the percentile 0.05).
    const double denominator = std::log1p(-static_cast<double>(p1));
    // + 0.0 turns the -0 of a success probability of 1 (a denominator of
    // -infinity) into 0 and leaves every other draw as it is.
    return Map(percentiles, [&](double p) { return std::trunc(std::log1p(-p) / denominator) + 0.0; });
}

TVec WeibullQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    // A scale of 0 puts all the mass on 0, whatever the shape (a tiny one
    // would make 0 x infinity of the upper draws).
    if (p1 == 0 && p2 > 0) return TVec(percentiles.size(), 0.0);
    return MapSingle(percentiles, [&](float p) { return WeibullInverse(p, p1, p2); });
}

TVec GammaQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    const double shape = p1, scale = p2;
    // A scale of 0 puts all the mass on 0.
    if (shape > 0 && scale == 0) return Map(percentiles, [](double p) { return IsProbability(p) ? 0.0 : NaN; });
    if (!(shape > 0) || !(scale > 0) || !std::isfinite(shape) || !std::isfinite(scale))
        return TVec(percentiles.size(), NaN);
    const std::string parameters = "shape " + NumberText(shape) + " and scale " + NumberText(scale);
    if (shape > Distributions[dsGamma].P1.Max) NotConverging("gamma", parameters, "");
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
    if (a > Distributions[dsBeta].P1.Max || b > Distributions[dsBeta].P2.Max) NotConverging("beta", parameters, "");
    return LibraryQuantiles(percentiles, boost::math::beta_distribution<double, TDrawPolicy>(a, b), "beta", parameters);
}

TVec ParetoQuantiles(const TVec& percentiles, const TSingleArray&, float, float p1, float p2) {
    // A scale of 0 puts all the mass on 0, whatever the shape.
    if (p2 == 0 && p1 > 0) return TVec(percentiles.size(), 0.0);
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

// The largest number of trials a Single holds below 2^31: the Int32 maximum,
// 2^31 - 1, is no Single (it rounds to 2^31).
constexpr float MaxTrials = 2147483520.0f;

// Beyond these the library's inverses no longer converge in bounded time (or
// give wrong values).
constexpr float MaxPoissonMean = 1e9f;
constexpr float MaxGammaShape = 1e10f;
constexpr float MaxBetaShape = 1e15f;

// The point value of a distribution whose draws do not read it: it still
// gives the point estimate.
constexpr TParameterDomain PointValue{TRule::Finite, "point value"};

}  // namespace

const std::array<TDistributionRow, 16> Distributions = {{
    {dsNone, "None", PointQuantiles, PointValue, {}, {}},
    {dsNormal, "Normal", NormalQuantiles, {TRule::Finite, "mean"}, {TRule::Spread, "standard deviation"}, {}},
    {dsTriangular,
     "Triangular",
     TriangularQuantiles,
     {TRule::Finite, "mean"},
     {TRule::Finite, "minimum"},
     {TRule::Finite, "maximum"},
     true},
    {dsPoisson, "Poisson", PoissonQuantiles, {}, {TRule::Spread, "mean", MaxPoissonMean}, {}},
    {dsBinomial,
     "Binomial",
     BinomialQuantiles,
     {},
     {TRule::Trials, "number of trials", MaxTrials},
     {TRule::Probability, "success probability"}},
    {dsLogNormal,
     "LogNormal",
     LogNormalQuantiles,
     {},
     {TRule::Finite, "mean of the logarithm"},
     {TRule::Spread, "standard deviation of the logarithm"}},
    {dsUniform, "Uniform", UniformQuantiles, {}, {TRule::Finite, "minimum"}, {TRule::Finite, "maximum"}, true},
    {dsExponential, "Exponential", ExponentialQuantiles, {}, {TRule::Spread, "mean"}, {}},
    {dsGeometric, "Geometric", GeometricQuantiles, {}, {TRule::Success, "success probability"}, {}},
    {dsWeibull, "Weibull", WeibullQuantiles, {}, {TRule::Spread, "scale"}, {TRule::Shape, "shape"}},
    {dsGamma, "Gamma", GammaQuantiles, {}, {TRule::Shape, "shape", MaxGammaShape}, {TRule::Spread, "scale"}},
    {dsLogistic, "Logistic", LogisticQuantiles, {}, {TRule::Finite, "location"}, {TRule::Spread, "scale"}},
    {dsBeta,
     "Beta",
     BetaQuantiles,
     {},
     {TRule::Shape, "first shape", MaxBetaShape},
     {TRule::Shape, "second shape", MaxBetaShape}},
    {dsPareto, "Pareto", ParetoQuantiles, {}, {TRule::Shape, "shape"}, {TRule::Spread, "scale"}},
    {dsCauchy, "Cauchy", CauchyQuantiles, {}, {TRule::Spread, "scale"}, {TRule::Finite, "location"}},
    {dsCustom, "Custom", CustomQuantiles, {}, {}, {}},
}};

const TDistributionRow* DistributionRow(uint8_t code) {
    if (code == dsNone) return &Distributions[0];
    const int kind = code & 0x7F;
    if (kind < 1 || kind >= static_cast<int>(Distributions.size())) return nullptr;
    return &Distributions[static_cast<size_t>(kind)];
}

std::string DistributionNamesText() {
    std::string text;
    for (const TDistributionRow& row : Distributions) text += (text.empty() ? "" : ", ") + std::string(row.Name);
    return text;
}

namespace {

// Whether Value is within Domain, and what it must be when it is not.
bool WithinDomain(const TParameterDomain& domain, float value, std::string& must) {
    const double v = value;
    const bool bounded = !std::isinf(domain.Max);
    const std::string max = SingleText(domain.Max);
    switch (domain.Rule) {
        case TRule::None:
            return true;
        case TRule::Finite:
            must = "a finite number";
            return std::isfinite(v);
        // A bound is named to a value beyond it (or infinite or not a number).
        case TRule::Spread:
            must = bounded && !(v < 0) ? "a finite number from 0 to " + max : "a finite number at or above 0";
            return std::isfinite(v) && v >= 0 && v <= domain.Max;
        case TRule::Shape:
            must = bounded && !(v <= 0) ? "above 0 and at most " + max : "above 0";
            return v > 0 && v <= domain.Max;
        case TRule::Probability:
            must = "from 0 to 1";
            return IsProbability(v);
        case TRule::Success:
            must = "above 0 and at most 1";
            return v > 0 && v <= 1;
        case TRule::Trials:
            must = "from 0 to " + std::to_string(static_cast<int64_t>(domain.Max)) + " (truncated toward zero)";
            return std::trunc(v) >= 0 && std::trunc(v) <= domain.Max;
    }
    return true;
}

// A value within the rule that leaves the draws at their most ordinary: a
// spread of 0, a shape of 1, a location of 0.
float OrdinaryValue(TRule rule) {
    switch (rule) {
        case TRule::Shape:
        case TRule::Success:
            return 1;
        case TRule::Probability:
            return 0.5f;
        default:
            return 0;
    }
}

// The order in which a draw beyond single precision is put down to a
// parameter: shapes and probabilities (a tiny one), then spreads, then
// locations (a huge one).
int BlameRank(TRule rule) {
    switch (rule) {
        case TRule::Shape:
        case TRule::Success:
        case TRule::Probability:
        case TRule::Trials:
            return 0;
        case TRule::Spread:
            return 1;
        default:
            return 2;
    }
}

// One parameter of a coefficient: its key, its domain and its value.
struct TParameter {
    const std::string* Key;
    const TParameterDomain* Domain;
    float* Value;
};

// Why the draws of Row at Percentiles are not all finite Singles (empty when
// they are): the first draw that is none, or the inverse's error. Draws,
// when they are.
std::string UnheldDraws(const TDistributionRow& row, const TVec& percentiles, const TSingleArray& customValues,
                        float mean, float p1, float p2, TVec& draws) {
    try {
        draws = row.Quantiles(percentiles, customValues, mean, p1, p2);
    } catch (const EDistributionError& e) {
        return "its draws cannot be computed (" + std::string(e.what()) + ")";
    }
    const double most = std::numeric_limits<float>::max();
    for (size_t i = 0; i < draws.size(); ++i)
        if (!(std::fabs(draws[i]) <= most)) {
            const std::string at = i < percentiles.size() ? " at the percentile " + NumberText(percentiles[i]) : "";
            return "its draw" + at + " is " + (std::isnan(draws[i]) ? "not a number" : NumberText(draws[i]));
        }
    return {};
}

// Raises EDistributionError unless the parameters lie within Row's domain
// and the point value is a finite number, as the point estimate needs it
// whether the draws read it or not.
void CheckDomain(const TDistributionRow& row, const TSingleArray& customValues, float mean, float p1, float p2,
                 const TDistributionKeys& keys, const std::string& of) {
    auto parameter = [&](const std::string& key, const TParameterDomain& d, float value) {
        return std::string(d.Role) + " " + key + " = " + SingleText(value);
    };
    const TParameterDomain* meanDomain = row.Mean.Rule == TRule::None ? &PointValue : &row.Mean;
    for (const auto& [key, d, value] : {std::tuple{&keys.Mean, meanDomain, mean}, std::tuple{&keys.P1, &row.P1, p1},
                                        std::tuple{&keys.P2, &row.P2, p2}}) {
        std::string must;
        if (!WithinDomain(*d, value, must))
            throw EDistributionError(of + " has the " + parameter(*key, *d, value) + "; it must be " + must + ".",
                                     *key);
    }
    if (row.OrderedEnds && p1 > p2)
        throw EDistributionError(of + " has the " + parameter(keys.P1, row.P1, p1) + "; it must be at or below the " +
                                     parameter(keys.P2, row.P2, p2) + ".",
                                 keys.P1);
    if (row.Code == dsTriangular && p1 != p2 && !TriangularModeWithin(mean, p1, p2))
        throw EDistributionError(of + " has the mean " + keys.Mean + " = " + SingleText(mean) +
                                     ", which puts its mode (3 x " + keys.Mean + " - " + keys.P1 + " - " + keys.P2 +
                                     ") at " + SingleText(static_cast<float>(TriangularMode(mean, p1, p2))) +
                                     ", outside the range from the " + parameter(keys.P1, row.P1, p1) + " to the " +
                                     parameter(keys.P2, row.P2, p2) + "; the mean must be from " +
                                     SingleText(static_cast<float>((2.0L * p1 + p2) / 3)) + " to " +
                                     SingleText(static_cast<float>((p1 + 2.0L * p2) / 3)) + ".",
                                 keys.Mean);
    if (row.Code == dsCustom) {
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

// The draws of a coefficient whose code names Row, or EDistributionError.
TVec CheckedDraws(const TDistributionRow& row, const TVec& percentiles, const TSingleArray& customValues, float mean,
                  float p1, float p2, const TDistributionKeys& keys) {
    const std::string of = std::string("the ") + row.Name + " distribution of " + keys.Mean;
    CheckDomain(row, customValues, mean, p1, p2, keys, of);
    TVec draws;
    const std::string why = UnheldDraws(row, percentiles, customValues, mean, p1, p2, draws);
    if (why.empty()) return draws;
    // The parameter that takes the draws beyond single precision: the first,
    // by BlameRank, whose ordinary value alone keeps them all finite (the
    // first read one when none does).
    float values[] = {mean, p1, p2};
    std::vector<TParameter> read;
    for (const TParameter& p : {TParameter{&keys.Mean, &row.Mean, &values[0]},
                                TParameter{&keys.P1, &row.P1, &values[1]}, TParameter{&keys.P2, &row.P2, &values[2]}})
        if (p.Domain->Rule != TRule::None) read.push_back(p);
    std::stable_sort(read.begin(), read.end(), [](const TParameter& a, const TParameter& b) {
        return BlameRank(a.Domain->Rule) < BlameRank(b.Domain->Rule);
    });
    if (read.empty())
        throw EDistributionError(of + " cannot be drawn: " + why +
                                     "; every draw must be a finite number in single "
                                     "precision.",
                                 keys.Distribution);
    const TParameter* blamed = &read.front();
    for (const TParameter& p : read) {
        const float value = *p.Value;
        *p.Value = OrdinaryValue(p.Domain->Rule);
        TVec ordinary;
        const bool held =
            UnheldDraws(row, percentiles, customValues, values[0], values[1], values[2], ordinary).empty();
        *p.Value = value;
        if (held) {
            blamed = &p;
            break;
        }
    }
    throw EDistributionError(of + " has the " + blamed->Domain->Role + " " + *blamed->Key + " = " +
                                 SingleText(*blamed->Value) + ", with which " + why +
                                 "; every draw must be a finite number in single precision (at most " +
                                 SingleText(std::numeric_limits<float>::max()) + " in size).",
                             *blamed->Key);
}

[[noreturn]] void NoDistribution(uint8_t code, const TDistributionKeys& keys) {
    throw EDistributionError(
        "the distribution code " + std::to_string(code) + " of " + keys.Distribution +
            " names no distribution; it must be from 0 (None) to 15 (Custom): " + DistributionNamesText() + ".",
        keys.Distribution);
}

}  // namespace

void UnknownDistribution(const std::string& text, const TDistributionKeys& keys) {
    throw EDistributionError("the library's function has " + keys.Distribution + " = \"" + text +
                                 "\", which names no distribution; it must be one of " + DistributionNamesText() + ".",
                             keys.Distribution);
}

void CheckDistribution(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                       float p2, const TDistributionKeys& keys) {
    const TDistributionRow* row = DistributionRow(code);
    if (!row) NoDistribution(code, keys);
    CheckedDraws(*row, percentiles, customValues, mean, p1, p2, keys);
}

TVec DrawCoefficient(uint8_t code, const TVec& percentiles, const TSingleArray& customValues, float mean, float p1,
                     float p2, const TDistributionKeys& keys) {
    const TDistributionRow* row = DistributionRow(code);
    if (!row) throw ERangeError("Distribution code " + std::to_string(code) + " has no quantile function.");
    return CheckedDraws(*row, percentiles, customValues, mean, p1, p2, keys);
}

}  // namespace kestro
