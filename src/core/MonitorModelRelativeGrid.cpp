/*
 * Scales monitors by ratios of model results and then interpolates them through the monitor-direct
 * grid, whose hooks the overrides here supply. Generate checks that the model grids it needs are
 * present, fixes the scaling seasons for the run, and hands over to TMonitorDirectGrid::Generate.
 * ScalingCells picks a numerator and a denominator model cell for each target cell and monitor.
 * ScaledMonitor builds a bare monitor of the same record from one of two sources: raw values,
 * binned through per-thread TScalingWorkspace caches, or metrics, matched by definition name. The
 * model settings go in their own stream, ahead of the base stream.
 */
#include "core/MonitorModelRelativeGrid.h"

#include <algorithm>
#include <functional>

#include "core/MonitorCollection.h"
#include "objects/db/dUtils.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/StructuredStorage.h"

namespace kestro {

namespace {

// Runs during static initialization; the plain grid and its filtered variant are both registered
// under the MonitorModelRelativeGrid class code.
[[maybe_unused]] const bool RegisteredModelRelativeGrid = [] {
    TGrid::RegisterGridClass<TMonitorModelRelativeGrid>(TGridClassCode::MonitorModelRelativeGrid);
    TGrid::RegisterGridVariant<TUSMonitorModelRelativeGrid>(TGridClassCode::MonitorModelRelativeGrid);
    return true;
}();

// The five statistics a metric without values may carry.
constexpr TStatistic SummaryStatistics[] = {stMean, stMedian, stMax, stMin, stSum};

// What a binner is filled from: the monitor or model cell whose
// observations or raw values fill it (Index -1), or the metric whose values
// do (Index 0), and a way to get the values, asked only when the binner must
// be filled.
struct TBinnerSource {
    // The cache key is the address of the monitor, model cell or metric, so that object must not
    // move or change while a cache holds its binner.
    const void* Owner;
    // Tells the kinds apart: -1 for observations or raw values, 0 for metric values.
    int32_t Index;
    // Called only on a cache miss, into the cache's reused buffer.
    std::function<void(TSingleArray&)> Values;
};

// Filled binners kept by their source: under cell-varying scaling the same
// monitors and model cells come back cell after cell, so each is binned
// again only when it has not been used lately (the least recently used
// binner is refilled). The sources must not change while the cache lives
// (one cell pass).
class TBinnerCache {
public:
    explicit TBinnerCache(const TSeasonDefArray& seasons) : FSeasons(seasons) {}

    // Each call advances the clock. A hit on (Owner, Index, Daily) restamps that entry and returns
    // it. On a miss, a new entry is added while fewer than Capacity exist; otherwise the entry
    // with the smallest Used is refilled. For example, the 33rd distinct source replaces the entry
    // touched longest ago.
    TBinner& Get(const TBinnerSource& source, bool daily) {
        ++FClock;
        for (const auto& entry : FEntries)
            if (entry->Owner == source.Owner && entry->Index == source.Index && entry->Daily == daily) {
                entry->Used = FClock;
                return entry->Binner;
            }
        TEntry* entry = nullptr;
        if (FEntries.size() < Capacity) {
            entry = FEntries.emplace_back(std::make_unique<TEntry>(FSeasons)).get();
        } else {
            entry = std::min_element(FEntries.begin(), FEntries.end(), [](const auto& a, const auto& b) {
                        return a->Used < b->Used;
                    })->get();
        }
        // Keyed only once filled: a fill that fails leaves no entry behind.
        entry->Owner = nullptr;
        source.Values(FValues);
        // The mode is set before Fill, so the binner is filled in the same daily or hourly mode it
        // will be keyed under.
        entry->Binner.SetDaily(daily);
        entry->Binner.Fill(FValues);
        // The key and the stamp are written only after Fill returns; if the fill throws, Owner
        // stays null and no lookup can match the half-filled binner.
        entry->Owner = source.Owner, entry->Index = source.Index, entry->Daily = daily, entry->Used = FClock;
        return entry->Binner;
    }

private:
    // Per cache; a workspace has two caches, one for monitors and one for model cells.
    static constexpr size_t Capacity = 32;
    struct TEntry {
        explicit TEntry(const TSeasonDefArray& seasons) : Binner(seasons) {}
        TBinner Binner;
        const void* Owner = nullptr;
        int32_t Index = 0;
        bool Daily = true;
        // The clock value of the last hit or fill; the smallest one marks the least recently used
        // entry.
        uint64_t Used = 0;
    };
    // A copy; every new entry's binner is built over these seasons.
    TSeasonDefArray FSeasons;
    std::vector<std::unique_ptr<TEntry>> FEntries;
    // Shared fill buffer, overwritten on every miss.
    TSingleArray FValues;
    uint64_t FClock = 0;
};

// What one thread scales with: binners of the monitors and of the model
// cells, over the scaling seasons.
class TScalingWorkspace : public TInterpolationWorkspace {
public:
    // The base workspace bins over the day seasons, while both caches bin over the scaling
    // seasons.
    TScalingWorkspace(const TSeasonDefArray& daySeasons, const TSeasonDefArray& scalingSeasons)
        : TInterpolationWorkspace(daySeasons), MonitorBinners(scalingSeasons), ModelBinners(scalingSeasons) {}

    // The monitor's values (daily or hourly) scaled by the ratio of the
    // model bins' means.
    TSingleArray Scale(bool daily, const TBinnerSource& monitor, const TBinnerSource& numerator,
                       const TBinnerSource& denominator) {
        // Entries sit behind unique_ptr, so growing the vector never moves a binner already
        // returned. The numerator's entry has just been stamped with the newest clock, so a miss
        // on the denominator evicts a different entry. If both cells are the same, the second call
        // is a hit on the same binner.
        TBinner& monitorBinner = MonitorBinners.Get(monitor, daily);
        TBinner& numeratorBinner = ModelBinners.Get(numerator, daily);
        TBinner& denominatorBinner = ModelBinners.Get(denominator, daily);
        TSingleArray scaled;
        // Bins are compared by their means; a denominator bin whose mean is 0 yields missing
        // values rather than a division by zero.
        monitorBinner.Scale(numeratorBinner, denominatorBinner, scaled, 0, bsMean, TZeroDenominator::Missing);
        return scaled;
    }

    TBinnerCache MonitorBinners, ModelBinners;
};

// The sources are shared by the threads of the cell pass: they are read
// without filling their statistics caches.
template <class Target, class Source>
void ScaleStatistics(Target& target, const Source& source, const Source& numerator, const Source& denominator) {
    // Each of the five statistics is scaled on its own; a missing statistic in any of the three
    // sources makes that target statistic missing.
    for (TStatistic code : SummaryStatistics)
        target.SetStatistic(code, ScaleValue(source.ReadStatistic(code), numerator.ReadStatistic(code),
                                             denominator.ReadStatistic(code)));
}

}  // namespace

// The ratio is computed first and then applied. For example, source 40, numerator 30 and
// denominator 20 give 40 × 1.5 = 60; a denominator of 0 gives MissingValue.
float ScaleValue(float source, float numerator, float denominator) {
    if (!IsValidValue(source) || !IsValidValue(numerator) || !IsValidValue(denominator) || denominator == 0)
        return MissingValue;
    return static_cast<float>(source * (numerator / denominator));
}

TMonitorModelRelativeGrid::~TMonitorModelRelativeGrid() = default;

// Each pollutant season keeps its own bin count; the fallback is the single whole-year season of
// 10 bins described in the header.
TSeasonDefArray TMonitorModelRelativeGrid::ScalingSeasons() const {
    TSeasonDefArray seasons;
    Pollutant()->GetSeasons().GetSeasonDefs(seasons);
    if (seasons.empty()) return {{0, 364, 0, 24, 10}};
    return seasons;
}

// Spatial scaling reads only the base-year grid (numerator and denominator are both base-year
// cells), so only that scaling type may run without a future-year grid.
void TMonitorModelRelativeGrid::Generate(const TGrid* maskGrid, unsigned threads) {
    const bool spatial = ModelSettings.ScalingMethod == smSpatial;
    if (!BaseYearGrid)
        throw EMonitorInputError("A MonitorModelRelative air quality grid needs a base-year model grid.");
    if (!spatial && !FutureYearGrid)
        throw EMonitorInputError("A MonitorModelRelative air quality grid with " +
                                 ScalingMethodToText(ModelSettings.ScalingMethod) +
                                 " scaling needs a future-year model grid.");
    // Clears FScalingSeasons on every exit, including when the base Generate throws. NewWorkspace
    // outside a run then falls back to computing the seasons itself.
    struct TSeasonsReset {
        TSeasonDefArray& Seasons;
        ~TSeasonsReset() { Seasons.clear(); }
    } reset{FScalingSeasons};
    // Set before the base Generate so that workspaces created during the run share one computed
    // season list.
    FScalingSeasons = ScalingSeasons();
    TMonitorDirectGrid::Generate(maskGrid, threads);
}

// Null-safe about the grid, so callers can pass FutureYearGrid even when none is loaded.
const TAirQualityGridCell* TMonitorModelRelativeGrid::ModelCell(const TModelDirectGrid* grid, int32_t column,
                                                                int32_t row) const {
    return grid ? grid->GetAirQualityCell(column, row) : nullptr;
}

// The future-year grid is checked only when one is present; under Spatial scaling with a future
// grid loaded, a cell must lie in both grids.
bool TMonitorModelRelativeGrid::CellTakesMonitors(int32_t column, int32_t row) const {
    return ModelCell(BaseYearGrid.get(), column, row) &&
           (!FutureYearGrid || ModelCell(FutureYearGrid.get(), column, row));
}

// Only the grids that are loaded; Spatial scaling may return just the base-year grid.
std::vector<const TGrid*> TMonitorModelRelativeGrid::MonitorCellGrids() const {
    std::vector<const TGrid*> grids;
    for (const TModelDirectGrid* grid : {BaseYearGrid.get(), FutureYearGrid.get()})
        if (grid) grids.push_back(grid);
    return grids;
}

// The monitor's cell is located with this grid's own point lookup; the header requires the model
// grids to share this grid's definition. For example, under Spatial scaling with target (5,7) and
// the monitor in (2,3), the numerator is base(5,7) and the denominator is base(2,3). An unknown
// method returns false before assigning either out-parameter.
bool TMonitorModelRelativeGrid::ScalingCells(int32_t column, int32_t row, const TMonitor& monitor,
                                             const TAirQualityGridCell*& numerator,
                                             const TAirQualityGridCell*& denominator) const {
    const TGridPoint place{monitor.Latitude(), monitor.Longitude()};
    const int32_t mc = ColumnOfPoint(place), mr = RowOfPoint(place);
    const TModelDirectGrid* base = BaseYearGrid.get();
    const TModelDirectGrid* future = FutureYearGrid.get();
    switch (ModelSettings.ScalingMethod) {
        case smTemporal:
            numerator = ModelCell(future, mc, mr), denominator = ModelCell(base, mc, mr);
            break;
        case smSpatial:
            numerator = ModelCell(base, column, row), denominator = ModelCell(base, mc, mr);
            break;
        case smBoth:
            numerator = ModelCell(future, column, row), denominator = ModelCell(base, mc, mr);
            break;
        case smModelAdjustment:
            numerator = ModelCell(future, column, row), denominator = ModelCell(base, column, row);
            break;
        default:
            return false;
    }
    return numerator && denominator;
}

std::unique_ptr<TMonitor> TMonitorModelRelativeGrid::MonitorForCell(int32_t column, int32_t row,
                                                                    const TMonitor& monitor,
                                                                    TInterpolationWorkspace& workspace) const {
    const TAirQualityGridCell *numerator = nullptr, *denominator = nullptr;
    // A null result leaves this monitor out of the cell: either the cell lies outside a model grid
    // or a scaling cell is missing.
    if (!CellTakesMonitors(column, row) || !ScalingCells(column, row, monitor, numerator, denominator)) return nullptr;
    return ScaledMonitor(monitor, *numerator, *denominator, workspace);
}

// Only Temporal scaling ignores the target cell, so only then can one scaled monitor serve every
// cell.
bool TMonitorModelRelativeGrid::MonitorsVaryByCell() const { return ModelSettings.ScalingMethod != smTemporal; }

std::optional<TMetricCollection> TMonitorModelRelativeGrid::EveryCellMetrics(const TMonitor& monitor,
                                                                             TInterpolationWorkspace& workspace) const {
    // Temporal scaling looks at the monitor's own cell only.
    const TAirQualityGridCell *numerator = nullptr, *denominator = nullptr;
    // The Temporal case never reads the column and row passed here.
    if (!ScalingCells(0, 0, monitor, numerator, denominator)) return std::nullopt;
    std::unique_ptr<TMonitor> scaled = ScaledMonitor(monitor, *numerator, *denominator, workspace);
    // The scaled monitor is binned with the workspace's own day-season binner, not with the
    // scaling caches.
    return BinnedMetrics(*scaled, workspace.Binner);
}

// Outside Generate, FScalingSeasons is empty, so the seasons are recomputed from the pollutant.
std::unique_ptr<TInterpolationWorkspace> TMonitorModelRelativeGrid::NewWorkspace() const {
    return std::make_unique<TScalingWorkspace>(DaySeasons(),
                                               FScalingSeasons.empty() ? ScalingSeasons() : FScalingSeasons);
}

// Checked once per monitor: its own cell must lie in the base-year grid and, except under Spatial
// scaling, also in the future-year grid.
bool TMonitorModelRelativeGrid::AcceptsMonitor(const TMonitor& monitor) const {
    if (!TMonitorDirectGrid::AcceptsMonitor(monitor)) return false;
    const TGridPoint place{monitor.Latitude(), monitor.Longitude()};
    const int32_t mc = ColumnOfPoint(place), mr = RowOfPoint(place);
    return ModelCell(BaseYearGrid.get(), mc, mr) &&
           (ModelSettings.ScalingMethod == smSpatial || ModelCell(FutureYearGrid.get(), mc, mr));
}

std::unique_ptr<TMonitor> TMonitorModelRelativeGrid::ScaledMonitor(const TMonitor& monitor,
                                                                   const TAirQualityGridCell& numerator,
                                                                   const TAirQualityGridCell& denominator,
                                                                   TInterpolationWorkspace& workspace) const {
    // The workspace must come from this class's NewWorkspace; the unchecked cast relies on that.
    auto& scaling = static_cast<TScalingWorkspace&>(workspace);
    // Everything the monitor holds is replaced below: the scaled monitor
    // starts bare rather than as a copy whose values would be computed for
    // nothing.
    auto copy = std::make_unique<TMonitor>(monitor.Pollutant(), monitor.MetricDefinitions(), monitor.Record());

    // Raw path: the monitor's observations against the model's raw values.
    const auto* numeratorModel = dynamic_cast<const TModelDirectGridCell*>(&numerator);
    const auto* denominatorModel = dynamic_cast<const TModelDirectGridCell*>(&denominator);
    // The raw path needs observations on the monitor and raw values on both model cells; anything
    // less falls through to the metric path.
    if (monitor.HasObservations() && numeratorModel && denominatorModel && numeratorModel->HasRawValues() &&
        denominatorModel->HasRawValues()) {
        // Index -1 keys raw model values, so they never collide with a metric key on the same
        // address.
        auto raw = [](const TModelDirectGridCell* cell) {
            return TBinnerSource{cell, -1, [cell](TSingleArray& values) { cell->GetRawValues(values); }};
        };
        // The pollutant's observation type decides whether all three binners run in daily or
        // hourly mode.
        const bool daily = Pollutant()->Rec.ObservationType == otDaily;
        copy->SetObservations(scaling.Scale(
            daily, {&monitor, -1, [&monitor](TSingleArray& values) { values = monitor.GetObservations(); }},
            raw(numeratorModel), raw(denominatorModel)));
        return copy;
    }

    // Metric path: metric by metric, by name, from metrics without values.
    copy->SetObservations(TSingleArray());
    // GetMetricCollection is reached through const_cast; the metrics are only read here.
    TMetricCollection* numeratorMetrics = const_cast<TAirQualityGridCell&>(numerator).GetMetricCollection();
    TMetricCollection* denominatorMetrics = const_cast<TAirQualityGridCell&>(denominator).GetMetricCollection();
    // Without metrics on both model cells, the copy keeps no observations and its metrics stay as
    // constructed.
    if (!numeratorMetrics || !denominatorMetrics) return copy;
    // The copy was built from the same metric definitions, so index i addresses the matching
    // metric in both monitors.
    for (int32_t i = 0; i < monitor.Metrics().Count(); ++i) {
        const TMetric& source = monitor.Metrics().At(i);
        TMetric& target = copy->Metrics().At(i);
        const std::string& name = source.MetricDefinition()->DefinitionName();
        const TMetric* n = numeratorMetrics->FindByName(name);
        const TMetric* d = denominatorMetrics->FindByName(name);
        // A metric missing from either model cell leaves the copy's metric unscaled.
        if (!n || !d) continue;
        auto values = [](const TMetric& metric) {
            // Index 0 keys metric values by the metric's address.
            return TBinnerSource{&metric, 0, [&metric](TSingleArray& v) { v = metric.GetValues(); }};
        };
        // Metric values always bin in daily mode; when any of the three lacks values, only the
        // five summary statistics are scaled.
        if (source.ValueCount() > 0 && n->ValueCount() > 0 && d->ValueCount() > 0)
            target.SetValues(scaling.Scale(true, values(source), values(*n), values(*d)));
        else
            ScaleStatistics(target, source, *n, *d);
        for (int32_t j = 0; j < source.SeasonalMetrics().Count(); ++j) {
            const TSeasonalMetric& s = source.SeasonalMetrics().At(j);
            TSeasonalMetric& t = target.SeasonalMetrics().At(j);
            const std::string& seasonalName = s.SeasonalMetricDefinition()->DefinitionName();
            // The seasonal metrics are matched by definition name, independently of how their
            // parent metric was scaled.
            const TSeasonalMetric* e = const_cast<TMetric*>(n)->SeasonalMetrics().FindByName(seasonalName);
            const TSeasonalMetric* f = const_cast<TMetric*>(d)->SeasonalMetrics().FindByName(seasonalName);
            if (!e || !f) continue;
            if (s.ValueCount() > 0 && e->ValueCount() > 0 && f->ValueCount() > 0) {
                // The copy's seasonal metric takes the scaled values whether
                // or not its metric's values gave it any.
                TSingleArray scaled(s.GetValues().size());
                // Element by element, with no binning. A model seasonal metric shorter than the
                // monitor's yields missing at the extra positions; for example, with 3 source
                // values and 2 numerator values, position 2 is missing.
                for (size_t k = 0; k < scaled.size(); ++k) {
                    auto at = [k](const TSeasonalMetric& m) {
                        return k < m.GetValues().size() ? m.GetValues()[k] : MissingValue;
                    };
                    scaled[k] = ScaleValue(s.GetValues()[k], at(*e), at(*f));
                }
                t.SetValues(std::move(scaled));
            } else {
                ScaleStatistics(t, s, *e, *f);
            }
        }
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Log and streams

void TMonitorModelRelativeGrid::UpdateLog() {
    // The future-year table and file are logged only for non-Spatial scaling; the base class adds
    // its entries last.
    TKestroLog& log = GetLog();
    const TMonitorModelRelativeInfo& s = ModelSettings;
    if (s.ScalingMethod != smSpatial) {
        log.SetValue("Future Year Model Table", s.FutureYearTableName);
        log.SetValue("Future Year Model File", s.FutureYearFileName);
    }
    log.SetValue("Base Year Model Table", s.BaseYearTableName);
    log.SetValue("Base Year Model File", s.BaseYearFileName);
    log.SetValue("Scaling Type", ScalingMethodToText(s.ScalingMethod));
    TMonitorDirectGrid::UpdateLog();
}

void TMonitorModelRelativeGrid::WriteStreams(TGridStreams& streams) {
    // Written before the base stream; ReadStreams must consume the same five fields in the same
    // order.
    TStream& s = streams.Create(MonitorModelRelativeStreamName);
    s.WriteByte(ModelSettings.ScalingMethod);
    s.WriteString(ModelSettings.BaseYearFileName);
    s.WriteString(ModelSettings.BaseYearTableName);
    s.WriteString(ModelSettings.FutureYearFileName);
    s.WriteString(ModelSettings.FutureYearTableName);
    TMonitorDirectGrid::WriteStreams(streams);
}

void TMonitorModelRelativeGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    TStream& s = streams.Open(MonitorModelRelativeStreamName);
    // The byte is taken as the scaling method as it stands; the four strings follow in the order
    // WriteStreams used.
    ModelSettings.ScalingMethod = s.ReadByte();
    ModelSettings.BaseYearFileName = s.ReadString();
    ModelSettings.BaseYearTableName = s.ReadString();
    ModelSettings.FutureYearFileName = s.ReadString();
    ModelSettings.FutureYearTableName = s.ReadString();
    TMonitorDirectGrid::ReadStreams(streams, maskGrid);
}

}  // namespace kestro
