#pragma once
// Statistics over value arrays in which MissingValue (and NaN) marks a gap.
// Every function skips missing values and yields MissingValue when no valid
// value remains. All take (values, n) so that a statistic code can select one;
// n is used only by NthLargestOf and NthSmallestOf.
#include <cstdint>

#include "objects/base/dDefTypes.h"

namespace kestro {

// Statistic codes. 0 to 5 are stored, streamed and written as text; 6 to 9
// are computed on request only.
using TStatistic = uint8_t;
enum : TStatistic {
    stNone = 0,
    stMean = 1,
    stMedian = 2,
    stMax = 3,
    stMin = 4,
    stSum = 5,
    stRange = 6,
    stStdDev = 7,
    stNthLargest = 8,
    stNthSmallest = 9,
};

// MissingValue for an empty array; otherwise the statistic of the code (its
// lowest seven bits) over values. Raises ERangeError for a code above 9.
float StatisticOf(TStatistic statistic, const TSingleArray& values, int32_t n);

// The statistics of codes 0 to 5 (index = code) of a non-empty array in one pass over it,
// each exactly as StatisticOf gives it.
// Without Median, the median (which ranks the values) is left out: missing.
void StoredStatisticsOf(const TSingleArray& values, float (&statistics)[6], bool median = true);

// Always MissingValue.
float MissingValueOf(const TSingleArray& values, int32_t n);
// Mean, median, maximum, minimum and sum give the only element of a
// one-element array unchanged, even when it is missing.
float MeanOf(const TSingleArray& values, int32_t n);    // summed in extended precision
float MedianOf(const TSingleArray& values, int32_t n);  // even count: mean of the middle two
float MaxOf(const TSingleArray& values, int32_t n);
float MinOf(const TSingleArray& values, int32_t n);
float SumOf(const TSingleArray& values, int32_t n);  // summed in single precision
// 0 for a one-element array, else |max - min|.
float RangeOf(const TSingleArray& values, int32_t n);
// Sample standard deviation (n - 1 divisor); NaN for one valid value.
float StdDevOf(const TSingleArray& values, int32_t n);
// The n-th largest / smallest valid value (n = 1 the largest / smallest);
// MissingValue when n < 1 or n exceeds the number of valid values.
float NthLargestOf(const TSingleArray& values, int32_t n);
float NthSmallestOf(const TSingleArray& values, int32_t n);

// The valid values of values, in a new array sorted ascending.
void SortedValidValues(const TSingleArray& values, TSingleArray& sorted);

// a + b when both are valid, the valid one when only one is, else MissingValue.
// Both are inline: the weighted interpolation runs them for every day of
// every cell and neighbour.
inline float AddIgnoringMissing(float a, float b) {
    const bool aValid = IsValidValue(a), bValid = IsValidValue(b);
    if (aValid && bValid) return a + b;
    if (aValid) return a;
    if (bValid) return b;
    return MissingValue;
}
// a * b when both are valid, else MissingValue.
inline float MultiplyOrMissing(float a, float b) { return IsValidValue(a) && IsValidValue(b) ? a * b : MissingValue; }

}  // namespace kestro
