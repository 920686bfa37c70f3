#pragma once
// How an air quality grid was or is to be created: the settings of
// model-direct, monitor-direct and monitor-model relative grids. The Create
// AQG handlers fill them, the grids keep them and write them into their logs
// under the names below. The rollback set-up that a monitor-direct grid
// carries is in RollbackOptions.h.
#include "core/RollbackOptions.h"

#include <cstdint>
#include <string>

namespace kestro {

// Interpolation of monitors to grid cells.
using TInterpolationMethod = uint8_t;
constexpr TInterpolationMethod imClosestMonitor = 0;
constexpr TInterpolationMethod imVoronoiOriginal = 1;  // Voronoi neighbourhood averaging, original algorithm
constexpr TInterpolationMethod imVoronoi = 2;
constexpr TInterpolationMethod imFixedRadius = 3;

// How the model ratio scales the monitors of a monitor-model relative grid.
using TScalingMethod = uint8_t;
constexpr TScalingMethod smTemporal = 0;
constexpr TScalingMethod smSpatial = 1;
constexpr TScalingMethod smBoth = 2;
constexpr TScalingMethod smModelAdjustment = 3;

// "Temporal", "Spatial", "Both", "Model Adjustment"; an empty text for any other code.
std::string ScalingMethodToText(TScalingMethod code);

// Settings of a model-direct grid.
struct TModelDirectInfo {
    std::string ModelFileName;     // the model data file (ODBC inputs)
    std::string ModelDataSetName;  // not set by the command line
    std::string ModelTableName;    // not set by the command line
};

// Settings of a monitor-direct grid (and of the grids built on it).
struct TMonitorDirectInfo {
    TInterpolationMethod InterpolationMethod = imClosestMonitor;
    bool LibraryMonitors = false;  // monitors from the setup's monitor library
    int32_t MonitorYear = 0;       // year of library monitors
    std::string MonitorFileName;
    std::string MonitorTableName;
    double MaxDistance = -1.0;          // -1: no limit
    double MaxRelativeDistance = -1.0;  // -1: no limit (neighbour methods only)
    // Inverse distance squared weighting instead of inverse distance (the
    // interpolation then sets NeighborScalingType to 1).
    bool InverseDistanceSquared = false;
    TMonitorRollbackInfo RollbackInfo;  // the rollback applied to the monitors
    // Weighting of the neighbour methods, VNAInterpolationTypeToText's codes.
    uint8_t NeighborScalingType = 0;
    double FixedRadius = -1.0;  // km, fixed-radius method
    bool IncludeClosestMonitor = false;
    std::string MonitorDataSetName;
};

// Settings of a monitor-model relative grid.
struct TMonitorModelRelativeInfo {
    TScalingMethod ScalingMethod = smModelAdjustment;
    std::string BaseYearFileName;
    std::string BaseYearTableName;
    std::string FutureYearFileName;  // not used with spatial scaling
    std::string FutureYearTableName;
};

// The audit-log names under which grids record these settings.
namespace aqg_log {
inline constexpr const char* ModelFilename = "Model Filename";
inline constexpr const char* ModelDatasetName = "Model Dataset Name";
inline constexpr const char* ModelTableName = "Model Table Name";
inline constexpr const char* LibraryMonitors = "Library Monitors";
inline constexpr const char* MonitorYear = "Monitor Year";
inline constexpr const char* MonitorFilename = "Monitor Filename";
inline constexpr const char* MonitorTableName = "Monitor Table Name";
inline constexpr const char* MaxDistance = "Max Distance";
inline constexpr const char* MaxRelativeDistance = "Max Relative Distance";
inline constexpr const char* NeighborScalingType = "Neighbor Scaling Type";
inline constexpr const char* FixedRadiusDistance = "Fixed Radius Distance";  // value followed by " km"
inline constexpr const char* IncludeClosestMonitor = "Include Closest Monitor";
inline constexpr const char* MonitorDatasetName = "Monitor Dataset Name";
inline constexpr const char* InterdayRollbackMethod = "Interday Rollback Method";
inline constexpr const char* InterdayBackground = "Interday Background";
inline constexpr const char* IntradayRollbackMethod = "Intraday Rollback Method";
inline constexpr const char* IntradayBackground = "Intraday Background";
inline constexpr const char* Percentage = "Percentage";
inline constexpr const char* Increment = "Increment";
inline constexpr const char* Standard = "Standard";
inline constexpr const char* Metric = "Metric";
inline constexpr const char* SeasonalMetric = "Seasonal Metric";
inline constexpr const char* Statistic = "Statistic";
inline constexpr const char* Ordinality = "Ordinality";
}  // namespace aqg_log

}  // namespace kestro
