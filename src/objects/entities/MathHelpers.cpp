#include "objects/entities/MathHelpers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "objects/db/dUtils.h"
#include "platform/Exception.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

using TStatisticFunction = float (*)(const TSingleArray&, int32_t);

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
    for (float v : values)
        if (IsValidValue(v) && (!found || better(v, best))) {
            best = v;
            found = true;
        }
    return best;
}

// The valid values of an array, in a buffer of the calling thread that the next call reuses.
TSingleArray& ValidValues(const TSingleArray& values) {
    thread_local TThreadOwned<TSingleArray> buffer;
    TSingleArray& valid = buffer.Get();
    valid.clear();
    for (float v : values)
        if (IsValidValue(v)) valid.push_back(v);
    return valid;
}

// Keys of valid (not NaN) values whose order is the values' order (-0 just before +0).
inline uint32_t KeyOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits ^ ((bits >> 31) ? 0xFFFFFFFFu : 0x80000000u);
}
inline float ValueOfKey(uint32_t key) {
    const uint32_t bits = (key >> 31) ? key ^ 0x80000000u : ~key;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Below this count a comparison selection is as quick.
constexpr size_t RadixSelectionCount = 64;

// The k-th smallest of the keys (a selection, not a sort), low and high the smallest and
// largest of them; the keys are reordered and overwritten. By eight bits at a time, from
// the highest bit in which the keys differ down: each pass keeps only the keys that share
// the k-th's eight bits (bits that all the kept keys share may be counted again without harm).
uint32_t SelectKey(uint32_t* keys, size_t n, size_t k, uint32_t low, uint32_t high) {
    if (low == high) return low;
    for (int shift = std::max(31 - std::countl_zero(low ^ high) - 7, 0);; shift = std::max(shift - 8, 0)) {
        uint32_t counts[256] = {};
        for (size_t i = 0; i < n; ++i) ++counts[(keys[i] >> shift) & 0xFF];
        uint32_t digit = 0;
        while (k >= counts[digit]) k -= counts[digit++];
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t key = keys[i];
            keys[kept] = key;
            kept += ((key >> shift) & 0xFF) == digit;
        }
        n = kept;
        if (n == 1 || shift == 0) return keys[0];
    }
}

// Keys of valid values and their smallest and largest, in buffers of the calling thread.
struct TKeys {
    std::vector<uint32_t> Keys, Work;
    size_t Count = 0;
    uint32_t Low = UINT32_MAX, High = 0;
    void Start(size_t capacity) {
        Keys.resize(capacity);
        Count = 0;
        Low = UINT32_MAX;
        High = 0;
    }
    void Add(float value) {
        const uint32_t key = KeyOf(value);
        Keys[Count++] = key;
        Low = std::min(Low, key);
        High = std::max(High, key);
    }
    // The key of the k-th smallest value; the keys stay as they are.
    uint32_t SelectedKey(size_t k) {
        Work.assign(Keys.begin(), Keys.begin() + static_cast<std::ptrdiff_t>(Count));
        return SelectKey(Work.data(), Count, k, Low, High);
    }
    float Selected(size_t k) { return ValueOfKey(SelectedKey(k)); }
    // The median (of a count of RadixSelectionCount or more).
    float Median() {
        const size_t k = Count / 2;
        const uint32_t upper = SelectedKey(k);
        if (Count % 2 == 1) return ValueOfKey(upper);
        // The one below the middle: the largest key under the upper one when exactly k keys
        // are under it; otherwise the upper key again (a tie).
        size_t under = 0;
        uint32_t below = 0;
        for (size_t i = 0; i < Count; ++i)
            if (Keys[i] < upper) {
                ++under;
                below = std::max(below, Keys[i]);
            }
        const float lower = ValueOfKey(under == k ? below : upper);
        // The middle two are added in extended precision so that two large values do not
        // overflow before the halving.
        return static_cast<float>((static_cast<long double>(lower) + ValueOfKey(upper)) / 2.0L);
    }
};

TKeys& ThreadKeys() {
    thread_local TThreadOwned<TKeys> keys;
    return keys.Get();
}

// The value that would stand at index k were the values sorted: a selection, not a sort.
float SelectedValue(TSingleArray& values, size_t k) {
    if (values.size() < RadixSelectionCount) {
        const auto at = values.begin() + static_cast<std::ptrdiff_t>(k);
        std::nth_element(values.begin(), at, values.end());
        return *at;
    }
    TKeys& keys = ThreadKeys();
    keys.Start(values.size());
    for (float v : values) keys.Add(v);
    return keys.Selected(k);
}

// The median of valid values (which it may reorder); MissingValue for none.
float MedianOfValid(TSingleArray& valid) {
    const size_t c = valid.size();
    if (c == 0) return MissingValue;
    if (c >= RadixSelectionCount) {
        TKeys& keys = ThreadKeys();
        keys.Start(c);
        for (float v : valid) keys.Add(v);
        return keys.Median();
    }
    const auto middle = valid.begin() + static_cast<std::ptrdiff_t>(c / 2);
    std::nth_element(valid.begin(), middle, valid.end());
    if (c % 2 == 1) return *middle;
    // The one below the middle is the largest of those before it. The middle two are added
    // in extended precision so that two large values do not overflow before the halving.
    const float below = *std::max_element(valid.begin(), middle);
    return static_cast<float>((static_cast<long double>(below) + *middle) / 2.0L);
}

}  // namespace

float StatisticOf(TStatistic statistic, const TSingleArray& values, int32_t n) {
    if (values.empty()) return MissingValue;
    TStatistic code = statistic & 127;
    if (code >= std::size(StatisticFunctions))
        throw ERangeError("Invalid statistic code: " + std::to_string(statistic));
    return StatisticFunctions[code](values, n);
}

void StoredStatisticsOf(const TSingleArray& values, float (&statistics)[6], bool median) {
    statistics[stNone] = MissingValue;
    if (values.size() == 1) {
        for (TStatistic code = stMean; code <= stSum; ++code) statistics[code] = values[0];
        return;
    }
    // One pass: the sums in the order of the values, the first of equal extremes kept (as
    // ExtremeOf keeps it), the valid values for the median.
    TKeys* keys = median ? &ThreadKeys() : nullptr;
    if (keys) keys->Start(values.size());
    long double mean = 0;
    float sum = 0, max = MissingValue, min = MissingValue;
    size_t count = 0;
    for (float v : values) {
        if (!IsValidValue(v)) continue;
        if (count == 0) max = min = v;
        if (v > max) max = v;
        if (v < min) min = v;
        mean += v;
        sum += v;
        ++count;
        if (keys) keys->Add(v);
    }
    statistics[stMean] = count == 0 ? MissingValue : static_cast<float>(mean / count);
    statistics[stSum] = count == 0 ? MissingValue : sum;
    statistics[stMax] = max;
    statistics[stMin] = min;
    if (!keys) {
        statistics[stMedian] = MissingValue;
    } else if (count >= RadixSelectionCount) {
        statistics[stMedian] = keys->Median();
    } else {
        TSingleArray& valid = ValidValues(values);
        statistics[stMedian] = MedianOfValid(valid);
    }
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
    return MedianOfValid(ValidValues(values));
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
    long double variance = (sumOfSquares - sum * sum / n) / (n - 1);
    // Cancellation can leave a tiny negative variance for equal values; their
    // spread is 0, not NaN.
    if (variance < 0) variance = 0;
    return static_cast<float>(std::sqrt(variance));
}

float NthLargestOf(const TSingleArray& values, int32_t n) {
    TSingleArray& valid = ValidValues(values);
    if (n < 1 || static_cast<size_t>(n) > valid.size()) return MissingValue;
    return SelectedValue(valid, valid.size() - static_cast<size_t>(n));
}

float NthSmallestOf(const TSingleArray& values, int32_t n) {
    TSingleArray& valid = ValidValues(values);
    if (n < 1 || static_cast<size_t>(n) > valid.size()) return MissingValue;
    return SelectedValue(valid, static_cast<size_t>(n) - 1);
}

void SortedValidValues(const TSingleArray& values, TSingleArray& sorted) {
    TSingleArray valid;
    valid.reserve(values.size());
    for (float v : values)
        if (IsValidValue(v)) valid.push_back(v);
    QuickSortSingleArray(valid, 0, static_cast<int32_t>(valid.size()) - 1);
    sorted = std::move(valid);
}

}  // namespace kestro
