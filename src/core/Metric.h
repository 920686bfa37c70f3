#pragma once
// Metric values: every air quality grid cell and every monitor carries, for
// its pollutant, one TMetric per metric definition in a TMetricCollection. A
// metric keeps its daily values, six cached statistics and the seasonal
// values of each of its seasonal metrics. Cells that hold only summary
// numbers carry statistics without values.
//
// A collection is made from the pollutant's metric definitions, which it does
// not own: they must outlive it. The record of a collection in a stream is
// the concatenation of its metrics' records, without count or version tag,
// so the reader must hold the same definitions in the same order.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/MetricDefinition.h"
#include "core/SeasonalMetric.h"
#include "objects/base/dDefTypes.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

class TStream;
class TMetric;

// One source of a weighted mean and its weight.
struct TWeightedMetric {
    const TMetric* Source = nullptr;
    float Weight = 0;
};

class TMetric : public TMetricValues {
public:
    explicit TMetric(IMetricDefinition* definition);
    TMetric(TMetric&&) noexcept = default;
    TMetric& operator=(TMetric&&) noexcept = default;
    TMetric(const TMetric&) = delete;
    TMetric& operator=(const TMetric&) = delete;

    IMetricDefinition* MetricDefinition() const { return FDefinition; }
    TSeasonalMetricCollection& SeasonalMetrics() { return FSeasonalMetrics; }
    const TSeasonalMetricCollection& SeasonalMetrics() const { return FSeasonalMetrics; }

    // The length of the daily values, missing entries included.
    int32_t ValueCount() const { return static_cast<int32_t>(FValues.size()); }
    // GetValues gives the values themselves: changes made through it keep
    // the statistics as they were until SetValues is called.
    // Takes the values, computes the statistics 1..5 from them at once and
    // generates every seasonal metric from them.
    void SetValues(const TSingleArray& values);
    void SetValues(TSingleArray&& values);

    // Stores a statistic 0..5 of a metric without values; on a metric with
    // values it raises EAssertionFailed and stores nothing.
    void SetStatistic(uint8_t code, float value);

    // Daily values from hourly values by the metric's definition.
    void GenerateFromHourly(const TSingleArray& hourlyValues);
    // The daily value of one day's values by the metric's definition.
    float ComputeDailyValue(const TSingleArray& dayValues) const;

    // The value at Percent (1..99) of the valid daily values; missing for any
    // other Percent and when there is no valid value.
    float GetPercentile(int32_t percent) const;

    // No values at all, all six statistics missing, every seasonal metric empty.
    bool IsEmpty() const;

    // Weighted interpolation: adds Weight x Source into this metric and
    // Weight into WeightSums wherever Source has a value or statistic;
    // DivideByWeights then turns the sums into weighted means.
    void AddWeighted(const TMetric& source, TMetric& weightSums, float weight);
    void DivideByWeights(const TMetric& weightSums);
    // This metric, which must be empty (EAssertionFailed otherwise), becomes
    // the weighted mean of the sources: what AddWeighted of each in turn and
    // DivideByWeights give, with statistics and seasonal values computed once
    // when every source has values. No source leaves it empty.
    void SetWeightedMean(std::span<const TWeightedMetric> sources);

    // The metric's record followed by those of its seasonal metrics.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    // The same for a reader of the statistics alone, the seasonal metrics too
    // (TMetricValues::LoadStatisticsFromStream).
    void LoadStatisticsFromStream(TStream& stream);
    // Empty when the record read agrees with itself, as every record a writer makes does; otherwise
    // what does not, for a message of damage: statistics 1..5 of the metric or of a seasonal metric
    // that are not those its values give (StatisticsNotOfValues), or a seasonal metric without
    // values whose statistics are not all missing where the metric's daily values give it some
    // (values set to missing after the daily ones leave the statistics missing too).
    std::string StoredContradiction() const;

private:
    friend class TMetricCollection;
    // The statistics 1..5 computed again from the current values.
    void ComputeStatistics();
    // After the values changed in place: statistics and seasonal metrics.
    void ValuesChanged();

    IMetricDefinition* FDefinition;
    TSeasonalMetricCollection FSeasonalMetrics;
};

class TMetricCollection {
public:
    // One metric per definition, in the definitions' order.
    explicit TMetricCollection(IMetricDefinitionList& definitions);
    TMetricCollection(TMetricCollection&&) noexcept = default;
    TMetricCollection& operator=(TMetricCollection&&) noexcept = default;
    TMetricCollection(const TMetricCollection&) = delete;
    TMetricCollection& operator=(const TMetricCollection&) = delete;

    // A collection over the source's definitions with the source's values
    // and statistics (Assign).
    static TMetricCollection CreateCopy(const TMetricCollection& source);

    IMetricDefinitionList& MetricDefinitions() const { return *FDefinitions; }
    int32_t Count() const { return static_cast<int32_t>(FMetrics.size()); }
    // The metric of the Index-th definition; nullptr when Index is not below
    // Count; a negative index is a range error.
    TMetric* GetItem(int32_t index);
    const TMetric* GetItem(int32_t index) const;
    // Metric Index, which must exist (range error otherwise).
    TMetric& At(int32_t index);
    const TMetric& At(int32_t index) const;
    // The metric whose definition has that name, ignoring case; nullptr when none.
    TMetric* FindByName(const std::string& name);

    // Copies every metric's values, or its statistics 1..5 when it has no
    // values, and likewise every seasonal metric. Statistic 0 is not copied.
    // A source with fewer metrics or seasonal metrics is a range error.
    void Assign(const TMetricCollection& source);

    // Every metric computes its daily values from the same hourly values.
    void GenerateFromHourly(const TSingleArray& hourlyValues);

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);
    // The same, metric i read for its statistics alone where StatisticsOnly[i]
    // (beyond the list: whole).
    void LoadFromStream(TStream& stream, const std::vector<bool>& statisticsOnly);
    // The first contradiction of a metric read whole (not where StatisticsOnly[i] holds), as
    // TMetric::StoredContradiction gives it; empty when there is none.
    std::string StoredContradiction(const std::vector<bool>& statisticsOnly) const;

    // The memory the metrics take beside the collection object: their piece of the pool, each
    // one's values and its seasonal metrics. What a cell of these metrics takes is worked out
    // from it before a grid's cells are made.
    size_t HeldBytes() const;
    // The bytes of the record that SaveToStream writes.
    size_t RecordBytes() const;

    // A cell's few metrics live among the grid's small pieces.
    using TMetrics = std::vector<TMetric, TSmallBlockAllocator<TMetric>>;
    TMetrics::iterator begin() { return FMetrics.begin(); }
    TMetrics::iterator end() { return FMetrics.end(); }
    TMetrics::const_iterator begin() const { return FMetrics.begin(); }
    TMetrics::const_iterator end() const { return FMetrics.end(); }

private:
    IMetricDefinitionList* FDefinitions;
    TMetrics FMetrics;
};

}  // namespace kestro
