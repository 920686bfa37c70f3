#pragma once
// Monitor rollback: lowering the values of the monitors that lie in regions
// of a grid definition before they are interpolated.
//
// A simple rollback lowers every value of the monitors in its region by a
// fraction or by an amount. A rollback to a standard first tests each monitor
// of its region: its design value is the n-th highest value (or a statistic)
// of a metric or seasonal metric; a monitor above the standard is lowered
// until its design value meets it, by percentage, increment, quadratic
// rollback or peak shaving. Only the part of a value above a background
// concentration is lowered. For hourly monitors the lowered daily values are
// carried down to the hours of each day by a bounded search.
//
// TMonitorCollection::Rollback (core/MonitorCollection.h) applies a
// TMonitorRollbackInfo (objects/RollbackOptions.h) to a collection in place.
// The value functions below keep a missing value (-345) missing.
#include <string>

#include "core/RollbackOptions.h"
#include "objects/base/dDefTypes.h"
#include "platform/Exception.h"

namespace kestro {

class TbGridDefinition;
class TMonitor;
class TMonitorCollection;

// Rollback method codes.
enum : TRollbackMethod {
    rmPercentage = 0,
    rmIncremental = 1,
    rmQuadratic = 2,
    rmPeakShaving = 3,
};

// A rollback that cannot be done as asked (a method that a step does not
// allow, a rank beyond the values, a metric or seasonal metric the pollutant
// lacks).
class ERollbackError : public Exception {
public:
    explicit ERollbackError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "ERollbackError"; }
};

// The first line of the error of an attainment test whose metric the
// pollutant does not have ("The attainment test names the metric M, which P
// does not have."), or, with SeasonalMetric, whose seasonal metric the metric
// M does not have.
std::string UnknownAttainmentNameText(const std::string& pollutant, const std::string& metric,
                                      const std::string& seasonalMetric = "");

// v x (1 - Fraction).
TSingleArray PercentageRollback(const TSingleArray& values, float fraction);
// max(v - Amount, 0).
TSingleArray IncrementalRollback(const TSingleArray& values, float amount);
// min(v, Level).
TSingleArray PeakShavingRollback(const TSingleArray& values, float level);
// Values holds the values of every period in order, MetricValues one value
// per period (the period's length is their ratio). With M the largest valid
// value of all periods, each valid value x of a period whose metric value b
// is valid becomes r x - c x^2, where r = min(2 M Q / (2 M b - b^2), 1) and
// c = max((r P - Q) / P^2, 0): the design value P is carried onto the target
// Q. A length that is not a multiple raises EAssertionFailed.
TSingleArray QuadraticRollback(const TSingleArray& values, const TSingleArray& metricValues, float designValue,
                               float target);
// Each value's parts above and below the background: a missing value gives
// both missing; a value above it gives (v - background, background), any
// other (0, v).
void SplitAtBackground(const TSingleArray& values, float background, TSingleArray& above, TSingleArray& below);
// Above + Below, missing where Above is missing.
TSingleArray AddBackground(const TSingleArray& above, const TSingleArray& below);

// A simple rollback of values: their parts above the entry's intraday
// background lowered by its intraday method (percentage or increment, by the
// entry's value); the other methods raise ERollbackError.
TSingleArray SimpleRollbackValues(const TSingleArray& values, const TSimpleRollbackOptions& options);

// The rank a rollback to a standard tests when none is given: the 98th
// percentile's rank among ValidCount values (1 up to 50 values, one more for
// every further 50).
int32_t DefaultAttainmentRank(int64_t validCount);

// The most steps the intraday search takes for one day.
inline constexpr int32_t IntradaySearchSteps = 100;

}  // namespace kestro
