// Exponent and logarithm group (2) and trigonometry group (3): one argument, floating
// conversion, extended precision, double result; faults give NaN or infinities.
#include <cmath>

#include "expr/BuiltinTables.h"
#include "expr/Routines.h"

namespace kestro {

void RoutineExp(TParserOperation& n) { n.Result->SetReal(std::exp(n.Args[0]->ToReal())); }

namespace {

using ld = long double;
inline ld X(const TParserOperation& n) { return n.Args[0]->ToReal(); }
inline void Set(TParserOperation& n, ld v) { n.Result->SetReal(v); }

void FLn(TParserOperation& n) { Set(n, std::log(X(n))); }
void FLg(TParserOperation& n) { Set(n, std::log10(X(n))); }
void FLog(TParserOperation& n) { Set(n, std::log2(X(n))); }

constexpr ld kTwo63 = 9223372036854775808.0L;
void FSin(TParserOperation& n) {
    ld x = X(n);
    Set(n, std::fabs(x) >= kTwo63 ? 0 : std::sin(x));
}
void FCos(TParserOperation& n) {
    ld x = X(n);
    Set(n, std::fabs(x) >= kTwo63 ? 0 : std::cos(x));
}
void FTan(TParserOperation& n) { Set(n, std::tan(X(n))); }
void FCotan(TParserOperation& n) { Set(n, 1 / std::tan(X(n))); }
void FAsin(TParserOperation& n) {
    ld x = X(n);
    Set(n, std::atan2(x, std::sqrt(1 - x * x)));
}
void FAcos(TParserOperation& n) {
    ld x = X(n);
    Set(n, std::atan2(std::sqrt(1 - x * x), x));
}
void FAtan(TParserOperation& n) { Set(n, std::atan(X(n))); }

ld Sinh(ld x) { return std::fabs(x) <= 1e-16L ? 0 : (std::exp(x) - std::exp(-x)) / 2; }
ld Cosh(ld x) { return std::fabs(x) <= 1e-16L ? 1 : (std::exp(x) + std::exp(-x)) / 2; }
void FSinh(TParserOperation& n) { Set(n, Sinh(X(n))); }
void FCosh(TParserOperation& n) { Set(n, Cosh(X(n))); }
void FTanh(TParserOperation& n) {
    ld x = X(n);
    Set(n, std::fabs(x) <= 1e-16L ? 0 : Sinh(x) / Cosh(x));
}

const TBuiltinRow kExpLogRows[] = {
    {"EXP", bfNodeIfAbsent, RoutineExp, 1, fct_ExpLog, "Returns exponent value for the x"},
    {"LN", bfNodeIfAbsent, FLn, 1, fct_ExpLog, "Returns natural logarithm value of x"},
    {"LG", bfNodeIfAbsent, FLg, 1, fct_ExpLog, "Returns decimal logarithm value of x"},
    {"LOG", bfNodeIfAbsent, FLog, 1, fct_ExpLog, "Returns base 2 logarithm value of x"},
};

const TBuiltinRow kTrigonomRows[] = {
    {"SIN", bfNodeIfAbsent, FSin, 1, fct_Trigonom, "Returns sine value of x"},
    {"COS", bfNodeIfAbsent, FCos, 1, fct_Trigonom, "Returns cosine value of x"},
    {"TAN", bfNodeIfAbsent, FTan, 1, fct_Trigonom, "Returns tangent value of x"},
    {"COTAN", bfNodeIfAbsent, FCotan, 1, fct_Trigonom, "Returns cotangent value of x"},
    {"ASIN", bfNodeIfAbsent, FAsin, 1, fct_Trigonom, "Returns arcsine value of x"},
    {"ACOS", bfNodeIfAbsent, FAcos, 1, fct_Trigonom, "Returns arccosine value of x"},
    {"ATAN", bfNodeIfAbsent, FAtan, 1, fct_Trigonom, "Returns arctangent value of x"},
    {"SINH", bfNodeIfAbsent, FSinh, 1, fct_Trigonom, "Returns hyperbolic sine value of x"},
    {"COSH", bfNodeIfAbsent, FCosh, 1, fct_Trigonom, "Returns hyperbolic cosine value of x"},
    {"TANH", bfNodeIfAbsent, FTanh, 1, fct_Trigonom, "Returns hyperbolic tangent value of x"},
};

}  // namespace

std::span<const TBuiltinRow> ExpLogRows() { return kExpLogRows; }
std::span<const TBuiltinRow> TrigonomRows() { return kTrigonomRows; }

}  // namespace kestro
