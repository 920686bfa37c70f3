#include "core/MetricValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/MathHelpers.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

void CheckCode(uint8_t code, uint8_t highest) {
    if (code > highest)
        throw ERangeError("Statistic code " + std::to_string(code) + " is outside 0.." + std::to_string(highest) + ".");
}

void CheckLength(const char* what, const TSingleArray& other, size_t needed) {
    if (other.size() < needed)
        throw ERangeError(std::string(what) + " index " + std::to_string(needed - 1) + " is outside the bounds of " +
                          std::to_string(other.size()) + " values.");
}

}  // namespace

TMetricValues::TMetricValues(bool onlyValidValuesCount) : FOnlyValidValuesCount(onlyValidValuesCount) {
    FStatistics.fill(MissingValue);
}

bool TMetricValues::ValuesCount() const {
    if (!FOnlyValidValuesCount) return !FValues.empty();
    return std::any_of(FValues.begin(), FValues.end(), IsValidValue);
}

bool TMetricValues::AllStatisticsMissing() const {
    return std::all_of(FStatistics.begin(), FStatistics.end(), [](float s) { return s == MissingValue; });
}

void TMetricValues::ResetStatistics() { std::fill(FStatistics.begin() + 1, FStatistics.end(), MissingValue); }

void TMetricValues::KeepStatistics() const {
    for (TStatistic code = stMean; code < CachedStatisticCount; ++code) GetStatistic(code);
}

void TMetricValues::CheckCachedCode(uint8_t code) { CheckCode(code, CachedStatisticCount - 1); }

size_t TMetricValues::ValueBytes() const { return SmallBlockBytes(FValues.capacity() * sizeof(float)); }

size_t TMetricValues::RecordBytes() const {
    return LeastRecordBytes + (ValuesCount() ? FValues.size() * sizeof(float) : 0);
}

float TMetricValues::GetStatistic(uint8_t code) const {
    const float value = ReadStatistic(code);
    // Only a statistic computed just now is stored: a cache once filled (a
    // NaN statistic included) is never written again.
    if (code < CachedStatisticCount && FStatistics[code] == MissingValue && value != MissingValue)
        FStatistics[code] = value;
    return value;
}

float TMetricValues::ReadStatistic(uint8_t code) const {
    CheckCode(code, HighestStatisticCode);
    if (code >= CachedStatisticCount) return StatisticOf(code, FValues, FN);
    const float cached = FStatistics[code];
    return cached == MissingValue && ValuesCount() ? StatisticOf(code, FValues, 1) : cached;
}

void TMetricValues::SaveToStream(TStream& stream) const {
    if (ValuesCount())
        stream.WriteSingleArray(FValues);
    else
        stream.WriteInt32(0);
    for (TStatistic code = stMean; code < CachedStatisticCount; ++code) stream.WriteSingle(GetStatistic(code));
}

void TMetricValues::LoadFromStream(TStream& stream) {
    FValues = stream.ReadSingleArray();
    for (TStatistic code = stMean; code < CachedStatisticCount; ++code) FStatistics[code] = stream.ReadSingle();
}

void TMetricValues::LoadStatisticsFromStream(TStream& stream) {
    const int32_t count = stream.ReadCount(sizeof(float), "value count");
    const int64_t values = stream.Position();
    stream.Skip(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(float)));
    FValues.clear();
    for (TStatistic code = stMean; code < CachedStatisticCount; ++code) FStatistics[code] = stream.ReadSingle();
    if (count == 0 ||
        !std::any_of(FStatistics.begin() + 1, FStatistics.end(), [](float s) { return s == MissingValue; }))
        return;
    const int64_t end = stream.Position();
    stream.Seek(values);
    FValues.resize(static_cast<size_t>(count));
    stream.ReadBuffer(FValues.data(), FValues.size() * sizeof(float));
    stream.Seek(end);
}

std::string TMetricValues::StatisticsNotOfValues(const std::string& what) const {
    if (!ValuesCount()) return {};
    // The median is left out: it would rank every cell's values, the whole of what the check costs.
    float given[CachedStatisticCount];
    StoredStatisticsOf(FValues, given, false);
    for (TStatistic code = stMean; code < CachedStatisticCount; ++code) {
        if (code == stMedian) continue;
        const float stored = FStatistics[code];
        if (stored == given[code] || (std::isnan(stored) && std::isnan(given[code]))) continue;
        return "the " + StatisticToText(code) + " of " + what + " is " + SingleText(stored) + ", while its " +
               std::to_string(FValues.size()) + " values give " + SingleText(given[code]);
    }
    return {};
}

void TMetricValues::StartWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    FValues = source.FValues;
    weightSums.FValues.assign(FValues.size(), 0.0f);
    for (size_t i = 0; i < FValues.size(); ++i) {
        if (IsValidValue(FValues[i])) weightSums.FValues[i] = weight;
        FValues[i] = MultiplyOrMissing(weight, FValues[i]);
    }
}

namespace {

// Days First.. of a weighted mean in vectors of TFloats, as many as fit
// below Count, each day with the steps of MultiplyOrMissing and
// AddIgnoringMissing as selections of results computed for every day (the
// compiler keeps a loop of branches on floating-point tests scalar). Returns
// the first day left.
using TFloats4 = float __attribute__((vector_size(16)));
using TMask4 = int32_t __attribute__((vector_size(16)));
using TFloats8 = float __attribute__((vector_size(32)));
using TMask8 = int32_t __attribute__((vector_size(32)));

template <typename TFloats, typename TMask>
[[gnu::always_inline]] inline size_t AddWeightedDays(const float* values, float* sums, float* means, size_t first,
                                                     size_t count, float weight) {
    constexpr size_t width = sizeof(TFloats) / sizeof(float);
    TFloats missing, weights;
    TMask weightValid;
    for (size_t j = 0; j < width; ++j) {
        missing[j] = MissingValue;
        weights[j] = weight;
        weightValid[j] = IsValidValue(weight) ? -1 : 0;
    }
    size_t i = first;
    for (; i + width <= count; i += width) {
        TFloats s, w, m;
        std::memcpy(&s, values + i, sizeof s);
        std::memcpy(&w, sums + i, sizeof w);
        std::memcpy(&m, means + i, sizeof m);
        const TMask sourceValid = (s != missing) & (s == s);
        w = sourceValid ? w + weights : w;
        const TFloats product = (weightValid & sourceValid) ? weights * s : missing;
        const TMask productValid = (product != missing) & (product == product);
        const TMask meanValid = (m != missing) & (m == m);
        const TFloats either = meanValid ? m : missing;
        m = productValid ? (meanValid ? product + m : product) : either;
        std::memcpy(sums + i, &w, sizeof w);
        std::memcpy(means + i, &m, sizeof m);
    }
    return i;
}

// Eight days at once, on a processor with AVX2.
__attribute__((target("avx2"))) size_t AddWeightedDaysAvx2(const float* values, float* sums, float* means, size_t count,
                                                           float weight) {
    return AddWeightedDays<TFloats8, TMask8>(values, sums, means, 0, count, weight);
}

}  // namespace

void TMetricValues::AddWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    CheckLength("Source value", source.FValues, FValues.size());
    CheckLength("Weight sum", weightSums.FValues, FValues.size());
    // A weighted mean of a cell takes every day of every neighbour, nearly
    // every monitor beside a line of them: eight days at once where the
    // processor can, then four, then the days left one by one. Every day
    // takes the same steps in each, so the means are the same on any
    // processor.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    const size_t count = FValues.size();
    const float* values = source.FValues.data();
    float* sums = weightSums.FValues.data();
    float* means = FValues.data();
    size_t i = avx2 ? AddWeightedDaysAvx2(values, sums, means, count, weight) : 0;
    i = AddWeightedDays<TFloats4, TMask4>(values, sums, means, i, count, weight);
    for (; i < count; ++i) {
        const float s = values[i];
        if (IsValidValue(s)) sums[i] += weight;
        means[i] = AddIgnoringMissing(MultiplyOrMissing(weight, s), means[i]);
    }
}

void TMetricValues::DivideValues(const TMetricValues& weightSums) {
    CheckLength("Weight sum", weightSums.FValues, FValues.size());
    for (size_t i = 0; i < FValues.size(); ++i) {
        // A value that no source gave weight to is not an estimate: without
        // this its weighted sum, 0, would pass for a concentration.
        const float w = weightSums.FValues[i];
        if (w == 0)
            FValues[i] = MissingValue;
        else if (IsValidValue(FValues[i]))
            FValues[i] /= w;
    }
}

// A weight sum that no source has set yet counts as 0, and a source
// statistic that is missing adds nothing to either side.
void TMetricValues::AddWeightedStatistics(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    KeepStatistics();
    weightSums.KeepStatistics();
    FValues.clear();
    weightSums.FValues.clear();
    for (TStatistic code = stNone; code < CachedStatisticCount; ++code) {
        const float s = source.GetStatistic(code);
        if (!IsValidValue(s)) continue;
        float& sum = weightSums.FStatistics[code];
        sum = IsValidValue(sum) ? sum + weight : weight;
        FStatistics[code] = AddIgnoringMissing(weight * s, FStatistics[code]);
    }
}

void TMetricValues::DivideStatistics(const TMetricValues& weightSums) {
    for (TStatistic code = stNone; code < CachedStatisticCount; ++code) {
        float& s = FStatistics[code];
        if (!IsValidValue(s)) continue;
        const float w = weightSums.GetStatistic(code);
        s = IsValidValue(w) && w != 0 ? s / w : MissingValue;
    }
}

}  // namespace kestro
