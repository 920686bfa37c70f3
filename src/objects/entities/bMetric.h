#pragma once
// Metrics: how a day of a pollutant's hourly observations becomes one daily
// value, with the metric's seasonal metrics.
#include <memory>
#include <string>

#include "objects/db/RecordCollection.h"
#include "objects/entities/MetricComputation.h"
#include "objects/entities/bSeasonalMetric.h"
#include "objects/entities/dMetric.h"

namespace kestro {

class TbMetric : public TOwnedNamedRecordObject<TMetricRecord> {
public:
    // Owner = the pollutant, or none.
    explicit TbMetric(TFbConnection* connection, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject(connection, owner) {}
    explicit TbMetric(OwnConnection own, TBusinessObject* owner = nullptr) : TOwnedNamedRecordObject(own, owner) {}
    ~TbMetric() override;

    // The settings of one kind; asked of a metric of another kind they raise
    // "Cannot get <field> for an Metric which does not have
    // HourlyMetricGeneration <kind>.".
    int32_t GetStartHour() const;
    int32_t GetEndHour() const;
    uint8_t GetStatistic() const;
    int32_t GetWindowSize() const;
    uint8_t GetWindowStatistic() const;
    uint8_t GetDailyStatistic() const;
    const std::string& GetMetricFunction() const;

    // Made and loaded (by MetricID) on first use.
    TbSeasonalMetricCollection& GetSeasonalMetrics();

    // Name and the whole record, keys included; seasonal metrics are not copied.
    void Assign(const TBusinessObject& source) override;

    // Name, code, the code's settings, then the seasonal metrics as a named collection.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The owning pollutant's metric of that name (when there is one) overlaid
    // with the streamed settings; the seasonal metrics merge by name.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

    // The daily computation by the current record (see MetricComputation.h).
    void ComputeDailyValues(const TSingleArray& hourlyValues, TSingleArray& dailyValues) {
        FComputation.ComputeDailyValues(hourlyValues, dailyValues);
    }
    float ComputeDailyValue(const TSingleArray& values) { return FComputation.ComputeDailyValue(values); }
    float FixedWindowValue(const TSingleArray& hourlyValues, int32_t day) {
        return FComputation.FixedWindowValue(hourlyValues, day);
    }
    float MovingWindowValue(const TSingleArray& hourlyValues, int32_t day) {
        return FComputation.MovingWindowValue(hourlyValues, day);
    }
    float CustomFunctionValue(const TSingleArray& hourlyValues, int32_t day) {
        return FComputation.CustomFunctionValue(hourlyValues, day);
    }
    void SetDayVariables(const TSingleArray& hourlyValues, int32_t day) {
        FComputation.SetDayVariables(hourlyValues, day);
    }
    // A custom formula that calls a function it may not call raises
    // EMetricFormulaError naming the formula, the metric and the function.
    void CheckFormulaCalls() { FComputation.CheckFormulaCalls(); }
    TEPVars& GetVariables() { return FComputation.GetVariables(); }
    TEPRegFuncs& GetRegFuncs() { return FComputation.GetRegFuncs(); }
    TExParser& GetParser() { return FComputation.GetParser(); }

protected:
    void ChildStep(TChildStep step) override { StepChildren(step, FSeasonalMetrics); }

private:
    std::unique_ptr<TbSeasonalMetricCollection> FSeasonalMetrics;
    TDailyMetricComputation FComputation{Rec};
};

// The metrics of a pollutant; a metric that does not load (a damaged one has
// been reported) is left out.
class TbMetricCollection : public TRecordCollection<TbMetric> {
public:
    using TRecordCollection::TRecordCollection;
    // A new metric named "Metric 0" (the caller renames it), added as pending.
    TbMetric* NewMetric();
};

}  // namespace kestro
