/*
 * Describes how a grid definition row and its per-type detail row are stored, judges whether a
 * record's counts, densities and starting point make it unusable, and deletes grid definitions
 * together with their shapefile files. Delete runs the stored procedure first, then removes the
 * shapefile detail row and the files that row names.
 */
#include "objects/entities/dGridDefinition.h"

#include "objects/base/dGlobals.h"
#include "objects/db/dUtils.h"
#include "objects/storage/StructuredStorage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kestro {

const TRecordLayout<TGridDefinitionRecord>& TGridDefinitionRecord::Layout() {
    using R = TGridDefinitionRecord;
    // Fields given a Code live in the detail table that code maps to: the starting point and
    // densities in RegularGridDefinitionDetails for code 0, and ShapefileName in
    // ShapefileGridDefinitionDetails for code 1. The starting point array is split into two
    // columns by element index.
    static const TRecordLayout<R> layout{
        "GridDefinitions",
        {{"GridDefinitionID", &R::GridDefinitionID, TFieldRole::Key},
         {"SetupID", &R::SetupID, TFieldRole::Owner},
         {"GridDefinitionName", &R::GridDefinitionName, TFieldRole::Name},
         {"Columns", &R::Columns},
         {"RRows", &R::Rows},
         {"TType", &R::GridType, TFieldRole::Code},
         {.Column = "MinimumLatitude", .Field = TElementOf<R>{&R::StartingPoint, 0}, .Code = GridTypeRegular},
         {.Column = "MinimumLongitude", .Field = TElementOf<R>{&R::StartingPoint, 1}, .Code = GridTypeRegular},
         {.Column = "ColumnsPerLongitude", .Field = &R::ColumnsPerLongitude, .Code = GridTypeRegular},
         {.Column = "RowsPerLatitude", .Field = &R::RowsPerLatitude, .Code = GridTypeRegular},
         {.Column = "ShapefileName", .Field = &R::ShapefileName, .Code = GridTypeShapefile}},
        "ORDER BY GridDefinitionName",
        true,
        {"GridDefinition",
         {{GridTypeRegular, "RegularGridDefinitionDetails"}, {GridTypeShapefile, "ShapefileGridDefinitionDetails"}},
         true}};
    return layout;
}

std::string TGridDefinitionRecord::Problem(const TGridDefinitionRecord& rec) {
    const std::string extent =
        "has " + std::to_string(rec.Columns) + " columns and " + std::to_string(rec.Rows) + " rows: ";
    // This check must come first, since the max below would turn a negative count into 1.
    if (rec.Columns < 0 || rec.Rows < 0) return extent + "a count cannot be negative";
    // Multiplied in 64 bits so large counts cannot overflow. For example, 50000 by 50000 gives
    // 2500000000 cells, which is over the limit, while 0 columns by 5 rows counts as 5 cells.
    if (static_cast<int64_t>(std::max(rec.Columns, 1)) * std::max(rec.Rows, 1) > MaxGridDefinitionCells)
        return extent + "more than the " + std::to_string(MaxGridDefinitionCells) + " cells a grid definition may span";
    if (rec.GridType == GridTypeRegular) {
        // A regular grid's centroids and edges divide by its densities.
        if (rec.ColumnsPerLongitude < 1 || rec.RowsPerLatitude < 1)
            return "has " + std::to_string(rec.ColumnsPerLongitude) + " columns per longitude and " +
                   std::to_string(rec.RowsPerLatitude) + " rows per latitude: a density must be at least 1";
        if (!std::isfinite(rec.StartingPoint[0]) || !std::isfinite(rec.StartingPoint[1]))
            return "has the starting point " + std::to_string(rec.StartingPoint[0]) + ", " +
                   std::to_string(rec.StartingPoint[1]) + ": a coordinate must be a finite number";
    }
    return {};
}

void DeleteShapefileFiles(const std::string& shapefileName) {
    try {
        CheckShapefileBaseName(shapefileName);
    } catch (const Exception&) {
        return;  // never a path outside the Shapefiles folder
    }
    const std::string base = GetShapefileFolder() + shapefileName;
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) {
        std::error_code ec;
        // The error_code overload of remove does not throw, and a missing file only reports false,
        // so each extension is tried on its own.
        std::filesystem::remove(base + extension, ec);
    }
}

bool TdGridDefinition::GetByName(int32_t setupId, const std::string& name, TGridDefinitionRecord& rec) {
    return TTableDbObject::GetByName(setupId, TranslateLegacyGridName(name), rec);
}

bool TdGridDefinition::Delete(int32_t id) {
    const TParamArray key{{"GridDefinitionID", int64_t(id)}};
    // Checked before the procedure runs, so an unknown id returns False even when the procedure
    // succeeds.
    bool existed =
        OpenQuery("SELECT GridDefinitionID FROM GridDefinitions WHERE GridDefinitionID = :GridDefinitionID", key)
            .RecordCount() == 1;
    int32_t ignored = id;
    bool removed = ExecProc("usp_DeleteGridDefinition", key, ignored);
    // The shapefile detail row is read after the procedure has run, and its name gives the files
    // to delete before the row itself is deleted.
    auto shapefile = OpenQuery(
        "SELECT ShapefileName FROM ShapefileGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID", key);
    if (shapefile.RecordCount() == 1) {
        DeleteShapefileFiles(shapefile.FieldByName("ShapefileName").AsString());
        removed = ExecSQL("DELETE FROM ShapefileGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID",
                          key) == 1 &&
                  removed;
    }
    return existed && removed;
}

}  // namespace kestro
