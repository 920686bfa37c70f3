#pragma once
// The term of the log-linear form (1-(1/EXP(Beta*DELTAQ)))*Incidence*POP as
// a Single, exactly as its extended-precision path computes it, at the cost
// of double arithmetic.
//
// The extended path rounds (1 - 1/expl(Beta x DELTAQ)) x Incidence x POP to a
// Single. The factor is computed here in double as -expm1(-Beta x DELTAQ),
// together with a relative margin that bounds how far both the double and
// the extended value of the term can lie from the true one. When the whole
// interval term +- margin rounds to one Single, the extended path rounds to
// that Single too, and it is the result; otherwise (about one term in ten
// million, or a factor outside the range the margin is derived for) the term
// is computed the extended way. Either way the result is bit for bit the
// extended path's.
#include <cmath>

namespace kestro {

// 1 - 1/exp(Beta x (Q1 - Q0)) in extended precision, as the compiled path computes it.
inline long double LogLinearFactor(float beta, float q0, float q1) {
    const long double b = beta, deltaQ = static_cast<long double>(q1) - static_cast<long double>(q0);
    return 1 - 1 / std::exp(b * deltaQ);
}

// The factor of one observation and Beta in double, with its relative margin
// (NaN where the extended path must be taken).
struct TLogLinearFactor {
    double Factor = 0;
    double Margin = 0;
};

// Bounds (relative to the term): the double factor from expm1 (below one ulp)
// with the rounding of Beta x DELTAQ magnified at most 4.1 times for
// |x| <= 4, and the two products: well under 2^-48. The extended factor loses
// its accuracy to cancellation in 1 - 1/exp(x): an absolute error of a few
// ulps of 1/exp(x) (64-bit mantissa), that is, relative to the factor,
// (1/exp(x)) / |factor| = (1 - factor) / |factor| times 2^-58 with room to
// spare, plus 2^-60 for its own products.
inline TLogLinearFactor FastLogLinearFactor(float beta, float q0, float q1) {
    const double x = static_cast<double>(beta) * (static_cast<double>(q1) - static_cast<double>(q0));
    TLogLinearFactor f;
    if (x == 0) return f;  // both paths give exactly 0
    f.Factor = 0 - std::expm1(-x);
    const double margin = 0x1p-48 + (1 - f.Factor) / std::fabs(f.Factor) * 0x1p-58 + 0x1p-60;
    // Outside |x| <= 4, or a margin too wide to settle anything: the extended path.
    f.Margin = std::fabs(x) <= 4 && margin < 0x1p-30 ? margin : NAN;
    return f;
}

// The Single term Factor x Incidence x POP as the extended path gives it.
inline float LogLinearTerm(const TLogLinearFactor& f, float beta, float q0, float q1, float incidence,
                           float population) {
    const double t = f.Factor * incidence * population;
    const double m = std::fabs(t) * f.Margin;
    const float low = static_cast<float>(t - m);
    if (low == static_cast<float>(t + m)) return low;
    return static_cast<float>(LogLinearFactor(beta, q0, q1) * static_cast<long double>(incidence) *
                              static_cast<long double>(population));
}

}  // namespace kestro
