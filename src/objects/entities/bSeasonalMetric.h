#pragma once
// Seasonal metrics: a metric's reductions of a year of daily values to one
// value per season, each season a day range with a statistic or a formula.
#include <memory>
#include <string>

#include "objects/entities/MetricComputation.h"
#include "objects/entities/SeasonList.h"
#include "objects/entities/dSeasonalMetric.h"

namespace kestro {

// One season of a seasonal metric (owner = the seasonal metric); it has no name.
class TbSeasonalMetricSeason : public TSeasonObject<TSeasonalMetricSeasonRecord> {
public:
    using TSeasonObject::TSeasonObject;

    // Keys and days 0, type 255 (none), statistic 0; the formula text stays.
    void Clear() override;
    // 0 <= StartDay <= EndDay <= 364, after the last season's EndDay.
    static bool Accepts(const TSeasonalMetricSeasonRecord& rec, const TSeasonalMetricSeasonRecord* last);
};

using TbSeasonalMetricSeasons = TSeasonList<TbSeasonalMetricSeason>;

class TbSeasonalMetric : public TOwnedNamedRecordObject<TSeasonalMetricRecord> {
public:
    // Owner = the metric.
    explicit TbSeasonalMetric(TFbConnection* connection, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject(connection, owner) {}
    explicit TbSeasonalMetric(OwnConnection own, TBusinessObject* owner = nullptr)
        : TOwnedNamedRecordObject(own, owner) {}
    ~TbSeasonalMetric() override;

    // Made and loaded on first use.
    TbSeasonalMetricSeasons& GetSeasons();

    TEPVars& GetVariables() { return FEngine.GetVariables(); }
    TEPRegFuncs& GetRegFuncs() { return FEngine.GetRegFuncs(); }
    TExParser& GetParser() { return FEngine.GetParser(); }

    // One value per season from the daily values: -345 for a season the
    // series does not cover or whose formula fails; 0 for a season of no type.
    // A formula that calls a function it may not call raises
    // EMetricFormulaError instead: no season takes a value from it.
    void ComputeSeasonalValues(const TSingleArray& metricValues, TSingleArray& seasonalValues);
    // The same error for such a formula of any season, before any value.
    void CheckFormulaCalls();
    void SetSeasonVariables(const TSingleArray& metricValues, const TSingleArray& seasonValues,
                            const TbSeasonalMetricSeason& season);

    // Name, season count, per season the days, the type and its statistic or formula.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The library's seasonal metric of that name (when the owning metric has
    // one) overlaid with the streamed seasons; it then holds exactly those.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

protected:
    void ChildStep(TChildStep step) override { StepChildren(step, FSeasons); }

private:
    std::unique_ptr<TbSeasonalMetricSeasons> FSeasons;
    TFormulaEngine FEngine;
};

// The seasonal metrics of a metric.
class TbSeasonalMetricCollection : public TRecordCollection<TbSeasonalMetric> {
public:
    using TRecordCollection::TRecordCollection;
};

}  // namespace kestro
