/*
 * Checks the monitor options of Create AQG and turns them into a TMonitorDirectGrid's settings and
 * monitors. ApplyMonitorOptions and ApplyMonitorOptionsAndLoad run the same order: interpolation
 * method (which first runs CheckMonitorSource), then loading, then distances and weighting. The
 * first loads only library monitors and marks them; the second loads from any source. The grid
 * overload of LoadMonitorData wraps the collection loader and records in Settings where the
 * monitors came from.
 */
#include "cmd/MonitorOptions.h"

#include <string>

#include "cmd/CommandTable.h"
#include "cmd/CommandText.h"
#include "cmd/MonitorInput.h"
#include "cmd/ParameterReader.h"
#include "core/MonitorDirectGrid.h"
#include "objects/base/KestroCmdException.h"
#include "objects/entities/bMonitor.h"
#include "objects/entities/bSetup.h"

namespace kestro {

namespace {

// SameText compares ignoring letter case, so "library" counts too.
bool IsLibrary(const TParameterReader& options) { return SameText(options.Value("-MonitorDataType"), "Library"); }

// CheckMonitorSource runs first, so the Get below reads a method that Require has guaranteed.
void ApplyInterpolationMethod(TMonitorDirectGrid& grid, const TParameterReader& options) {
    CheckMonitorSource(options);
    grid.Settings.InterpolationMethod = options.Get<TParameterInterpolationMethod>("-InterpolationMethod").Code;
}

// The steps of ApplyMonitorOptions after the monitors are loaded.
void ApplyDistancesAndWeighting(TMonitorDirectGrid& grid, const TParameterReader& options) {
    // Each distance is set only when given, so the grid's existing value stays otherwise.
    if (options.IsSet("-MaxDistance"))
        grid.Settings.MaxDistance = options.Get<TParameterDouble>("-MaxDistance").DoubleValue;
    if (options.IsSet("-MaxRelativeDistance"))
        grid.Settings.MaxRelativeDistance = options.Get<TParameterDouble>("-MaxRelativeDistance").DoubleValue;
    // Any other word leaves InverseDistanceSquared as it was rather than clearing it.
    if (SameText(options.Value("-WeightingMethod"), "InverseDistanceSquared"))
        grid.Settings.InverseDistanceSquared = true;
}

}  // namespace

void CheckMonitorDataType(const TParameterReader& options) {
    // A word that is none of the types was refused as it was read.
    const auto& dataType = options.Get<TParameterChoice>("-MonitorDataType");
    // The message ends with the accepted words taken from the choice parameter itself.
    if (!dataType.IsSet)
        throw TKestroCmdException(
            "Wrong Monitor Data Type: -MonitorDataType\nThe command gives no -MonitorDataType.\n" +
            ChoicesLine(dataType.Choices()));
}

void CheckMonitorSource(const TParameterReader& options) {
    // Checked before the source, so a command missing both reports the interpolation method.
    options.Require("-InterpolationMethod", "To create a MonitorDirect AQG, you must specify an InterpolationType.");
    if (!options.IsSet("-MonitorYear") && !options.IsSet("-MonitorFile"))
        throw TKestroCmdException(
            "To create a MonitorDirect AQG, you must specify either a MonitorYear or a MonitorFile.");
}

void CheckMonitorOptions(const TParameterReader& options) {
    CheckMonitorDataType(options);
    CheckMonitorSource(options);
}

// Monitors of non-library sources are not loaded here and the grid's monitors are left as they
// are.
std::optional<TMonitorFilteringInfo> ApplyMonitorOptions(TMonitorDirectGrid& grid, const TParameterReader& options,
                                                         const TMonitorLibrary& library) {
    ApplyInterpolationMethod(grid, options);
    std::optional<TMonitorFilteringInfo> filtering;
    if (IsLibrary(options)) filtering = LoadMonitorData(grid, options, library);
    ApplyDistancesAndWeighting(grid, options);
    // Set only after the library load has returned, so a failed load leaves the flag unset.
    if (IsLibrary(options)) grid.Settings.LibraryMonitors = true;
    return filtering;
}

std::optional<TMonitorFilteringInfo> ApplyMonitorOptionsAndLoad(TMonitorDirectGrid& grid,
                                                                const TParameterReader& options,
                                                                const TMonitorLibrary& library) {
    ApplyInterpolationMethod(grid, options);
    std::optional<TMonitorFilteringInfo> filtering = LoadMonitorData(grid, options, library);
    ApplyDistancesAndWeighting(grid, options);
    return filtering;
}

// Returns the loader's filtering info unchanged; only the recorded settings depend on the source.
std::optional<TMonitorFilteringInfo> LoadMonitorData(TMonitorDirectGrid& grid, const TParameterReader& options,
                                                     const TMonitorLibrary& library) {
    std::optional<TMonitorFilteringInfo> filtering = LoadMonitorData(options, library, grid.Monitors());
    TMonitorDirectInfo& settings = grid.Settings;
    if (IsLibrary(options)) {
        settings.MonitorYear = options.Get<TParameterInteger>("-MonitorYear").IntegerValue;
        // Looked up again by name, so the setting holds the dataset's name as the setup stores it
        // rather than as the option spells it.
        settings.MonitorDataSetName =
            library.Setup.GetMonitorDataSets().FindByName(options.Value("-MonitorDataSet"))->GetName();
    } else {
        // Uses the same fallback to "-MonitorFilename" as the loader.
        settings.MonitorFileName = options.Value("-MonitorFile");
        if (settings.MonitorFileName.empty()) settings.MonitorFileName = options.Value("-MonitorFilename");
        // Records "-TableName" as given, not the table name ResolveMonitorTable may have resolved
        // to.
        settings.MonitorTableName = options.Value("-TableName");
    }
    return filtering;
}

}  // namespace kestro
