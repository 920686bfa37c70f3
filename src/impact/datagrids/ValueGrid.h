#pragma once
// One Single per cell, loaded from a table of (CColumn, Row, VValue) rows: the
// temporary form of an incidence rate or a gridded setup variable on its own
// grid definition, before the crosswalk carries it to the run's grid.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "impact/datagrids/GridRows.h"
#include "impact/datagrids/PercentageGrid.h"

namespace kestro {

class TDataSet;
class TFbCursor;
class TFbQuery;

class TValueGridCell : public TGridCell {
public:
    float Value = 0.0f;

private:
    friend class TValueGrid;
    uint32_t FLoadNumber = 0;  // the load of its grid that set Value
};

class TValueGrid : public TGrid {
public:
    using TGrid::TGrid;
    ~TValueGrid() override;

    // What the last load found. Rows read: every row visited, the skipped
    // ones included. Skipped: a value that does not read (one the library
    // leaves empty among them, counted as unreadable), a cell outside the
    // grid, a missing value (-345) and, when the caller refuses them, a
    // negative value. MissingColumns: the required columns the table lacks
    // ("VValue"); nothing is read then.
    struct TLoad {
        int32_t RowsRead = 0;
        int64_t Unreadable = 0, OutsideGrid = 0, Missing = 0, Negative = 0;
        std::string MissingColumns;
        int64_t Skipped() const { return Unreadable + OutsideGrid + Missing + Negative; }
    };

    // From the first row: each row whose cell is valid on the grid sets that
    // cell's value (a later row for a cell replaces an earlier one). Returns
    // the rows visited; 0 when a column is missing. A failure of the source
    // itself (not of one row's value) passes out with its own error.
    int32_t LoadFromDataSet(TDataSet& rows, bool refuseNegative = false);
    int32_t LoadFromQuery(TFbQuery& rows, bool refuseNegative = false);
    // The same from a cursor's current row to the end, typed fields read as
    // they come (a value that reads as text counts as LoadFromDataSet counts it).
    int32_t LoadFromCursor(TFbCursor& rows, bool refuseNegative = false);

    // A cursor's rows as read, before a grid takes them (LoadFromRows): the
    // reading touches no grid, so a reader on a thread of its own may do it.
    struct TReadRow {
        int32_t Column, Row;
        double Value;
    };
    struct TReadRows {
        TRowBlocks<TReadRow> Rows;  // the rows whose fields read, in order
        int32_t RowsRead = 0;
        int64_t Unreadable = 0;
        std::string MissingColumns;
    };
    static TReadRows ReadRows(TFbCursor& rows);
    // As LoadFromCursor from the cursor Read was read from.
    int32_t LoadFromRows(const TReadRows& read, bool refuseNegative = false);
    const TLoad& LastLoad() const { return FLoad; }

    // The cell with a value of the current load; nullptr for none.
    TValueGridCell* GetValueCell(int32_t column, int32_t row) const {
        auto* cell = static_cast<TValueGridCell*>(TGrid::GetCell(column, row));
        return cell && cell->FLoadNumber == FLoadNumber ? cell : nullptr;
    }
    TGridCell* GetCell(int32_t column, int32_t row) const override { return GetValueCell(column, row); }
    // Sets the cell's value, making the cell when absent; nothing outside the grid.
    void SetValue(int32_t column, int32_t row, float value);
    // No values (the grid is used again for another table of its definition, as for every
    // incidence rate of one grid definition): GetCell and GetValueCell find a cell again only
    // once a later load sets its value. The cells stay for that load to fill, so a load after
    // the first makes (and the clearing frees) no cell where the tables share their cells;
    // CellCount and the walks over every cell still count the cells of earlier loads.
    void Clear() { ++FLoadNumber; }

private:
    // Applies one row; false when its cell is outside the grid.
    void Apply(int32_t column, int32_t row, double value, bool refuseNegative);
    TLoad FLoad;
    uint32_t FLoadNumber = 0;
};

// Values pulled through a crosswalk into the cells of its grid: for each
// entry of Percentages, in walk order, whose target cell holds a value,
// Add(column, row, value x fraction) at the position of the percentage cell
// (the product in single precision).
template <class TAdd>
void PullThrough(const TPercentageGrid& percentages, const TValueGrid& values, TAdd add) {
    for (const TPercentageGridCell* cell : percentages.Cells())
        for (const TPercentage& e : cell->Entries())
            if (const TValueGridCell* value = values.GetValueCell(e.TargetColumn, e.TargetRow))
                add(cell->Column, cell->Row, value->Value * e.Percentage);
}

}  // namespace kestro
