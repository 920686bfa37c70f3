#pragma once
// Model-direct air quality grids: the values of an air quality model taken
// for each grid cell as they are. Create AQG ModelDirect fills one from a
// model table (rows of a data source read through platform/DataAccess.h) or
// from a binary model file of hourly values; the monitor-model relative
// builder fills two from model tables as the inputs of its scaling.
//
// The AQG file of a model-direct grid has, before "TAirQualityGrid", the
// stream "TModelDirectGrid" holding one String: the model file name. Cells
// are stored as air quality cells; their raw model values are not stored.
#include <cstdint>
#include <string>
#include <vector>

#include "core/AirQualityGrid.h"

namespace kestro {

class TDataSet;

class TModelDirectGridCell : public TAirQualityGridCell {
public:
    // Keeps the values (twice zipped, empty for none), then every metric
    // computes its daily values from them as hourly values.
    void SetRawValues(const TSingleArray& values);
    // The values kept by SetRawValues; empty when there are none.
    void GetRawValues(TSingleArray& values) const;
    bool HasRawValues() const { return !FRawValues.empty(); }
    // What the cell takes of memory beside its grid's slot: the object, its metrics and its raw
    // values.
    size_t HeldBytes();

private:
    std::string FRawValues;
};

// The field indexes of the model table's columns; -1 for a column the table
// lacks. Each is looked up by its first name, then its second (ignoring case).
struct TModelFieldIndexes {
    int Column = -1;          // "Col", "Column"
    int Row = -1;             // "Row"
    int Metric = -1;          // "Metric", "Daily Metric"
    int SeasonalMetric = -1;  // "Seasonal Metric"
    int Statistic = -1;       // "Annual Metric", "Statistic"
    int Values = -1;          // "Values", "Observations"
};

class TModelDirectGrid : public TAirQualityGrid {
public:
    using TAirQualityGrid::TAirQualityGrid;

    std::string ModelFilename;

    static TModelFieldIndexes GetFieldIndexes(const TDataSet& query);

    // Reads the model rows of the table, in its order. Without a column, row
    // or values column it reads nothing and returns false (MissingColumns
    // then names them). Each row, on a cell of the definition (created when
    // absent), is one of: raw values (no metric: the cell's metrics are
    // generated from them as hourly values), a metric's values or statistic,
    // a seasonal metric's values or statistic. A row that fails is skipped
    // and counted; so is a row for a position outside the definition, and one
    // whose metric the pollutant does not have (it only makes its cell).
    // The rows' computations are shared among Threads threads (the run
    // context's; 0: one per core); the grid is the same whatever the number.
    bool LoadFromQuery(TDataSet& query, unsigned threads);

    // After LoadFromQuery returned false: the missing columns, as
    // "Col or Column", "Row", "Values or Observations", joined by ", ".
    const std::string& MissingColumns() const { return FMissingColumns; }
    // Rows that the last load skipped: those that could not be read, those
    // for positions outside the grid definition, and those that name a metric
    // the pollutant does not have (UnknownMetrics: the names, each once, in
    // the order met, the first five; MoreUnknownMetrics: there were others).
    // TakenRows: the rows whose values a cell took.
    int64_t FailedRows() const { return FFailedRows; }
    int64_t RowsOutsideGrid() const { return FRowsOutsideGrid; }
    int64_t UnknownMetricRows() const { return FUnknownMetricRows; }
    const std::vector<std::string>& UnknownMetrics() const { return FUnknownMetrics; }
    bool MoreUnknownMetrics() const { return FMoreUnknownMetrics; }
    int64_t TakenRows() const { return FTakenRows; }
    // One line that says how many rows were skipped and why; empty when none were.
    std::string SkippedRowsMessage() const;
    // Why the rows were skipped, as the line above says it: "1 could not be
    // read, 2 lie outside the grid definition" and, when rows named unknown
    // metrics, ", 3 name a metric that PM2.5 does not have (D24HrMean)".
    std::string SkippedRowsCauses() const;

    TModelDirectGridCell* GetModelCell(int32_t column, int32_t row) const;
    void SetModelCell(int32_t column, int32_t row, std::unique_ptr<TModelDirectGridCell> cell);

    void UpdateLog() override;

protected:
    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;

    // The cell at the position, created when absent; nullptr outside the definition.
    TModelDirectGridCell* CellAt(int32_t column, int32_t row);

    // A load's cells come with its rows, whose count no reader knows before the end. A load
    // begins with BeginLoadingCells; between rows, while no cell is being filled, it calls
    // RequireRoomForMoreCells, which, once CellsBetweenChecks more cells were made, weighs a few
    // of them (their values, and what saving holds of them in memory) and raises EMemoryNeed
    // (platform/MemoryShortage.h) when the room the process has left is less than CellsAhead more would take: the load
    // ends before it makes them, naming the grid definition, its size, the cells made and the memory they and those
    // would need.
    static constexpr int64_t CellsBetweenChecks = 4096;
    static constexpr int64_t CellsAhead = 16384;
    void BeginLoadingCells();
    void RequireRoomForMoreCells();

    std::string FMissingColumns;
    int64_t FFailedRows = 0;
    int64_t FRowsOutsideGrid = 0;
    int64_t FUnknownMetricRows = 0;
    std::vector<std::string> FUnknownMetrics;
    bool FMoreUnknownMetrics = false;
    int64_t FTakenRows = 0;

private:
    void NoteUnknownMetric(const std::string& name);
    // The cells made since the load began, those made at the last check, and a few of them
    // spread over the load, which show what a cell takes.
    int64_t FCellsMade = 0;
    int64_t FCellsChecked = 0;
    std::vector<TModelDirectGridCell*> FWeighed;
};

// The model-direct grid that Create AQG ModelDirect builds: it also reads
// binary model files. A binary model file is a sequence of records up to its
// end, each Int32 column, Int32 row, Int32 count N (N >= 1) and N Singles
// (the cell's hourly values), little-endian, without header. It is written
// and read back as a TModelDirectGrid.
class TUSModelDirectGrid : public TModelDirectGrid {
public:
    using TModelDirectGrid::TModelDirectGrid;

    // Ozone: each record's values generate the cell's metrics as hourly
    // values; each metric's daily values are then replaced by the 153 bin
    // means of one season over the whole year.
    void LoadOzoneModelFile(const std::string& fileName);
    // Particulates: each record's values are binned by four seasons (90, 91,
    // 92 and 92 bins); the 365 bin means become the cell's raw values.
    void LoadParticulateModelFile(const std::string& fileName);

    // Both loaders: a file that cannot be opened, a count below 1 or a record
    // cut short raises EModelFileError naming the file and the record; a
    // record for a position outside the definition is skipped and counted
    // in RowsOutsideGrid.
};

class EModelFileError : public Exception {
public:
    explicit EModelFileError(const std::string& message) : Exception(message) {}
    std::string ClassName() const override { return "EModelFileError"; }
};

}  // namespace kestro
