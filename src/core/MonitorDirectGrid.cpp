/*
 * Builds a grid of air quality cells straight from a pollutant's monitors, each cell's metrics
 * being one monitor's or a weighted mean of several, together with one line per contributing
 * monitor. Generate fills the state the pass shares (the daily bins, the monitor names packed into
 * one text, the cell definitions and, when monitors do not vary by cell, each monitor's binned
 * metrics) and clears it again however it ends. It then runs RunCellPass with the cell builder of
 * the interpolation method: ClosestMonitorCell, VoronoiCell over a mesh of the monitors, or
 * FixedRadiusCell by direct distances. RunCellPass limits the positions, sizes memory and threads
 * from sample cells, builds cells in blocks with one workspace per worker, then stores them in
 * pass order on one thread. WriteStreams and ReadStreams keep the settings in the grid's own
 * stream, read back according to the version that wrote them.
 */
#include "core/MonitorDirectGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interpolation/GreatCircle.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/MemoryShortage.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"

namespace kestro {

namespace {

// The filtered variant writes the class code of the grid it reads back as.
[[maybe_unused]] const bool RegisteredMonitorDirectGrid = [] {
    TGrid::RegisterGridClass<TMonitorDirectGrid>(TGridClassCode::MonitorDirectGrid);
    TGrid::RegisterGridVariant<TUSMonitorDirectGrid>(TGridClassCode::MonitorDirectGrid);
    TAirQualityGrid::RegisterAirQualityCellClass<TMonitorDirectGridCell>(TCellClassCode::MonitorDirectGridCell);
    return true;
}();

// The versions whose streams differ: up to LegacyWeightingVersion the
// weighting was one byte of method 1; up to NoFixedRadiusVersion the fixed
// radius settings were not stored.
constexpr int32_t LegacyWeightingVersion = 20403;
constexpr int32_t NoFixedRadiusVersion = 20405;

// A monitor closer than this (km) to a cell's centroid takes the whole weight.
constexpr double AtMonitorDistance = 0.001;

// The methods whose streams hold the fixed radius, include-closest, relative distance and scaling
// settings, and whose log shows the scaling type; the closest-monitor method stores none of these.
bool UsesNeighbours(TInterpolationMethod method) {
    return method == imVoronoiOriginal || method == imVoronoi || method == imFixedRadius;
}

std::string BooleanText(bool value) { return value ? "True" : "False"; }

// "(1,2), (3,4)": the cells of a rollback region.
std::string RegionText(const TColRowArray& region) {
    // Gives an empty text for a region without cells; cells appear in the region's own order.
    std::string text;
    for (const TColRow& cell : region) {
        if (!text.empty()) text += ", ";
        text += "(" + std::to_string(cell.Column) + "," + std::to_string(cell.Row) + ")";
    }
    return text;
}

// One child per simple entry, keyed "Region: " and its cells, then one per rollback-to-standard
// entry, keyed "Region " and its cells. A simple entry's value is logged as a percentage for
// method 0 and as an increment for method 1; for any other method only the method's text is
// logged.
std::unique_ptr<TKestroLog> RollbackLog(const TMonitorRollbackInfo& info) {
    auto log = std::make_unique<TKestroLog>();
    for (const TSimpleRollbackOptions& entry : info.SimpleRollbackOptions) {
        auto child = std::make_unique<TKestroLog>();
        const TRollbackMethod method = entry.RollbackOptions.InterdayRollbackMethod;
        if (method == 0) child->SetValue(aqg_log::Percentage, FloatToStr(entry.RollbackValue));
        if (method == 1) child->SetValue(aqg_log::Increment, FloatToStr(entry.RollbackValue));
        child->SetValue("Rollback Method", RollbackMethodToText(method));
        log->SetChild("Region: " + RegionText(entry.RollbackOptions.Region), std::move(child));
    }
    for (const TRollbackToStandardOptions& entry : info.RollbackToStandardOptions) {
        const TAttainmentTest& test = entry.AttainmentTest;
        const TRollbackOptions& options = entry.RollbackOptions;
        auto attainment = std::make_unique<TKestroLog>();
        attainment->SetValue(aqg_log::Ordinality, std::to_string(test.Ordinality));
        attainment->SetValue(aqg_log::Standard, FloatToStr(test.Standard));
        attainment->SetValue(aqg_log::Statistic, StatisticToText(test.StatisticCode));
        attainment->SetValue(aqg_log::SeasonalMetric, test.SeasonalMetricName);
        attainment->SetValue(aqg_log::Metric, test.MetricName);
        auto child = std::make_unique<TKestroLog>();
        child->SetChild("Attainment Test", std::move(attainment));
        child->SetValue(aqg_log::IntradayBackground, FloatToStr(options.IntradayBackground));
        child->SetValue(aqg_log::IntradayRollbackMethod, RollbackMethodToText(options.IntradayRollbackMethod));
        child->SetValue(aqg_log::InterdayBackground, FloatToStr(options.InterdayBackground));
        child->SetValue(aqg_log::InterdayRollbackMethod, RollbackMethodToText(options.InterdayRollbackMethod));
        log->SetChild("Region " + RegionText(options.Region), std::move(child));
    }
    return log;
}

// A point of the fixed-radius distance: radians and the cosine of the latitude.
struct TRadiusPoint {
    // Latitude and longitude in radians; the cosine is computed once per point, so comparing one
    // centre with many monitors does not compute it again for every pair.
    double Latitude, Longitude, CosLatitude;
};

// Example: latitude 60 gives about 1.0472 radians and a cosine of 0.5.
TRadiusPoint RadiusPoint(float latitude, float longitude) {
    constexpr double toRadians = 3.14159265358979323846 / 180;
    const double phi = latitude * toRadians;
    return {phi, longitude * toRadians, std::cos(phi)};
}

// The haversine great-circle distance on a sphere of 6371 km. Example: two points on the equator
// one degree apart give sinLambda about 0.008727, h about 7.6e-5 and a distance of about 111.2 km.
double RadiusDistance(const TRadiusPoint& a, const TRadiusPoint& b) {
    const double sinPhi = std::sin((a.Latitude - b.Latitude) / 2);
    const double sinLambda = std::sin((a.Longitude - b.Longitude) / 2);
    const double h = sinPhi * sinPhi + a.CosLatitude * b.CosLatitude * sinLambda * sinLambda;
    return 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h)) * 6371;
}

}  // namespace

// The distance FixedRadiusCell lists for a monitor; the float degrees are widened to double before
// conversion, so it matches what MonitorsWithinRadius measured.
double FixedRadiusDistance(float latitude1, float longitude1, float latitude2, float longitude2) {
    return RadiusDistance(RadiusPoint(latitude1, longitude1), RadiusPoint(latitude2, longitude2));
}

// ---------------------------------------------------------------------------
// Cells

std::string_view TContributingLines::operator[](size_t index) const {
    if (index >= Count())
        throw ERangeError("TContributingLines: line " + std::to_string(index) + " of " + std::to_string(Count()));
    const size_t start = FStarts[index];
    const size_t end = index + 1 < Count() ? FStarts[index + 1] - sizeof(int32_t) : FText.size();
    return std::string_view(FText).substr(start, end - start);
}

// The length goes in before the bytes, so FText is already the layout Write emits and Read
// rebuilds.
void TContributingLines::StartLine(int32_t length) {
    FText.append(reinterpret_cast<const char*>(&length), sizeof length);
    FStarts.push_back(FText.size());
}

// The total length of the pieces is needed first because it precedes them; the pieces become one
// line, with no separator added between them.
void TContributingLines::Add(std::initializer_list<std::string_view> pieces) {
    size_t length = 0;
    for (std::string_view piece : pieces) length += piece.size();
    StartLine(static_cast<int32_t>(length));
    for (std::string_view piece : pieces) FText.append(piece);
}

// Counted into each cell's bytes by RequireMemoryOfPass.
size_t TContributingLines::HeldBytes() const {
    return HeapBytes(FText) + HeapBytes(FStarts.capacity() * sizeof(size_t));
}

// The count and then the whole buffer in one write, since each line's length already stands before
// its bytes in FText.
void TContributingLines::Write(TStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(Count()));
    stream.WriteBuffer(FText.data(), FText.size());
}

// Starts empty, so a cell read twice does not keep its old lines. Each line's length is read, its
// prefix rebuilt by StartLine, and its bytes read straight into the space added for them.
void TContributingLines::Read(TStream& stream) {
    FText.clear();
    FStarts.clear();
    const int32_t count = stream.ReadCount(4, "string count");
    FStarts.reserve(static_cast<size_t>(count));
    // Each line read where it is kept, as TStream::ReadString checks it.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = stream.ReadCount(1, "string length");
        StartLine(length);
        FText.resize(FText.size() + static_cast<size_t>(length));
        stream.ReadBuffer(FText.data() + FStarts.back(), static_cast<size_t>(length));
    }
}

// Equal only with the same number of lines, each line matching its text byte for byte.
bool operator==(const TContributingLines& lines, const TStringArray& texts) {
    if (lines.Count() != texts.size()) return false;
    for (size_t i = 0; i < texts.size(); ++i)
        if (lines[i] != texts[i]) return false;
    return true;
}

// The base cell first, then the lines in the monitor stream; Read takes them back in this order.
void TMonitorDirectGridCell::Write(TGridStreams& streams) {
    TAirQualityGridCell::Write(streams);
    ContributingMonitors.Write(streams[MonitorDirectStreamName]);
}

// The length check runs after every line is read; the cell's Column and Row name it in the
// failure.
void TMonitorDirectGridCell::Read(TGridStreams& streams) {
    TAirQualityGridCell::Read(streams);
    TStream& s = streams[MonitorDirectStreamName];
    ContributingMonitors.Read(s);
    // A line is a monitor's name, then for a weighted cell a tab, its weight, a tab and its distance: a
    // longer one is no line this program writes, and a damaged length would make every later cell read
    // from the wrong place.
    for (std::string_view line : ContributingMonitors)
        if (line.size() > MaxContributingLineLength)
            s.Fail("the cell at column " + std::to_string(Column) + ", row " + std::to_string(Row) +
                   " holds a monitor line of " + std::to_string(line.size()) + " bytes, more than the " +
                   std::to_string(MaxContributingLineLength) + " a line may hold.");
}

// ---------------------------------------------------------------------------
// Workspace

TInterpolationWorkspace::TInterpolationWorkspace(const TSeasonDefArray& daySeasons) : Binner(daySeasons) {
    // Daily before any Fill, so each value given to the binner is taken as one day's value.
    Binner.SetDaily(true);
}

TInterpolationWorkspace::~TInterpolationWorkspace() = default;

// ---------------------------------------------------------------------------
// Grid

struct TMonitorDirectGrid::TCellPosition {
    // Column and row count from 1, as the pass walks them. The centroid is computed once, when the
    // position is listed.
    int32_t Column;
    int32_t Row;
    TGridPoint Centroid;
};

TMonitorDirectGrid::TMonitorDirectGrid(TbGridDefinition* gridDefinition) : TAirQualityGrid(gridDefinition) {}

TMonitorDirectGrid::TMonitorDirectGrid(TbGridDefinition* gridDefinition, TbPollutant* pollutant)
    : TAirQualityGrid(gridDefinition, pollutant) {}

TMonitorDirectGrid::~TMonitorDirectGrid() = default;

// Every other user of FMonitors here reads it directly, so it must already have been made through
// this call.
TMonitorCollection& TMonitorDirectGrid::Monitors() {
    // Made on first use: a grid that a loader makes learns its pollutant from the file.
    if (!FMonitors) FMonitors = std::make_unique<TMonitorCollection>(Pollutant());
    return *FMonitors;
}

// Compares pollutant objects, not names: a monitor of another object with the same name is
// refused.
bool TMonitorDirectGrid::AcceptsMonitor(const TMonitor& monitor) const { return monitor.Pollutant() == Pollutant(); }

TMonitorDirectGridCell* TMonitorDirectGrid::GetMonitorCell(int32_t column, int32_t row) const {
    return dynamic_cast<TMonitorDirectGridCell*>(GetCell(column, row));
}

// With no seasons, one bin per day of a 365-day year. Otherwise the gaps before, between and after
// the pollutant's seasons become seasons without hours, and every season's bin count is its number
// of days. Example: one season of days 120 to 272 gives days 0 to 119 (120 bins), 120 to 272 (153)
// and 273 to 364 (92).
TSeasonDefArray TMonitorDirectGrid::DaySeasons() const {
    TSeasonDefArray seasons;
    Pollutant()->GetSeasons().GetSeasonDefs(seasons);
    if (seasons.empty()) return {{0, 364, 0, 24, 365}};
    // A season's stored bin count is not used: every day is a bin.
    TSeasonDefArray days;
    int32_t next = 0;
    for (const TSeasonDef& s : seasons) {
        if (s.StartDay > next) days.push_back({next, s.StartDay - 1, -1, -1, s.StartDay - next});
        days.push_back({s.StartDay, s.EndDay, s.StartHour, s.EndHour, s.EndDay - s.StartDay + 1});
        next = s.EndDay + 1;
    }
    if (next < 365) days.push_back({next, 364, -1, -1, 365 - next});
    return days;
}

// Works on a copy, so the monitor keeps its own values. Metrics without values are left as they
// are; the others become the mean of each daily bin. For ozone, a metric of exactly 153 values is
// taken as days 120 to 272: value k lands on day 120 + k, and every other day is missing.
TMetricCollection TMonitorDirectGrid::BinnedMetrics(const TMonitor& monitor, TBinner& binner) const {
    constexpr size_t ozoneSeasonDays = 153, ozoneSeasonStart = 120, daysPerYear = 365;
    TMetricCollection binned = TMetricCollection::CreateCopy(monitor.Metrics());
    const bool ozone = Pollutant()->GetName() == "Ozone";
    TSingleArray values, bins;
    for (TMetric& metric : binned) {
        if (metric.ValueCount() == 0) continue;
        if (ozone && metric.GetValues().size() == ozoneSeasonDays) {
            values.assign(daysPerYear, MissingValue);
            std::copy(metric.GetValues().begin(), metric.GetValues().end(), values.begin() + ozoneSeasonStart);
        } else {
            values = metric.GetValues();
        }
        binner.Fill(values);
        binner.BinStatistics(bsMean, bins);
        metric.SetValues(bins);
    }
    return binned;
}

// Called by Contribution only when MonitorsVaryByCell. Here every cell gets a plain copy of the
// monitor.
std::unique_ptr<TMonitor> TMonitorDirectGrid::MonitorForCell(int32_t, int32_t, const TMonitor& monitor,
                                                             TInterpolationWorkspace&) const {
    return monitor.CreateCopy();
}

// Used only when monitors do not vary by cell. An empty result would keep the monitor out of every
// cell, since Contribution then yields nullptr; here it always has a value.
std::optional<TMetricCollection> TMonitorDirectGrid::EveryCellMetrics(const TMonitor& monitor,
                                                                      TInterpolationWorkspace& workspace) const {
    return BinnedMetrics(monitor, workspace.Binner);
}

// No cell here refuses a monitor; Contribution asks this only for the shared binned metrics.
bool TMonitorDirectGrid::CellTakesMonitors(int32_t, int32_t) const { return true; }

// FDaySeasons is filled only while Generate runs, so every workspace must be made inside it.
std::unique_ptr<TInterpolationWorkspace> TMonitorDirectGrid::NewWorkspace() const {
    return std::make_unique<TInterpolationWorkspace>(FDaySeasons);
}

// Any seasonal metric of the custom type keeps the pass on one thread. When monitors vary by cell,
// each metric definition list they use must also compute concurrently. The list just checked is
// skipped only when the next monitor shares it.
bool TMonitorDirectGrid::CellPassThreadSafe() const {
    TbMetricCollection& metrics = Pollutant()->GetMetrics();
    for (int32_t i = 0; i < metrics.Count(); ++i) {
        TbSeasonalMetricCollection& seasonal = metrics.Get(i)->GetSeasonalMetrics();
        for (int32_t j = 0; j < seasonal.Count(); ++j) {
            TbSeasonalMetricSeasons& seasons = seasonal.Get(j)->GetSeasons();
            for (int32_t k = 0; k < seasons.Count(); ++k)
                if (seasons.Get(k)->Rec.SeasonalMetricType == smtCustom) return false;
        }
    }
    if (!MonitorsVaryByCell()) return true;
    // The monitors made for a cell compute their daily and seasonal values
    // there, through the definitions of the monitors they are made from.
    const IMetricDefinitionList* checked = nullptr;
    for (int32_t i = 0; i < FMonitors->Count(); ++i) {
        const IMetricDefinitionList* definitions = FMonitors->GetMonitor(i)->MetricDefinitions().get();
        if (definitions == checked) continue;
        for (int32_t j = 0; j < definitions->DefinitionCount(); ++j)
            if (!definitions->DefinitionAt(j)->ComputesConcurrently()) return false;
        checked = definitions;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Generate

void TMonitorDirectGrid::Generate(const TGrid* maskGrid, unsigned threads) {
    TMonitorCollection& monitors = Monitors();
    // An empty collection is refused before any settings or shared state change.
    if (monitors.Count() == 0)
        throw EMonitorInputError("Cannot load a MonitorDirect air quality grid when there are no Monitors.");
    // The grid records the rollback that was applied to its monitors, so the log and streams show
    // it.
    Settings.RollbackInfo = monitors.RollbackInfo();
    FWarnings.clear();

    // What the cell pass shares, dropped again however Generate ends.
    struct TPassState {
        TMonitorDirectGrid& Grid;
        // Runs also when a pass throws, so no shared state of one Generate outlives it.
        ~TPassState() {
            Grid.FBinned.clear();
            Grid.FNameText.clear();
            Grid.FNameEnds.clear();
            Grid.FDaySeasons.clear();
            Grid.FCellDefinitions = nullptr;
        }
    } passState{*this};
    // Set before any workspace is made, since each workspace's binner takes these seasons.
    FDaySeasons = DaySeasons();
    // Every cell's metric collection is made from these definitions.
    FCellDefinitions = &MetricDefinitions();
    // FNameEnds[i] is where monitor i's name ends in FNameText. Example: "A1" and "B" give "A1B"
    // with ends 2 and 3.
    for (int32_t i = 0; i < monitors.Count(); ++i) {
        FNameText += monitors.GetMonitor(i)->Name();
        FNameEnds.push_back(FNameText.size());
    }
    // When this block is skipped, FBinned stays empty and Contribution bins each monitor again for
    // every cell.
    if (!MonitorsVaryByCell()) {
        // The monitor for a cell is the monitor: its binned metrics serve every cell.
        std::unique_ptr<TInterpolationWorkspace> workspace = NewWorkspace();
        FBinned.reserve(static_cast<size_t>(monitors.Count()));
        for (int32_t i = 0; i < monitors.Count(); ++i)
            FBinned.push_back(EveryCellMetrics(*monitors.GetMonitor(i), *workspace));
    }

    switch (Settings.InterpolationMethod) {
        case imClosestMonitor:
            // Closest monitor does not remove empty cells: a position where it makes no cell keeps
            // whatever cell it held.
            RunCellPass(&TMonitorDirectGrid::ClosestMonitorCell, true, maskGrid, false, threads);
            break;
        case imVoronoiOriginal:
        case imVoronoi:
            // The legacy inverse-distance-squared flag overrides the stored scaling type.
            if (Settings.InverseDistanceSquared) Settings.NeighborScalingType = nstInverseDistanceSquared;
            RunCellPass(&TMonitorDirectGrid::VoronoiCell, true, maskGrid, true, threads);
            break;
        case imFixedRadius:
            // Fixed radius measures distances directly and needs no mesh.
            RunCellPass(&TMonitorDirectGrid::FixedRadiusCell, false, maskGrid, true, threads);
            break;
        // Any other method runs no pass, leaving the cells as they were.
        default:
            break;
    }
}

// Only monitors with a real latitude and longitude are inserted; each site carries its index in
// the collection, which is how neighbours name monitors. Warnings go only to the caller that asks
// for them, so the first mesh reports and the meshes of later workers stay silent.
void TMonitorDirectGrid::BuildMesh(TExtMesh& mesh, TStringArray* warnings) const {
    mesh.EnableProjection();
    std::vector<TSiteLocation> sites;
    for (int32_t i = 0; i < FMonitors->Count(); ++i) {
        const TMonitor& monitor = *FMonitors->GetMonitor(i);
        const double latitude = monitor.Latitude(), longitude = monitor.Longitude();
        if (std::abs(latitude) <= 90 && std::abs(longitude) <= 180)  // false for NaN too
            sites.push_back({i, latitude, longitude});
    }
    const std::vector<TSitePlacement> placements = mesh.InsertSites(sites, 1e-6);
    if (!warnings) return;
    size_t k = 0;
    for (int32_t i = 0; i < FMonitors->Count(); ++i) {
        const TMonitor& monitor = *FMonitors->GetMonitor(i);
        const double latitude = monitor.Latitude(), longitude = monitor.Longitude();
        // Sites were pushed in ascending monitor index, so k moves along them together with i. A
        // monitor left out gets a default placement instead.
        const bool onEarth = k < sites.size() && sites[k].SiteIndex == i;
        const TSitePlacement placement = onEarth ? placements[k++] : TSitePlacement{};
        if (placement.Insertion == TSiteInsertion::OutsideMesh) {
            warnings->push_back("Warning: Monitor " + monitor.Name() + " at latitude " + FloatToStr(latitude) +
                                ", longitude " + FloatToStr(longitude) +
                                " cannot be placed among the monitors and is not used.");
        } else if (placement.Insertion == TSiteInsertion::Coincident) {
            // placement.At is the index of the monitor already standing at that place.
            const std::string& first = FMonitors->GetMonitor(placement.At)->Name();
            warnings->push_back("Warning: Monitor " + monitor.Name() + " is at the place of monitor " + first +
                                " and is not used; monitor " + first + " is.");
        }
    }
}

// No grids here; each grid returned would limit the pass to the positions of its cells.
std::vector<const TGrid*> TMonitorDirectGrid::MonitorCellGrids() const { return {}; }

// No value means no limit, and the pass then walks every valid cell. Every limit that applies is
// intersected with the ones before it. The reach applies only to regular grids: closest monitor
// with a maximum distance, or a neighbour method with a fixed radius and no fallback to the
// closest monitor. When both apply, the fixed radius wins.
std::optional<TCellSpans> TMonitorDirectGrid::PassPositions(const TGrid* maskGrid) const {
    std::optional<TCellSpans> spans;
    auto limit = [&spans](TCellSpans more) { spans = spans ? IntersectSpans(*spans, more) : std::move(more); };
    if (GridDefinition()->Rec.GridType != GridTypeRegular) limit(SpansOfValidPositions(*this));
    if (maskGrid) limit(SpansOfCells(*maskGrid));
    for (const TGrid* grid : MonitorCellGrids()) limit(SpansOfCells(*grid));
    // A cell takes a monitor only within this many kilometres of it (no limit: 0).
    const TMonitorDirectInfo& s = Settings;
    double reach = 0;
    if (s.InterpolationMethod == imClosestMonitor && s.MaxDistance > 0) reach = s.MaxDistance;
    if (!s.IncludeClosestMonitor && s.FixedRadius > 0 &&
        (s.InterpolationMethod == imFixedRadius || s.InterpolationMethod == imVoronoi ||
         s.InterpolationMethod == imVoronoiOriginal))
        reach = s.FixedRadius;
    if (reach > 0 && GridDefinition()->Rec.GridType == GridTypeRegular) {
        std::vector<TSpherePoint> places;
        places.reserve(static_cast<size_t>(FMonitors->Count()));
        for (int32_t i = 0; i < FMonitors->Count(); ++i)
            places.push_back({FMonitors->GetMonitor(i)->Latitude(), FMonitors->GetMonitor(i)->Longitude()});
        // The kilometres of the smaller sphere of the two that the distances are measured on.
        constexpr double smallerRadius = static_cast<double>(EarthRadius) / 1000;
        // Reach divided by the sphere's radius is the angular distance in radians that a cell may
        // lie from a monitor.
        if (std::optional<TCellSpans> within = RegularSpansWithin(GridDefinition()->Rec, places, reach / smallerRadius))
            limit(std::move(*within));
    }
    return spans;
}

// The bytes of one cell are taken as the largest of several estimates: each monitor's shared
// binned metrics with a one-line list, one monitor binned again when nothing is shared, and the
// cells actually built at the samples. Example of the thread cap: 1000 MB of room, 600 MB needed
// and 100 MB per thread allow at most 1 + 4 = 5 workers.
unsigned TMonitorDirectGrid::RequireMemoryOfPass(TCellBuilder builder, int64_t count,
                                                 const std::vector<TCellPosition>& samples, unsigned workers,
                                                 TInterpolationWorkspace& workspace) const {
    // A cell: the object, its metrics and its lines in memory, and its records in the file, which
    // saving holds in memory while the streams written beside another wait; a monitor's metrics
    // are those of a cell, which the cells made at the samples may not show where none is held.
    constexpr size_t recordBytes = 4 * sizeof(int32_t) + 2 * sizeof(float);  // "TGrid" and the Location
    size_t cellBytes = 0;
    auto cellOf = [&](const TMetricCollection& metrics, const TContributingLines& lines) {
        cellBytes =
            std::max(cellBytes, SmallBlockBytes(sizeof(TMonitorDirectGridCell)) + metrics.HeldBytes() +
                                    lines.HeldBytes() + recordBytes + metrics.RecordBytes() + lines.RecordBytes());
    };
    TContributingLines oneLine;
    oneLine.Add({MonitorName(0)});
    for (const std::optional<TMetricCollection>& binned : FBinned)
        if (binned) cellOf(*binned, oneLine);
    if (FBinned.empty()) cellOf(BinnedMetrics(*FMonitors->GetMonitor(0), workspace.Binner), oneLine);
    for (const TCellPosition& position : samples) {
        workspace.CellMetrics.clear();
        // CellMetrics is cleared before each sample cell, as the pass does before each of its
        // cells.
        if (const std::unique_ptr<TMonitorDirectGridCell> cell = (this->*builder)(position, workspace))
            cellOf(*cell->GetMetricCollection(), cell->ContributingMonitors);
    }
    // Each position walked takes its place in the pass and the cell made there; a cell held, its
    // slot in the grid (a column's rows grow by doubling).
    constexpr size_t passBytes = sizeof(TCellPosition) + sizeof(std::unique_ptr<TMonitorDirectGridCell>);
    constexpr size_t slotBytes = 2 * sizeof(std::unique_ptr<TGridCell>);
    const auto need = static_cast<uint64_t>(count) * (passBytes + slotBytes + cellBytes);
    const TMemoryRoom room = MemoryRoom();
    if (need > room.Bytes)
        RequireMemory(need, room, Described() + " interpolates monitors at " + GroupedCount(count) + " of its cells");
    // Under a limit of address space each thread the pass starts takes its stack and the heap that
    // the C library reserves for it, which would leave the cells none once the threads had taken
    // it: the pass starts no more of them than the room holds beside the cells (the grid is the
    // same on any number).
    if (room.Bound == AddressSpaceBound && workers > 1)
        workers = static_cast<unsigned>(std::min<uint64_t>(workers, 1 + (room.Bytes - need) / ThreadAddressSpace()));
    return workers;
}

void TMonitorDirectGrid::RunCellPass(TCellBuilder builder, bool withMesh, const TGrid* maskGrid, bool removeEmpty,
                                     unsigned threads) {
    const TGridDefinitionRecord& definition = GridDefinition()->Rec;
    const std::optional<TCellSpans> spans = PassPositions(maskGrid);
    // With no limits, the count is of valid cells only, though the walk below visits every cell.
    const int64_t count = spans ? SpanPositionCount(*spans) : ValidCellCount();
    // The position of each of the pass's cells, in the pass's order: ascending column, then row.
    auto forEachPosition = [&](auto visit) {
        if (!spans) {
            for (int32_t column = 1; column <= definition.Columns; ++column)
                for (int32_t row = 1; row <= definition.Rows; ++row) visit(column, row);
            return;
        }
        for (const TCellSpan& span : *spans)
            for (int32_t row = span.FirstRow; row <= span.LastRow; ++row) visit(span.Column, row);
    };

    // Made before sampling because the sample cells are built with it; it then becomes worker 0's
    // workspace.
    std::unique_ptr<TInterpolationWorkspace> first = NewWorkspace();
    if (withMesh) {
        // The mesh that tells which monitors cannot be placed serves the first thread.
        first->Mesh = std::make_unique<TExtMesh>();
        BuildMesh(*first->Mesh, &FWarnings);
    }
    // A few positions spread over the pass show what its cells take.
    constexpr int64_t sampleCount = 64;
    std::vector<TCellPosition> samples;
    if (!spans) {
        // Samples spread by linear column-major index. Example: count 1000 and 40 rows give, for k
        // = 10, at = 156, so column 4 and row 37.
        for (int64_t k = 0; k < std::min(count, sampleCount); ++k) {
            const int64_t at = k * count / std::min(count, sampleCount);
            const auto column = static_cast<int32_t>(at / definition.Rows + 1),
                       row = static_cast<int32_t>(at % definition.Rows + 1);
            samples.push_back({column, row, GetCentroid(column, row)});
        }
    } else {
        int64_t index = 0;
        // With limits, every step-th position walked is sampled, up to 64 in all.
        const int64_t step = std::max<int64_t>(1, count / sampleCount);
        forEachPosition([&](int32_t column, int32_t row) {
            if (index++ % step == 0 && static_cast<int64_t>(samples.size()) < sampleCount)
                samples.push_back({column, row, GetCentroid(column, row)});
        });
    }
    // A CellBlock of 0 still gives blocks of one cell. Example: 1000 cells in blocks of 256 make 4
    // blocks, the last holding 232.
    const size_t blockSize = std::max<size_t>(CellBlock, 1);
    const size_t blocks = (static_cast<size_t>(count) + blockSize - 1) / blockSize;
    const unsigned workers =
        RequireMemoryOfPass(builder, count, samples, CellPassThreadSafe() ? WorkerCount(threads, blocks) : 1, *first);

    std::vector<TCellPosition> positions;
    positions.reserve(static_cast<size_t>(count));
    forEachPosition([&](int32_t column, int32_t row) {
        if (spans || IsValidCell(column, row)) positions.push_back({column, row, GetCentroid(column, row)});
    });
    // One slot per position, so each block writes only its own slots and the results keep the pass
    // order, whichever worker builds them.
    std::vector<std::unique_ptr<TMonitorDirectGridCell>> cells(positions.size());
    std::vector<std::unique_ptr<TInterpolationWorkspace>> workspaces(workers);
    workspaces[0] = std::move(first);
    for (size_t w = 1; w < workspaces.size(); ++w) workspaces[w] = NewWorkspace();
    TProgressLine progress("Interpolating monitor values", "cells", positions.size());
    ParallelFor(blocks, workers, [&](size_t block, unsigned worker) {
        TInterpolationWorkspace& workspace = *workspaces[worker];
        // Every worker after the first builds its own mesh, without warnings, the first time it
        // runs.
        if (withMesh && !workspace.Mesh) {
            workspace.Mesh = std::make_unique<TExtMesh>();
            BuildMesh(*workspace.Mesh, nullptr);
        }
        const size_t end = std::min(positions.size(), (block + 1) * blockSize);
        for (size_t k = block * blockSize; k < end; ++k) {
            // Contribution appends per-cell binned metrics here, so clearing between cells keeps
            // earlier cells' metrics from piling up.
            workspace.CellMetrics.clear();
            cells[k] = (this->*builder)(positions[k], workspace);
        }
        progress.Advance(end - block * blockSize);
    });

    // Cells are stored on this one thread, in pass order.
    for (size_t k = 0; k < positions.size(); ++k) {
        const TCellPosition& p = positions[k];
        if (cells[k])
            SetAirQualityCell(p.Column, p.Row, std::move(cells[k]));
        else if (removeEmpty && GetCell(p.Column, p.Row))
            SetAirQualityCell(p.Column, p.Row, nullptr);
    }
    if (!removeEmpty || !spans) return;
    // A cell held before, where the mask lets the pass go but no monitor may reach: its position
    // was not walked, and would have given no cell.
    std::vector<std::pair<int32_t, int32_t>> unreached;
    // Collected first and removed afterwards, so the walk over the cells does not see them change.
    ForEachCell([&](TGridCell& cell) {
        if ((!maskGrid || maskGrid->GetCell(cell.Column, cell.Row)) && !SpansHold(*spans, cell.Column, cell.Row))
            unreached.emplace_back(cell.Column, cell.Row);
    });
    for (const auto& [column, row] : unreached) SetAirQualityCell(column, row, nullptr);
}

// Needs FNameEnds filled by Generate; the index must be below the number of monitors.
std::string_view TMonitorDirectGrid::MonitorName(int32_t index) const {
    const auto i = static_cast<size_t>(index);
    const size_t start = i == 0 ? 0 : FNameEnds[i - 1];
    return std::string_view(FNameText).substr(start, FNameEnds[i] - start);
}

// Null when the monitor gives this cell nothing. A per-cell result lives in CellMetrics until the
// next cell clears it.
const TMetricCollection* TMonitorDirectGrid::Contribution(const TCellPosition& position, int32_t index,
                                                          TInterpolationWorkspace& workspace) const {
    if (!MonitorsVaryByCell()) {
        const std::optional<TMetricCollection>& binned = FBinned[static_cast<size_t>(index)];
        return binned && CellTakesMonitors(position.Column, position.Row) ? &*binned : nullptr;
    }
    std::unique_ptr<TMonitor> monitor =
        MonitorForCell(position.Column, position.Row, *FMonitors->GetMonitor(index), workspace);
    if (!monitor) return nullptr;
    return &workspace.CellMetrics.emplace_back(BinnedMetrics(*monitor, workspace.Binner));
}

// Takes the first neighour the mesh returns. A distance equal to MaxDistance is still taken; only
// a greater one gives no cell. The cell's one line is the monitor's name alone, with no weight or
// distance.
std::unique_ptr<TMonitorDirectGridCell> TMonitorDirectGrid::ClosestMonitorCell(
    const TCellPosition& position, TInterpolationWorkspace& workspace) const {
    TNeighbors& neighbors = workspace.Neighbors;
    workspace.Mesh->FindNeighbors(neighbors, -1, dkKilometres, false, position.Centroid[0], position.Centroid[1]);
    if (neighbors.Count() == 0) return nullptr;
    const TNeighbor& nearest = neighbors.GetNeighbor(0);
    if (Settings.MaxDistance > 0 && nearest.Distance > Settings.MaxDistance) return nullptr;
    const TMetricCollection* binned = Contribution(position, nearest.SiteIndex, workspace);
    if (!binned) return nullptr;
    auto cell = std::make_unique<TMonitorDirectGridCell>();
    TMetricCollection metrics(*FCellDefinitions);
    metrics.Assign(*binned);
    cell->SetMetricCollection(std::move(metrics));
    cell->ContributingMonitors.Add({FMonitors->GetMonitor(nearest.SiteIndex)->Name()});
    return cell;
}

std::unique_ptr<TMonitorDirectGridCell> TMonitorDirectGrid::VoronoiCell(const TCellPosition& position,
                                                                        TInterpolationWorkspace& workspace) const {
    TNeighbors& neighbors = workspace.Neighbors;
    const double latitude = position.Centroid[0], longitude = position.Centroid[1];
    const uint8_t scheme = Settings.NeighborScalingType;
    const bool areas = scheme == nstAreaReduction || scheme == nstMeanValueCoordinate;
    // Areas are asked for only by the two schemes whose weights depend on them.
    workspace.Mesh->FindNeighbors(neighbors, Settings.FixedRadius, dkKilometres, areas, latitude, longitude);

    // Neighbours at or beyond the limits carry no weight, under every scheme
    // and also when a neighbour is alone.
    double limit = std::numeric_limits<double>::infinity();
    if (Settings.MaxDistance > 0) {
        neighbors.ZeroWeightsBeyond(Settings.MaxDistance);
        limit = Settings.MaxDistance;
    }
    if (Settings.MaxRelativeDistance > 0 && neighbors.Count() > 0) {
        // Example: the first neighour at 4 km with a MaxRelativeDistance of 2.5 gives a limit of
        // 10 km, and a neighour at exactly 10 km is given no weight, since the test below is
        // strict.
        const double relative = neighbors.GetNeighbor(0).Distance * Settings.MaxRelativeDistance;
        neighbors.ZeroWeightsBeyond(relative);
        limit = std::min(limit, relative);
    }

    std::vector<double> weights(static_cast<size_t>(neighbors.Count()), 0.0);
    // A cell centroid within a metre of the first neighour takes that monitor alone; the others
    // stay listed with weight 0.
    if (neighbors.Count() > 0 && neighbors.GetNeighbor(0).Distance < AtMonitorDistance) {
        weights[0] = 1;
    } else if (Settings.FixedRadius > 0 && Settings.IncludeClosestMonitor && neighbors.Count() == 0) {
        // Nobody within the radius: the nearest natural neighbour alone.
        workspace.Mesh->FindNeighbors(neighbors, -1, dkKilometres, false, latitude, longitude);
        while (neighbors.Count() > 1) neighbors.Delete(neighbors.Count() - 1);
        // The fallback monitor weighs 1 only when it lies strictly under MaxDistance, or when
        // there is no MaxDistance.
        const bool within = Settings.MaxDistance <= 0 || neighbors.GetNeighbor(0).Distance < Settings.MaxDistance;
        weights.assign(static_cast<size_t>(neighbors.Count()), within ? 1.0 : 0.0);
    } else if (neighbors.Count() == 1) {
        weights[0] = neighbors.GetNeighbor(0).Distance < limit ? 1 : 0;
    } else {
        for (int32_t i = 0; i < neighbors.Count(); ++i) {
            const TNeighbor& n = neighbors.GetNeighbor(i);
            weights[static_cast<size_t>(i)] = n.Distance < limit ? n.Weight(scheme) : 0.0;
        }
    }

    // Zero-weight neighbours stay in the list, so they still appear among the contributing lines
    // with a weight of 0.
    std::vector<TWeightedMonitor> monitors;
    monitors.reserve(static_cast<size_t>(neighbors.Count()));
    double sum = 0;
    for (int32_t i = 0; i < neighbors.Count(); ++i) {
        const TNeighbor& n = neighbors.GetNeighbor(i);
        monitors.push_back({n.SiteIndex, weights[static_cast<size_t>(i)], n.Distance});
        sum += weights[static_cast<size_t>(i)];
    }
    return WeightedCell(position, monitors, sum, TDistanceText::ThreeDecimals, workspace);
}

// Checks every monitor; one at exactly the radius counts as within.
std::vector<int32_t> TMonitorDirectGrid::MonitorsWithinRadius(const TGridPoint& point, double radius) const {
    const TRadiusPoint centre = RadiusPoint(point[0], point[1]);
    std::vector<int32_t> found;
    for (int32_t i = 0; i < FMonitors->Count(); ++i) {
        const TMonitor& m = *FMonitors->GetMonitor(i);
        if (RadiusDistance(centre, RadiusPoint(m.Latitude(), m.Longitude())) <= radius) found.push_back(i);
    }
    if (found.empty() && Settings.IncludeClosestMonitor) {
        // Of equally near monitors the last one wins.
        double best = 9999999999.0;
        int32_t nearest = -1;
        for (int32_t i = 0; i < FMonitors->Count(); ++i) {
            const TMonitor& m = *FMonitors->GetMonitor(i);
            const double d = RadiusDistance(centre, RadiusPoint(m.Latitude(), m.Longitude()));
            if (d <= best) best = d, nearest = i;
        }
        if (nearest >= 0) found.push_back(nearest);
    }
    return found;
}

// A monitor at distance exactly 0 takes weight 1, and every other monitor weight 0. Otherwise
// weights are 1/d or 1/d². Example: monitors at 2 and 4 km under inverse distance squared weigh
// 0.25 and 0.0625, which their lines show as 0.8 and 0.2 of the sum 0.3125.
std::unique_ptr<TMonitorDirectGridCell> TMonitorDirectGrid::FixedRadiusCell(const TCellPosition& position,
                                                                            TInterpolationWorkspace& workspace) const {
    const std::vector<int32_t> candidates = MonitorsWithinRadius(position.Centroid, Settings.FixedRadius);
    std::vector<double> distances;
    bool atMonitor = false;
    for (int32_t index : candidates) {
        const TMonitor& m = *FMonitors->GetMonitor(index);
        distances.push_back(
            FixedRadiusDistance(position.Centroid[0], position.Centroid[1], m.Latitude(), m.Longitude()));
        atMonitor = atMonitor || distances.back() == 0;
    }
    std::vector<TWeightedMonitor> monitors;
    double sum = atMonitor ? 1 : 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const double d = distances[k];
        double weight = 0;
        if (atMonitor)
            weight = d == 0 ? 1 : 0;
        else
            weight = Settings.NeighborScalingType == nstInverseDistanceSquared ? 1 / (d * d) : 1 / d;
        if (!atMonitor) sum += weight;
        monitors.push_back({candidates[k], weight, d});
    }
    return WeightedCell(position, monitors, sum, TDistanceText::Shortest, workspace);
}

// Metric i of each contributing monitor's binned collection is taken as metric i of the cell's
// definitions. Monitors that give this cell nothing are left out of both the means and the lines,
// and a cell that gets no line is not made. Lines show each weight divided by sum, or 0 when sum
// is 0.
std::unique_ptr<TMonitorDirectGridCell> TMonitorDirectGrid::WeightedCell(const TCellPosition& position,
                                                                         const std::vector<TWeightedMonitor>& monitors,
                                                                         double sum, TDistanceText distanceText,
                                                                         TInterpolationWorkspace& workspace) const {
    TMetricCollection metrics(*FCellDefinitions);
    std::vector<std::vector<TWeightedMetric>> sources(static_cast<size_t>(metrics.Count()));
    for (std::vector<TWeightedMetric>& s : sources) s.reserve(monitors.size());
    TContributingLines& lines = workspace.Lines;
    lines.Clear();
    std::string weight, distance;
    for (const TWeightedMonitor& m : monitors) {
        const TMetricCollection* binned = Contribution(position, m.Index, workspace);
        if (!binned) continue;
        for (int32_t i = 0; i < metrics.Count(); ++i)
            sources[static_cast<size_t>(i)].push_back({&binned->At(i), static_cast<float>(m.Weight)});
        const std::string_view name = MonitorName(m.Index);
        weight.clear();
        AppendFormattedNumber(weight, sum > 0 ? m.Weight / sum : 0, 15, 6);
        distance.clear();
        if (distanceText == TDistanceText::ThreeDecimals)
            AppendFormattedNumber(distance, m.Distance, 12, 3);
        else
            distance = FloatToStr(m.Distance);
        lines.Add({name, "\t", weight, "\t", distance});
    }
    if (lines.IsEmpty()) return nullptr;
    auto cell = std::make_unique<TMonitorDirectGridCell>();
    // The lines are built in the workspace and copied into the cell, so the workspace buffer is
    // reused from cell to cell.
    cell->ContributingMonitors = lines;
    for (int32_t i = 0; i < metrics.Count(); ++i) metrics.At(i).SetWeightedMean(sources[static_cast<size_t>(i)]);
    cell->SetMetricCollection(std::move(metrics));
    return cell;
}

// ---------------------------------------------------------------------------
// Log and streams

void TMonitorDirectGrid::UpdateLog() {
    // Library monitors log their year and dataset, others their table and file. The fixed radius
    // settings are logged only under the "Fixed Radius" method text, though the streams keep them
    // for every neighour method.
    TKestroLog& log = GetLog();
    const TMonitorDirectInfo& s = Settings;
    if (s.LibraryMonitors) {
        log.SetValue(aqg_log::MonitorYear, std::to_string(s.MonitorYear));
        log.SetValue(aqg_log::MonitorDatasetName, s.MonitorDataSetName);
    } else {
        log.SetValue(aqg_log::MonitorTableName, s.MonitorTableName);
        log.SetValue(aqg_log::MonitorFilename, s.MonitorFileName);
    }
    log.SetValue(aqg_log::LibraryMonitors, BooleanText(s.LibraryMonitors));
    const std::string method = InterpolationMethodToText(s.InterpolationMethod);
    if (method == "Fixed Radius") {
        log.SetValue(aqg_log::IncludeClosestMonitor, BooleanText(s.IncludeClosestMonitor));
        log.SetValue(aqg_log::FixedRadiusDistance, FloatToStr(s.FixedRadius) + " km");
    }
    log.SetValue("Interpolation Method", method);
    if (!s.RollbackInfo.SimpleRollbackOptions.empty() || !s.RollbackInfo.RollbackToStandardOptions.empty())
        log.SetChild("Monitor Rollback", RollbackLog(s.RollbackInfo));
    // The "Advanced" child is added only when it holds at least one value.
    auto advanced = std::make_unique<TKestroLog>();
    if (UsesNeighbours(s.InterpolationMethod)) {
        advanced->SetValue(aqg_log::NeighborScalingType, VNAInterpolationTypeToText(s.NeighborScalingType));
        if (s.MaxRelativeDistance > 0)
            advanced->SetValue(aqg_log::MaxRelativeDistance, FloatToStr(s.MaxRelativeDistance));
    }
    if (s.MaxDistance > 0) advanced->SetValue(aqg_log::MaxDistance, FloatToStr(s.MaxDistance));
    if (advanced->ValueCount() > 0) log.SetChild("Advanced", std::move(advanced));
    TAirQualityGrid::UpdateLog();
}

// The field order here is the order ReadStreams reads back for the current version. Neighbour
// settings are written only for the methods that use them.
void TMonitorDirectGrid::WriteStreams(TGridStreams& streams) {
    TStream& s = streams.Create(MonitorDirectStreamName);
    WriteVersion(CurrentVersionTag, s);
    s.WriteByte(Settings.InterpolationMethod);
    s.WriteBoolean(Settings.LibraryMonitors);
    if (Settings.LibraryMonitors) {
        s.WriteInt32(Settings.MonitorYear);
    } else {
        s.WriteString(Settings.MonitorFileName);
        s.WriteString(Settings.MonitorTableName);
    }
    s.WriteDouble(Settings.MaxDistance);
    if (UsesNeighbours(Settings.InterpolationMethod)) {
        s.WriteDouble(Settings.FixedRadius);
        s.WriteBoolean(Settings.IncludeClosestMonitor);
        s.WriteDouble(Settings.MaxRelativeDistance);
        s.WriteByte(Settings.NeighborScalingType);
    }
    WriteMonitorRollbackInfo(Settings.RollbackInfo, s);
    TAirQualityGrid::WriteStreams(streams);
}

// Fields are read according to the version that wrote them. Example: a Voronoi stream of version
// 20404 has a relative distance and a scaling type, but no fixed radius settings. At or below
// 20403, only the original Voronoi method has settings, and its legacy byte, when nonzero, means
// inverse distance squared. Otherwise the scaling type keeps its prior value before the range
// check.
void TMonitorDirectGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    TStream& s = streams.Open(MonitorDirectStreamName);
    const int32_t version = ReadVersion(s);
    if (version < UntaggedVersion || version > CurrentVersion)
        throw EGridFileError("the stream \"" + std::string(MonitorDirectStreamName) + "\" has version " +
                             std::to_string(version) + ", which this program does not read.");
    TMonitorDirectInfo& info = Settings;
    info.InterpolationMethod = s.ReadByte();
    info.LibraryMonitors = s.ReadBoolean();
    if (info.LibraryMonitors) {
        info.MonitorYear = s.ReadInt32();
    } else {
        info.MonitorFileName = s.ReadString();
        info.MonitorTableName = s.ReadString();
    }
    info.MaxDistance = s.ReadDouble();
    if (version > LegacyWeightingVersion) {
        if (UsesNeighbours(info.InterpolationMethod)) {
            if (version > NoFixedRadiusVersion) {
                info.FixedRadius = s.ReadDouble();
                info.IncludeClosestMonitor = s.ReadBoolean();
            }
            info.MaxRelativeDistance = s.ReadDouble();
            info.NeighborScalingType = s.ReadByte();
        }
    } else if (info.InterpolationMethod == imVoronoiOriginal) {
        info.MaxRelativeDistance = s.ReadDouble();
        info.InverseDistanceSquared = s.ReadByte() != 0;
        info.NeighborScalingType = info.InverseDistanceSquared ? nstInverseDistanceSquared : nstInverseDistance;
    }
    // A scaling type past the last scheme is refused before the rollback info is read.
    if (info.NeighborScalingType > nstMeanValueCoordinate)
        throw EGridFileError("the stream \"" + std::string(MonitorDirectStreamName) + "\" names weighting scheme " +
                             std::to_string(info.NeighborScalingType) + ", which does not exist.");
    ReadMonitorRollbackInfo(s, info.RollbackInfo);
    TAirQualityGrid::ReadStreams(streams, maskGrid);
}

}  // namespace kestro
