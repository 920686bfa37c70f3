#pragma once
// What the monitor grid types of Create AQG share: the checks of their
// options, the interpolation settings the options give a monitor grid, and
// the loading of its monitors from the source the options name (the
// library's monitor datasets, a data source's table in rows or in columns,
// or a monitor text file).
#include <optional>

#include "core/MonitorFilteringInfo.h"

namespace kestro {

class TParameterReader;
class TMonitorDirectGrid;
struct TMonitorLibrary;

// Command error: no "-MonitorDataType" (a word that is none of Library,
// DatabaseColumns, DatabaseRows and TextFile is refused as it is read).
void CheckMonitorDataType(const TParameterReader& options);
// Command errors: no "-InterpolationMethod"; neither "-MonitorYear" nor
// "-MonitorFile" (a "-MonitorFilename" alone is not enough).
void CheckMonitorSource(const TParameterReader& options);
// The two, in that order: the check of the monitor grid types' options.
void CheckMonitorOptions(const TParameterReader& options);

// The grid's settings from the options: CheckMonitorSource, the
// interpolation method, the monitors loaded when they come from the library,
// "-MaxDistance" and "-MaxRelativeDistance" when given, inverse distance
// squared weighting when "-WeightingMethod" is InverseDistanceSquared (its
// only other word is InverseDistance), and
// LibraryMonitors for library monitors. Returns how the library monitors were
// filtered (nothing for the other sources).
std::optional<TMonitorFilteringInfo> ApplyMonitorOptions(TMonitorDirectGrid& grid, const TParameterReader& options,
                                                         const TMonitorLibrary& library);
// The same, with the monitors loaded whatever their source, and without
// setting LibraryMonitors.
std::optional<TMonitorFilteringInfo> ApplyMonitorOptionsAndLoad(TMonitorDirectGrid& grid,
                                                                const TParameterReader& options,
                                                                const TMonitorLibrary& library);
// Appends the monitors of the source the options name to the grid's
// (cmd/MonitorInput.h; library monitors are those of the library) and records the
// source in its settings; returns how library monitors were filtered.
std::optional<TMonitorFilteringInfo> LoadMonitorData(TMonitorDirectGrid& grid, const TParameterReader& options,
                                                     const TMonitorLibrary& library);

}  // namespace kestro
