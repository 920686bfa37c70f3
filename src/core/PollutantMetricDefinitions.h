#pragma once
// The metric definitions of a stored pollutant as the metric value classes
// see them: one adapter per metric and per seasonal metric, made once from
// the pollutant's current metric list and shared by every metric collection
// of a grid. The pollutant must outlive the adapters, and its metric list
// must not change while collections made from them exist.
#include <memory>
#include <vector>

#include "core/MetricDefinition.h"

namespace kestro {

class TbPollutant;
class TbMetric;
class TbSeasonalMetric;

class TMetricDefinitionAdapter;

class TSeasonalMetricDefinitionList : public ISeasonalMetricDefinitionList {
public:
    int32_t DefinitionCount() const override { return static_cast<int32_t>(FItems.size()); }
    ISeasonalMetricDefinition* DefinitionAt(int32_t index) const override;
    ISeasonalMetricDefinition* FindDefinition(const std::string& name) const override;

private:
    friend class TMetricDefinitionAdapter;
    std::vector<std::unique_ptr<ISeasonalMetricDefinition>> FItems;
};

class TMetricDefinitionAdapter : public IMetricDefinition {
public:
    explicit TMetricDefinitionAdapter(TbMetric& metric);
    std::string DefinitionName() const override;
    void ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues) override;
    float ComputeDailyValue(const TSingleArray& dayValues) override;
    ISeasonalMetricDefinitionList& SeasonalDefinitions() override { return FSeasonal; }
    bool ComputesConcurrently() override;

private:
    TbMetric& FMetric;
    TSeasonalMetricDefinitionList FSeasonal;
};

// The metric definitions of one pollutant, in the pollutant's order. Making
// them checks the formulas of the custom metrics and seasonal metrics: one
// that calls a function it may not call raises EMetricFormulaError.
class TPollutantMetricDefinitions : public IMetricDefinitionList {
public:
    explicit TPollutantMetricDefinitions(TbPollutant& pollutant);
    int32_t DefinitionCount() const override { return static_cast<int32_t>(FItems.size()); }
    IMetricDefinition* DefinitionAt(int32_t index) const override;
    IMetricDefinition* FindDefinition(const std::string& name) const override;

private:
    std::vector<std::unique_ptr<TMetricDefinitionAdapter>> FItems;
};

}  // namespace kestro
