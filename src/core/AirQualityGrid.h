#pragma once
// Air quality grids: a grid for one pollutant whose cells each hold the
// values of every metric of that pollutant. It is what Create AQG writes and
// what a health impact run reads (the AQG file).
//
// AQG file: the grid file with, before "TGrid", the stream
// "TAirQualityGrid": the pollutant record (TbPollutant::SaveToStream), then
// per cell in the order of "TGrid" its metric collection's record and its
// Location (two Singles, latitude then longitude). No version tag, no metric
// count: the reader takes the metric list from the pollutant record.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Grid.h"
#include "core/Metric.h"
#include "core/PollutantMetricDefinitions.h"

namespace kestro {

class TbPollutant;
class TAirQualityGrid;

class TAirQualityGridCell : public TGridCell {
public:
    // The cell's position for interpolation: its centroid once set through
    // TAirQualityGrid::SetAirQualityCell; stored in the file as it is.
    TGridPoint Location{0.0f, 0.0f};

    // The cell's values, made on the first call over the metric definitions
    // of the air quality grid that holds the cell; nullptr while none does.
    TMetricCollection* GetMetricCollection();
    // Keeps a copy of the given values.
    void SetMetricCollection(const TMetricCollection& collection);
    // Takes the collection as it is; it must be made over the definitions of
    // the grid the cell goes into (TAirQualityGrid::MetricDefinitions).
    void SetMetricCollection(TMetricCollection&& collection);
    // Every metric computes its daily values from the hourly values. A cell
    // without a grid raises EAssertionFailed.
    void GenerateMetrics(const TSingleArray& hourlyValues);
    // Weighted interpolation over every metric: adds Weight x Source and
    // Weight into WeightSums; NormalizeMetrics turns the sums into means.
    void AddWeightedMetrics(const TMetricCollection& source, TMetricCollection& weightSums, double weight);
    void NormalizeMetrics(const TMetricCollection& weightSums);

    // The base record, then the metric collection and Location into "TAirQualityGrid".
    void Write(TGridStreams& streams) override;
    void Read(TGridStreams& streams) override;
    // "COL" and "ROW", then per metric the statistic (attribute named after
    // the metric) and per seasonal metric likewise; for the n-th largest and
    // smallest every metric's and seasonal metric's N becomes N first.
    void SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) override;

private:
    // The grid hands itself to the cells it takes (SetAirQualityCell) and to
    // those it reads (NewStoredCell).
    friend class TAirQualityGrid;

    // The collection that Write and Read store; the cell must be in an air quality grid.
    TMetricCollection& StoredMetrics();
    std::optional<TMetricCollection> FMetricCollection;
    TAirQualityGrid* FOwner = nullptr;  // the grid that holds the cell, not owned
};

class TAirQualityGrid : public TGrid {
public:
    // The loaders' constructor: an empty pollutant owned by the grid, which
    // the file's pollutant record fills.
    explicit TAirQualityGrid(TbGridDefinition* gridDefinition);
    // The builders' constructor: the caller's pollutant, not owned.
    TAirQualityGrid(TbGridDefinition* gridDefinition, TbPollutant* pollutant);
    ~TAirQualityGrid() override;

    // An empty grid of class T (this class or a builder) on the caller's
    // definition and pollutant, neither owned.
    template <class T = TAirQualityGrid>
    static std::unique_ptr<T> CreateWithPollutant(TbGridDefinition* gridDefinition, TbPollutant* pollutant) {
        static_assert(std::is_base_of_v<TAirQualityGrid, T>);
        return std::make_unique<T>(gridDefinition, pollutant);
    }

    // The air quality cell classes by the codes they read as, so that a read
    // cell is made knowing its grid.
    using TAirQualityCellClassTable = TClassCodeTable<TCellClassCode, TAirQualityGridCell>;
    static TAirQualityCellClassTable& AirQualityCellClasses();
    // Air quality cell class T writes Code, and Code reads as T (in any grid,
    // TGrid::RegisterCellClass; in an air quality grid, made by it).
    template <class T>
    static void RegisterAirQualityCellClass(TCellClassCode code) {
        static_assert(std::is_base_of_v<TAirQualityGridCell, T>);
        TGrid::RegisterCellClass<T>(code);
        AirQualityCellClasses().Reads(code,
                                      []() -> std::unique_ptr<TAirQualityGridCell> { return std::make_unique<T>(); });
    }

    TbPollutant* Pollutant() const { return FPollutant.Get(); }
    // The grid as a message names it: "The air quality grid of PM2.5 on grid definition ...".
    std::string Described() const;
    bool OwnsPollutant() const { return FPollutant.Owns(); }
    // The metric definitions of the pollutant that the cells' collections use.
    IMetricDefinitionList& MetricDefinitions();

    TAirQualityGridCell* GetAirQualityCell(int32_t column, int32_t row) const;
    // SetCell, and the cell's Location becomes its centroid.
    void SetAirQualityCell(int32_t column, int32_t row, std::unique_ptr<TAirQualityGridCell> cell);

    void UpdateLog() override;
    void AddLayerFields(TGISLayer& layer) override;

    // What a later read (ReadStreams) keeps: the daily values of the metrics
    // named (ignoring case) and of their seasonal metrics, and of every other
    // metric its statistics alone (with its values only where a stored
    // statistic is missing, so that every statistic reads as in a whole
    // read). A health impact run whose functions ask some metrics for
    // statistics alone reads its grids so. Never called: everything is read.
    void ReadValuesOnlyOf(std::vector<std::string> metricNames);
    // By metric definition: read for its statistics alone (empty: none).
    const std::vector<bool>& StatisticsOnly() const { return FStatisticsOnly; }
    // True while a cell read checks its record against itself as it is read; false while
    // ReadStreams leaves the check to the cells read whole.
    bool ChecksCellsAsRead() const { return FCheckCellsAsRead; }

    // The names of the pollutant's metrics that hold no value (neither daily
    // values nor a statistic nor seasonal values) in any cell, in the
    // pollutant's order; every metric when no value landed anywhere.
    std::vector<std::string> MetricsWithoutValues();

protected:
    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;
    // The pollutant of "TAirQualityGrid".
    void ReadHead(TGridStreams& streams) override;
    // The pollutant with its metrics and seasons, an heir's settings and every cell come
    // from the file alone.
    bool ReadsStreamsAlone() const override { return true; }
    // An air quality cell made for this grid; a cell of another class as the base makes it.
    std::unique_ptr<TGridCell> NewStoredCell(TCellClassCode code) override;

private:
    TMaybeOwned<TbPollutant> FPollutant;
    std::unique_ptr<TPollutantMetricDefinitions> FDefinitions;
    std::optional<std::vector<std::string>> FValuesOf;  // ReadValuesOnlyOf's names
    std::vector<bool> FStatisticsOnly;
    bool FCheckCellsAsRead = true;

    // Raises the stream's Damaged error unless what follows the pollutant record in S can hold a record of
    // each cell of "TGrid": at least the shortest record (no values) of every metric and seasonal metric and
    // the Location, exactly that without metrics. A pollutant record read from zeros (a zeroed sector) reads
    // as a pollutant without name or metrics, after which the cells' records would take a few bytes each.
    // Cells of a class that is no air quality cell hold no record in S.
    void CheckCellRecordsFit(const TGridStreams& streams, TStream& s) const;

    // Whether any cell read holds a record that contradicts itself
    // (TMetricCollection::StoredContradiction), the cells checked on the read's threads (on one while a
    // seasonal metric read whole computes its values by a formula).
    bool AnyCellContradicts();
};

// The stream of the air quality part of an AQG file.
inline constexpr char AirQualityStreamName[] = "TAirQualityGrid";

}  // namespace kestro
