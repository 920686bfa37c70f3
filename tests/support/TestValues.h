#pragma once
// Values that tables of test cases write short, shared so that no two test files
// of a folder define them each (a unity build compiles them in one unit): M the
// missing value, NaN and Inf as doubles, SingleNaN and SingleInf as Singles, and
// a ramp of values.
#include <cstdint>
#include <limits>
#include <numeric>

#include "objects/base/dDefTypes.h"

namespace kestro::test {

inline constexpr float M = MissingValue;
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();
inline constexpr float SingleNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float SingleInf = std::numeric_limits<float>::infinity();

// Count values from First upward by 1.
inline TSingleArray Ramp(int32_t count, float first = 1) {
    TSingleArray values(static_cast<size_t>(count));
    std::iota(values.begin(), values.end(), first);
    return values;
}

}  // namespace kestro::test
