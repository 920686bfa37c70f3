#pragma once
// Monitor-model relative air quality grids: monitors interpolated exactly as
// by the monitor-direct grid, but each monitor scaled before it contributes
// to a cell by the ratio of two model results, season by season and bin by
// bin (a monitor's high values by the model's high values):
//   scaling type      numerator                     denominator
//   Temporal          future year, monitor's cell   base year, monitor's cell
//   Spatial           base year, target cell        base year, monitor's cell
//   Both              future year, target cell      base year, monitor's cell
//   Model Adjustment  future year, target cell      base year, target cell
// A monitor is scaled through the raw model values when it has observations
// and both model cells keep raw values, else metric by metric. A model bin
// (or statistic) of mean 0 or missing in the denominator gives missing values.
// A target cell outside a model grid, or a monitor whose own cell lies
// outside it (every type but Model Adjustment), leaves the monitor out there.
// Under Temporal scaling a monitor's scaled values serve every cell, so each
// monitor is scaled once.
//
// AQG file: before "TMonitorDirectGrid", the stream "TMonitorModelRelativeGrid":
//   ScalingType (1 byte), BaseYearModelFile, BaseYearModelTable,
//   FutureYearModelFile, FutureYearModelTable (strings), without version tag.
// The model grids are not stored. The filtered variant
// TUSMonitorModelRelativeGrid, built from library monitors, writes the stream
// "TUSMonitorModelRelativeGrid" (the filtering settings) first and reads
// back as a TMonitorModelRelativeGrid.
#include <memory>

#include "core/ModelDirectGrid.h"
#include "core/MonitorDirectGrid.h"

namespace kestro {

class TMonitorModelRelativeGrid : public TMonitorDirectGrid {
public:
    using TMonitorDirectGrid::TMonitorDirectGrid;
    ~TMonitorModelRelativeGrid() override;

    // How the monitors are scaled and where the model results came from.
    TMonitorModelRelativeInfo ModelSettings;

    // The model grids, owned: the base year's is required, the future year's
    // too unless the scaling is Spatial. They must be on this grid's
    // definition.
    std::unique_ptr<TModelDirectGrid> BaseYearGrid;
    std::unique_ptr<TModelDirectGrid> FutureYearGrid;

    // The monitor direct grid's Generate with every monitor scaled; a
    // missing model grid raises EMonitorInputError.
    void Generate(const TGrid* maskGrid, unsigned threads) override;
    // Of the grid's pollutant, and its own cell in the base-year grid and,
    // unless the scaling is Spatial, in the future-year grid.
    bool AcceptsMonitor(const TMonitor& monitor) const override;

    // The monitor scaled by Numerator / Denominator, model cells (see the
    // head of this file), with the binners of the workspace: a TMonitor of
    // the same record and definitions. The workspace keeps what it binned by
    // monitor and model cell, which must not change while it lives.
    std::unique_ptr<TMonitor> ScaledMonitor(const TMonitor& monitor, const TAirQualityGridCell& numerator,
                                            const TAirQualityGridCell& denominator,
                                            TInterpolationWorkspace& workspace) const;
    // The seasons the scaling bins by: the pollutant's with their own bin
    // counts; one season of the year in 10 bins without pollutant seasons.
    TSeasonDefArray ScalingSeasons() const;

    void UpdateLog() override;

protected:
    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;

    std::unique_ptr<TMonitor> MonitorForCell(int32_t column, int32_t row, const TMonitor& monitor,
                                             TInterpolationWorkspace& workspace) const override;
    // Every scaling type but Temporal scales by the target cell.
    bool MonitorsVaryByCell() const override;
    std::optional<TMetricCollection> EveryCellMetrics(const TMonitor& monitor,
                                                      TInterpolationWorkspace& workspace) const override;
    bool CellTakesMonitors(int32_t column, int32_t row) const override;
    // The model grids: a cell outside either takes no monitor.
    std::vector<const TGrid*> MonitorCellGrids() const override;
    std::unique_ptr<TInterpolationWorkspace> NewWorkspace() const override;

private:
    // The model cells at the position; nullptr where a grid has none.
    const TAirQualityGridCell* ModelCell(const TModelDirectGrid* grid, int32_t column, int32_t row) const;
    // The numerator and denominator cells for a target cell and a monitor;
    // false when one is missing.
    bool ScalingCells(int32_t column, int32_t row, const TMonitor& monitor, const TAirQualityGridCell*& numerator,
                      const TAirQualityGridCell*& denominator) const;

    TSeasonDefArray FScalingSeasons;  // while Generate runs
};

inline constexpr char USMonitorModelRelativeStreamName[] = "TUSMonitorModelRelativeGrid";

class TUSMonitorModelRelativeGrid : public TUSMonitorGrid<TMonitorModelRelativeGrid, USMonitorModelRelativeStreamName> {
public:
    using TUSMonitorGrid::TUSMonitorGrid;
};

// Source x (Numerator / Denominator) as a Single; missing unless all three
// are valid and the denominator is not 0.
float ScaleValue(float source, float numerator, float denominator);

inline constexpr char MonitorModelRelativeStreamName[] = "TMonitorModelRelativeGrid";

}  // namespace kestro
