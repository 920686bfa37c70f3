/*
 * Loads (CColumn, Row, VValue) rows into cells that each hold one single-precision value. Each
 * load resets the counts in FLoad, checks that the three columns exist, reads every row, and hands
 * each readable row to Apply, which skips cells outside the grid, missing values and (on request)
 * negative values before calling SetValue. Cells carry the load number of the grid, so Clear hides
 * them without freeing them. For cursors, ReadRows reads without touching the grid and
 * LoadFromRows applies what was read.
 */
#include "impact/datagrids/ValueGrid.h"

#include <cmath>

#include "impact/datagrids/GridRows.h"
#include "objects/base/dDefTypes.h"
#include "platform/DataAccess.h"
#include "platform/EmptyValue.h"
#include "platform/FirebirdDb.h"

namespace kestro {

TValueGrid::~TValueGrid() = default;

void TValueGrid::SetValue(int32_t column, int32_t row, float value) {
    // A cell of an earlier load takes the value again.
    if (auto* cell = static_cast<TValueGridCell*>(TGrid::GetCell(column, row))) {
        cell->Value = value;
        // Stamping the current load number makes GetValueCell and GetCell see the cell again after
        // a Clear.
        cell->FLoadNumber = FLoadNumber;
        return;
    }
    auto cell = std::make_unique<TValueGridCell>();
    cell->Value = value;
    cell->FLoadNumber = FLoadNumber;
    SetCell(column, row, std::move(cell));
}

void TValueGrid::Apply(int32_t column, int32_t row, double value, bool refuseNegative) {
    if (!IsValidCell(column, row)) {
        ++FLoad.OutsideGrid;
        return;
    }
    // The checks look at the value as it will be stored, after conversion to float.
    const float single = static_cast<float>(value);
    // The checks run in a fixed order, so a rejected row counts in exactly one category of TLoad.
    if (!IsValidValue(single)) {
        ++FLoad.Missing;
        return;
    }
    if (refuseNegative && single < 0) {
        ++FLoad.Negative;
        return;
    }
    SetValue(column, row, single);
}

int32_t TValueGrid::LoadFromDataSet(TDataSet& rows, bool refuseNegative) {
    // Only this load's counts are kept, so LastLoad describes the latest table alone.
    FLoad = {};
    const int col = rows.FindField("CColumn"), row = rows.FindField("Row"), value = rows.FindField("VValue");
    // Collects the absent names in this order, joined by ", ". With only CColumn present, for
    // example, the result is "Row, VValue".
    for (auto [index, name] : {std::pair{col, "CColumn"}, std::pair{row, "Row"}, std::pair{value, "VValue"}})
        if (index < 0) FLoad.MissingColumns += (FLoad.MissingColumns.empty() ? "" : ", ") + std::string(name);
    if (!FLoad.MissingColumns.empty()) return 0;
    // The dataset is read from its first row, while the cursor readers start at the current row.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        ++FLoad.RowsRead;
        int32_t c = 0, r = 0;
        double v = 0;
        try {
            c = rows.AsInteger(col);
            r = rows.AsInteger(row);
            v = rows.AsFloat(value);
        } catch (const EConvertError&) {
            ++FLoad.Unreadable;
            continue;
        } catch (const EEmptyValue&) {
            // An empty value of the library's rows is skipped, as the cursors' readers skip it.
            ++FLoad.Unreadable;
            continue;
        }
        // NaN or infinity is counted as unreadable and never reaches Apply.
        if (!std::isfinite(v)) {
            ++FLoad.Unreadable;
            continue;
        }
        Apply(c, r, v, refuseNegative);
    }
    return FLoad.RowsRead;
}

int32_t TValueGrid::LoadFromQuery(TFbQuery& rows, bool refuseNegative) {
    FLoad = {};
    const std::vector<std::string>& names = rows.FieldNames();
    FLoad.MissingColumns = MissingColumns(names, {"CColumn", "Row", "VValue"});
    if (!FLoad.MissingColumns.empty()) return 0;
    // Each column's name is kept as the query lists it, and that name is passed to FieldByName on
    // every row.
    const std::string col = names[static_cast<size_t>(FindColumn(names, "CColumn"))],
                      row = names[static_cast<size_t>(FindColumn(names, "Row"))],
                      value = names[static_cast<size_t>(FindColumn(names, "VValue"))];
    for (rows.First(); !rows.Eof(); rows.Next()) {
        ++FLoad.RowsRead;
        int32_t c = 0, r = 0;
        double v = 0;
        if (!ReadInteger(rows.FieldByName(col), c) || !ReadInteger(rows.FieldByName(row), r) ||
            !ReadNumber(rows.FieldByName(value), v)) {
            ++FLoad.Unreadable;
            continue;
        }
        Apply(c, r, v, refuseNegative);
    }
    return FLoad.RowsRead;
}

int32_t TValueGrid::LoadFromCursor(TFbCursor& rows, bool refuseNegative) {
    return LoadFromRows(ReadRows(rows), refuseNegative);
}

TValueGrid::TReadRows TValueGrid::ReadRows(TFbCursor& rows) {
    TReadRows read;
    const std::vector<std::string>& names = rows.FieldNames();
    read.MissingColumns = MissingColumns(names, {"CColumn", "Row", "VValue"});
    if (!read.MissingColumns.empty()) return read;
    // Positions are looked up once, and each row reads its fields by index.
    const int col = FindColumn(names, "CColumn"), row = FindColumn(names, "Row"), value = FindColumn(names, "VValue");
    for (; !rows.Eof(); rows.Next()) {
        ++read.RowsRead;
        TReadRow r{0, 0, 0};
        if (!ReadInteger(rows.Field(col), r.Column) || !ReadInteger(rows.Field(row), r.Row) ||
            !ReadNumber(rows.Field(value), r.Value)) {
            ++read.Unreadable;
            continue;
        }
        // Only rows whose three fields read are stored. Rows that fail are only counted.
        read.Rows.Add(r);
    }
    return read;
}

int32_t TValueGrid::LoadFromRows(const TReadRows& read, bool refuseNegative) {
    FLoad = {};
    FLoad.MissingColumns = read.MissingColumns;
    if (!FLoad.MissingColumns.empty()) return 0;
    // The read counts are copied so that LastLoad matches a direct load. Apply adds the
    // OutsideGrid, Missing and Negative counts on top.
    FLoad.RowsRead = read.RowsRead;
    FLoad.Unreadable = read.Unreadable;
    read.Rows.ForEach([&](const TReadRow& r) { Apply(r.Column, r.Row, r.Value, refuseNegative); });
    return FLoad.RowsRead;
}

}  // namespace kestro
