/*
 * Computes summary statistics over float arrays, skipping entries that IsValidValue rejects and
 * returning MissingValue when nothing valid remains. StatisticOf dispatches a statistic code
 * through a table of functions that share one signature; only the Nth-largest and Nth-smallest
 * functions use its n argument. The statistics that need sorted data go through SortedValidValues.
 */
#include "objects/MathHelpers.h"

#include <cmath>
#include <string>

#include "objects/dUtils.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

using TStatisticFunction = float (*)(const TSingleArray&, int32_t);

// The order of this table is the numbering of statistic codes: index 0 is the missing value, 2 the
// median and 9 the nth smallest.
const TStatisticFunction StatisticFunctions[] = {
    MissingValueOf, MeanOf, MedianOf, MaxOf, MinOf, SumOf, RangeOf, StdDevOf, NthLargestOf, NthSmallestOf,
};

// The valid value that beats every other by better(v, best); the only
// element of a one-element array unchanged.
template <typename Better>
float ExtremeOf(const TSingleArray& values, Better better) {
    if (values.size() == 1) return values[0];
    bool found = false;
    float best = MissingValue;
    // found lets the first valid value seed best, whatever MissingValue compares to.
    for (float v : values)
        if (IsValidValue(v) && (!found || better(v, best))) {
            best = v;
            found = true;
        }
    return best;
}

}  // namespace

float StatisticOf(TStatistic statistic, const TSingleArray& values, int32_t n) {
    if (values.empty()) return MissingValue;
    // Bit 7 is masked off before the lookup: code 130 runs MedianOf like code 2, while codes 10 to
    // 127 fall outside the table and raise.
    TStatistic code = statistic & 127;
    if (code >= std::size(StatisticFunctions))
        throw ERangeError("Invalid statistic code: " + std::to_string(statistic));
    return StatisticFunctions[code](values, n);
}

float MissingValueOf(const TSingleArray&, int32_t) { return MissingValue; }

float MeanOf(const TSingleArray& values, int32_t) {
    if (values.size() == 1) return values[0];
    long double sum = 0;
    size_t count = 0;
    for (float v : values)
        if (IsValidValue(v)) {
            sum += v;
            ++count;
        }
    return count == 0 ? MissingValue : static_cast<float>(sum / count);
}

float MedianOf(const TSingleArray& values, int32_t) {
    if (values.size() == 1) return values[0];
    TSingleArray sorted;
    SortedValidValues(values, sorted);
    size_t c = sorted.size();
    if (c == 0) return MissingValue;
    // Example: four values sorted to 1, 3, 5, 7 give c = 4, so the mean of 3 and 5, which is 4, is
    // returned.
    if (c % 2 == 1) return sorted[c / 2];
    // The middle two are added in extended precision so that two large values
    // do not overflow before the halving.
    return static_cast<float>((static_cast<long double>(sorted[c / 2 - 1]) + sorted[c / 2]) / 2.0L);
}

float MaxOf(const TSingleArray& values, int32_t) {
    return ExtremeOf(values, [](float v, float best) { return v > best; });
}

float MinOf(const TSingleArray& values, int32_t) {
    return ExtremeOf(values, [](float v, float best) { return v < best; });
}

float SumOf(const TSingleArray& values, int32_t) {
    if (values.size() == 1) return values[0];
    bool found = false;
    float sum = 0;
    for (float v : values)
        if (IsValidValue(v)) {
            sum += v;
            found = true;
        }
    return found ? sum : MissingValue;
}

float RangeOf(const TSingleArray& values, int32_t) {
    // A single value has a spread of 0.
    if (values.size() == 1) return 0;
    float max = MaxOf(values, 1);
    float min = MinOf(values, 1);
    if (max == MissingValue || min == MissingValue) return MissingValue;
    return std::fabs(max - min);
}

float StdDevOf(const TSingleArray& values, int32_t) {
    long double sum = 0, sumOfSquares = 0;
    size_t count = 0;
    for (float v : values)
        if (IsValidValue(v)) {
            long double x = static_cast<double>(v);
            sum += x;
            sumOfSquares += x * x;
            ++count;
        }
    if (count == 0) return MissingValue;
    long double n = count;
    // This is the sample variance with divisor n - 1: the values 2 and 4 give sum 6 and sum of
    // squares 20, so the variance is (20 - 36/2) / 1 = 2 and the result is about 1.414.
    long double variance = (sumOfSquares - sum * sum / n) / (n - 1);
    // Cancellation can leave a tiny negative variance for equal values; their
    // spread is 0, not NaN.
    if (variance < 0) variance = 0;
    return static_cast<float>(std::sqrt(variance));
}

float NthLargestOf(const TSingleArray& values, int32_t n) {
    TSingleArray sorted;
    SortedValidValues(values, sorted);
    // n counts from 1, and any n outside 1 to the number of valid values gives MissingValue. With
    // valid values sorted to 1, 3, 5, n = 1 gives 5 and n = 2 gives 3.
    if (n < 1 || static_cast<size_t>(n) > sorted.size()) return MissingValue;
    return sorted[sorted.size() - n];
}

float NthSmallestOf(const TSingleArray& values, int32_t n) {
    TSingleArray sorted;
    SortedValidValues(values, sorted);
    if (n < 1 || static_cast<size_t>(n) > sorted.size()) return MissingValue;
    // With the same 1, 3, 5, n = 1 gives 1 and n = 3 gives 5.
    return sorted[n - 1];
}

void SortedValidValues(const TSingleArray& values, TSingleArray& sorted) {
    TSingleArray valid;
    valid.reserve(values.size());
    for (float v : values)
        if (IsValidValue(v)) valid.push_back(v);
    QuickSortSingleArray(valid, 0, static_cast<int32_t>(valid.size()) - 1);
    // The result is built separately and then moved in, so values and sorted may be the same
    // array.
    sorted = std::move(valid);
}

}  // namespace kestro
