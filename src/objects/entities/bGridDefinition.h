#pragma once
// Grid definitions: the spatial frame of every gridded quantity. A regular
// grid is Columns x Rows cells laid out in latitude and longitude from a
// starting point; a shapefile grid's cells are the polygons of a shapefile in
// the Shapefiles folder. The stream form travels in the "MetaData" stream of
// every grid file, with the shapefile embedded, so that a file opens on a
// machine whose library lacks the shapefile.
#include "objects/db/RecordCollection.h"
#include "objects/entities/dGridDefinition.h"

#include <array>
#include <memory>
#include <string>

namespace kestro {

class TKestroLog;

// Owner: a setup, or none (a grid definition read from a file by itself).
class TbGridDefinition : public TOwnedNamedRecordObject<TGridDefinitionRecord, TdGridDefinition> {
public:
    explicit TbGridDefinition(TFbConnection* connection, TBusinessObject* owner = nullptr);
    // On a connection of its own (not yet configured or connected).
    TbGridDefinition(OwnConnection own, TBusinessObject* owner) : TOwnedNamedRecordObject(own, owner) {}
    // Deletes the temporary shapefile that a load without owner wrote.
    ~TbGridDefinition() override;

    // False, doing nothing, while the name is empty.
    bool Insert() override;

    // Name and the content fields: Columns, Rows (Int32), GridType (byte);
    // regular: latitude and longitude (Single), ColumnsPerLongitude,
    // RowsPerLatitude (Int32); shapefile: ShapefileName, then the .shp, .shx
    // and .dbf files (each an Int32 size and the bytes). No keys.
    void SaveToStream(TStream& stream, TProgressForm* progress = nullptr) override;
    // The owning setup's grid definition of the streamed name takes the
    // streamed values. A shapefile that the Shapefiles folder has under the
    // streamed name is used as it is; otherwise the embedded files are written
    // there: under the streamed name when there is an owner, else under a new
    // temporary name that lives as long as this object.
    void LoadFromStream(TStream& stream, TProgressForm* progress = nullptr) override;

    // Typed access; kestro::Exception ("Cannot get StartingPoint for a
    // GridDefinition which does not have GridType Regular.") on the wrong type.
    std::array<float, 2> GetStartingPoint() const;  // latitude, longitude
    int32_t GetColumnsPerLongitude() const;
    int32_t GetRowsPerLatitude() const;
    std::string GetShapefileName() const;
    void SetShapefileName(const std::string& name);

    // The file whose "MetaData" the definition was read from, for messages that name it; empty
    // for one of the library or made in memory.
    const std::string& SourceFile() const { return FSourceFile; }
    void SetSourceFile(const std::string& path) { FSourceFile = path; }

private:
    void RequireType(uint8_t type, const char* verb, const char* field) const;
    void DeleteTemporaryShapefile();
    std::string FTemporaryShapefile;  // base name of the shapefile this object wrote and deletes
    std::string FSourceFile;
};

// The grid definitions of a setup, in name order.
class TbGridDefinitionCollection : public TRecordCollection<TbGridDefinition> {
public:
    using TRecordCollection::TRecordCollection;
};

// A definition in messages: its name, the file it was read from (with WithSourceFile, when it
// was) and its size: 'grid definition "Tenth Degree" of a.aqg (regular, 90 columns and 28 rows,
// 2,520 cells)'.
std::string GridDefinitionText(const TbGridDefinition& definition, bool withSourceFile = true);

// The audit entry of a grid definition: regular: "Columns per Longitude",
// "Rows per Latitude", "Starting Longitude", "Starting Latitude"; shapefile:
// "Shapefile Name"; then "Grid Type", "Rows", "Columns", "ID", "Name".
std::unique_ptr<TKestroLog> GridDefinitionLog(const TbGridDefinition& gridDefinition);

}  // namespace kestro
