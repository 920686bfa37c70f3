#pragma once
// Extended-precision helpers shared by the power operators and functions.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestro {

// Truncation toward zero to a 64-bit integer; out of range (or NaN) gives the indefinite
// integer, as the x87 conversion does with its exceptions masked.
inline int64_t Trunc64(long double x) {
    long double t = std::trunc(x);
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

// x to the whole power n by repeated squaring; the reciprocal for a negative n.
inline long double WholePower(long double x, int64_t n) {
    if (n == 0) return 1;
    uint64_t bits = n < 0 ? 0ULL - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    long double result = 1, base = x;
    while (bits) {
        if (bits & 1) result *= base;
        bits >>= 1;
        if (bits) base *= base;
    }
    return n < 0 ? 1 / result : result;
}

// x to the floating power y: 1 for y = 0, 0 for x = 0 and y > 0, the whole-power rule
// for a whole y within the 32-bit range, otherwise exp(y * ln x).
inline long double GeneralPower(long double x, long double y) {
    if (y == 0) return 1;
    if (x == 0 && y > 0) return 0;
    if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0L) return WholePower(x, static_cast<int64_t>(y));
    return std::exp(y * std::log(x));
}

}  // namespace kestro
