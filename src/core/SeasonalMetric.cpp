#include "core/SeasonalMetric.h"

#include <algorithm>
#include <string>

#include "objects/MathHelpers.h"

namespace kestro {

// ---------------------------------------------------------------- TSeasonalMetric

TSeasonalMetric::TSeasonalMetric(ISeasonalMetricDefinition* definition)
    : TMetricValues(true), fDefinition(definition) {}

void TSeasonalMetric::SetValues(const TSingleArray& values) {
    fValues = values;
    ResetStatistics();
}

void TSeasonalMetric::SetValues(TSingleArray&& values) {
    fValues = std::move(values);
    ResetStatistics();
}

void TSeasonalMetric::SetStatistic(uint8_t code, float value) {
    CheckCachedCode(code);
    if (ValuesCount()) return;
    fStatistics[code] = value;
}

void TSeasonalMetric::Generate(const TSingleArray& dailyValues) {
    TSingleArray seasonal;
    fDefinition->ComputeSeasonalValues(dailyValues, seasonal);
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
            fValues = source.fValues;
            for (uint8_t code = 0; code < CachedStatisticCount; ++code) {
                const float s = source.GetStatistic(code);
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
        KeepStatistics();
        fValues.clear();
        DivideStatistics(weightSums);
    }
}

// ---------------------------------------------------------------- TSeasonalMetricCollection

TSeasonalMetricCollection::TSeasonalMetricCollection(ISeasonalMetricDefinitionList& definitions)
    : fDefinitions(&definitions) {
    const int32_t count = definitions.DefinitionCount();
    fItems.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) fItems.emplace_back(definitions.DefinitionAt(i));
}

TSeasonalMetric* TSeasonalMetricCollection::GetItem(int32_t index) {
    return CollectionItem(fItems, index, false, "Seasonal metric");
}

const TSeasonalMetric* TSeasonalMetricCollection::GetItem(int32_t index) const {
    return const_cast<TSeasonalMetricCollection*>(this)->GetItem(index);
}

TSeasonalMetric& TSeasonalMetricCollection::At(int32_t index) {
    return *CollectionItem(fItems, index, true, "Seasonal metric");
}

const TSeasonalMetric& TSeasonalMetricCollection::At(int32_t index) const {
    return const_cast<TSeasonalMetricCollection*>(this)->At(index);
}

TSeasonalMetric* TSeasonalMetricCollection::FindByName(const std::string& name) {
    ISeasonalMetricDefinition* definition = fDefinitions->FindDefinition(name);
    if (definition == nullptr) return nullptr;
    for (TSeasonalMetric& item : fItems)
        if (item.SeasonalMetricDefinition() == definition) return &item;
    return nullptr;
}

}  // namespace kestro
