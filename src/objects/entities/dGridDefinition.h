#pragma once
// Grid definitions as stored: the GridDefinitions row, whose code (TType)
// says how its cells are laid out, with the details of each grid type in a
// detail table of its own (RegularGridDefinitionDetails for grid type 0,
// ShapefileGridDefinitionDetails for grid type 1), and the shapefile files
// that a shapefile grid definition keeps in the Shapefiles folder.
#include "objects/db/BusinessObjectRecord.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

constexpr uint8_t GridTypeRegular = 0;
constexpr uint8_t GridTypeShapefile = 1;

// The most cells a grid definition may span (Columns times Rows, a count of 0
// taken as 1): grids keep only the cells they hold, but a step that nothing
// else limits (a monitor grid's cell pass without a distance or model grid)
// visits every position.
constexpr int64_t MaxGridDefinitionCells = 100000000;

// The content fields are the stream form: columns, rows, the grid type and
// the details of that type.
struct TGridDefinitionRecord {
    int32_t GridDefinitionID = -1;
    int32_t SetupID = -1;
    std::string GridDefinitionName;
    int32_t Columns = 0;
    int32_t Rows = 0;                    // column RRows
    uint8_t GridType = GridTypeRegular;  // column TType; a row of another code is damaged
    // Regular grids: the south-west corner, [0] latitude and [1] longitude, in
    // degrees; columns run west to east, rows south to north.
    std::array<float, 2> StartingPoint{0.0f, 0.0f};
    int32_t ColumnsPerLongitude = 1;
    int32_t RowsPerLatitude = 1;
    // Shapefile grids: the shapefile's base name in the Shapefiles folder.
    std::string ShapefileName;
    // A setup's grid definitions in name order; reads by key and name need
    // exactly one row.
    static const TRecordLayout<TGridDefinitionRecord>& Layout();
    // What makes the record unusable ("has -1 columns and 3 rows: ..."), empty
    // when nothing does; reading a library row that has one raises EDamagedRecord.
    static std::string Problem(const TGridDefinitionRecord& rec);
};
using TGridDefinitionRecordArray = std::vector<TGridDefinitionRecord>;

// Deletes the shapefile of that base name from the Shapefiles folder: exactly
// its .shp, .shx, .dbf and .prj files, each when present; files that cannot
// be deleted are skipped. A name that is not a plain base name deletes nothing.
void DeleteShapefileFiles(const std::string& shapefileName);

class TdGridDefinition : public TTableDbObject<TGridDefinitionRecord> {
public:
    using TTableDbObject::TTableDbObject;

    // By setup and name; a legacy name is looked up by its current name.
    bool GetByName(int32_t setupId, const std::string& name, TGridDefinitionRecord& rec);
    // The grid definition with its crosswalks and detail rows, and the files
    // of its shapefile; True when the grid definition existed and is gone.
    bool Delete(int32_t id);
};

}  // namespace kestro
