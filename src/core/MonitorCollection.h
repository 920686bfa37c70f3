#pragma once
// The monitors of one pollutant, filled from one of the monitor inputs and
// read by the monitor grid builders:
// - a table of monitor rows (LoadFromDataSet): a data source's table with
//   text value lists, or the library's monitor values of a dataset and year
//   with zipped value blocks (LoadFromLibrary);
// - the wide format (LoadFromDataSets): a definitions table with one row per
//   monitor and an observations table with one column per monitor;
// - the monitor text file (LoadFromTextFile).
//
// Every input entry (a row, a line, or one monitor's value in a row of the
// wide format) names its monitor by name, description, latitude and
// longitude, and says by its metric, seasonal metric and statistic texts what
// its values are:
//   no metric                          the monitor's observations
//   metric                             the metric's daily values
//   metric and statistic               one statistic of the metric
//   metric and seasonal metric         the seasonal metric's values
//   all three                          one statistic of the seasonal metric
// Names of metrics and seasonal metrics are compared without regard to case;
// the statistic is "Mean", "Median", "Max", "Min" or "Sum" (any case), and
// "None" or an empty text means none. In a table of monitor rows for the
// pollutant "PM2.5", a "D24HourMean" row without seasonal metric and
// statistic gives the monitor's observations.
//
// Value lists are comma-separated numbers in the C locale, "." or an empty
// entry being the missing value. A list longer than a year (366 daily values,
// or 8784 hourly observations of an hourly pollutant) is bad input.
//
// Failures: an input that cannot be opened or read, that lacks a required
// column, or that names a monitor by more than MaxMonitorNameLength bytes,
// raises EMonitorInputError naming it. An entry of a table that
// cannot be read, or that names a metric, seasonal metric or statistic the
// pollutant does not have, is skipped, leaves no trace and is counted
// (SkippedEntriesMessage gives the one line that reports them). In a monitor
// text file a line that cannot be read ends the load with an error naming
// the file and line.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Monitor.h"
#include "core/RollbackOptions.h"
#include "platform/Exception.h"

namespace kestro {

class TDataSet;
class TbGridDefinition;
class TbMonitorDataSet;

class EMonitorInputError : public Exception {
public:
    explicit EMonitorInputError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EMonitorInputError"; }
};

// A monitor name longer than MaxMonitorNameLength: it ends the load, where a
// row that cannot be read is only skipped.
class EMonitorNameTooLong : public EMonitorInputError {
public:
    using EMonitorInputError::EMonitorInputError;
};

// The columns of monitor input. The filtered collection also reads the site
// attributes, from method code to objective.
enum class TMonitorColumn : uint8_t {
    Garbage,
    Name,
    Description,
    Latitude,
    Longitude,
    Metric,
    SeasonalMetric,
    Statistic,
    Values,
    MethodCode,
    LandUse,
    LocationSetting,
    ProbeLocation,
    Objective,
};
constexpr size_t MonitorColumnCount = 14;

// The column names of an input: for each column the names it is looked for
// under, the first found winning; names compare without regard to case.
struct TMonitorColumnNames {
    TMonitorColumn Column;
    std::vector<const char*> Names;
};
using TMonitorColumnTable = std::vector<TMonitorColumnNames>;

// The texts of one input entry, by column; Has is false for a column that
// the input lacks.
class TMonitorEntryTexts {
public:
    bool Has(TMonitorColumn column) const { return FPresent[Index(column)]; }
    // The column's text; empty when the input lacks the column.
    const std::string& Text(TMonitorColumn column) const { return FTexts[Index(column)]; }
    void Set(TMonitorColumn column, std::string text) {
        Declare(column);
        FTexts[Index(column)] = std::move(text);
    }
    // Marks a column as present without a text yet.
    void Declare(TMonitorColumn column) {
        if (!FPresent[Index(column)]) FOrder.push_back(column);
        FPresent[Index(column)] = true;
    }
    // The present columns in the order they were first declared or set.
    const std::vector<TMonitorColumn>& Order() const { return FOrder; }

private:
    static size_t Index(TMonitorColumn column) { return static_cast<size_t>(column); }
    std::string FTexts[MonitorColumnCount];
    bool FPresent[MonitorColumnCount] = {};
    std::vector<TMonitorColumn> FOrder;
};

// What one entry's values are: the monitor's observations, or a metric's
// (metric index) or seasonal metric's (also the seasonal index) values or
// statistic. Unknown: the entry names a metric, seasonal metric or statistic
// that the pollutant does not have.
struct TMonitorEntryTarget {
    enum TKind : uint8_t { Observations, MetricValues, MetricStatistic, SeasonalValues, SeasonalStatistic, Unknown };
    TKind Kind = Observations;
    int32_t Metric = -1;
    int32_t Seasonal = -1;
    uint8_t Statistic = 0;
    bool IsStatistic() const { return Kind == MetricStatistic || Kind == SeasonalStatistic; }
    bool operator==(const TMonitorEntryTarget&) const = default;
};

class TMonitorCollection {
public:
    // An empty collection of the pollutant, which must outlive it.
    explicit TMonitorCollection(TbPollutant* pollutant);
    virtual ~TMonitorCollection();
    TMonitorCollection(const TMonitorCollection&) = delete;
    TMonitorCollection& operator=(const TMonitorCollection&) = delete;

    // A collection of the source's pollutant holding copies of its monitors
    // and its rollback settings.
    static std::unique_ptr<TMonitorCollection> CreateCopy(const TMonitorCollection& source);

    TbPollutant* Pollutant() const { return FPollutant; }
    const std::shared_ptr<IMetricDefinitionList>& MetricDefinitions() const { return FDefinitions; }

    int32_t Count() const { return static_cast<int32_t>(FMonitors.size()); }
    // The monitor at index, which must exist (ERangeError otherwise).
    TMonitor* GetMonitor(int32_t index) const;
    // Appends the monitor; the collection owns it from then on.
    virtual void AddMonitor(std::unique_ptr<TMonitor> monitor);
    // The first monitor with that identity (see TMonitor::HasIdentity); nullptr when none.
    TMonitor* FindMonitor(const std::string& name, const std::string& description, float latitude,
                          float longitude) const;
    // A new monitor of the collection's class, not yet added.
    virtual std::unique_ptr<TMonitor> NewMonitor(const std::string& name, const std::string& description,
                                                 float latitude, float longitude) const;

    // Only when source holds the very same pollutant object: appends a copy of
    // each of its monitors in order (those present stay) and takes its
    // rollback settings.
    virtual void Assign(const TMonitorCollection& source);

    // The rollback settings applied to the monitors; empty until set.
    const TMonitorRollbackInfo& RollbackInfo() const { return FRollbackInfo; }
    void SetRollbackInfo(const TMonitorRollbackInfo& info) { FRollbackInfo = info; }
    // Rolls the monitors back in place (core/MonitorRollback.h): every simple
    // entry of Info in order, then every rollback-to-standard entry, each on
    // the monitors inside its region, the cells of RegionDefinition (nullptr:
    // no region holds a monitor). Keeps a copy of Info as RollbackInfo, also
    // when a later step fails. Returns one "Warning:" line for every entry
    // whose region holds no monitor. Raises ERollbackError.
    TStringArray Rollback(const TMonitorRollbackInfo& info, TbGridDefinition* regionDefinition);
    // A scratch metric collection of the pollutant, for computing a monitor's
    // metrics without touching the monitor.
    TMetricCollection& WorkMetrics() { return *FWorkMetrics; }

    // Table of monitor rows; values zipped (library) when compressed, else
    // text lists. The latitude, longitude and values columns are required.
    // source names the table in messages. Returns the rows read, skipped ones
    // included.
    int32_t LoadFromDataSet(TDataSet& dataSet, bool compressed, const std::string& source = "");
    // The library's monitor values of the dataset for the collection's
    // pollutant and the year, as a table of monitor rows. Returns the rows read.
    int32_t LoadFromLibrary(TbMonitorDataSet& dataSet, int32_t year);
    // The wide format: monitors from the definitions (name, latitude and
    // longitude columns required), then each monitor's values from the
    // observations column named like it (ignoring case), row by row. A
    // monitor without a column is an error. Returns the definition rows read.
    int32_t LoadFromDataSets(TDataSet& definitions, TDataSet& observations, const std::string& definitionsSource = "",
                             const std::string& observationsSource = "");
    // The monitor text file: a header line of column names, then one entry
    // per line, the values column last (its values are the rest of the
    // line, optionally as one quoted field). Returns the lines read.
    int32_t LoadFromTextFile(const std::string& fileName);

    // The CSV exports, each written beside the file and renamed into place
    // (see core/MonitorExport.h).
    void ExportToCsvFile(const std::string& fileName) const;
    void ExportToAnnualAverageCsvFile(const std::string& fileName) const;

    // Entries that the last load skipped.
    int64_t FailedEntries() const { return FFailedEntries; }
    int64_t UnknownEntries() const { return FUnknownEntries; }
    // One line that counts the skipped entries and why; empty when none were.
    std::string SkippedEntriesMessage() const;

    // What an entry with these texts is about (the names looked up in the
    // pollutant's metrics). absent texts count as empty. pm25Rule applies the
    // "PM2.5" rule of monitor tables.
    TMonitorEntryTarget ResolveTarget(const std::string& metricText, const std::string& seasonalText,
                                      const std::string& statisticText, bool pm25Rule) const;

protected:
    // The column names of the inputs; the filtered collection has its own.
    virtual const TMonitorColumnTable& DataSetColumns() const;
    virtual const TMonitorColumnTable& TextFileColumns() const;
    // A text-file header column that no name matches: an error here; the
    // filtered collection reads and drops it.
    virtual bool AcceptsUnknownTextColumns() const { return false; }
    // The description of an entry's monitor: the description column's text.
    virtual std::string EntryDescription(const TMonitorEntryTexts& texts, bool fromDataSet) const;
    // A metric statistic of a text table whose text is not a number: the
    // missing value here; the filtered collection skips the row.
    virtual bool StrictMetricStatistics() const { return false; }
    // Runs when a load ends (also after a failure).
    virtual void LoadEnded() {}

    // Removes every monitor for which remove is true; the others keep their order.
    template <class Predicate>
    void RemoveMonitorsIf(Predicate remove);
    // Puts the monitors in a new order; every monitor of the collection exactly once.
    void ReplaceMonitors(std::vector<std::unique_ptr<TMonitor>> monitors);
    std::vector<std::unique_ptr<TMonitor>>& Monitors() { return FMonitors; }
    // Gives the collection another pollutant (its definitions and work metrics follow).
    void ChangePollutant(TbPollutant* pollutant);

    // The entry's values stored into the monitor by the target.
    void StoreEntry(TMonitor& monitor, const TMonitorEntryTarget& target, TSingleArray&& values) const;
    // Raises EMonitorInputError when the values are more than a year holds.
    void CheckLength(const TMonitorEntryTarget& target, size_t count) const;

private:
    // Runs a load: the counts start from nothing, and LoadEnded follows
    // whether the load succeeds or not.
    template <class Load>
    int32_t RunLoad(Load load);
    int32_t ReadDataSet(TDataSet& dataSet, bool compressed, const std::string& source);
    int32_t ReadDataSets(TDataSet& definitions, TDataSet& observations, const std::string& definitionsSource,
                         const std::string& observationsSource);
    int32_t ReadTextFile(const std::string& fileName);
    // ResolveTarget of the entry's texts without blanks around; an unknown
    // target is counted.
    TMonitorEntryTarget EntryTarget(const TMonitorEntryTexts& texts, bool pm25Rule);
    // The monitor of the entry: found, or made and stored into, then added.
    void StoreForMonitor(const std::string& name, const std::string& description, float latitude, float longitude,
                         const TMonitorEntryTarget& target, TSingleArray&& values);
    void IndexMonitor(TMonitor* monitor) const;
    void InvalidateIndex() { FIndexValid = false; }
    // Counts entries that could not be read; the first reason is kept for the message.
    void NoteFailure(int64_t entries, const std::string& reason);

    TbPollutant* FPollutant = nullptr;
    std::shared_ptr<IMetricDefinitionList> FDefinitions;
    std::unique_ptr<TMetricCollection> FWorkMetrics;
    std::vector<std::unique_ptr<TMonitor>> FMonitors;
    TMonitorRollbackInfo FRollbackInfo;
    // Identity hash to the monitors of that hash in collection order; rebuilt
    // after monitors were removed or reordered.
    mutable std::unordered_map<size_t, std::vector<TMonitor*>> FIndex;
    mutable bool FIndexValid = true;
    int64_t FFailedEntries = 0;
    int64_t FUnknownEntries = 0;
    std::string FFirstFailure;
};

template <class Predicate>
void TMonitorCollection::RemoveMonitorsIf(Predicate remove) {
    // Every monitor is judged before any goes, so a judgement that fails
    // leaves the collection whole.
    std::vector<char> gone(FMonitors.size());
    for (size_t i = 0; i < FMonitors.size(); ++i) gone[i] = remove(*FMonitors[i]);
    size_t kept = 0;
    for (size_t i = 0; i < FMonitors.size(); ++i)
        if (!gone[i]) FMonitors[kept++] = std::move(FMonitors[i]);
    FMonitors.resize(kept);
    InvalidateIndex();
}

}  // namespace kestro
