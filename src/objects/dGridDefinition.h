#pragma once
// Grid definitions as stored: the GridDefinitions row and its detail row
// (RegularGridDefinitionDetails for grid type 0, ShapefileGridDefinitionDetails
// for grid type 1), and the shapefile files that a shapefile grid definition
// keeps in the Shapefiles folder.
#include "objects/BusinessObjectRecord.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

constexpr uint8_t GridTypeRegular = 0;
constexpr uint8_t GridTypeShapefile = 1;

struct TGridDefinitionRecord {
    int32_t GridDefinitionID = -1;
    int32_t SetupID = -1;
    std::string GridDefinitionName;
    int32_t Columns = 0;
    int32_t Rows = 0;                    // column RRows
    uint8_t GridType = GridTypeRegular;  // column TType; other codes are kept but have no details
    // Regular grids: the south-west corner, [0] latitude and [1] longitude, in
    // degrees; columns run west to east, rows south to north.
    std::array<float, 2> StartingPoint{0.0f, 0.0f};
    int32_t ColumnsPerLongitude = 1;
    int32_t RowsPerLatitude = 1;
    // Shapefile grids: the shapefile's base name in the Shapefiles folder.
    std::string ShapefileName;
    // The GridDefinitions row: key, setup (the owner), name, columns, rows, type.
    static const TRecordLayout<TGridDefinitionRecord>& Layout();
};
using TGridDefinitionRecordArray = std::vector<TGridDefinitionRecord>;

// Key, setup, name, columns, rows and type; then the details of the type
// (regular: starting point and densities; shapefile: the shapefile name).
bool SameGridDefinitionRecord(const TGridDefinitionRecord& a, const TGridDefinitionRecord& b);

// Deletes the shapefile of that base name from the Shapefiles folder: exactly
// its .shp, .shx, .dbf and .prj files, each when present; files that cannot
// be deleted are skipped. A name that is not a plain base name deletes nothing.
void DeleteShapefileFiles(const std::string& shapefileName);

class TdGridDefinition : public TDbObject {
public:
    using TDbObject::TDbObject;

    static TParamArray BuildGridDefinitionParams(const TGridDefinitionRecord& Rec);
    static TParamArray BuildRegularDetailParams(const TGridDefinitionRecord& Rec);
    static TParamArray BuildShapefileDetailParams(const TGridDefinitionRecord& Rec);

    // The row and its detail row; False when either is missing (or the type
    // has no details). Rec is filled as far as it was read.
    bool GetGridDefinitionByID(int32_t ID, TGridDefinitionRecord& Rec);
    // By setup and name; a legacy name is looked up by its current name.
    bool GetGridDefinitionByName(int32_t SetupID, const std::string& Name, TGridDefinitionRecord& Rec);
    // Every grid definition of the setup, in name order; True when each loaded.
    bool GetGridDefinitions(int32_t SetupID, TGridDefinitionRecordArray& Recs);
    // The row (key from Seq_GridDefinitions) and the detail row of its type;
    // the new key, or -1, goes into Rec.
    bool InsertGridDefinition(TGridDefinitionRecord& Rec);
    // The row and the detail row; a changed type replaces the old type's
    // detail row with one of the new type.
    bool UpdateGridDefinition(const TGridDefinitionRecord& Rec);
    // The grid definition with its crosswalks and detail rows, and the files
    // of its shapefile; True when the grid definition existed and is gone.
    bool DeleteGridDefinition(int32_t ID);

    // The operations under the names the business-object framework calls.
    bool GetByID(int32_t ID, TGridDefinitionRecord& Rec) { return GetGridDefinitionByID(ID, Rec); }
    bool GetByName(int32_t SetupID, const std::string& Name, TGridDefinitionRecord& Rec) {
        return GetGridDefinitionByName(SetupID, Name, Rec);
    }
    bool GetAll(int32_t SetupID, TGridDefinitionRecordArray& Recs) { return GetGridDefinitions(SetupID, Recs); }
    bool Insert(TGridDefinitionRecord& Rec) { return InsertGridDefinition(Rec); }
    bool Update(const TGridDefinitionRecord& Rec) { return UpdateGridDefinition(Rec); }
    bool Delete(int32_t ID) { return DeleteGridDefinition(ID); }

private:
    bool InsertDetail(const TGridDefinitionRecord& Rec);
    bool DeleteDetail(int32_t ID, uint8_t GridType);
};

}  // namespace kestro
