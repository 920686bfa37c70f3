// Exponent and logarithm group (2) and trigonometry group (3): one argument, floating
// conversion, extended precision, double result; faults give NaN or infinities.
#include <cmath>

#include "expr/BuiltinTables.h"
#include "expr/Routines.h"

namespace kestro {

// RoutineExp stays outside the anonymous namespace, unlike the other routines, so other units can
// reach it.
void RoutineExp(TParserOperation& n) { n.Result->SetReal(std::exp(n.Args[0]->ToReal())); }

namespace {

using TExtended = long double;
// X reads only the first argument; every row below gives an argument count of 1.
inline TExtended X(const TParserOperation& n) { return n.Args[0]->ToReal(); }
inline void Set(TParserOperation& n, TExtended v) { n.Result->SetReal(v); }

void BuiltinLn(TParserOperation& n) { Set(n, std::log(X(n))); }
void BuiltinLg(TParserOperation& n) { Set(n, std::log10(X(n))); }
// Here LOG is base 2 and LG is base 10.
void BuiltinLog(TParserOperation& n) { Set(n, std::log2(X(n))); }

// This constant is 2^63. Sine and cosine of arguments at or beyond it in magnitude give 0.
constexpr TExtended Two63 = 9223372036854775808.0L;
void BuiltinSin(TParserOperation& n) {
    TExtended x = X(n);
    Set(n, std::fabs(x) >= Two63 ? 0 : std::sin(x));
}
void BuiltinCos(TParserOperation& n) {
    TExtended x = X(n);
    Set(n, std::fabs(x) >= Two63 ? 0 : std::cos(x));
}
void BuiltinTan(TParserOperation& n) { Set(n, std::tan(X(n))); }
// At x = 0, tan gives 0 and the quotient is 1/0, which is infinity under IEEE arithmetic.
void BuiltinCotan(TParserOperation& n) { Set(n, 1 / std::tan(X(n))); }
// For x = 0.5 this gives atan2(0.5, 0.866…) = π/6, and for x = 1 it gives atan2(1, 0) = π/2. When
// |x| > 1 the square root gives NaN.
void BuiltinAsin(TParserOperation& n) {
    TExtended x = X(n);
    Set(n, std::atan2(x, std::sqrt(1 - x * x)));
}
void BuiltinAcos(TParserOperation& n) {
    TExtended x = X(n);
    // For x = −1 this gives atan2(0, −1) = π.
    Set(n, std::atan2(std::sqrt(1 - x * x), x));
}
void BuiltinAtan(TParserOperation& n) { Set(n, std::atan(X(n))); }

// Arguments within 1e-16 of zero give exactly 0 for sinh and 1 for cosh instead of the exponential
// formula.
TExtended Sinh(TExtended x) { return std::fabs(x) <= 1e-16L ? 0 : (std::exp(x) - std::exp(-x)) / 2; }
TExtended Cosh(TExtended x) { return std::fabs(x) <= 1e-16L ? 1 : (std::exp(x) + std::exp(-x)) / 2; }
void BuiltinSinh(TParserOperation& n) { Set(n, Sinh(X(n))); }
void BuiltinCosh(TParserOperation& n) { Set(n, Cosh(X(n))); }
void BuiltinTanh(TParserOperation& n) {
    TExtended x = X(n);
    // Tanh uses the same cutoff before dividing.
    Set(n, std::fabs(x) <= 1e-16L ? 0 : Sinh(x) / Cosh(x));
}

// Each row holds a name, a flag, a routine, an argument count, a category and a description.
// ExpLogRows and TrigonomRows hand these arrays out as spans.
const TBuiltinRow ExpLogTable[] = {
    {"EXP", bfNodeIfAbsent, RoutineExp, 1, fct_ExpLog, "Returns exponent value for the x"},
    {"LN", bfNodeIfAbsent, BuiltinLn, 1, fct_ExpLog, "Returns natural logarithm value of x"},
    {"LG", bfNodeIfAbsent, BuiltinLg, 1, fct_ExpLog, "Returns decimal logarithm value of x"},
    {"LOG", bfNodeIfAbsent, BuiltinLog, 1, fct_ExpLog, "Returns base 2 logarithm value of x"},
};

const TBuiltinRow TrigonomTable[] = {
    {"SIN", bfNodeIfAbsent, BuiltinSin, 1, fct_Trigonom, "Returns sine value of x"},
    {"COS", bfNodeIfAbsent, BuiltinCos, 1, fct_Trigonom, "Returns cosine value of x"},
    {"TAN", bfNodeIfAbsent, BuiltinTan, 1, fct_Trigonom, "Returns tangent value of x"},
    {"COTAN", bfNodeIfAbsent, BuiltinCotan, 1, fct_Trigonom, "Returns cotangent value of x"},
    {"ASIN", bfNodeIfAbsent, BuiltinAsin, 1, fct_Trigonom, "Returns arcsine value of x"},
    {"ACOS", bfNodeIfAbsent, BuiltinAcos, 1, fct_Trigonom, "Returns arccosine value of x"},
    {"ATAN", bfNodeIfAbsent, BuiltinAtan, 1, fct_Trigonom, "Returns arctangent value of x"},
    {"SINH", bfNodeIfAbsent, BuiltinSinh, 1, fct_Trigonom, "Returns hyperbolic sine value of x"},
    {"COSH", bfNodeIfAbsent, BuiltinCosh, 1, fct_Trigonom, "Returns hyperbolic cosine value of x"},
    {"TANH", bfNodeIfAbsent, BuiltinTanh, 1, fct_Trigonom, "Returns hyperbolic tangent value of x"},
};

}  // namespace

std::span<const TBuiltinRow> ExpLogRows() { return ExpLogTable; }
std::span<const TBuiltinRow> TrigonomRows() { return TrigonomTable; }

}  // namespace kestro
