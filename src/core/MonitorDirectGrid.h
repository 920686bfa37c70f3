#pragma once
// Monitor-direct air quality grids: every grid cell receives the metric
// values of the nearest monitor, a weighted mean of its natural (Voronoi)
// neighbours among the monitors, or a weighted mean of the monitors within a
// fixed radius. Before they are combined, each monitor's daily values are
// ranked season by season (lowest first, one bin per day), so that the
// interpolation combines the monitors' distributions rank by rank rather
// than calendar day by calendar day. Each cell keeps one line per monitor
// that contributed to it.
//
// AQG file: before "TAirQualityGrid", the stream "TMonitorDirectGrid":
//   the version tag; InterpolationMethod and LibraryMonitors (1 byte each);
//   MonitorYear (Int32) for library monitors, else MonitorFileName and
//   MonitorTableName (strings); MaxDistance (Double); for the methods other
//   than the closest monitor FixedRadius (Double), IncludeClosestMonitor
//   (1 byte), MaxRelativeDistance (Double) and NeighborScalingType (1 byte);
//   the rollback settings (objects/RollbackOptions.h); then, after each
//   cell's air quality part, the cell's Int32 line count and its lines.
// Files of version 20405 and before lack FixedRadius and IncludeClosestMonitor;
// those of 20403 and before hold, for method 1 only, MaxRelativeDistance and
// one byte that set inverse distance squared weighting.
//
// The filtered variant TUSMonitorDirectGrid, built from library monitors,
// writes the stream "TUSMonitorDirectGrid" (the filtering settings) first and
// reads back as a TMonitorDirectGrid.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AirQualityGrid.h"
#include "core/Binner.h"
#include "core/CellSpans.h"
#include "core/MonitorCollection.h"
#include "core/MonitorFilteringInfo.h"
#include "core/USMonitorGrid.h"
#include "core/dAQGOptions.h"
#include "core/interpolation/ExtendedMesh.h"

namespace kestro {

// The longest line a monitor-direct cell keeps: a monitor name, and for a
// weighted cell two tabs and two numbers (the weight of up to 15 digits, the
// distance of up to 12), with room to spare. A reader refuses a longer one.
constexpr size_t MaxContributingLineLength = MaxMonitorNameLength + 64;

// The lines of a cell's contributing monitors as the grid file stores them
// (a string array: each line's length in four bytes, then its text), one
// after another in one buffer: a cell beside monitors on one line has nearly
// all of them, and a string of its own for each line cost more than the
// rest of the cell.
class TContributingLines {
public:
    class TIterator {
    public:
        TIterator(const TContributingLines& lines, size_t index) : FLines(&lines), FIndex(index) {}
        std::string_view operator*() const { return (*FLines)[FIndex]; }
        TIterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const TIterator& other) const { return FIndex == other.FIndex; }

    private:
        const TContributingLines* FLines;
        size_t FIndex;
    };

    size_t Count() const { return FStarts.size(); }
    bool IsEmpty() const { return FStarts.empty(); }
    std::string_view operator[](size_t index) const;
    TIterator begin() const { return {*this, 0}; }
    TIterator end() const { return {*this, Count()}; }
    // No lines, with the room the lines had kept for the next ones.
    void Clear() {
        FText.clear();
        FStarts.clear();
    }
    // A line of these pieces, one after another.
    void Add(std::initializer_list<std::string_view> pieces);
    // The memory the lines take beside the object (a short text lives in the object itself).
    size_t HeldBytes() const;
    // The bytes of the record that Write writes.
    size_t RecordBytes() const { return sizeof(int32_t) + FText.size(); }
    // As TStream::WriteStringArray and ReadStringArray.
    void Write(TStream& stream) const;
    void Read(TStream& stream);

private:
    // Puts a line's length at the end of the text, where its text follows.
    void StartLine(int32_t length);

    std::string FText;
    std::vector<size_t> FStarts;  // where each line's text begins, after its length
};

bool operator==(const TContributingLines& lines, const TStringArray& texts);

class TMonitorDirectGridCell : public TAirQualityGridCell {
public:
    // One line per contributing monitor: its name for the closest monitor;
    // else its name, a tab, its share of the weight ("0.250000"), a tab and
    // its distance in kilometres.
    TContributingLines ContributingMonitors;

    // The air quality part, then the lines into "TMonitorDirectGrid".
    void Write(TGridStreams& streams) override;
    void Read(TGridStreams& streams) override;
};

// What one thread of the cell pass works with. Heirs whose monitors change
// from cell to cell keep their own per-thread state in an heir of this.
class TInterpolationWorkspace {
public:
    explicit TInterpolationWorkspace(const TSeasonDefArray& daySeasons);
    virtual ~TInterpolationWorkspace();

    TBinner Binner;  // the seasons of the grid, one bin per day
    std::unique_ptr<TExtMesh> Mesh;
    TNeighbors Neighbors;
    // Binned metrics made for the cell in progress (monitors that vary by cell).
    std::deque<TMetricCollection> CellMetrics;
    // The lines of the cell in progress, written here first: beside monitors
    // on one line a cell has nearly all of them, and their length is known
    // only once written. The cell takes a copy of just that length.
    TContributingLines Lines;
};

class TMonitorDirectGrid : public TAirQualityGrid {
public:
    // The loaders' constructor (see TAirQualityGrid).
    explicit TMonitorDirectGrid(TbGridDefinition* gridDefinition);
    // The builders' constructor: the caller's definition and pollutant, not owned.
    TMonitorDirectGrid(TbGridDefinition* gridDefinition, TbPollutant* pollutant);
    ~TMonitorDirectGrid() override;

    // How the grid is built and where its monitors came from. Generate uses
    // InterpolationMethod, MaxDistance (km, <= 0 no limit), MaxRelativeDistance,
    // InverseDistanceSquared, NeighborScalingType, FixedRadius and
    // IncludeClosestMonitor, and sets RollbackInfo from the monitors.
    TMonitorDirectInfo Settings;

    // The monitors to interpolate, for the grid's pollutant; owned, filled by the caller.
    TMonitorCollection& Monitors();

    // The cell pass hands cells to its threads in blocks of this many (at
    // least one). Each thread builds its mesh of the monitors once and
    // answers every cell it takes on it: a query leaves the mesh as it was and
    // its answer depends on the mesh and the cell alone, so the grid is the
    // same for any thread count and block size. Blocks much smaller than a
    // grid keep every thread busy to the end, even where cells beside
    // monitors on one line cost a thousand times as much as others.
    static constexpr size_t DefaultCellBlock = 8;
    size_t CellBlock = DefaultCellBlock;

    // Fills the grid from the monitors by the interpolation method: cells
    // where MaskGrid (when given) has a cell and the definition has one. A
    // cell that no monitor reaches is absent. No monitors raises
    // EMonitorInputError; the mesh's errors pass through. The cell pass runs
    // on Threads threads (the run context's; 0: one per core); the grid is
    // the same whatever the number.
    // The pass walks only the positions where a cell may come: those of the
    // mask and of the grids whose cells alone take monitors
    // (MonitorCellGrids), and under a distance that a monitor must lie within
    // (the closest monitor's MaxDistance, the fixed radius without the
    // closest monitor) those within it of a monitor. Before it makes
    // anything sized by them, it works out what a cell there takes (from
    // cells made at a few of them) and raises EMemoryNeed
    // (platform/MemoryShortage.h) when they would need more memory than the
    // process can get, naming the grid definition, its size and the memory.
    virtual void Generate(const TGrid* maskGrid, unsigned threads);

    // True when the monitor is of the grid's pollutant.
    virtual bool AcceptsMonitor(const TMonitor& monitor) const;

    // The lines the last Generate reported: monitors at the place of an
    // earlier monitor (only the first is used) and monitors that cannot be
    // placed in the mesh. Each begins with "Warning: ".
    const TStringArray& Warnings() const { return FWarnings; }

    // The seasons Generate bins by: the pollutant's seasons, one bin per day,
    // with gap seasons (hours -1) for the days between and around them; one
    // season of the whole year without pollutant seasons.
    TSeasonDefArray DaySeasons() const;
    // A copy of the monitor's metrics in which every metric with daily values
    // holds the means of Binner's bins instead (ozone's 153 daily values first
    // placed on days 120 to 272 of the year).
    TMetricCollection BinnedMetrics(const TMonitor& monitor, TBinner& binner) const;

    TMonitorDirectGridCell* GetMonitorCell(int32_t column, int32_t row) const;

    void UpdateLog() override;

protected:
    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;

    // The monitor to use for a cell, as a new object, or nullptr to skip the
    // monitor there; here a copy of the monitor. Heirs that override it also
    // override MonitorsVaryByCell, and it runs on the cell pass's threads,
    // each with its own workspace.
    virtual std::unique_ptr<TMonitor> MonitorForCell(int32_t column, int32_t row, const TMonitor& monitor,
                                                     TInterpolationWorkspace& workspace) const;
    // False here: the monitor for a cell is the monitor itself, so each
    // monitor is binned once for every cell.
    virtual bool MonitorsVaryByCell() const { return false; }
    // When monitors do not vary by cell: the binned metrics a monitor gives
    // every cell, or nothing to leave the monitor out; here its BinnedMetrics.
    virtual std::optional<TMetricCollection> EveryCellMetrics(const TMonitor& monitor,
                                                              TInterpolationWorkspace& workspace) const;
    // When monitors do not vary by cell: false where no monitor may contribute.
    virtual bool CellTakesMonitors(int32_t column, int32_t row) const;
    // Grids outside whose cells no monitor contributes to a cell (nor, when monitors vary by
    // cell, is made for it): the cell pass walks their cells alone. None here.
    virtual std::vector<const TGrid*> MonitorCellGrids() const;
    // The workspace of one thread.
    virtual std::unique_ptr<TInterpolationWorkspace> NewWorkspace() const;
    // True when the cell pass may run on several threads: no seasonal metric
    // of the pollutant runs a formula (formulas are evaluated by one engine
    // per metric), and, when monitors vary by cell, every definition of the
    // monitors computes concurrently (the monitors made for a cell compute
    // their daily and seasonal values on the cell's thread).
    virtual bool CellPassThreadSafe() const;

private:
    struct TCellPosition;
    using TCellBuilder = std::unique_ptr<TMonitorDirectGridCell> (TMonitorDirectGrid::*)(
        const TCellPosition&, TInterpolationWorkspace&) const;

    void BuildMesh(TExtMesh& mesh, TStringArray* warnings) const;
    // The positions that the cell pass walks (see Generate); nothing for every position of the
    // definition, which is then regular and has neither mask nor other limit.
    std::optional<TCellSpans> PassPositions(const TGrid* maskGrid) const;
    // Raises EMemoryNeed when Count positions of the pass, with a cell at each as large as the
    // largest that Builder makes at Samples (a few of them) or that a monitor's metrics make, need
    // more memory than the process can get. Gives the threads of the pass, up to Workers: under a
    // limit of address space, no more than leave room for the cells beside what each takes of it.
    unsigned RequireMemoryOfPass(TCellBuilder builder, int64_t count, const std::vector<TCellPosition>& samples,
                                 unsigned workers, TInterpolationWorkspace& workspace) const;
    // Builds the cell of every position on the threads, then puts them in
    // the grid; positions without a cell lose the one they had when
    // RemoveEmpty.
    void RunCellPass(TCellBuilder builder, bool withMesh, const TGrid* maskGrid, bool removeEmpty, unsigned threads);
    std::unique_ptr<TMonitorDirectGridCell> ClosestMonitorCell(const TCellPosition& position,
                                                               TInterpolationWorkspace& workspace) const;
    std::unique_ptr<TMonitorDirectGridCell> VoronoiCell(const TCellPosition& position,
                                                        TInterpolationWorkspace& workspace) const;
    std::unique_ptr<TMonitorDirectGridCell> FixedRadiusCell(const TCellPosition& position,
                                                            TInterpolationWorkspace& workspace) const;
    // The binned metrics monitor Index gives the cell, nullptr for none.
    const TMetricCollection* Contribution(const TCellPosition& position, int32_t index,
                                          TInterpolationWorkspace& workspace) const;
    // The cell of weighted contributions (monitor index, weight, distance in
    // km); nullptr when no monitor contributes. A line writes the distance
    // with three decimals (the natural neighbours) or as FloatToStr does (the
    // fixed radius).
    struct TWeightedMonitor {
        int32_t Index;
        double Weight;
        double Distance;
    };
    enum class TDistanceText { ThreeDecimals, Shortest };
    std::unique_ptr<TMonitorDirectGridCell> WeightedCell(const TCellPosition& position,
                                                         const std::vector<TWeightedMonitor>& monitors, double sum,
                                                         TDistanceText distanceText,
                                                         TInterpolationWorkspace& workspace) const;
    // The monitors whose fixed-radius distance to the point is within the
    // radius, in collection order; the nearest alone when there is none and
    // IncludeClosestMonitor is set.
    std::vector<int32_t> MonitorsWithinRadius(const TGridPoint& point, double radius) const;

    std::unique_ptr<TMonitorCollection> FMonitors;
    TStringArray FWarnings;
    // While Generate runs: the seasons, and each monitor's binned metrics
    // when they do not vary by cell.
    TSeasonDefArray FDaySeasons;
    std::vector<std::optional<TMetricCollection>> FBinned;
    // The monitors' names one after another, for the lines of the cells: a
    // cell beside monitors on one line names nearly all of them, and their
    // names in one short text are at hand where the monitors' own are not.
    std::string FNameText;
    std::vector<size_t> FNameEnds;
    std::string_view MonitorName(int32_t index) const;
    IMetricDefinitionList* FCellDefinitions = nullptr;
};

// The filtered variant, built from library monitors: it also keeps how they
// were filtered, in its audit log and its file.
inline constexpr char USMonitorDirectStreamName[] = "TUSMonitorDirectGrid";

class TUSMonitorDirectGrid : public TUSMonitorGrid<TMonitorDirectGrid, USMonitorDirectStreamName> {
public:
    using TUSMonitorGrid::TUSMonitorGrid;
};

// The great-circle distance in kilometres of the fixed-radius method, on a
// sphere of radius 6371 km (the Voronoi methods measure on another sphere).
double FixedRadiusDistance(float latitude1, float longitude1, float latitude2, float longitude2);

// The streams of the two grids.
inline constexpr char MonitorDirectStreamName[] = "TMonitorDirectGrid";

}  // namespace kestro
