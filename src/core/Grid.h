#pragma once
// The grid base: a sparse array of cells over one grid definition, addressed
// by column and row from 1, and the grid file that every gridded object of
// the program is saved as.
//
// Grid file (a compound file; numbers little-endian):
//   "Log"       the audit log;
//   "MetaData"  UInt8 grid class code, UInt8 cell class code (of the first
//               cell, column-major; 0 without cells), the grid definition;
//   heir streams, outermost class first, each its grid-level data and then
//               its part of every cell record;
//   "TGrid"     Int32 MaxColumn, MaxRow, CellCount, then per cell (ascending
//               column, ascending row) Int32 Column, Int32 Row and the
//               centroid as two Singles (latitude, longitude).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GridClassCodes.h"
#include "core/GridLayer.h"
#include "objects/KestroLog.h"
#include "objects/Stream.h"

namespace kestro {

class TbGridDefinition;
class TBusinessObject;
class TFbConnection;
class TStructuredStorage;
class TProgressForm;
class TGrid;

// A point: latitude first, longitude second.
using TGridPoint = std::array<float, 2>;

// Where the grid definitions that the loaders read come from: the setup's
// database connection and the setup as their owner, so that a stored
// definition of the same name takes its row. Both may be null (a definition
// read on its own, not matched to a library).
struct TGridDefinitionSource {
    TFbConnection* Connection = nullptr;
    TBusinessObject* Setup = nullptr;
};

// Releases a stream that a grid holds open while it is written or read,
// also when the operation fails.
struct TStreamRelease {
    std::unique_ptr<TStream>& Stream;
    ~TStreamRelease() { Stream.reset(); }
};

class TGridCell {
public:
    TGridCell() = default;
    virtual ~TGridCell() = default;
    TGridCell(const TGridCell&) = delete;
    TGridCell& operator=(const TGridCell&) = delete;

    int32_t Column = 0;
    int32_t Row = 0;
    TGridPoint Centroid{0.0f, 0.0f};
    TGrid* Grid = nullptr;  // the owning grid, not owned

    // Writes Column, Row and the centroid into the grid's open "TGrid"
    // stream; heirs then append their part to their own stream.
    virtual void Write();
    // Reads what Write wrote, from the same streams.
    virtual void Read();
    // Sets the shape's "COL" and "ROW"; heirs then set their value attributes
    // by Statistic (and N for the n-th largest and smallest).
    virtual void SetShapeAttributes(TGISShape& shape, uint8_t statistic, int32_t n);
};

class TGrid : public TKestroLoggingObject {
public:
    using TGridFactory = std::unique_ptr<TGrid> (*)(TbGridDefinition*);
    using TCellFactory = std::unique_ptr<TGridCell> (*)();
    using TGridClassTable = TClassCodeTable<TGridClassCode, TGrid, TbGridDefinition*>;
    using TCellClassTable = TClassCodeTable<TCellClassCode, TGridCell>;

    // No cells, the definition not owned.
    explicit TGrid(TbGridDefinition* gridDefinition);
    ~TGrid() override;

    // The classes the loaders create for each stored code and the codes the
    // writer stores for each class. The grid classes of this library are in
    // them from the start; other libraries add theirs before loading files.
    static TGridClassTable& GridClasses();
    static TCellClassTable& CellClasses();

    TbGridDefinition* GridDefinition() const { return FGridDefinition; }
    bool OwnsGridDefinition = false;
    TProgressForm* Progress = nullptr;

    int32_t MaxColumn() const { return FMaxColumn; }
    int32_t MaxRow() const { return FMaxRow; }
    int32_t CellCount() const { return FCellCount; }

    // The cell, or nullptr when there is none at that position.
    virtual TGridCell* GetCell(int32_t column, int32_t row) const;
    // Puts Cell (owned from now on) at the position, replacing and freeing a
    // cell there; nullptr empties the position. Outside the definition
    // (IsValidCell false) nothing happens and the cell is freed. The cell's
    // position and grid are set and its centroid computed.
    void SetCell(int32_t column, int32_t row, std::unique_ptr<TGridCell> cell);
    bool IsValidCell(int32_t column, int32_t row) const;
    TGridPoint GetCentroid(int32_t column, int32_t row) const;
    // The column or row under a point; -1 when none can be found. For a
    // regular definition the result is not compared with the grid's size (a
    // point less than a cell west or south of the start gives 0).
    int32_t ColumnOfPoint(const TGridPoint& point) const { return IndexOfPoint(point, true); }
    int32_t RowOfPoint(const TGridPoint& point) const { return IndexOfPoint(point, false); }

    // Visits every cell, ascending column, ascending row within a column.
    void ForEachCell(const std::function<void(TGridCell&)>& visit) const;

    // Persistence.
    void UpdateLog() override;
    void SaveToStorage(TStructuredStorage& storage) override;
    virtual void WriteStreams(TStructuredStorage& storage);
    virtual void ReadStreams(TStructuredStorage& storage, const TGrid* maskGrid);
    // The open "TGrid" stream while the grid is written or read.
    TStream& GridStream() const;

    // Loaders: the grid of the stored class with its cells (those the mask
    // grid holds, when one is given); the caller owns it. A file that cannot
    // be what this program writes raises EGridFileError naming the file.
    static std::unique_ptr<TGrid> LoadGridFromStorage(TStructuredStorage& storage, const TGridDefinitionSource& source,
                                                      const TGrid* maskGrid, TProgressForm* progress = nullptr);
    static std::unique_ptr<TGrid> LoadWholeGridFromStorage(TStructuredStorage& storage,
                                                           const TGridDefinitionSource& source,
                                                           TProgressForm* progress = nullptr);
    static std::unique_ptr<TGrid> LoadGridFromFile(const std::string& fileName, const TGridDefinitionSource& source,
                                                   const TGrid* maskGrid, TProgressForm* progress = nullptr);
    static std::unique_ptr<TGrid> LoadWholeGridFromFile(const std::string& fileName,
                                                        const TGridDefinitionSource& source,
                                                        TProgressForm* progress = nullptr);
    // The grid definition stored in the file's "MetaData"; the caller owns it.
    static std::unique_ptr<TbGridDefinition> ReadGridDefinitionFromFile(const std::string& fileName,
                                                                        const TGridDefinitionSource& source);

    // GIS layer.
    virtual void AddLayerFields(TGISLayer& layer);
    // A new layer "GISLayerProperty" in the viewer (which owns it) with one
    // shape per cell: a rectangle around the centroid for a regular
    // definition, the cell's shape for a shapefile definition.
    TGISLayer& BuildGridLayer(TGISViewer& viewer);
    // The shapefile layer of a shapefile definition; nullptr otherwise.
    const TGISLayer* ShapefileLayer() const { return FShapeLayer; }

protected:
    // Creates the heir stream Name, or opens it for reading.
    static std::unique_ptr<TStream> CreateHeirStream(TStructuredStorage& storage, const std::string& name);
    static std::unique_ptr<TStream> OpenHeirStream(TStructuredStorage& storage, const std::string& name);

    // Frees every cell (heirs whose cells refer to their data, before it goes).
    void ClearCells();

    TbGridDefinition* FGridDefinition;

private:
    void InitShapes();
    int32_t IndexOfPoint(const TGridPoint& point, bool column) const;
    uint8_t FirstCellCode() const;

    std::vector<std::vector<std::unique_ptr<TGridCell>>> FCells;
    int32_t FMaxColumn = 0;
    int32_t FMaxRow = 0;
    int32_t FCellCount = 0;
    TCellClassCode FCellClass = TCellClassCode::GridCell;
    // Shapefile definitions: centroids [column][row] over 0..Columns x
    // 0..Rows, kept flat, and the shapefile layer in its viewer.
    std::vector<TGridPoint> FCentroids;
    std::unique_ptr<TGISViewer> FViewer;
    TGISLayer* FShapeLayer = nullptr;
    std::unique_ptr<TStream> FGridStream;
};

// True when both definitions describe the same grid: both null, or the same
// name (case-sensitive), columns, rows and type, and for a regular grid the
// same starting point and densities, for a shapefile grid the same shapefile
// name.
bool CompareGridDefinitions(const TbGridDefinition* a, const TbGridDefinition* b);

}  // namespace kestro
