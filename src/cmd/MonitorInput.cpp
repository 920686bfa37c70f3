/*
 * Loads monitors into a collection from the source that "-MonitorDataType" chooses. Database
 * sources are first located by ResolveMonitorTable, which checks that the file exists and asks
 * ResolveOdbcTable for a connection and table, and are then opened with OpenDataTable. Library
 * monitors are loaded into a separate collection, filtered there and assigned to the target, and
 * they are the only source that returns filtering info. Monitor input and data access errors leave
 * as TKestroCmdException, so the run ends with ExitCommandError.
 */
#include "cmd/MonitorInput.h"
#include "cmd/CommandTable.h"

#include <filesystem>
#include <vector>

#include "cmd/CommandText.h"
#include "cmd/MonitorOptions.h"
#include "cmd/OdbcTableResolver.h"
#include "cmd/ParameterReader.h"
#include "core/USMonitorCollection.h"
#include "objects/base/KestroCmdException.h"
#include "objects/base/StringUtilities.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bSetup.h"
#include "platform/ClientDataSet.h"
#include "platform/DataSources.h"

namespace kestro {

namespace {

// A data source's table of a monitor input file.
struct TMonitorTable {
    // Filled by ResolveOdbcTable; it stays empty until a table is found.
    std::string ConnectionString;
    // Starts as the table the options ask for and is replaced by the table actually resolved.
    std::string Table;
    // For example "Monitors of /data/m.mdb".
    std::string Source;  // what messages call it
};

// The message is failure followed by the file name, and a resolver reason goes on a second line.
// ResolveOdbcTable can also throw on its own when a named table is not listed.
TMonitorTable ResolveMonitorTable(const std::string& fileName, const std::string& dsn, const std::string& table,
                                  const std::string& failure) {
    TMonitorTable t;
    t.Table = table;
    std::error_code ec;
    // The error_code overload of exists reports an unreadable path as missing instead of throwing
    // a filesystem error.
    if (fileName.empty() || !std::filesystem::exists(fileName, ec)) throw TKestroCmdException(failure + fileName);
    std::string reason;
    if (!ResolveOdbcTable(t.ConnectionString, fileName, dsn, t.Table, &reason) || t.Table.empty())
        throw TKestroCmdException(failure + fileName + "\n" + reason);
    t.Source = t.Table + " of " + fileName;
    return t;
}

// Uses the collection's own message and writes nothing when that message is empty.
void ReportSkipped(const TMonitorCollection& monitors) {
    const std::string skipped = monitors.SkippedEntriesMessage();
    if (!skipped.empty()) WriteLine(skipped);
}

// The command error of a year for which the dataset holds no entry of the pollutant,
// with the years it does hold, so that a wrong year is not taken for a lack of monitors.
[[noreturn]] void NoMonitorsForYear(TbMonitorDataSet& dataSet, TbPollutant& pollutant, int32_t year) {
    // Stays empty when the years query is not active, and the message then lists no years.
    std::vector<int32_t> years;
    TdMonitorDataSet data(dataSet.Connection());
    if (TFbQuery query = data.GetMonitorYears(dataSet.GetID(), pollutant.GetID()); query.Active())
        for (; !query.Eof(); query.Next()) years.push_back(query.FieldByName("YYear").AsInteger());
    throw TKestroCmdException("The monitor dataset \"" + dataSet.GetName() + "\" holds no " + pollutant.GetName() +
                              " values for " + std::to_string(year) + "; its years: " + YearsText(years) + ".");
}

// The dataset name is checked before "-MonitorYear" is required, so an unknown dataset is reported
// first.
std::optional<TMonitorFilteringInfo> LoadLibraryMonitors(const TParameterReader& options,
                                                         const TMonitorLibrary& library, TMonitorCollection& monitors) {
    const std::string& name = options.Value("-MonitorDataSet");
    TbMonitorDataSet* dataSet = library.Setup.GetMonitorDataSets().FindByName(name);
    if (!dataSet) NameDoesNotExist("MonitorDataSet", name, library.Setup.GetMonitorDataSets());
    options.Require("-MonitorYear", "To read library monitors, you must provide a MonitorYear.");
    const int32_t year = options.Get<TParameterInteger>("-MonitorYear").IntegerValue;
    // A separate collection of the same pollutant, so that filtering touches only what this load
    // read before the result goes into monitors.
    TUSMonitorCollection loaded(monitors.Pollutant());
    if (loaded.LoadFromLibrary(*dataSet, year) == 0) NoMonitorsForYear(*dataSet, *monitors.Pollutant(), year);
    // Reported before filtering, so the count covers what the load itself skipped.
    ReportSkipped(loaded);
    loaded.ApplyFiltering(library.Setup, &library.Factors);
    monitors.Assign(loaded);
    return loaded.FilteringInfo();
}

}  // namespace

// "-MonitorFile" wins over "-MonitorFilename"; the latter is read only when the former is empty.
std::optional<TMonitorFilteringInfo> LoadMonitorData(const TParameterReader& options, const TMonitorLibrary& library,
                                                     TMonitorCollection& monitors) {
    CheckMonitorDataType(options);
    const std::string& dataType = options.Value("-MonitorDataType");
    std::string monitorFile = options.Value("-MonitorFile");
    if (monitorFile.empty()) monitorFile = options.Value("-MonitorFilename");
    try {
        // Returns early, so the ReportSkipped at the end does not repeat the report already
        // written for library monitors.
        if (SameText(dataType, "Library")) return LoadLibraryMonitors(options, library, monitors);
        if (SameText(dataType, "DatabaseRows")) {
            const TMonitorTable rows = ResolveMonitorTable(monitorFile, options.Value("-DSNName"),
                                                           options.Value("-TableName"), "Can not read from: ");
            std::unique_ptr<TDataSet> table = OpenDataTable(rows.ConnectionString, rows.Table);
            monitors.LoadFromDataSet(*table, false, rows.Source);
        } else if (SameText(dataType, "DatabaseColumns")) {
            const TMonitorTable values = ResolveMonitorTable(monitorFile, options.Value("-DSNName"),
                                                             options.Value("-TableName"), "Can not read data from: ");
            // Required only after the value table resolved, so a bad value file is reported before
            // a missing definition file.
            options.Require("-MonitorDefFilename",
                            "To create a MonitorDirect AQG by Database Columns, you must provide a Monitor "
                            "Definition Filename.");
            const TMonitorTable definitions =
                ResolveMonitorTable(options.Value("-MonitorDefFilename"), options.Value("-DefDSNName"),
                                    options.Value("-DefTableName"), "Can not read definitions from: ");
            std::unique_ptr<TDataSet> data = OpenDataTable(values.ConnectionString, values.Table);
            std::unique_ptr<TDataSet> defs = OpenDataTable(definitions.ConnectionString, definitions.Table);
            monitors.LoadFromDataSets(*defs, *data, definitions.Source, values.Source);
        } else {  // TextFile
            if (monitorFile.empty()) throw TKestroCmdException("Missing -MonitorFile");
            monitors.LoadFromTextFile(monitorFile);
        }
    } catch (const EMonitorInputError& e) {
        // Both input and data access errors are recast as command errors, which the caller maps to
        // exit status 1.
        throw TKestroCmdException(e.what());
    } catch (const EDataAccessError& e) {
        throw TKestroCmdException("" + std::string(e.what()));
    }
    // Counts the skipped entries of the whole target collection for the three non-library sources.
    ReportSkipped(monitors);
    return std::nullopt;
}

}  // namespace kestro
