/*
 * Rolls back the monitors of a collection, one entry at a time, each limited to the monitors lying
 * in that entry's region cells. Rollback applies every simple entry first and then every
 * rollback-to-standard entry, warning about any entry that reaches no monitor. A simple rollback
 * lowers the part of each value above the intraday background by a percentage or an increment. A
 * rollback to a standard takes a design value from the collection's shared work metrics and, when
 * it exceeds the standard, lowers the interday series by percentage, increment, peak shaving or a
 * quadratic curve. The resulting targets go into the tested metric or, for hourly monitors, are
 * reached by lowering each day's hours step by step.
 */
#include "core/MonitorRollback.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Grid.h"
#include "core/MonitorCollection.h"
#include "objects/db/dUtils.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bPollutant.h"
#include "platform/GISLayer.h"
#include "platform/GeosShapes.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// Hourly observations are taken as consecutive 24-hour days, starting at index 0.
constexpr int32_t HoursPerDay = 24;
// The intraday search is done once a day's value is this close to its target.
constexpr float IntradayTolerance = 0.05f;

// Missing values stay missing and the change is never applied to them; the result has the same
// length as the input.
template <class Change>
TSingleArray MapValid(const TSingleArray& values, Change change) {
    TSingleArray result(values.size());
    for (size_t i = 0; i < values.size(); ++i) result[i] = IsValidValue(values[i]) ? change(values[i]) : MissingValue;
    return result;
}

// The five statistics a metric without values may carry.
constexpr TStatistic RollbackStatistics[] = {stMean, stMedian, stMax, stMin, stSum};

// The region of one rollback entry: its cells of the rollback grid
// definition as polygons, and the point test.
class TRegion {
public:
    // Builds a local grid holding only the listed cells that are valid for the definition; invalid
    // cells are skipped. With no definition or no valid cell, no locator is made, and Contains is
    // then false for every monitor.
    TRegion(TbGridDefinition* definition, const TColRowArray& cells) {
        if (!definition) return;
        TGrid grid(definition);
        bool any = false;
        for (const TColRow& cell : cells)
            if (grid.IsValidCell(cell.Column, cell.Row)) {
                grid.SetCell(cell.Column, cell.Row, std::make_unique<TGridCell>());
                any = true;
            }
        if (!any) return;
        FLayer = &grid.BuildGridLayer(FViewer);
        FLocator = std::make_unique<TShapeLocator>(*FLayer);
    }
    // True when the point (a monitor's longitude and latitude) lies in one of the cells.
    bool Contains(float longitude, float latitude) const {
        return FLocator && FLocator->Locate(longitude, latitude, 0) != nullptr;
    }

private:
    TGISViewer FViewer;
    TGISLayer* FLayer = nullptr;
    std::unique_ptr<TShapeLocator> FLocator;
};

// One rollback to a standard on the monitors of a collection.
class TStandardRollback {
public:
    // FWork is the collection's work metric collection, shared by every monitor and every entry
    // and refilled for each monitor. The metric name is matched without regard to case, and when
    // several metrics match, the last one is kept. An unknown metric or seasonal metric throws
    // before any monitor is touched.
    TStandardRollback(TMonitorCollection& monitors, const TRollbackToStandardOptions& entry)
        : FEntry(entry), FWork(monitors.WorkMetrics()) {
        FDaily = monitors.Pollutant()->Rec.ObservationType == otDaily;
        const TAttainmentTest& test = entry.AttainmentTest;
        int32_t index = -1;
        for (int32_t i = 0; i < FWork.Count(); ++i)
            if (SameText(FWork.At(i).MetricDefinition()->DefinitionName(), test.MetricName)) index = i;
        if (index < 0)
            throw ERollbackError(UnknownAttainmentNameText(monitors.Pollutant()->GetName(), test.MetricName));
        FMetricIndex = index;
        // A seasonal metric the metric lacks is not tested in its place by the metric.
        if (!test.SeasonalMetricName.empty() && !WorkSeasonal())
            throw ERollbackError(UnknownAttainmentNameText(monitors.Pollutant()->GetName(),
                                                           WorkMetric().MetricDefinition()->DefinitionName(),
                                                           test.SeasonalMetricName));
    }

    // Tests the monitor and rolls it back when it exceeds the standard.
    void Apply(TMonitor& monitor) {
        // AttainmentValue returns -1 for a monitor that meets the standard, so only a positive
        // design value triggers the rollback.
        const float designValue = AttainmentValue(monitor);
        if (designValue > 0) RollbackToStandard(monitor, designValue);
    }

private:
    TMetric& WorkMetric() { return FWork.At(FMetricIndex); }
    // The tested seasonal metric of the work metric, nullptr for none.
    TSeasonalMetric* WorkSeasonal() {
        const std::string& name = FEntry.AttainmentTest.SeasonalMetricName;
        return name.empty() ? nullptr : WorkMetric().SeasonalMetrics().FindByName(name);
    }

    // Every monitor is tested at its own rank: the one given, 1 for a
    // statistic, else the 98th percentile's rank of its own values.
    int32_t Rank(const TMonitor& monitor, const TSingleArray& tested) const {
        const TAttainmentTest& test = FEntry.AttainmentTest;
        if (test.StatisticCode != stNone) return 1;
        if (test.Ordinality != 0) return test.Ordinality;
        const int32_t rank = monitor.DefaultAttainmentOrdinality();
        if (rank > 0) return rank;
        // More valid observations than days (hourly monitors): the rank among the tested daily values.
        return DefaultAttainmentRank(std::count_if(tested.begin(), tested.end(), IsValidValue));
    }

    // The design value when the monitor exceeds the standard, else -1.
    float AttainmentValue(const TMonitor& monitor) {
        // This refills FWork with this monitor's values; WorkMetric and WorkSeasonal read that
        // state from here on, including in RollbackToStandard.
        if (monitor.HasObservations())
            FWork.GenerateFromHourly(monitor.GetObservations());
        else
            FWork.Assign(monitor.Metrics());
        const TAttainmentTest& test = FEntry.AttainmentTest;
        TMetricValues* tested = WorkSeasonal();
        if (!tested) tested = &WorkMetric();
        TSingleArray list;
        if (test.StatisticCode != stNone)
            list.push_back(tested->GetStatistic(test.StatisticCode));
        else
            list = tested->GetValues();
        // Ascending, missing values first.
        std::sort(list.begin(), list.end(), [](float a, float b) {
            if (!IsValidValue(a) || !IsValidValue(b)) return !IsValidValue(a) && IsValidValue(b);
            return a < b;
        });
        // The rank counts from the top: 1 is the highest value.
        const int32_t rank = Rank(monitor, list);
        if (rank < 1)
            throw ERollbackError("The attainment test's ordinality " + std::to_string(rank) +
                                 " is not a rank; the highest value is 1.");
        if (static_cast<size_t>(rank) > list.size())
            throw ERollbackError("FATAL ERROR: attainment test ordinality is higher than the number of observations.");
        // The list is ascending, so rank r sits r places from the end. For example, 365 values at
        // rank 8 give index 357, the eighth highest. If that slot holds a missing value, the
        // result is -1.
        const float designValue = list[list.size() - static_cast<size_t>(rank)];
        return IsValidValue(designValue) && designValue > test.Standard ? designValue : -1.0f;
    }

    // Relies on FWork as AttainmentValue left it for this same monitor. The interday series is the
    // metric's values if it has any, else the seasonal metric's values, else a single statistic.
    void RollbackToStandard(TMonitor& monitor, float designValue) {
        const TRollbackOptions& options = FEntry.RollbackOptions;
        const TAttainmentTest& test = FEntry.AttainmentTest;
        TMetric& m = WorkMetric();
        TSeasonalMetric* s = WorkSeasonal();
        // The interday series.
        TSingleArray series;
        if (m.ValueCount() > 0)
            series = m.GetValues();
        else if (s && s->ValueCount() > 0)
            series = s->GetValues();
        else
            series = {s ? s->GetStatistic(test.StatisticCode) : m.GetStatistic(test.StatisticCode)};
        TSingleArray above, below;
        SplitAtBackground(series, options.InterdayBackground, above, below);

        TSingleArray targets;
        const TRollbackMethod interday = options.InterdayRollbackMethod;
        if (interday == rmQuadratic) {
            if (!QuadraticInterday(monitor, above, below, designValue, targets)) return;
        } else {
            // Both design value and standard are measured above the interday background. For
            // example, with design 80, background 20 and standard 70: a = 60 and goal = 50, so
            // percentage lowers the above-background part by 1/6 (60 becomes 50), incremental
            // subtracts 10, and peak shaving caps it at 50.
            const float a = designValue - options.InterdayBackground;
            const float goal = static_cast<float>(test.Standard) - options.InterdayBackground;
            TSingleArray lowered;
            if (interday == rmPercentage)
                lowered = PercentageRollback(above, a > 0 ? (a - goal) / a : 0.0f);
            else if (interday == rmIncremental)
                lowered = IncrementalRollback(above, a - goal);
            else if (interday == rmPeakShaving)
                lowered = PeakShavingRollback(above, goal);
            else
                throw ERollbackError("Rollback method " + std::to_string(interday) + " does not exist.");
            // Adding the below-background part back gives design 50 + 20 = 70 in the example,
            // exactly the standard.
            targets = AddBackground(lowered, below);
        }
        // Not reached when the quadratic method has already rewritten the monitor's observations.
        WriteTargets(monitor, targets);
    }

    // The quadratic interday method. Returns false when it has changed the
    // monitor itself, true when Targets (daily values) are left to write.
    bool QuadraticInterday(TMonitor& monitor, const TSingleArray& above, const TSingleArray& below, float designValue,
                           TSingleArray& targets) {
        const TRollbackOptions& options = FEntry.RollbackOptions;
        const TAttainmentTest& test = FEntry.AttainmentTest;
        const float background = options.IntradayBackground;
        const float a = designValue - background;
        const float goal = static_cast<float>(test.Standard) - background;
        // A monitor without observations is rolled back on its daily values as
        // a daily one is: it has no hours to spread the change over.
        const bool hourly = !FDaily && monitor.HasObservations();
        TSingleArray high, low;
        if (!hourly) {
            high = above, low = below;
        } else {
            const TSingleArray& observations = monitor.GetObservations();
            high.assign(observations.size(), 0.0f);
            low.assign(observations.size(), 0.0f);
            // Hours beyond the last day of the series, or past the end of the observations, keep
            // the zeros set above.
            for (size_t day = 0; day < above.size(); ++day)
                for (size_t h = day * HoursPerDay; h < (day + 1) * HoursPerDay && h < observations.size(); ++h) {
                    const float v = observations[h];
                    if (above[day] == 0) {
                        low[h] = v, high[h] = 0;
                    } else if (!IsValidValue(v)) {
                        low[h] = high[h] = MissingValue;
                    } else if (v >= background) {
                        low[h] = background, high[h] = v - background;
                    } else {
                        low[h] = v, high[h] = 0;
                    }
                }
        }
        // The values of each period: the days of an hourly series, else the
        // daily series itself; one period for a statistic.
        TSingleArray periodValues;
        const TStatistic statistic = test.StatisticCode;
        if (hourly) {
            // FWork is regenerated from the above-background hours, so the metric values now
            // describe only that part.
            FWork.GenerateFromHourly(high);
            periodValues =
                statistic != stNone ? TSingleArray{WorkMetric().GetStatistic(statistic)} : WorkMetric().GetValues();
        } else {
            periodValues = statistic != stNone
                               ? TSingleArray{StatisticOf(statistic, high, static_cast<int32_t>(high.size()))}
                               : high;
        }
        // QuadraticRollback throws unless the number of high values is a multiple of the number of
        // period values.
        TSingleArray rolled = QuadraticRollback(high, periodValues, a, goal);
        // Missing rolled values, and hours whose low part is missing, receive no background back.
        for (size_t i = 0; i < rolled.size(); ++i)
            if (IsValidValue(rolled[i]) && i < low.size() && IsValidValue(low[i])) rolled[i] += low[i];
        if (!hourly) {
            // A daily monitor whose observations line up with the rolled values gets them as
            // observations directly; false tells RollbackToStandard to skip WriteTargets.
            if (FDaily && monitor.HasObservations() && rolled.size() == monitor.GetObservations().size()) {
                monitor.SetObservations(std::move(rolled));
                return false;
            }
            targets = std::move(rolled);
            return true;
        }
        // When the intraday method is also quadratic, the rolled hours are final. Otherwise their
        // daily values become targets for IntradaySearch.
        if (options.IntradayRollbackMethod == rmQuadratic) {
            monitor.SetObservations(std::move(rolled));
            return false;
        }
        FWork.GenerateFromHourly(rolled);
        targets = WorkMetric().GetValues();
        return true;
    }

    // Daily monitors and monitors without observations receive the targets in the tested metric,
    // seasonal metric or statistic. Hourly monitors have their hours lowered instead.
    void WriteTargets(TMonitor& monitor, const TSingleArray& targets) {
        const TAttainmentTest& test = FEntry.AttainmentTest;
        TMetric& m = WorkMetric();
        TSeasonalMetric* s = WorkSeasonal();
        if (FDaily || !monitor.HasObservations()) {
            // The tested metric takes the targets; the monitor's other
            // metrics keep what they had (without observations now).
            TMetricCollection kept = TMetricCollection::CreateCopy(monitor.Metrics());
            monitor.SetObservations(TSingleArray());
            monitor.Metrics().Assign(kept);
            TMetric& target = monitor.Metrics().At(FMetricIndex);
            // The choice follows the work metric, which is where the series came from in
            // RollbackToStandard.
            if (m.ValueCount() > 0) {
                target.SetValues(targets);
                return;
            }
            TSeasonalMetric* seasonal =
                s ? target.SeasonalMetrics().FindByName(FEntry.AttainmentTest.SeasonalMetricName) : nullptr;
            if (s && s->ValueCount() > 0) {
                seasonal->SetValues(targets);
            } else if (!targets.empty()) {
                if (seasonal)
                    seasonal->SetStatistic(test.StatisticCode, targets[0]);
                else
                    target.SetStatistic(test.StatisticCode, targets[0]);
            }
            return;
        }
        // The series is copied, lowered day by day, and then set back.
        TSingleArray observations = monitor.GetObservations();
        IntradaySearch(observations, targets);
        monitor.SetObservations(std::move(observations));
    }

    // Lowers the hours of every day until the day's value meets its target.
    void IntradaySearch(TSingleArray& observations, const TSingleArray& targets) {
        const TRollbackOptions& options = FEntry.RollbackOptions;
        const float background = options.IntradayBackground;
        const TMetric& m = WorkMetric();
        TSingleArray day, up, down;
        for (size_t d = 0; d < targets.size(); ++d) {
            const size_t first = d * HoursPerDay;
            if (first + HoursPerDay > observations.size()) break;
            const float target = targets[d];
            day.assign(observations.begin() + static_cast<std::ptrdiff_t>(first),
                       observations.begin() + static_cast<std::ptrdiff_t>(first + HoursPerDay));
            float x = m.ComputeDailyValue(day);
            if (!IsValidValue(x) || x < background || !IsValidValue(target)) continue;
            // Each step must lower the day's value; a step that does not, or
            // the last allowed one, ends the search with what it reached.
            for (int32_t step = 0; step < IntradaySearchSteps && std::abs(x - target) > IntradayTolerance && x > target;
                 ++step) {
                SplitAtBackground(day, background, up, down);
                const float xd = m.ComputeDailyValue(down);
                const float xu = m.ComputeDailyValue(up);
                // The target for the above-background part is what remains once the below part's
                // daily value is taken off. For example, with xu 30 and need 20, percentage cuts
                // the upper hours by a third.
                const float need = target - xd;
                TSingleArray lowered;
                switch (options.IntradayRollbackMethod) {
                    case rmPercentage:
                        lowered = PercentageRollback(up, xu != 0 ? (xu - need) / xu : 0.0f);
                        break;
                    case rmIncremental:
                        lowered = IncrementalRollback(up, xu - need);
                        break;
                    case rmQuadratic:
                        // A single period of 24 hours whose metric value is xu, lowered to need.
                        lowered = QuadraticRollback(up, {xu}, xu, need);
                        break;
                    default:
                        throw ERollbackError(
                            "FATAL ERROR:  Peak Shaving cannot be used as an intraday rollback method.");
                }
                TSingleArray next = AddBackground(lowered, down);
                const float nextValue = m.ComputeDailyValue(next);
                // A step that fails to lower the daily value is thrown away; the day keeps its
                // last accepted hours.
                if (!IsValidValue(nextValue) || !(nextValue < x)) break;
                day = std::move(next);
                x = nextValue;
                // The quadratic method takes exactly one step.
                if (options.IntradayRollbackMethod == rmQuadratic) break;
            }
            std::copy(day.begin(), day.end(), observations.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }

    // A reference: the entry must outlive this object, as it does within the loop in Rollback.
    const TRollbackToStandardOptions& FEntry;
    TMetricCollection& FWork;
    int32_t FMetricIndex = 0;
    bool FDaily = true;
};

// Observations take precedence, and the metrics are not touched then. A metric with values has
// those values rolled back, and its seasonal metrics are skipped by the continue. Only a metric
// without values has its statistics and seasonal metrics rolled back.
void SimpleRollbackMonitor(TMonitor& monitor, const TSimpleRollbackOptions& options) {
    if (monitor.HasObservations()) {
        monitor.SetObservations(SimpleRollbackValues(monitor.GetObservations(), options));
        return;
    }
    auto rollStatistics = [&](auto& values) {
        for (TStatistic code : RollbackStatistics)
            values.SetStatistic(code, SimpleRollbackValues({values.GetStatistic(code)}, options)[0]);
    };
    for (TMetric& metric : monitor.Metrics()) {
        if (metric.ValueCount() > 0) {
            metric.SetValues(SimpleRollbackValues(metric.GetValues(), options));
            continue;
        }
        rollStatistics(metric);
        for (TSeasonalMetric& seasonal : metric.SeasonalMetrics()) {
            if (seasonal.ValueCount() > 0)
                seasonal.SetValues(SimpleRollbackValues(seasonal.GetValues(), options));
            else
                rollStatistics(seasonal);
        }
    }
}

// The number counts from 1 within its own list of entries.
std::string NoMonitorWarning(const std::string& entry, size_t number) {
    return "Warning: No monitor lies in the region of " + entry + " " + std::to_string(number) +
           "; it changes nothing.";
}

}  // namespace

// For example, a fraction of 0.25 turns 100 into 75.
TSingleArray PercentageRollback(const TSingleArray& values, float fraction) {
    return MapValid(values, [&](float v) { return v * (1 - fraction); });
}

// Floored at 0: with an amount of 10, a value of 6 becomes 0.
TSingleArray IncrementalRollback(const TSingleArray& values, float amount) {
    return MapValid(values, [&](float v) { return std::max(v - amount, 0.0f); });
}

TSingleArray PeakShavingRollback(const TSingleArray& values, float level) {
    return MapValid(values, [&](float v) { return std::min(v, level); });
}

// The values are cut into equal periods, one for each metric value. m is the maximum over all
// values; each period gets r and c and maps x to x(r - cx). For example, with m = 100, b = p = 80
// and q = 60: the denominator is 9600, r = min(12000/9600, 1) = 1 and c = 20/6400, so 80 becomes
// 60 and 100 becomes 68.75. A period whose metric value is missing stays unchanged.
TSingleArray QuadraticRollback(const TSingleArray& values, const TSingleArray& metricValues, float designValue,
                               float target) {
    TSingleArray result = values;
    if (metricValues.empty()) return result;
    if (values.size() % metricValues.size() != 0)
        throw EAssertionFailed("Number of observations must be divisible by number of metrics.");
    const size_t period = values.size() / metricValues.size();
    const float m = MaxOf(values, static_cast<int32_t>(values.size()));
    const float p = designValue, q = target;
    for (size_t i = 0; i < metricValues.size(); ++i) {
        const float b = metricValues[i];
        if (!IsValidValue(b)) continue;
        // A zero or negative denominator (b = 0) leaves r at 1, as its limit does.
        const float denominator = 2 * m * b - b * b;
        const float r = denominator > 0 ? std::min(2 * m * q / denominator, 1.0f) : 1.0f;
        const float c = p != 0 ? std::max((r * p - q) / (p * p), 0.0f) : 0.0f;
        for (size_t k = i * period; k < (i + 1) * period; ++k) {
            const float x = result[k];
            if (IsValidValue(x)) result[k] = x * (1 - (c * x + 1 - r));
        }
    }
    return result;
}

// Only values strictly above the background are split: with background 20, 35 gives 15 above and
// 20 below, while 20 gives 0 and 20. Missing values are missing in both parts.
void SplitAtBackground(const TSingleArray& values, float background, TSingleArray& above, TSingleArray& below) {
    above.resize(values.size());
    below.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (!IsValidValue(v))
            above[i] = below[i] = MissingValue;
        else if (v > background)
            above[i] = v - background, below[i] = background;
        else
            above[i] = 0, below[i] = v;
    }
}

// Missing above values stay missing; below values beyond the end of below count as 0.
TSingleArray AddBackground(const TSingleArray& above, const TSingleArray& below) {
    TSingleArray result(above.size());
    for (size_t i = 0; i < above.size(); ++i)
        result[i] = IsValidValue(above[i]) ? above[i] + (i < below.size() ? below[i] : 0.0f) : MissingValue;
    return result;
}

// Unlike SplitAtBackground, a missing value gets a base of 0, yet its missing above part keeps the
// result missing. RollbackValue is the fraction for percentage and the amount for incremental. For
// example, with background 10 and an increment of 5, 30 becomes 25 and 12 becomes 10.
TSingleArray SimpleRollbackValues(const TSingleArray& values, const TSimpleRollbackOptions& options) {
    const float background = options.RollbackOptions.IntradayBackground;
    const float value = static_cast<float>(options.RollbackValue);
    TSingleArray above(values.size()), base(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (!IsValidValue(v))
            above[i] = MissingValue, base[i] = 0;
        else if (v > background)
            above[i] = v - background, base[i] = background;
        else
            above[i] = 0, base[i] = v;
    }
    switch (options.RollbackOptions.IntradayRollbackMethod) {
        case rmPercentage:
            return AddBackground(PercentageRollback(above, value), base);
        case rmIncremental:
            return AddBackground(IncrementalRollback(above, value), base);
        case rmQuadratic:
            throw ERollbackError("Quadratic rollback cannot be used as a simple rollback method.");
        default:
            throw ERollbackError("Peak shaving cannot be used as a simple rollback method.");
    }
}

std::string UnknownAttainmentNameText(const std::string& pollutant, const std::string& metric,
                                      const std::string& seasonalMetric) {
    if (seasonalMetric.empty())
        return "The attainment test names the metric " + metric + ", which " + pollutant + " does not have.";
    return "The attainment test names the seasonal metric " + seasonalMetric + ", which the metric " + metric + " of " +
           pollutant + " does not have.";
}

// For example, 50 valid values give rank 1, 51 give 2, 101 give 3 and 365 give 8.
int32_t DefaultAttainmentRank(int64_t validCount) {
    if (validCount <= 50) return 1;
    return static_cast<int32_t>((validCount - 1) / 50) + 1;
}

// Every simple entry runs before any rollback to a standard. A monitor lying in several regions is
// rolled back by each of those entries in turn. If an entry throws, the entries before it have
// already changed the monitors.
TStringArray TMonitorCollection::Rollback(const TMonitorRollbackInfo& info, TbGridDefinition* regionDefinition) {
    FRollbackInfo = info;
    TStringArray warnings;
    for (size_t e = 0; e < info.SimpleRollbackOptions.size(); ++e) {
        const TSimpleRollbackOptions& entry = info.SimpleRollbackOptions[e];
        const TRegion region(regionDefinition, entry.RollbackOptions.Region);
        bool any = false;
        for (auto& monitor : FMonitors)
            if (region.Contains(monitor->Longitude(), monitor->Latitude())) {
                SimpleRollbackMonitor(*monitor, entry);
                any = true;
            }
        if (!any) warnings.push_back(NoMonitorWarning("simple rollback", e + 1));
    }
    for (size_t e = 0; e < info.RollbackToStandardOptions.size(); ++e) {
        const TRollbackToStandardOptions& entry = info.RollbackToStandardOptions[e];
        const TRegion region(regionDefinition, entry.RollbackOptions.Region);
        // The constructor throws on an unknown metric name, before this entry touches any monitor.
        TStandardRollback rollback(*this, entry);
        bool any = false;
        for (auto& monitor : FMonitors)
            if (region.Contains(monitor->Longitude(), monitor->Latitude())) {
                rollback.Apply(*monitor);
                any = true;
            }
        if (!any) warnings.push_back(NoMonitorWarning("rollback to a standard", e + 1));
    }
    return warnings;
}

}  // namespace kestro
