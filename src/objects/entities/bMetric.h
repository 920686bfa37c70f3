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
    explicit TbMetric(TFbConnection* AConnection, TBusinessObject* AOwner = nullptr)
        : TOwnedNamedRecordObject(AConnection, AOwner) {}
    explicit TbMetric(OwnConnection own, TBusinessObject* AOwner = nullptr) : TOwnedNamedRecordObject(own, AOwner) {}
    ~TbMetric() override;

    // The settings of one kind; asked of a metric of another kind they raise
    // "ERROR: Cannot get <field> for an Metric which does not have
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
    void Assign(const TBusinessObject& Other) override;

    // Name, code, the code's settings, then the seasonal metrics as a named collection.
    void SaveToStream(TStream& Stream, TProgressForm* Progress = nullptr) override;
    // The owning pollutant's metric of that name (when there is one) overlaid
    // with the streamed settings; the seasonal metrics merge by name.
    void LoadFromStream(TStream& Stream, TProgressForm* Progress = nullptr) override;

    // The daily computation by the current record (see MetricComputation.h).
    void ComputeDailyValues(const TSingleArray& HourlyValues, TSingleArray& DailyValues) {
        FComputation.ComputeDailyValues(HourlyValues, DailyValues);
    }
    float ComputeDailyValue(const TSingleArray& Values) { return FComputation.ComputeDailyValue(Values); }
    float FixedWindowValue(const TSingleArray& HourlyValues, int32_t Day) {
        return FComputation.FixedWindowValue(HourlyValues, Day);
    }
    float MovingWindowValue(const TSingleArray& HourlyValues, int32_t Day) {
        return FComputation.MovingWindowValue(HourlyValues, Day);
    }
    float CustomFunctionValue(const TSingleArray& HourlyValues, int32_t Day) {
        return FComputation.CustomFunctionValue(HourlyValues, Day);
    }
    void SetDayVariables(const TSingleArray& HourlyValues, int32_t Day) {
        FComputation.SetDayVariables(HourlyValues, Day);
    }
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
