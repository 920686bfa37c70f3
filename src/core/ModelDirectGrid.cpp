#include "core/ModelDirectGrid.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/Binner.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/DataAccess.h"
#include "platform/Exception.h"
#include "platform/InputFile.h"
#include "platform/MemoryShortage.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

constexpr char ModelDirectStreamName[] = "TModelDirectGrid";

// The builders with binary model files write and read back as the plain
// model-direct grid.
[[maybe_unused]] const bool RegisteredModelDirectGrid = [] {
    TGrid::RegisterGridClass<TModelDirectGrid>(TGridClassCode::ModelDirectGrid);
    TGrid::RegisterGridVariant<TUSModelDirectGrid>(TGridClassCode::ModelDirectGrid);
    TAirQualityGrid::RegisterAirQualityCellClass<TModelDirectGridCell>(TCellClassCode::ModelDirectGridCell);
    return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Cells

void TModelDirectGridCell::SetRawValues(const TSingleArray& values) {
    FRawValues = values.empty() ? std::string() : CompressString(CompressSingles(values));
    GenerateMetrics(values);
}

size_t TModelDirectGridCell::HeldBytes() {
    const TMetricCollection* metrics = GetMetricCollection();
    return SmallBlockBytes(sizeof(TModelDirectGridCell)) + HeapBytes(FRawValues) + (metrics ? metrics->HeldBytes() : 0);
}

void TModelDirectGridCell::GetRawValues(TSingleArray& values) const {
    if (FRawValues.empty()) {
        values.clear();
        return;
    }
    UncompressSingles(UncompressString(FRawValues), values);
}

// ---------------------------------------------------------------------------
// Grid

TModelDirectGridCell* TModelDirectGrid::GetModelCell(int32_t column, int32_t row) const {
    return dynamic_cast<TModelDirectGridCell*>(GetCell(column, row));
}

void TModelDirectGrid::SetModelCell(int32_t column, int32_t row, std::unique_ptr<TModelDirectGridCell> cell) {
    SetAirQualityCell(column, row, std::move(cell));
}

void TModelDirectGrid::BeginLoadingCells() {
    FCellsMade = FCellsChecked = 0;
    FWeighed.clear();
}

void TModelDirectGrid::RequireRoomForMoreCells() {
    if (FCellsMade - FCellsChecked < CellsBetweenChecks) return;
    FCellsChecked = FCellsMade;
    // A cell: what it takes in memory, its slot in the grid (a column's rows grow by doubling) and
    // its record of "TGrid", which saving holds in memory while the cells' metrics, the first
    // stream open, go straight to the file.
    constexpr size_t slotBytes = 2 * sizeof(std::unique_ptr<TGridCell>), heldRecordBytes = 4 * sizeof(int32_t);
    size_t cellBytes = 0;
    for (TModelDirectGridCell* cell : FWeighed)
        cellBytes = std::max(cellBytes, cell->HeldBytes() + slotBytes + heldRecordBytes);
    const uint64_t held = static_cast<uint64_t>(FCellsMade) * cellBytes, more = CellsAhead * cellBytes;
    const TMemoryRoom room = MemoryRoom();
    if (more <= room.Bytes) return;
    RequireMemory(held + more, {held + room.Bytes, room.Bound},
                  Described() + " takes model values at more than " + GroupedCount(FCellsMade) + " of its cells");
}

TModelDirectGridCell* TModelDirectGrid::CellAt(int32_t column, int32_t row) {
    if (!IsValidCell(column, row)) return nullptr;
    TModelDirectGridCell* cell = GetModelCell(column, row);
    if (!cell) {
        SetModelCell(column, row, std::make_unique<TModelDirectGridCell>());
        cell = GetModelCell(column, row);
        // Every so many cells made, one is kept to weigh: the latest few, spread over the load.
        constexpr int64_t cellsBetweenWeighed = 256;
        constexpr size_t weighed = 64;
        if (FCellsMade++ % cellsBetweenWeighed == 0) {
            if (FWeighed.size() == weighed) FWeighed.erase(FWeighed.begin());
            FWeighed.push_back(cell);
        }
    }
    return cell;
}

void TModelDirectGrid::UpdateLog() {
    GetLog().SetValue("Model Filename", ModelFilename);
    TAirQualityGrid::UpdateLog();
}

void TModelDirectGrid::WriteStreams(TGridStreams& streams) {
    WriteStringToStream(ModelFilename, streams.Create(ModelDirectStreamName));
    streams.Complete(ModelDirectStreamName);
    TAirQualityGrid::WriteStreams(streams);
}

void TModelDirectGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    ReadStringFromStream(ModelFilename, streams.Open(ModelDirectStreamName));
    TAirQualityGrid::ReadStreams(streams, maskGrid);
}

TModelFieldIndexes TModelDirectGrid::GetFieldIndexes(const TDataSet& query) {
    auto find = [&](const char* first, const char* second) {
        int index = query.FindField(first);
        return index >= 0 ? index : query.FindField(second);
    };
    TModelFieldIndexes ix;
    ix.Column = find("Col", "Column");
    ix.Row = find("Row", "Row");
    ix.Metric = find("Metric", "Daily Metric");
    ix.SeasonalMetric = find("Seasonal Metric", "Seasonal Metric");
    ix.Statistic = find("Annual Metric", "Statistic");
    ix.Values = find("Values", "Observations");
    return ix;
}

std::string TModelDirectGrid::SkippedRowsCauses() const {
    std::string causes = std::to_string(FFailedRows) + " could not be read, " + std::to_string(FRowsOutsideGrid) +
                         " lie outside the grid definition";
    if (FUnknownMetricRows == 0) return causes;
    std::string names;
    for (const std::string& name : FUnknownMetrics) names += (names.empty() ? "" : ", ") + name;
    if (FMoreUnknownMetrics) names += " and others";
    return causes + ", " + std::to_string(FUnknownMetricRows) + " name a metric that " + Pollutant()->GetName() +
           " does not have (" + names + ")";
}

std::string TModelDirectGrid::SkippedRowsMessage() const {
    const int64_t skipped = FFailedRows + FRowsOutsideGrid + FUnknownMetricRows;
    if (skipped == 0) return "";
    return "Warning: " + std::to_string(skipped) + " model rows were skipped: " + SkippedRowsCauses() + ".";
}

void TModelDirectGrid::NoteUnknownMetric(const std::string& name) {
    // The first few names say what the table holds; a table of many names has the same fault in all.
    constexpr size_t namesKept = 5;
    if (std::find(FUnknownMetrics.begin(), FUnknownMetrics.end(), name) != FUnknownMetrics.end()) return;
    if (FUnknownMetrics.size() < namesKept)
        FUnknownMetrics.push_back(name);
    else
        FMoreUnknownMetrics = true;
}

namespace {

// A model row, read and matched to its cell and metric on the reading thread: what the cell
// then takes from it.
struct TModelRow {
    TModelDirectGridCell* Cell = nullptr;
    TMetric* Metric = nullptr;  // none: raw values of the cell
    TSeasonalMetric* Seasonal = nullptr;
    TStatistic Statistic = stNone;
    float StatisticValue = 0;
    std::string Values;  // the values text
};

// Rows read ahead of the cells taking them: enough to share out, little beside the grid.
constexpr size_t BatchRows = 2048;

// Gives the row to its cell; false when the row conflicts with an earlier one.
bool TakeRow(TModelRow& row, TSingleArray& values) {
    if (!row.Metric) {
        ParseSingles(row.Values, values);
        row.Cell->SetRawValues(values);
    } else if (row.Statistic != stNone) {
        // A metric that already holds values takes no statistic: the row conflicts with an earlier one.
        if (!row.Seasonal && row.Metric->ValueCount() > 0) return false;
        if (row.Seasonal)
            row.Seasonal->SetStatistic(row.Statistic, row.StatisticValue);
        else
            row.Metric->SetStatistic(row.Statistic, row.StatisticValue);
    } else {
        ParseSingles(row.Values, values);
        if (row.Seasonal)
            row.Seasonal->SetValues(std::move(values));
        else
            row.Metric->SetValues(std::move(values));
    }
    return true;
}

// A batch of rows and what taking them needs: the rows of one cell form a group, taken
// in their order by one thread; cells are independent of each other, so the grid comes
// out the same whatever the number of threads.
struct TRowBatch {
    std::vector<TModelRow> Rows = std::vector<TModelRow>(BatchRows);
    size_t Count = 0;
    std::vector<std::vector<uint32_t>> Groups;
    size_t GroupCount = 0;
    std::unordered_map<const TModelDirectGridCell*, uint32_t> GroupOf;
    std::vector<int64_t> Failed;

    void Group() {
        GroupOf.clear();
        GroupCount = 0;
        for (uint32_t i = 0; i < Count; ++i) {
            auto [at, added] = GroupOf.try_emplace(Rows[i].Cell, static_cast<uint32_t>(GroupCount));
            if (added) {
                if (GroupCount == Groups.size()) Groups.emplace_back();
                Groups[GroupCount++].clear();
            }
            Groups[at->second].push_back(i);
        }
        Failed.assign(GroupCount, 0);
    }
    // Takes the rows of group g; a row that fails is counted, a fault of the program
    // (or anything that is no error of ours) raised.
    void Take(size_t g) {
        thread_local TThreadOwned<TSingleArray> buffer;
        TSingleArray& values = buffer.Get();
        for (uint32_t i : Groups[g]) {
            try {
                if (!TakeRow(Rows[i], values)) ++Failed[g];
            } catch (const Exception&) {
                ++Failed[g];
            }
        }
    }
    int64_t FailedRows() const {
        int64_t total = 0;
        for (int64_t f : Failed) total += f;
        return total;
    }
};

}  // namespace

bool TModelDirectGrid::LoadFromQuery(TDataSet& query, unsigned threads) {
    FFailedRows = 0;
    FRowsOutsideGrid = 0;
    FUnknownMetricRows = 0;
    FUnknownMetrics.clear();
    FMoreUnknownMetrics = false;
    FTakenRows = 0;
    BeginLoadingCells();
    FMissingColumns.clear();
    const TModelFieldIndexes ix = GetFieldIndexes(query);
    for (auto [index, names] : {std::pair{ix.Column, "Col or Column"}, std::pair{ix.Row, "Row"},
                                std::pair{ix.Values, "Values or Observations"}})
        if (index < 0) FMissingColumns += (FMissingColumns.empty() ? "" : ", ") + std::string(names);
    if (!FMissingColumns.empty()) return false;

    // The rows are read here, a batch at a time; the cells take them (parsing the values and
    // computing statistics and seasonal values) on all cores while the next batch is read,
    // unless a metric's computation evaluates formulas.
    // The reading thread is one of the threads: on more than one, the others take the cells
    // beside it; on one, it takes each batch itself before reading the next.
    unsigned workers = WorkerCount(threads, std::numeric_limits<size_t>::max());
    IMetricDefinitionList& definitions = MetricDefinitions();
    for (int32_t i = 0; i < definitions.DefinitionCount(); ++i)
        if (!definitions.DefinitionAt(i)->ComputesConcurrently()) workers = 1;
    TRowBatch batches[2];
    TWorkerPool pool(workers > 1 ? workers - 1 : 1,
                     workers > 1 ? TWorkerPool::bsAlways : TWorkerPool::bsCallerWhenAlone);
    TRowBatch* reading = &batches[0];
    TRowBatch* taking = nullptr;
    int64_t handedRows = 0, takeFailures = 0;
    auto finishTaking = [&] {
        if (!taking) return;
        pool.Wait();
        takeFailures += taking->FailedRows();
        taking = nullptr;
    };
    auto takeRead = [&] {
        finishTaking();
        RequireRoomForMoreCells();
        reading->Group();
        taking = reading;
        reading = reading == &batches[0] ? &batches[1] : &batches[0];
        reading->Count = 0;
        pool.Start(taking->GroupCount, [batch = taking](size_t g, unsigned) { batch->Take(g); });
    };
    TProgressLine progress("Reading model values", "rows", 0);
    try {
        for (; !query.Eof(); query.Next()) {
            progress.Advance();
            TModelRow& row = reading->Rows[reading->Count];
            try {
                const int32_t column = query.AsInteger(ix.Column);
                const int32_t rowNumber = query.AsInteger(ix.Row);
                row.Cell = CellAt(column, rowNumber);
                if (!row.Cell) {
                    ++FRowsOutsideGrid;
                    continue;
                }
                TMetricCollection& metrics = *row.Cell->GetMetricCollection();
                const std::string metricName = ix.Metric >= 0 ? query.AsString(ix.Metric) : std::string();
                row.Metric = metricName.empty() ? nullptr : metrics.FindByName(metricName);
                row.Seasonal = nullptr;
                if (row.Metric && ix.SeasonalMetric >= 0) {
                    const std::string& name = query.AsString(ix.SeasonalMetric);
                    if (!name.empty()) row.Seasonal = row.Metric->SeasonalMetrics().FindByName(name);
                }
                row.Statistic = row.Metric && ix.Statistic >= 0 ? TextToStatistic(query.AsString(ix.Statistic))
                                                                : TStatistic{stNone};
                // A metric name that matches no metric only made the cell; the row is counted as skipped.
                if (!row.Metric && !metricName.empty()) {
                    ++FUnknownMetricRows;
                    NoteUnknownMetric(metricName);
                    continue;
                }
                if (row.Statistic != stNone)
                    row.StatisticValue = static_cast<float>(query.AsFloat(ix.Values));
                else
                    query.TakeString(ix.Values, row.Values);
            } catch (const EDataAccessError&) {
                throw;  // the source itself cannot be read: no row to skip
            } catch (const Exception&) {
                ++FFailedRows;
                continue;
            }
            ++handedRows;
            if (++reading->Count == BatchRows) takeRead();
        }
        takeRead();
        finishTaking();
        FFailedRows += takeFailures;
        FTakenRows = handedRows - takeFailures;
    } catch (...) {
        if (taking) {
            try {
                pool.Wait();
            } catch (const std::runtime_error&) {
                // The failure being raised goes first (not a fault of the program).
            }
        }
        throw;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Binary model files

namespace {

// Reads the records of a binary model file one by one, checking each against
// what is left of the file before taking its values.
class TModelFileReader {
public:
    explicit TModelFileReader(const std::string& fileName) : FFileName(fileName) {
        std::string reason;
        FFile = OpenRegularFile(fileName, reason);
        if (!FFile)
            throw EModelFileError("Unable to open model file: " + fileName +
                                  (reason == NotRegularFileReason ? ": " + reason : "") + ".");
        std::setvbuf(FFile, nullptr, _IOFBF, 1 << 20);
        if (std::fseek(FFile, 0, SEEK_END) != 0 || (FSize = std::ftell(FFile)) < 0 ||
            std::fseek(FFile, 0, SEEK_SET) != 0) {
            std::fclose(FFile);
            throw EModelFileError("Unable to read model file: " + fileName + ".");
        }
    }
    ~TModelFileReader() { std::fclose(FFile); }
    TModelFileReader(const TModelFileReader&) = delete;
    TModelFileReader& operator=(const TModelFileReader&) = delete;

    // The next record; false at the end of the file.
    bool Next(int32_t& column, int32_t& row, TSingleArray& values) {
        if (FPosition == FSize) return false;
        ++FRecord;
        FRecordStart = FPosition;
        int32_t header[3];
        if (FSize - FPosition < static_cast<long>(sizeof header)) Fail("is cut short");
        Read(header, sizeof header);
        column = header[0];
        row = header[1];
        if (header[2] < 1) Fail("has the value count " + std::to_string(header[2]));
        const long bytes = static_cast<long>(header[2]) * static_cast<long>(sizeof(float));
        if (FSize - FPosition < bytes) Fail("is cut short: it holds " + std::to_string(header[2]) + " values");
        values.resize(static_cast<size_t>(header[2]));
        Read(values.data(), static_cast<size_t>(bytes));
        // The model readers of text take finite numbers only; so does this one.
        if (const int64_t at = FirstNonFinite(values); at >= 0)
            Fail("holds the value " + FloatToStr(values[static_cast<size_t>(at)]) + " (value " +
                 std::to_string(at + 1) + " of cell " + std::to_string(column) + ", " + std::to_string(row) +
                 "), which is not finite");
        return true;
    }

private:
    void Read(void* buffer, size_t bytes) {
        if (std::fread(buffer, 1, bytes, FFile) != bytes) Fail("cannot be read");
        FPosition += static_cast<long>(bytes);
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw EModelFileError("Damaged model file " + FFileName + ": record " + std::to_string(FRecord) + " (at byte " +
                              std::to_string(FRecordStart) + ") " + what + ".");
    }

    std::string FFileName;
    std::FILE* FFile = nullptr;
    long FSize = 0;
    long FPosition = 0;
    long FRecordStart = 0;
    int64_t FRecord = 0;
};

TSeasonDef Season(int32_t startDay, int32_t endDay, int32_t bins) {
    TSeasonDef d;
    d.StartDay = startDay;
    d.EndDay = endDay;
    d.StartHour = 0;
    d.EndHour = 24;
    d.NumBins = bins;
    return d;
}

// Runs each on the cell of every record (cellAt gives it; nullptr for a
// position outside the definition, which is counted in outside).
void ReadModelFile(const std::string& fileName, int64_t& outside,
                   const std::function<TModelDirectGridCell*(int32_t, int32_t)>& cellAt,
                   const std::function<void(TModelDirectGridCell&, const TSingleArray&)>& each) {
    outside = 0;
    TModelFileReader reader(fileName);
    int32_t column = 0, row = 0;
    TSingleArray values;
    while (reader.Next(column, row, values)) {
        TModelDirectGridCell* cell = cellAt(column, row);
        if (!cell) {
            ++outside;
            continue;
        }
        each(*cell, values);
    }
}

}  // namespace

void TUSModelDirectGrid::LoadOzoneModelFile(const std::string& fileName) {
    BeginLoadingCells();
    TBinner binner(TSeasonDefArray{Season(0, 364, 153)});
    binner.SetDaily(true);
    TSingleArray means;
    ReadModelFile(
        fileName, FRowsOutsideGrid, [this](int32_t c, int32_t r) { return CellAt(c, r); },
        [&](TModelDirectGridCell& cell, const TSingleArray& values) {
            cell.GenerateMetrics(values);
            for (TMetric& metric : *cell.GetMetricCollection()) {
                binner.Fill(metric.GetValues());
                binner.BinStatistics(bsMean, means);
                metric.SetValues(means);
            }
            RequireRoomForMoreCells();
        });
}

void TUSModelDirectGrid::LoadParticulateModelFile(const std::string& fileName) {
    BeginLoadingCells();
    TBinner binner(TSeasonDefArray{Season(0, 90, 90), Season(91, 181, 91), Season(182, 273, 92), Season(274, 363, 92)});
    binner.SetDaily(true);
    TSingleArray means;
    ReadModelFile(
        fileName, FRowsOutsideGrid, [this](int32_t c, int32_t r) { return CellAt(c, r); },
        [&](TModelDirectGridCell& cell, const TSingleArray& values) {
            binner.Fill(values);
            binner.BinStatistics(bsMean, means);
            cell.SetRawValues(means);
            RequireRoomForMoreCells();
        });
}

}  // namespace kestro
