#pragma once
// The monitors that the options of a monitor grid type of Create AQG name,
// loaded into the grid builder's monitor collection.
#include <optional>

#include "core/MonitorFilteringInfo.h"

namespace kestro {

class TParameterReader;
class TbSetup;
class TClientDataSet;
class TMonitorCollection;

// Where library monitors come from: the monitor datasets of the setup, and
// the factors file they are filtered with (the command session's Factors()).
struct TMonitorLibrary {
    TbSetup& Setup;
    TClientDataSet& Factors;
};

// Loads the monitors of "-MonitorDataType" into monitors:
//   Library          the monitor dataset "-MonitorDataSet" of the library's
//                    setup for "-MonitorYear", read into a filtered
//                    collection that is filtered with its factors, then
//                    appended;
//   DatabaseRows     the table of monitor rows of "-MonitorFile" (or
//                    "-MonitorFilename"), through "-DSNName" and "-TableName";
//   DatabaseColumns  the definitions of "-MonitorDefFilename" ("-DefDSNName",
//                    "-DefTableName") and the values of "-MonitorFile";
//   TextFile         the monitor text file "-MonitorFile" (or "-MonitorFilename").
// Writes the line that counts skipped entries when there are any. No
// "-MonitorDataType" ends the command as CheckMonitorDataType does; anything
// that cannot be found or read ends it with a TKestroCmdException naming it.
// Returns the filtering settings of library monitors, nothing for the other
// inputs.
std::optional<TMonitorFilteringInfo> LoadMonitorData(const TParameterReader& options, const TMonitorLibrary& library,
                                                     TMonitorCollection& monitors);

}  // namespace kestro
