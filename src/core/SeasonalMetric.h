#pragma once
// Seasonal metric values: for one metric of one cell or monitor, one value per
// season of a seasonal metric (for example the mean of the daily values of a
// quarter), with the same six cached statistics as a metric. Every TMetric
// owns one TSeasonalMetricCollection, regenerates it whenever its daily
// values change, writes it after its own record and combines it during
// weighted interpolation.
#include <cstdint>
#include <string>
#include <vector>

#include "core/MetricDefinition.h"
#include "core/MetricValues.h"
#include "objects/base/dDefTypes.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

class TSeasonalMetric : public TMetricValues {
public:
    explicit TSeasonalMetric(ISeasonalMetricDefinition* definition);
    TSeasonalMetric(TSeasonalMetric&&) noexcept = default;
    TSeasonalMetric& operator=(TSeasonalMetric&&) noexcept = default;
    TSeasonalMetric(const TSeasonalMetric&) = delete;
    TSeasonalMetric& operator=(const TSeasonalMetric&) = delete;

    ISeasonalMetricDefinition* SeasonalMetricDefinition() const { return FDefinition; }

    // The length of the values when at least one is valid, else 0.
    int32_t ValueCount() const { return ValuesCount() ? static_cast<int32_t>(FValues.size()) : 0; }
    // Takes the values; the cached statistics 1..5 are computed again on the
    // next request.
    void SetValues(const TSingleArray& values);
    void SetValues(TSingleArray&& values);

    // Stores a statistic 0..5; ignored while the seasonal metric has a valid value.
    void SetStatistic(uint8_t code, float value);

    // The seasonal values of the metric's daily values by the definition.
    void Generate(const TSingleArray& dailyValues);

    // No valid value and all six cached statistics missing.
    bool IsEmpty() const { return !ValuesCount() && AllStatisticsMissing(); }

    // Weighted interpolation: adds Weight x Source into this seasonal metric
    // and Weight into WeightSums where Source has a value or statistic.
    void AddWeighted(const TSeasonalMetric& source, TSeasonalMetric& weightSums, float weight);
    // Turns the weighted sums into weighted means.
    void DivideByWeights(const TSeasonalMetric& weightSums);

private:
    ISeasonalMetricDefinition* FDefinition;
};

// One seasonal metric per seasonal metric definition of a metric, in the
// definitions' order.
class TSeasonalMetricCollection {
public:
    explicit TSeasonalMetricCollection(ISeasonalMetricDefinitionList& definitions);
    TSeasonalMetricCollection(TSeasonalMetricCollection&&) noexcept = default;
    TSeasonalMetricCollection& operator=(TSeasonalMetricCollection&&) noexcept = default;

    ISeasonalMetricDefinitionList& SeasonalMetricDefinitions() const { return *FDefinitions; }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The seasonal metric of the Index-th definition; nullptr when Index is
    // not below Count; a negative index is a range error.
    TSeasonalMetric* GetItem(int32_t index);
    const TSeasonalMetric* GetItem(int32_t index) const;
    // Item Index, which must exist (range error otherwise).
    TSeasonalMetric& At(int32_t index);
    const TSeasonalMetric& At(int32_t index) const;
    // The seasonal metric whose definition has that name, ignoring case.
    TSeasonalMetric* FindByName(const std::string& name);

    // The memory the seasonal metrics take beside the collection object: their piece of the pool
    // and each one's values.
    size_t HeldBytes() const;

    // A metric's few seasonal metrics live among the grid's small pieces.
    using TItems = std::vector<TSeasonalMetric, TSmallBlockAllocator<TSeasonalMetric>>;
    TItems::iterator begin() { return FItems.begin(); }
    TItems::iterator end() { return FItems.end(); }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

private:
    ISeasonalMetricDefinitionList* FDefinitions;
    TItems FItems;
};

}  // namespace kestro
