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

std::string TGridDefinitionRecord::Problem(const TGridDefinitionRecord& Rec) {
    const std::string extent =
        "has " + std::to_string(Rec.Columns) + " columns and " + std::to_string(Rec.Rows) + " rows: ";
    if (Rec.Columns < 0 || Rec.Rows < 0) return extent + "a count cannot be negative";
    if (static_cast<int64_t>(std::max(Rec.Columns, 1)) * std::max(Rec.Rows, 1) > MaxGridDefinitionCells)
        return extent + "more than the " + std::to_string(MaxGridDefinitionCells) + " cells a grid definition may span";
    if (Rec.GridType == GridTypeRegular) {
        // A regular grid's centroids and edges divide by its densities.
        if (Rec.ColumnsPerLongitude < 1 || Rec.RowsPerLatitude < 1)
            return "has " + std::to_string(Rec.ColumnsPerLongitude) + " columns per longitude and " +
                   std::to_string(Rec.RowsPerLatitude) + " rows per latitude: a density must be at least 1";
        if (!std::isfinite(Rec.StartingPoint[0]) || !std::isfinite(Rec.StartingPoint[1]))
            return "has the starting point " + std::to_string(Rec.StartingPoint[0]) + ", " +
                   std::to_string(Rec.StartingPoint[1]) + ": a coordinate must be a finite number";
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
        std::filesystem::remove(base + extension, ec);
    }
}

bool TdGridDefinition::GetByName(int32_t SetupID, const std::string& Name, TGridDefinitionRecord& Rec) {
    return TTableDbObject::GetByName(SetupID, TranslateLegacyGridName(Name), Rec);
}

bool TdGridDefinition::Delete(int32_t ID) {
    const TParamArray key{{"GridDefinitionID", int64_t(ID)}};
    bool existed =
        OpenQuery("SELECT GridDefinitionID FROM GridDefinitions WHERE GridDefinitionID = :GridDefinitionID", key)
            .RecordCount() == 1;
    int32_t ignored = ID;
    bool removed = ExecProc("usp_DeleteGridDefinition", key, ignored);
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
