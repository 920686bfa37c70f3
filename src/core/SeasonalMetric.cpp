/*
 * Keeps one metric's values per season, as each seasonal metric definition derives them from the
 * daily values, and combines them across sources for weighted interpolation. A seasonal metric
 * holds either valid values, whose cached statistics are recomputed when requested, or, when it
 * has none, stored statistics alone. AddWeighted and DivideByWeights choose their path by which of
 * the two both sides hold. The collection builds one seasonal metric per definition, in the
 * definitions' order, and finds one by its definition's name.
 */
#include "core/SeasonalMetric.h"

#include <algorithm>
#include <string>

#include "objects/entities/MathHelpers.h"

namespace kestro {

// ---------------------------------------------------------------- TSeasonalMetric

TSeasonalMetric::TSeasonalMetric(ISeasonalMetricDefinition* definition)
    : TMetricValues(true), FDefinition(definition) {}

void TSeasonalMetric::SetValues(const TSingleArray& values) {
    FValues = values;
    // Statistics 1..5 cached for the old values would no longer match the new ones.
    ResetStatistics();
}

void TSeasonalMetric::SetValues(TSingleArray&& values) {
    FValues = std::move(values);
    ResetStatistics();
}

void TSeasonalMetric::SetStatistic(uint8_t code, float value) {
    CheckCachedCode(code);
    // Stored statistics stand in only when there are no valid values to compute them from.
    if (ValuesCount()) return;
    FStatistics[code] = value;
}

void TSeasonalMetric::Generate(const TSingleArray& dailyValues) {
    TSingleArray seasonal;
    FDefinition->ComputeSeasonalValues(dailyValues, seasonal);
    SetValues(std::move(seasonal));
}

void TSeasonalMetric::AddWeighted(const TSeasonalMetric& source, TSeasonalMetric& weightSums, float weight) {
    if (IsEmpty()) {
        if (source.ValuesCount()) {
            StartWeightedValues(source, weightSums, weight);
            ResetStatistics();
            weightSums.ResetStatistics();
        } else {
            // The source's missing values come along, as its array is taken whole.
            FValues = source.FValues;
            // FValues now holds no valid value, so the SetStatistic calls below are not ignored
            // for this seasonal metric.
            for (TStatistic code = stNone; code < CachedStatisticCount; ++code) {
                const float s = source.GetStatistic(code);
                // WeightSums records the weight only for a statistic the source holds, so a
                // missing one adds nothing to its sum.
                if (IsValidValue(s)) weightSums.SetStatistic(code, weight);
                SetStatistic(code, MultiplyOrMissing(weight, s));
            }
        }
    } else if (ValuesCount() && source.ValuesCount()) {
        AddWeightedValues(source, weightSums, weight);
        ResetStatistics();
        weightSums.ResetStatistics();
    } else {
        AddWeightedStatistics(source, weightSums, weight);
    }
}

void TSeasonalMetric::DivideByWeights(const TSeasonalMetric& weightSums) {
    if (ValuesCount() && weightSums.ValuesCount()) {
        DivideValues(weightSums);
        ResetStatistics();
    } else {
        // This runs while FValues is still filled, before the values are cleared and the
        // statistics divided.
        KeepStatistics();
        FValues.clear();
        DivideStatistics(weightSums);
    }
}

// ---------------------------------------------------------------- TSeasonalMetricCollection

TSeasonalMetricCollection::TSeasonalMetricCollection(ISeasonalMetricDefinitionList& definitions)
    : FDefinitions(&definitions) {
    const int32_t count = definitions.DefinitionCount();
    // A negative count would wrap around in the size_t cast, so it is clamped to an empty reserve.
    FItems.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) FItems.emplace_back(definitions.DefinitionAt(i));
}

size_t TSeasonalMetricCollection::HeldBytes() const {
    size_t bytes = SmallBlockBytes(FItems.capacity() * sizeof(TSeasonalMetric));
    for (const TSeasonalMetric& item : FItems) bytes += item.ValueBytes();
    return bytes;
}

TSeasonalMetric* TSeasonalMetricCollection::GetItem(int32_t index) {
    return CollectionItem(FItems, index, false, "Seasonal metric");
}

const TSeasonalMetric* TSeasonalMetricCollection::GetItem(int32_t index) const {
    // Delegates to the non-const overload, which changes nothing.
    return const_cast<TSeasonalMetricCollection*>(this)->GetItem(index);
}

TSeasonalMetric& TSeasonalMetricCollection::At(int32_t index) {
    return *CollectionItem(FItems, index, true, "Seasonal metric");
}

const TSeasonalMetric& TSeasonalMetricCollection::At(int32_t index) const {
    return const_cast<TSeasonalMetricCollection*>(this)->At(index);
}

TSeasonalMetric* TSeasonalMetricCollection::FindByName(const std::string& name) {
    ISeasonalMetricDefinition* definition = FDefinitions->FindDefinition(name);
    if (definition == nullptr) return nullptr;
    // Items are matched by definition pointer, since each item keeps the definition it was built
    // with.
    for (TSeasonalMetric& item : FItems)
        if (item.SeasonalMetricDefinition() == definition) return &item;
    return nullptr;
}

}  // namespace kestro
