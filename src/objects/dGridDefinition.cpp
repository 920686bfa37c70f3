/*
 * Keeps each grid definition as a GridDefinitions row plus one detail row, in the table GridType
 * picks, and for shapefile grids the files in the Shapefiles folder. The Build*Params helpers turn
 * a record into named values matching the SQL placeholders, and the name and list lookups all end
 * in GetGridDefinitionByID. Writes go header first, then detail. An update reads the stored record
 * first, so a change of type can drop the old detail row before the new one is written.
 */
#include "objects/dGridDefinition.h"

#include "objects/StructuredStorage.h"
#include "objects/dGlobals.h"
#include "objects/dUtils.h"

#include <filesystem>
#include <system_error>

namespace kestro {

namespace {

const char* const SelectByID = "SELECT * FROM GridDefinitions WHERE GridDefinitionID = :GridDefinitionID";
const char* const SelectRegularDetail =
    "SELECT * FROM RegularGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID";
const char* const SelectShapefileDetail =
    "SELECT * FROM ShapefileGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID";

TParamArray KeyParam(int32_t ID) { return {{"GridDefinitionID", int64_t(ID)}}; }

}  // namespace

// Built once, on the first call, as a function-local static; RRows and TType are the stored column
// names of Rows and GridType.
const TRecordLayout<TGridDefinitionRecord>& TGridDefinitionRecord::Layout() {
    using R = TGridDefinitionRecord;
    static const TRecordLayout<R> layout{"GridDefinitions",
                                         {{"GridDefinitionID", &R::GridDefinitionID, TFieldRole::Key},
                                          {"SetupID", &R::SetupID, TFieldRole::Owner},
                                          {"GridDefinitionName", &R::GridDefinitionName, TFieldRole::Name},
                                          {"Columns", &R::Columns},
                                          {"RRows", &R::Rows},
                                          {"TType", &R::GridType}}};
    return layout;
}

// Detail fields count only for the type both records share: two regular records differing only in
// ShapefileName compare equal. StartingPoint is compared with exact float equality.
bool SameGridDefinitionRecord(const TGridDefinitionRecord& a, const TGridDefinitionRecord& b) {
    if (a.GridDefinitionID != b.GridDefinitionID || a.SetupID != b.SetupID ||
        a.GridDefinitionName != b.GridDefinitionName || a.Columns != b.Columns || a.Rows != b.Rows ||
        a.GridType != b.GridType)
        return false;
    switch (a.GridType) {
        case GridTypeRegular:
            return a.StartingPoint == b.StartingPoint && a.ColumnsPerLongitude == b.ColumnsPerLongitude &&
                   a.RowsPerLatitude == b.RowsPerLatitude;
        case GridTypeShapefile:
            return a.ShapefileName == b.ShapefileName;
        default:
            return true;
    }
}

// The name is checked before any path is built, so a name that CheckShapefileBaseName rejects by
// throwing removes nothing.
void DeleteShapefileFiles(const std::string& shapefileName) {
    try {
        CheckShapefileBaseName(shapefileName);
    } catch (const Exception&) {
        return;  // never a path outside the Shapefiles folder
    }
    const std::string base = GetShapefileFolder() + shapefileName;
    // The error_code overload of std::filesystem::remove does not throw: a file that is absent or
    // cannot be removed leaves its error in ec, which is dropped.
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) {
        std::error_code ec;
        std::filesystem::remove(base + extension, ec);
    }
}

// The key must stay first in this array, because InsertGridDefinition drops params.begin() to
// leave the key to the sequence. Names match the placeholders of the GridDefinitions statements.
TParamArray TdGridDefinition::BuildGridDefinitionParams(const TGridDefinitionRecord& Rec) {
    return {{"GridDefinitionID", int64_t(Rec.GridDefinitionID)},
            {"SetupID", int64_t(Rec.SetupID)},
            {"GridDefinitionName", Rec.GridDefinitionName},
            {"Columns", int64_t(Rec.Columns)},
            {"RRows", int64_t(Rec.Rows)},
            {"TType", int64_t(Rec.GridType)}};
}

TParamArray TdGridDefinition::BuildRegularDetailParams(const TGridDefinitionRecord& Rec) {
    return {{"GridDefinitionID", int64_t(Rec.GridDefinitionID)},
            {"MinimumLatitude", double(Rec.StartingPoint[0])},
            {"MinimumLongitude", double(Rec.StartingPoint[1])},
            {"ColumnsPerLongitude", int64_t(Rec.ColumnsPerLongitude)},
            {"RowsPerLatitude", int64_t(Rec.RowsPerLatitude)}};
}

TParamArray TdGridDefinition::BuildShapefileDetailParams(const TGridDefinitionRecord& Rec) {
    return {{"GridDefinitionID", int64_t(Rec.GridDefinitionID)}, {"ShapefileName", Rec.ShapefileName}};
}

// The header fields are written into Rec before the detail is read, so a false result after the
// header loaded leaves Rec holding the header and its old detail values.
bool TdGridDefinition::GetGridDefinitionByID(int32_t ID, TGridDefinitionRecord& Rec) {
    auto q = OpenQuery(SelectByID, KeyParam(ID));
    if (q->RecordCount() != 1) return false;
    Rec.GridDefinitionID = ID;
    Rec.SetupID = q->FieldByName("SetupID").AsInteger();
    Rec.GridDefinitionName = q->FieldByName("GridDefinitionName").AsString();
    Rec.Columns = q->FieldByName("Columns").AsInteger();
    Rec.Rows = q->FieldByName("RRows").AsInteger();
    // The stored integer is cut to eight bits, so for example 257 reads as type 1.
    Rec.GridType = static_cast<uint8_t>(q->FieldByName("TType").AsInteger());
    switch (Rec.GridType) {
        case GridTypeRegular: {
            auto d = OpenQuery(SelectRegularDetail, KeyParam(ID));
            if (d->RecordCount() != 1) return false;
            Rec.StartingPoint[0] = d->FieldByName("MinimumLatitude").AsFloat();
            Rec.StartingPoint[1] = d->FieldByName("MinimumLongitude").AsFloat();
            Rec.ColumnsPerLongitude = d->FieldByName("ColumnsPerLongitude").AsInteger();
            Rec.RowsPerLatitude = d->FieldByName("RowsPerLatitude").AsInteger();
            return true;
        }
        case GridTypeShapefile: {
            auto d = OpenQuery(SelectShapefileDetail, KeyParam(ID));
            if (d->RecordCount() != 1) return false;
            Rec.ShapefileName = d->FieldByName("ShapefileName").AsString();
            return true;
        }
        // A type without a detail table fails here even though its header loaded.
        default:
            return false;
    }
}

// The name passes through TranslateLegacyGridName first; exactly one matching row must exist, and
// the record is then loaded by its key.
bool TdGridDefinition::GetGridDefinitionByName(int32_t SetupID, const std::string& Name, TGridDefinitionRecord& Rec) {
    auto q =
        OpenQuery("SELECT * FROM GridDefinitions WHERE SetupID = :SetupID AND GridDefinitionName = :GridDefinitionName",
                  {{"SetupID", int64_t(SetupID)}, {"GridDefinitionName", TranslateLegacyGridName(Name)}});
    if (q->RecordCount() != 1) return false;
    return GetGridDefinitionByID(q->FieldByName("GridDefinitionID").AsInteger(), Rec);
}

bool TdGridDefinition::GetGridDefinitions(int32_t SetupID, TGridDefinitionRecordArray& Recs) {
    auto q = OpenQuery("SELECT * FROM GridDefinitions WHERE SetupID = :SetupId ORDER BY GridDefinitionName",
                       {{"SetupID", int64_t(SetupID)}});
    // One default record per header row, filled in place by index; the loop relies on the iterated
    // rows matching RecordCount.
    Recs.assign(q->RecordCount(), TGridDefinitionRecord{});
    bool all = true;
    for (size_t i = 0; !q->Eof(); q->Next(), ++i)
        all = GetGridDefinitionByID(q->FieldByName("GridDefinitionID").AsInteger(), Recs[i]) && all;
    return all;
}

// Success means exactly one row written; an unknown type writes nothing and fails.
bool TdGridDefinition::InsertDetail(const TGridDefinitionRecord& Rec) {
    switch (Rec.GridType) {
        case GridTypeRegular:
            return ExecSQL(
                       "INSERT INTO RegularGridDefinitionDetails (GridDefinitionID, MinimumLatitude, MinimumLongitude, "
                       "ColumnsPerLongitude, RowsPerLatitude) "
                       "VALUES (:GridDefinitionID, :MinimumLatitude, :MinimumLongitude, :ColumnsPerLongitude, "
                       ":RowsPerLatitude)",
                       BuildRegularDetailParams(Rec)) == 1;
        case GridTypeShapefile:
            return ExecSQL(
                       "INSERT INTO ShapefileGridDefinitionDetails (GridDefinitionID, ShapefileName) "
                       "VALUES (:GridDefinitionID, :ShapefileName)",
                       BuildShapefileDetailParams(Rec)) == 1;
        default:
            return false;
    }
}

// An unknown type has no detail table, so there is nothing to delete and the result is true. For
// the two known types, exactly one row must go.
bool TdGridDefinition::DeleteDetail(int32_t ID, uint8_t GridType) {
    switch (GridType) {
        case GridTypeRegular:
            return ExecSQL("DELETE FROM RegularGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID",
                           KeyParam(ID)) == 1;
        case GridTypeShapefile:
            return ExecSQL("DELETE FROM ShapefileGridDefinitionDetails WHERE GridDefinitionID = :GridDefinitionID",
                           KeyParam(ID)) == 1;
        default:
            return true;
    }
}

bool TdGridDefinition::InsertGridDefinition(TGridDefinitionRecord& Rec) {
    TParamArray params = BuildGridDefinitionParams(Rec);
    params.erase(params.begin());  // the generator gives the key
    int32_t key = InsertRow("GridDefinitions", "Seq_GridDefinitions", "GridDefinitionID",
                            "INSERT INTO GridDefinitions (SetupID, GridDefinitionName, Columns, RRows, TType) "
                            "VALUES (:SetupID, :GridDefinitionName, :Columns, :RRows, :TType)",
                            params);
    if (key < 1) {
        Rec.GridDefinitionID = -1;
        return false;
    }
    Rec.GridDefinitionID = key;
    // The result is the detail insert's; the GridDefinitions row written above stays either way.
    return InsertDetail(Rec);
}

bool TdGridDefinition::UpdateGridDefinition(const TGridDefinitionRecord& Rec) {
    // The stored record supplies the old type, so a definition whose header or detail row does not
    // load cannot be updated.
    TGridDefinitionRecord stored;
    if (!GetGridDefinitionByID(Rec.GridDefinitionID, stored)) return false;
    if (ExecSQL("UPDATE GridDefinitions SET SetupID = :SetupID, GridDefinitionName = :GridDefinitionName, "
                "Columns = :Columns, RRows = :RRows, TType = :TType WHERE GridDefinitionID = :GridDefinitionID",
                BuildGridDefinitionParams(Rec)) != 1)
        return false;
    if (stored.GridType != Rec.GridType) {
        // The old type's detail row would linger and block a later change
        // back to that type, so it goes before the new one is written. The
        // files of a former shapefile stay in the Shapefiles folder.
        DeleteDetail(Rec.GridDefinitionID, stored.GridType);
        // The outcome is that of the new type's detail insert; the DeleteDetail result above is
        // not checked.
        return InsertDetail(Rec);
    }
    // For the same type, the detail row is updated in place and exactly one row must match; an
    // unknown type fails.
    switch (Rec.GridType) {
        case GridTypeRegular:
            return ExecSQL(
                       "UPDATE RegularGridDefinitionDetails SET MinimumLatitude = :MinimumLatitude, "
                       "MinimumLongitude = :MinimumLongitude, ColumnsPerLongitude = :ColumnsPerLongitude, "
                       "RowsPerLatitude = :RowsPerLatitude WHERE GridDefinitionID = :GridDefinitionID",
                       BuildRegularDetailParams(Rec)) == 1;
        case GridTypeShapefile:
            return ExecSQL(
                       "UPDATE ShapefileGridDefinitionDetails SET ShapefileName = :ShapefileName "
                       "WHERE GridDefinitionID = :GridDefinitionID",
                       BuildShapefileDetailParams(Rec)) == 1;
        default:
            return false;
    }
}

bool TdGridDefinition::DeleteGridDefinition(int32_t ID) {
    // Existence is read before the procedure runs, so the result can tell a missing definition
    // from one that was removed.
    bool existed = OpenQuery(SelectByID, KeyParam(ID))->RecordCount() == 1;
    int32_t ignored = ID;
    bool removed = ExecProc("usp_DeleteGridDefinition", KeyParam(ID), ignored);
    // The shapefile detail is looked up after the procedure: the files and that row are deleted
    // here only when the detail row is still present.
    auto shapefile = OpenQuery(SelectShapefileDetail, KeyParam(ID));
    if (shapefile->RecordCount() == 1) {
        DeleteShapefileFiles(shapefile->FieldByName("ShapefileName").AsString());
        // DeleteDetail comes first in the && so it runs even when the procedure reported failure.
        removed = DeleteDetail(ID, GridTypeShapefile) && removed;
    }
    return existed && removed;
}

}  // namespace kestro
