/*
 * Implements air quality grid cells that carry a pollutant's metric collection, and the grid that
 * owns them and reads and writes them through a stream of their own beside the base grid's
 * streams. A cell builds its collection lazily from its owner's metric definitions, and the grid
 * builds those lazily from its pollutant, so a cell needs its owner set before it holds any
 * metrics. Reading runs through ReadHead, which loads the pollutant, drops the old definitions and
 * checks that the remaining bytes can hold the cell records, and then the base grid's read, which
 * calls each cell's Read. Whether each cell record contradicts itself is checked after a whole
 * read on several threads, or during a second read when that check or the first read fails.
 */
#include "core/AirQualityGrid.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>

#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bPollutant.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/Parallel.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

// A null definition gives a null connection, so the pollutant made from it has none.
TFbConnection* ConnectionOf(const TbGridDefinition* definition) {
    return definition ? definition->Connection() : nullptr;
}

// Runs during static initialization, so the grid and cell class codes are bound to these classes
// before any file is read; the flag itself is never used.
[[maybe_unused]] const bool RegisteredAirQualityGrid = [] {
    TGrid::RegisterGridClass<TAirQualityGrid>(TGridClassCode::AirQualityGrid);
    TAirQualityGrid::RegisterAirQualityCellClass<TAirQualityGridCell>(TCellClassCode::AirQualityGridCell);
    return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Cells

TMetricCollection* TAirQualityGridCell::GetMetricCollection() {
    // A cell with no owner has no definitions to build from, so it returns null: GenerateMetrics
    // treats that as an assertion, StoredMetrics as a file error, and the weighting and shape
    // methods do nothing.
    if (!FMetricCollection) {
        if (!FOwner) return nullptr;
        FMetricCollection.emplace(FOwner->MetricDefinitions());
    }
    return &*FMetricCollection;
}

void TAirQualityGridCell::SetMetricCollection(const TMetricCollection& collection) {
    FMetricCollection.reset();
    FMetricCollection.emplace(TMetricCollection::CreateCopy(collection));
}

void TAirQualityGridCell::SetMetricCollection(TMetricCollection&& collection) {
    FMetricCollection.reset();
    FMetricCollection.emplace(std::move(collection));
}

void TAirQualityGridCell::GenerateMetrics(const TSingleArray& hourlyValues) {
    TMetricCollection* metrics = GetMetricCollection();
    if (!metrics) throw EAssertionFailed("fMetricCollection is nil in TAirQualityGridCell.GenerateMetrics.");
    metrics->GenerateFromHourly(hourlyValues);
}

// Source and weightSums are indexed by the same position as this cell's metrics, so both must hold
// at least as many metrics, in the same order; the weight is narrowed to float.
void TAirQualityGridCell::AddWeightedMetrics(const TMetricCollection& source, TMetricCollection& weightSums,
                                             double weight) {
    TMetricCollection* metrics = GetMetricCollection();
    if (!metrics) return;
    for (int32_t i = 0; i < metrics->Count(); ++i)
        metrics->At(i).AddWeighted(source.At(i), weightSums.At(i), static_cast<float>(weight));
}

void TAirQualityGridCell::NormalizeMetrics(const TMetricCollection& weightSums) {
    TMetricCollection* metrics = GetMetricCollection();
    if (!metrics) return;
    for (int32_t i = 0; i < metrics->Count(); ++i) metrics->At(i).DivideByWeights(weightSums.At(i));
}

TMetricCollection& TAirQualityGridCell::StoredMetrics() {
    TMetricCollection* metrics = GetMetricCollection();
    if (!metrics) throw EGridFileError("an air quality cell belongs to a grid that is not an air quality grid.");
    return *metrics;
}

// Record order: base cell fields, then the metrics, then the two Location floats; Read must
// consume them in exactly this order.
void TAirQualityGridCell::Write(TGridStreams& streams) {
    TGridCell::Write(streams);
    TStream& s = streams[AirQualityStreamName];
    StoredMetrics().SaveToStream(s);
    s.WriteSingle(Location[0]);
    s.WriteSingle(Location[1]);
}

void TAirQualityGridCell::Read(TGridStreams& streams) {
    TGridCell::Read(streams);
    TStream& s = streams[AirQualityStreamName];
    TMetricCollection& metrics = StoredMetrics();  // the cell has its air quality grid
    const std::vector<bool>& statisticsOnly = FOwner->StatisticsOnly();
    // Kept so that a contradiction is reported at the start of this record.
    const int64_t record = s.Position();
    // An empty flag list reads every metric whole; otherwise each definition's flag says whether
    // only its statistics are stored.
    if (statisticsOnly.empty())
        metrics.LoadFromStream(s);
    else
        metrics.LoadFromStream(s, statisticsOnly);
    // A record that contradicts itself is none a writer made: a zeroed sector reads as values or
    // statistics of 0, or as a seasonal metric without values, beside the numbers it left.
    if (FOwner->ChecksCellsAsRead())
        if (const std::string fault = metrics.StoredContradiction(statisticsOnly); !fault.empty()) {
            // Seeking back makes the failure name the record's first byte rather than the bytes
            // after its metrics.
            s.Seek(record);
            s.Fail("the cell at column " + std::to_string(Column) + ", row " + std::to_string(Row) + ": " + fault +
                   ".");
        }
    Location[0] = s.ReadSingle();
    Location[1] = s.ReadSingle();
}

void TAirQualityGridCell::SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) {
    TGridCell::SetShapeAttributes(shape, statistic, n);
    TMetricCollection* metrics = GetMetricCollection();
    if (!metrics) return;
    // N matters only for the nth statistics, so it is set on each metric and seasonal metric just
    // before their statistic is read.
    const bool nth = statistic == stNthLargest || statistic == stNthSmallest;
    for (TMetric& metric : *metrics) {
        if (nth) metric.SetN(n);
        shape.SetField(metric.MetricDefinition()->DefinitionName(),
                       static_cast<double>(metric.GetStatistic(statistic)));
        for (TSeasonalMetric& seasonal : metric.SeasonalMetrics()) {
            if (nth) seasonal.SetN(n);
            shape.SetField(seasonal.SeasonalMetricDefinition()->DefinitionName(),
                           static_cast<double>(seasonal.GetStatistic(statistic)));
        }
    }
}

// ---------------------------------------------------------------------------
// Grid

TAirQualityGrid::TAirQualityGrid(TbGridDefinition* gridDefinition)
    : TGrid(gridDefinition), FPollutant(std::make_unique<TbPollutant>(ConnectionOf(gridDefinition))) {}

// The pollutant given here is the caller's: ReadHead gives the grid one of its own instead of
// loading a file into this one.
TAirQualityGrid::TAirQualityGrid(TbGridDefinition* gridDefinition, TbPollutant* pollutant)
    : TGrid(gridDefinition), FPollutant(pollutant) {}

TAirQualityGrid::~TAirQualityGrid() {
    // The cells' collections refer to the definitions, which refer to the pollutant.
    ClearCells();
    FDefinitions.reset();
}

std::string TAirQualityGrid::Described() const {
    return "The air quality grid of " + Pollutant()->GetName() + " on " + GridDefinitionText(*GridDefinition());
}

IMetricDefinitionList& TAirQualityGrid::MetricDefinitions() {
    // Built from the current pollutant and dropped by ReadHead whenever a new one is loaded, so
    // the definitions always follow the pollutant's metrics.
    if (!FDefinitions) FDefinitions = std::make_unique<TPollutantMetricDefinitions>(*FPollutant);
    return *FDefinitions;
}

TAirQualityGridCell* TAirQualityGrid::GetAirQualityCell(int32_t column, int32_t row) const {
    // Null both for an empty position and for a cell of another class.
    return dynamic_cast<TAirQualityGridCell*>(GetCell(column, row));
}

TAirQualityGrid::TAirQualityCellClassTable& TAirQualityGrid::AirQualityCellClasses() {
    // A function-local static, so registration run from static initializers finds the table
    // already built.
    static TAirQualityCellClassTable table;
    return table;
}

std::unique_ptr<TGridCell> TAirQualityGrid::NewStoredCell(TCellClassCode code) {
    // Codes with no air quality reader are left to the base grid; the cells made here get their
    // owner at once so their metrics can be built.
    if (!AirQualityCellClasses().ReaderOf(code)) return TGrid::NewStoredCell(code);
    std::unique_ptr<TAirQualityGridCell> cell = AirQualityCellClasses().Create(code);
    cell->FOwner = this;
    return cell;
}

void TAirQualityGrid::SetAirQualityCell(int32_t column, int32_t row, std::unique_ptr<TAirQualityGridCell> cell) {
    TAirQualityGridCell* kept = cell.get();
    if (kept) kept->FOwner = this;
    SetCell(column, row, std::move(cell));
    // Location takes the centroid only when the grid actually holds this cell at that place after
    // SetCell.
    if (kept && GetCell(column, row) == kept) kept->Location = kept->Centroid;
}

std::vector<std::string> TAirQualityGrid::MetricsWithoutValues() {
    IMetricDefinitionList& definitions = MetricDefinitions();
    // Names of definitions with a non-empty metric in at least one cell; the rest are returned in
    // definition order, so with definitions A, B and C and only B filled anywhere, the result is
    // A, C.
    std::set<std::string> holding;
    ForEachCell([&](TGridCell& cell) {
        auto* airQualityCell = dynamic_cast<TAirQualityGridCell*>(&cell);
        TMetricCollection* metrics = airQualityCell ? airQualityCell->GetMetricCollection() : nullptr;
        if (!metrics) return;
        for (int32_t i = 0; i < metrics->Count(); ++i) {
            const TMetric* metric = metrics->GetItem(i);
            if (!metric->IsEmpty()) holding.insert(metric->MetricDefinition()->DefinitionName());
        }
    });
    std::vector<std::string> empty;
    for (int32_t i = 0; i < definitions.DefinitionCount(); ++i) {
        std::string name = definitions.DefinitionAt(i)->DefinitionName();
        if (!holding.count(name)) empty.push_back(std::move(name));
    }
    return empty;
}

void TAirQualityGrid::UpdateLog() {
    // The pollutant's log and name are set before the base grid updates the rest of the log.
    GetLog().SetChild("Pollutant", FPollutant->CreateLog());
    GetLog().SetValue("Pollutant", FPollutant->GetName());
    TGrid::UpdateLog();
}

void TAirQualityGrid::WriteStreams(TGridStreams& streams) {
    // The pollutant is written first into the air quality stream, ahead of the base streams,
    // because ReadHead must read it before any cell record.
    FPollutant->SaveToStream(streams.Create(AirQualityStreamName), Progress);
    TGrid::WriteStreams(streams);
}

// Once set, ReadStreams marks every definition this list does not name, compared without case, as
// statistics only.
void TAirQualityGrid::ReadValuesOnlyOf(std::vector<std::string> metricNames) { FValuesOf = std::move(metricNames); }

void TAirQualityGrid::ReadHead(TGridStreams& streams) {
    TStream& s = streams.Open(AirQualityStreamName);
    // The caller's pollutant is never changed: the file's goes into one of our own.
    if (!FPollutant.Owns()) FPollutant.Own(std::make_unique<TbPollutant>(ConnectionOf(GridDefinition())));
    // Dropped before loading, since the old definitions were built from the pollutant being
    // replaced.
    FDefinitions.reset();
    FPollutant->LoadFromStream(s, Progress);
    CheckCellRecordsFit(streams, s);
}

void TAirQualityGrid::CheckCellRecordsFit(const TGridStreams& streams, TStream& s) const {
    if (!AirQualityCellClasses().ReaderOf(StoredCellClass())) return;  // the cells hold no record here
    TbMetricCollection& metrics = FPollutant->GetMetrics();
    int64_t seasonal = 0;
    for (int32_t i = 0; i < metrics.Count(); ++i) seasonal += metrics.Get(i)->GetSeasonalMetrics().Count();
    const int64_t cells = StoredCellCount(streams), left = s.Remaining();
    // Each record needs at least two floats of Location plus the least record of every metric and
    // seasonal metric; with no metrics a record is exactly the two floats, so 100 cells then need
    // exactly 200 floats' worth of bytes.
    const int64_t recordBytes =
        static_cast<int64_t>(2 * sizeof(float)) + (metrics.Count() + seasonal) * TMetricValues::LeastRecordBytes;
    const bool exact = metrics.Count() == 0;
    // Dividing the bytes left by the record size, rather than multiplying the cell count, keeps a
    // huge stored count from overflowing.
    if (exact ? left == cells * recordBytes : cells <= left / recordBytes) return;
    auto counted = [](int64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    const std::string held = exact
                                 ? std::string("no metrics")
                                 : counted(metrics.Count(), "metric") + " and " + counted(seasonal, "seasonal metric");
    s.Fail("the pollutant \"" + FPollutant->GetName() + "\" read before this byte has " + held +
           ", so the records of the grid's " + std::to_string(cells) + " cells take " + (exact ? "" : "at least ") +
           std::to_string(cells * recordBytes) + " bytes, " + (exact ? "not" : "more than") + " the " +
           std::to_string(left) + " bytes that follow.");
}

void TAirQualityGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    TAirQualityGrid::ReadHead(streams);
    // Rebuilt on every read, and left empty when no value list was given.
    FStatisticsOnly.clear();
    if (FValuesOf) {
        IMetricDefinitionList& definitions = MetricDefinitions();
        for (int32_t i = 0; i < definitions.DefinitionCount(); ++i) {
            const std::string name = definitions.DefinitionAt(i)->DefinitionName();
            // True means only statistics are read for that definition.
            FStatisticsOnly.push_back(std::none_of(FValuesOf->begin(), FValuesOf->end(),
                                                   [&](const std::string& v) { return SameText(v, name); }));
        }
    }
    // Checking a cell's record against itself takes about as long as reading it: the cells of a
    // grid read whole are checked at once on the read's threads, and only a grid where that finds
    // a fault, or whose reading failed, is read again with each cell checked as it is read, so that
    // the damage named is the first in the file, as it would have been. A mask drops cells as they
    // are read: each is checked then.
    if (maskGrid) {
        TGrid::ReadStreams(streams, maskGrid);
        return;
    }
    // The mark lets the second read restart from the same stream position.
    const TGridStreams::TReadMark mark = streams.Mark();
    std::exception_ptr failed;
    bool contradicts = false;
    // Cells are not checked during the first, fast read; the flag is restored on every path out.
    FCheckCellsAsRead = false;
    try {
        TGrid::ReadStreams(streams, nullptr);
        FCheckCellsAsRead = true;
        contradicts = AnyCellContradicts();
    } catch (const EStreamError&) {
        failed = std::current_exception();
    } catch (const EGridFileError&) {
        failed = std::current_exception();
    } catch (...) {
        FCheckCellsAsRead = true;
        throw;
    }
    FCheckCellsAsRead = true;
    if (!failed && !contradicts) return;
    ClearCells();
    streams.Rewind(mark);
    // Reading again with each cell checked makes any contradiction fail at the first damaged
    // record; if this read succeeds, the first read's error is rethrown.
    TGrid::ReadStreams(streams, nullptr);
    if (failed) std::rethrow_exception(failed);
}

bool TAirQualityGrid::AnyCellContradicts() {
    std::vector<TAirQualityGridCell*> cells;
    ForEachCell([&](TGridCell& cell) {
        if (auto* airQuality = dynamic_cast<TAirQualityGridCell*>(&cell)) cells.push_back(airQuality);
    });
    // A seasonal metric without values is checked against the values its definition computes from the daily
    // ones: one whose formula runs on its definition's one engine keeps the check on one thread.
    unsigned threads = ReadContext().Threads;
    IMetricDefinitionList& definitions = MetricDefinitions();
    for (int32_t i = 0; i < definitions.DefinitionCount(); ++i) {
        // Statistics-only definitions are skipped when choosing the thread count.
        if (static_cast<size_t>(i) < FStatisticsOnly.size() && FStatisticsOnly[static_cast<size_t>(i)]) continue;
        ISeasonalMetricDefinitionList& seasonal = definitions.DefinitionAt(i)->SeasonalDefinitions();
        for (int32_t k = 0; k < seasonal.DefinitionCount(); ++k)
            if (!seasonal.DefinitionAt(k)->ComputesConcurrently()) threads = 1;
    }
    // Cells are checked in pieces of 512: 1300 cells make three pieces, covering 0–511, 512–1023
    // and 1024–1299.
    constexpr size_t cellsPerPiece = 512;
    std::atomic<bool> found{false};
    ParallelFor((cells.size() + cellsPerPiece - 1) / cellsPerPiece, threads, [&](size_t piece, unsigned) {
        const size_t end = std::min(cells.size(), (piece + 1) * cellsPerPiece);
        // The shared flag lets every piece stop early once any cell is found; the result says only
        // that one exists, not which.
        for (size_t i = piece * cellsPerPiece; i < end && !found.load(std::memory_order_relaxed); ++i)
            if (!cells[i]->StoredMetrics().StoredContradiction(FStatisticsOnly).empty()) found = true;
    });
    return found;
}

void TAirQualityGrid::AddLayerFields(TGISLayer& layer) {
    TGrid::AddLayerFields(layer);
    IMetricDefinitionList& metrics = MetricDefinitions();
    for (int32_t i = 0; i < metrics.DefinitionCount(); ++i) {
        IMetricDefinition* metric = metrics.DefinitionAt(i);
        // Each metric's field, 20 wide with 2 decimals, is followed by its seasonal metrics'
        // fields, the same names SetShapeAttributes fills.
        layer.AddField(metric->DefinitionName(), gftNumber, 20, 2);
        ISeasonalMetricDefinitionList& seasonal = metric->SeasonalDefinitions();
        for (int32_t k = 0; k < seasonal.DefinitionCount(); ++k)
            layer.AddField(seasonal.DefinitionAt(k)->DefinitionName(), gftNumber, 20, 2);
    }
}

}  // namespace kestro
