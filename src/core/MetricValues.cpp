#include "core/MetricValues.h"

#include <algorithm>
#include <string>

#include "objects/MathHelpers.h"
#include "objects/Stream.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

void CheckCode(uint8_t code, uint8_t highest) {
    if (code > highest)
        throw ERangeError("ERROR: Statistic code " + std::to_string(code) + " is outside 0.." +
                          std::to_string(highest) + ".");
}

void CheckLength(const char* what, const TSingleArray& other, size_t needed) {
    if (other.size() < needed)
        throw ERangeError(std::string("ERROR: ") + what + " index " + std::to_string(needed - 1) +
                          " is outside the bounds of " + std::to_string(other.size()) + " values.");
}

}  // namespace

TMetricValues::TMetricValues(bool onlyValidValuesCount) : fOnlyValidValuesCount(onlyValidValuesCount) {
    fStatistics.fill(MissingValue);
}

bool TMetricValues::ValuesCount() const {
    if (!fOnlyValidValuesCount) return !fValues.empty();
    return std::any_of(fValues.begin(), fValues.end(), IsValidValue);
}

bool TMetricValues::AllStatisticsMissing() const {
    return std::all_of(fStatistics.begin(), fStatistics.end(), [](float s) { return s == MissingValue; });
}

void TMetricValues::ResetStatistics() { std::fill(fStatistics.begin() + 1, fStatistics.end(), MissingValue); }

void TMetricValues::KeepStatistics() const {
    for (uint8_t code = 1; code < CachedStatisticCount; ++code) GetStatistic(code);
}

void TMetricValues::CheckCachedCode(uint8_t code) { CheckCode(code, CachedStatisticCount - 1); }

float TMetricValues::GetStatistic(uint8_t code) const {
    CheckCode(code, HighestStatisticCode);
    if (code >= CachedStatisticCount) return StatisticOf(code, fValues, fN);
    float& cached = fStatistics[code];
    if (cached == MissingValue && ValuesCount()) cached = StatisticOf(code, fValues, 1);
    return cached;
}

void TMetricValues::SaveToStream(TStream& stream) const {
    if (ValuesCount())
        stream.WriteSingleArray(fValues);
    else
        stream.WriteInt32(0);
    for (uint8_t code = 1; code < CachedStatisticCount; ++code) stream.WriteSingle(GetStatistic(code));
}

void TMetricValues::LoadFromStream(TStream& stream) {
    fValues = stream.ReadSingleArray();
    for (uint8_t code = 1; code < CachedStatisticCount; ++code) fStatistics[code] = stream.ReadSingle();
}

void TMetricValues::StartWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    fValues = source.fValues;
    weightSums.fValues.assign(fValues.size(), 0.0f);
    for (size_t i = 0; i < fValues.size(); ++i) {
        if (IsValidValue(fValues[i])) weightSums.fValues[i] = weight;
        fValues[i] = MultiplyOrMissing(weight, fValues[i]);
    }
}

void TMetricValues::AddWeightedValues(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    CheckLength("Source value", source.fValues, fValues.size());
    CheckLength("Weight sum", weightSums.fValues, fValues.size());
    for (size_t i = 0; i < fValues.size(); ++i) {
        const float s = source.fValues[i];
        if (IsValidValue(s)) weightSums.fValues[i] += weight;
        fValues[i] = AddIgnoringMissing(MultiplyOrMissing(weight, s), fValues[i]);
    }
}

void TMetricValues::DivideValues(const TMetricValues& weightSums) {
    CheckLength("Weight sum", weightSums.fValues, fValues.size());
    for (size_t i = 0; i < fValues.size(); ++i) {
        const float w = weightSums.fValues[i];
        if (w != 0 && IsValidValue(fValues[i])) fValues[i] /= w;
    }
}

// A weight sum that no source has set yet counts as 0, and a source
// statistic that is missing adds nothing to either side.
void TMetricValues::AddWeightedStatistics(const TMetricValues& source, TMetricValues& weightSums, float weight) {
    KeepStatistics();
    weightSums.KeepStatistics();
    fValues.clear();
    weightSums.fValues.clear();
    for (uint8_t code = 0; code < CachedStatisticCount; ++code) {
        const float s = source.GetStatistic(code);
        if (!IsValidValue(s)) continue;
        float& sum = weightSums.fStatistics[code];
        sum = IsValidValue(sum) ? sum + weight : weight;
        fStatistics[code] = AddIgnoringMissing(weight * s, fStatistics[code]);
    }
}

void TMetricValues::DivideStatistics(const TMetricValues& weightSums) {
    for (uint8_t code = 0; code < CachedStatisticCount; ++code) {
        float& s = fStatistics[code];
        if (!IsValidValue(s)) continue;
        const float w = weightSums.GetStatistic(code);
        s = IsValidValue(w) && w != 0 ? s / w : MissingValue;
    }
}

}  // namespace kestro
