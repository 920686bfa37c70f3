#pragma once
// Result grids: a grid whose cells hold one result per result column (for a
// health impact run, one result per selected function), described by the
// grid's result info collection. It is the content of the result files; it
// can carry its results onto another grid definition through the crosswalk
// (regridding), sum them over all cells (national totals), merge with another
// result grid and describe its cells to the GIS layer export.
//
// Grid file: before "TGrid", the stream "TResultGrid": the result columns
// (TResultInfoCollection's form), Int32 PercentileCount, then per cell in the
// order of "TGrid" Int32 R and the cell's R results (TPopulationResult's form).
// Grid class code 7, cell class code 4.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Grid.h"
#include "impact/results/NotANumberCounter.h"
#include "impact/results/ResultArena.h"
#include "impact/results/ResultInfo.h"
#include "objects/base/dDefTypes.h"

namespace kestro {

class TResultGrid;

class TResultGridCell : public TGridCell {
public:
    // The cell's results, made on the first call and bound to the result
    // columns of the grid that holds the cell.
    TResultCollection& GetResults();
    bool HasResults() const { return FResults && FResults->Count() > 0; }
    // Binds the results to the columns of Grid (none: unbound).
    void BindResults(const TResultInfoCollection* infos);

    // A new result of the class this cell reads; an heir that does not say
    // which fails an assertion.
    virtual std::unique_ptr<TResult> NewResult() const;

    // The result count and the results into "TResultGrid", then the base record.
    void Write(TGridStreams& streams) override;
    void Read(TGridStreams& streams) override;
    // "COL" and "ROW", then per column the field named by the column: the
    // point estimate of a result without percentiles, else its mean; a cell
    // of a configuration results grid also sets "POP"i and "DELTA"i.
    void SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n) override;

private:
    // The grid hands itself to the cells it takes (SetResultCell) and to
    // those it reads (NewStoredCell).
    friend class TResultGrid;

    std::unique_ptr<TResultCollection> FResults;
    TResultGrid* FOwner = nullptr;  // the grid that holds the cell, not owned
};

class TResultGrid : public TGrid {
public:
    // No columns, PercentileCount 0; the definition borrowed.
    explicit TResultGrid(TbGridDefinition* gridDefinition);
    ~TResultGrid() override;

    TResultInfoCollection& Infos() { return FInfos; }
    const TResultInfoCollection& Infos() const { return FInfos; }
    int32_t PercentileCount() const { return FPercentileCount; }
    void SetPercentileCount(int32_t count) { FPercentileCount = count; }

    TResultGridCell* GetResultCell(int32_t column, int32_t row) const;
    // SetCell (which frees a cell already there; nullptr empties the
    // position), then the cell's results are bound to the columns.
    void SetResultCell(int32_t column, int32_t row, std::unique_ptr<TResultGridCell> cell);
    // The cell at the position, made when there is none.
    TResultGridCell& CellAt(int32_t column, int32_t row);
    // Keeps the arena that holds results the cells hold lent, for as long as
    // the grid lives (its cells go first).
    void KeepArena(std::unique_ptr<TResultArena> arena) { FArenas.push_back(std::move(arena)); }

    // Per column the sums over every cell: point estimate, baseline,
    // population and percentiles summed; delta the population-weighted mean
    // (missing, -345, when the population sums to 0). Missing results (MissingResult.h)
    // add nothing; a column whose cells hold only missing results has a
    // missing total. Bound to the columns; the caller owns it. The columns
    // are summed on Threads threads (0: one per core), with the same sums on any.
    // A total that comes out not a number (a sum beyond single precision)
    // follows the rule of MissingResult.h; NotANumbers, when given, receives
    // per column what the rule changed.
    std::unique_ptr<TResultCollection> NationalTotals(unsigned threads,
                                                      TNotANumbersByColumn* notANumbers = nullptr) const;

    // A new grid of this grid's class on Definition (borrowed) with the same
    // columns and PercentileCount. On the same definition every cell is
    // copied (with SortPercentiles each source result's percentiles are
    // first sorted ascending in place, so this grid ends up sorted too);
    // otherwise the results are carried through the normalised crosswalk from
    // this grid's definition to Definition: a missing result carries nothing,
    // and a target result that received only missing results is missing.
    // The crosswalk is the library's of the run context (LibraryCrosswalk),
    // and the cells are carried on the context's threads. Every result made
    // (a copy too) follows the rule of MissingResult.h: a sum beyond single
    // precision has no number. NotANumbers, when given, receives per column
    // what the rule changed. The caller owns the new grid.
    virtual std::unique_ptr<TResultGrid> Regrid(TbGridDefinition* definition, bool sortPercentiles,
                                                const TRunContext& context,
                                                TNotANumbersByColumn* notANumbers = nullptr);
    // The same with the crosswalk given as entries (source cell, target cell,
    // the share of the source cell in the target cell), on Threads threads
    // (0: one per core); the grid is the same on any.
    std::unique_ptr<TResultGrid> RegridThrough(TbGridDefinition* definition, const TColRowPctArray& entries,
                                               bool sortPercentiles, unsigned threads,
                                               TNotANumbersByColumn* notANumbers = nullptr);

    // A new grid of this grid's class on this definition whose columns are
    // this grid's followed by Other's and whose cells, at the positions both
    // grids hold, carry copies of this cell's results followed by Other's.
    // Other has no more keys than this grid (else an assertion fails).
    std::unique_ptr<TResultGrid> Merge(const TResultGrid& other) const;

    // "COL", "ROW", then per column a number field (width 20, 2 decimals)
    // named by the column, and for a configuration results grid "POP"i and
    // "DELTA"i; each only when the layer lacks it.
    void AddLayerFields(TGISLayer& layer) override;

    // Whether the layer export also carries each column's population and delta.
    virtual bool HasPopulationFields() const { return false; }

protected:
    // An empty grid of this grid's class on Definition (borrowed).
    virtual std::unique_ptr<TResultGrid> CreateEmpty(TbGridDefinition* definition) const;
    // What a regridded or merged grid takes over besides columns and cells.
    virtual void CopySettingsTo(TResultGrid&) const {}

    void WriteStreams(TGridStreams& streams) override;
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override;
    // A result cell made for this grid. A file whose cells are stored with
    // another class code is damaged (EGridFileError): a result grid holds
    // result cells only.
    std::unique_ptr<TGridCell> NewStoredCell(TCellClassCode code) override;

private:
    // A cell reads its results into the grid's ReadArena.
    friend class TResultGridCell;
    // Cells go in through SetResultCell and CellAt, so that every cell is a
    // result cell that knows its grid.
    using TGrid::SetCell;

    // ForEachCell with the cells as what they are: every cell of a result grid is a result cell.
    void ForEachResultCell(const std::function<void(TResultGridCell&)>& visit) const;
    std::unique_ptr<TResultGrid> NewGridLike(TbGridDefinition* definition) const;
    std::unique_ptr<TResultGrid> CopyCells(TbGridDefinition* definition, bool sortPercentiles,
                                           TNotANumbersByColumn* notANumbers);
    // The arena that the results read from a file are placed in (made on first use, kept with the others).
    TResultArena& ReadArena();

    TResultInfoCollection FInfos;
    int32_t FPercentileCount = 0;
    std::vector<std::unique_ptr<TResultArena>> FArenas;
    TResultArena* FReadArena = nullptr;  // one of FArenas
};

inline constexpr char ResultGridStreamName[] = "TResultGrid";

}  // namespace kestro
