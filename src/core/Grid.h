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
//               centroid as two Singles (latitude, longitude). MaxColumn and
//               MaxRow are the largest column and row of the cells (0 without
//               cells); a reader refuses any other extent. It also refuses a
//               cell outside the grid definition or given twice, a cell of a
//               regular definition whose centroid lies in another of its
//               cells, and bytes after the last cell (a count that is not that
//               of the records).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/GridClassCodes.h"
#include "core/KeyedRun.h"
#include "objects/base/MaybeOwned.h"
#include "objects/entities/MathHelpers.h"
#include "objects/library/RunContext.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "platform/GISLayer.h"
#include "platform/SmallBlockPool.h"

namespace kestro {

class TWorkerPool;
class TbGridDefinition;
class TBusinessObject;
class TFbConnection;
class TStructuredStorage;
class TProgressForm;
class TGrid;
class TShapeLocator;

// A point: latitude first, longitude second.
using TGridPoint = std::array<float, 2>;

// The centroid coordinate (a latitude or longitude, a Single) of column or row Index of a regular
// definition that starts at Start and has PerDegree of them per degree.
float RegularCentroidCoordinate(float start, int32_t perDegree, int64_t index);

// The open streams of a grid file while a grid is written or read: "TGrid"
// and the stream of each heir, by name. A grid's WriteStreams and ReadStreams
// create or open their own stream here; every cell's Write and Read receive
// the set and take the streams of their class from it. The streams stay open
// until the set goes.
class TGridStreams {
public:
    explicit TGridStreams(TStructuredStorage& storage);
    ~TGridStreams();
    TGridStreams(const TGridStreams&) = delete;
    TGridStreams& operator=(const TGridStreams&) = delete;

    TStructuredStorage& Storage() const { return FStorage; }
    // Writing: creates the stream Name.
    TStream& Create(const std::string& name);
    // Reading: opens the stream Name; a file without it raises EGridFileError.
    TStream& Open(const std::string& name);
    // The stream Name created or opened before; EGridFileError when it is not open.
    TStream& operator[](std::string_view name) const;
    // Writing: the stream Name is complete and closed. The file being built writes a stream
    // straight through only while every stream made before it is complete, so one that is
    // written whole at once is completed before the next is made.
    void Complete(std::string_view name);
    // Reading: the grid is read; bytes left over after the data of any stream opened are
    // damage (EStreamError naming the stream).
    void FinishReading() const;
    // Reading: where each stream opened so far stands (Mark), and the way back there (Rewind):
    // the streams opened since are closed, the others go back to where they stood.
    using TReadMark = std::vector<int64_t>;
    TReadMark Mark() const;
    void Rewind(const TReadMark& mark);

private:
    TStructuredStorage& FStorage;
    std::vector<std::pair<std::string, std::unique_ptr<TStream>>> FStreams;
};

// The streams that every grid file holds besides "Log".
inline constexpr char MetaDataStreamName[] = "MetaData";
inline constexpr char GridStreamName[] = "TGrid";

// Cells come and go by the hundred thousand with their grid: among the small pieces.
class TGridCell : public TSmallBlockObject {
public:
    TGridCell() = default;
    ~TGridCell() override = default;
    TGridCell(const TGridCell&) = delete;
    TGridCell& operator=(const TGridCell&) = delete;

    int32_t Column = 0;
    int32_t Row = 0;
    TGridPoint Centroid{0.0f, 0.0f};
    TGrid* Grid = nullptr;  // the owning grid, not owned

    // Writes Column, Row and the centroid into the "TGrid" stream; heirs
    // then append their part of the record to their own stream.
    virtual void Write(TGridStreams& streams);
    // Reads what Write wrote, from the same streams.
    virtual void Read(TGridStreams& streams);
    // Sets the shape's "COL" and "ROW"; heirs then set their value attributes
    // by Statistic (and N for the n-th largest and smallest).
    virtual void SetShapeAttributes(TGISShape& shape, TStatistic statistic, int32_t n);
};

class TGrid : public TKestroLoggingObject {
public:
    using TGridClassTable = TClassCodeTable<TGridClassCode, TGrid, TbGridDefinition*>;
    using TCellClassTable = TClassCodeTable<TCellClassCode, TGridCell>;

    // No cells, the definition borrowed (not owned).
    explicit TGrid(TbGridDefinition* gridDefinition);
    ~TGrid() override;

    // The classes the loaders create for each stored code and the codes the
    // writer stores for each class. Every grid and cell class registers
    // itself from its own unit (RegisterGridClass and friends), so a library
    // adds its classes without touching this one.
    static TGridClassTable& GridClasses();
    static TCellClassTable& CellClasses();

    // Grid class T writes Code, and Code reads as T (created on the
    // definition read from the file). A code that another class reads as
    // already raises EAssertionFailed and changes nothing.
    template <class T>
    static void RegisterGridClass(TGridClassCode code) {
        static_assert(std::is_base_of_v<TGrid, T>);
        RegisterReader(GridClasses(), code,
                       [](TbGridDefinition* d) -> std::unique_ptr<TGrid> { return std::make_unique<T>(d); });
        GridClasses().Writes<T>(code);
    }
    // A variant T that writes the code of the class it reads back as.
    template <class T>
    static void RegisterGridVariant(TGridClassCode code) {
        static_assert(std::is_base_of_v<TGrid, T>);
        GridClasses().Writes<T>(code);
    }
    // Cell class T writes Code, and Code reads as T.
    template <class T>
    static void RegisterCellClass(TCellClassCode code) {
        static_assert(std::is_base_of_v<TGridCell, T>);
        RegisterReader(CellClasses(), code, []() -> std::unique_ptr<TGridCell> { return std::make_unique<T>(); });
        CellClasses().Writes<T>(code);
    }

    TbGridDefinition* GridDefinition() const { return FGridDefinition.Get(); }
    // True for a grid that the loaders made: it owns the definition they read.
    bool OwnsGridDefinition() const { return FGridDefinition.Owns(); }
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
    // The positions that IsValidCell accepts: every column and row of a regular definition, the
    // positions that the shapes give of a shapefile definition. Counted, never walked.
    int64_t ValidCellCount() const;
    TGridPoint GetCentroid(int32_t column, int32_t row) const;
    // The column or row under a point; -1 when none can be found. For a
    // regular definition the result is not compared with the grid's size (a
    // point less than a cell west or south of the start gives 0).
    int32_t ColumnOfPoint(const TGridPoint& point) const { return IndexOfPoint(point, true); }
    int32_t RowOfPoint(const TGridPoint& point) const { return IndexOfPoint(point, false); }

    // Visits every cell, ascending column, ascending row within a column.
    void ForEachCell(const std::function<void(TGridCell&)>& visit) const;
    // Visits every position that IsValidCell accepts, in the same order: every column and row of a
    // regular definition, the positions that the shapes give of a shapefile definition.
    void ForEachValidPosition(const std::function<void(int32_t column, int32_t row)>& visit) const;

    // Persistence: "Log", "MetaData", then WriteStreams.
    void UpdateLog() override;
    void SaveToStorage(TStructuredStorage& storage) override;

    // Loaders: the grid of the stored class with its cells (those the mask
    // grid holds, when one is given); the caller owns it. A file that cannot
    // be what this program writes raises EGridFileError naming the file. A
    // grid definition that differs from the library's of the same name is read
    // as the file gives it, with a "Warning:" line naming what differs.
    // Prepare, when given, is called on the grid made for the file before its
    // cells are read (to tell it what of them to keep, say). The grid is read
    // in Context: its grid definition is made on the context's connection
    // with its setup as owner, so that a stored definition of the same name
    // takes its row, and what an heir's streams name in the library is looked
    // up there (ReadContext). An empty context reads a definition on its own,
    // not matched to a library.
    using TPrepareRead = std::function<void(TGrid&)>;
    static std::unique_ptr<TGrid> LoadGridFromStorage(TStructuredStorage& storage, const TRunContext& context,
                                                      const TGrid* maskGrid, TProgressForm* progress = nullptr,
                                                      const TPrepareRead& prepare = {});
    static std::unique_ptr<TGrid> LoadWholeGridFromStorage(TStructuredStorage& storage, const TRunContext& context,
                                                           TProgressForm* progress = nullptr);
    static std::unique_ptr<TGrid> LoadGridFromFile(const std::string& fileName, const TRunContext& context,
                                                   const TGrid* maskGrid, TProgressForm* progress = nullptr,
                                                   const TPrepareRead& prepare = {});
    static std::unique_ptr<TGrid> LoadWholeGridFromFile(const std::string& fileName, const TRunContext& context,
                                                        TProgressForm* progress = nullptr);
    // The grid of the class the file's "MetaData" names, on the grid definition stored there (owned), with
    // what its own streams hold before the cells (ReadHead: an air quality grid's pollutant) and no cell,
    // once the file's cell records ("TGrid") and its "Log" have been checked against the definition as a
    // load checks them, without the cells' own streams: what a command asks of a grid's file (its class,
    // definition and pollutant) is answered before anything sized by the definition (a crosswalk to it, a
    // grid on it) starts. The caller owns it.
    static std::unique_ptr<TGrid> ReadGridHeadFromFile(const std::string& fileName, const TRunContext& context);
    // The grid definition of ReadGridHeadFromFile; the caller owns it.
    static std::unique_ptr<TbGridDefinition> ReadGridDefinitionFromFile(const std::string& fileName,
                                                                        const TRunContext& context);

    // GIS layer.
    virtual void AddLayerFields(TGISLayer& layer);
    // A new layer "GISLayerProperty" in the viewer (which owns it) with one
    // shape per cell: the cell's rectangle (edges from the definition) for a
    // regular definition, the cell's shape for a shapefile definition, whose
    // projection the layer takes.
    TGISLayer& BuildGridLayer(TGISViewer& viewer);
    // The shapefile layer of a shapefile definition; nullptr otherwise.
    const TGISLayer* ShapefileLayer() const { return FShapeLayer; }

protected:
    // The grid file's streams after "MetaData". An heir overrides both: it
    // creates (opens) its own stream in Streams, writes (reads) its grid-level
    // data there, then calls the inherited one; the base writes (reads)
    // "TGrid" and runs every cell's Write (Read) with the same Streams, so
    // each cell adds its part to each heir's stream in the order of "TGrid".
    virtual void WriteStreams(TGridStreams& streams);
    virtual void ReadStreams(TGridStreams& streams, const TGrid* maskGrid);
    // What ReadStreams reads of the grid's own streams before the cells that a command asks of a file
    // before reading it (ReadGridHeadFromFile); the base reads nothing.
    virtual void ReadHead(TGridStreams& streams);
    // The cell that ReadStreams reads the next stored record into: one of the
    // class the file's cell code reads as (CellClasses). An heir whose cells
    // work on its own data makes its cells here and hands itself to them.
    virtual std::unique_ptr<TGridCell> NewStoredCell(TCellClassCode code);

    // True when ReadStreams (an heir's and its cells' parts included) reads the file alone,
    // nothing from the library or from any state another grid shares, so that the grids of
    // several files may read theirs at once (TGridFilesReading).
    virtual bool ReadsStreamsAlone() const { return false; }

    // Frees every cell (heirs whose cells refer to their data, before it goes).
    void ClearCells();

    // The context a loader reads the grid in, set before ReadStreams; empty
    // for a grid made in memory.
    const TRunContext& ReadContext() const { return FReadContext; }
    // Reading: the cell class of the file's "MetaData", which ReadStreams makes the cells of (NewStoredCell).
    TCellClassCode StoredCellClass() const { return FCellClass; }
    // Reading: the count of cell records that "TGrid" holds, read apart from the streams of the reading, in
    // which "TGrid" may not be open yet (a head read before the cells checks its own stream against it).
    static int32_t StoredCellCount(const TGridStreams& streams);

private:
    friend class TGridFilesReading;

    template <class Table>
    static void RegisterReader(Table& table, typename Table::TCode code, typename Table::TFactory factory) {
        const typename Table::TFactory previous = table.Reads(code, factory);
        if (previous && previous != factory) {
            table.Reads(code, previous);
            DuplicateCode(static_cast<unsigned>(code));
        }
    }
    [[noreturn]] static void DuplicateCode(unsigned code);

    // The parts of a load: the grid made for the file from "MetaData" (its definition matched
    // to the library's; Differences says what differs), before its streams are read; once
    // they are, the streams checked to their end and the differences said; the file's "Log"
    // read and checked against "MetaData". ReadingFile runs a part with the file's damage
    // reported as EGridFileError naming Path.
    static std::unique_ptr<TGrid> BeginLoad(TGridStreams& streams, const TRunContext& context, TProgressForm* progress,
                                            const TPrepareRead& prepare, std::string& differences);
    void EndLoad(const TGridStreams& streams, const std::string& differences) const;
    void ReadFileLog(TStructuredStorage& storage, const std::string& fileName);
    template <class TRead>
    static auto ReadingFile(const std::string& path, TRead read) -> decltype(read());

    // What "TGrid" holds before its cell records, and the extent that the records reach.
    struct TStoredExtent {
        int32_t MaxColumn = 0, MaxRow = 0, Count = 0;
    };
    static TStoredExtent ReadStoredExtent(TStream& s);
    // Raises the stream's Damaged error when the I-th record's cell lies outside the definition or (on a
    // regular one) has its centroid in another cell; Reached takes its column and row.
    void CheckCellRecord(TStream& s, int32_t i, const TGridCell& cell, TStoredExtent& reached) const;
    // Raises it when the stored extent is not the one the records reached or bytes follow the records.
    static void CheckStoredExtent(TStream& s, const TStoredExtent& stored, const TStoredExtent& reached);
    // The records of "TGrid" read and checked as ReadStreams checks them, none kept.
    void CheckCellRecords(TGridStreams& streams) const;

    void InitShapes();
    int32_t IndexOfPoint(const TGridPoint& point, bool column) const;
    uint8_t FirstCellCode() const;

    TMaybeOwned<TbGridDefinition> FGridDefinition;
    TRunContext FReadContext;
    // Per column the cells by row, each column's list a piece of the pool; both take memory for the
    // cells held, not for the positions they reach.
    struct TCellColumn {
        TKeyedRun<std::unique_ptr<TGridCell>, TSmallBlockAllocator<std::unique_ptr<TGridCell>>> Rows;
        explicit operator bool() const { return !Rows.Empty(); }
    };
    TKeyedRun<TCellColumn> FCells;
    int32_t FMaxColumn = 0;
    int32_t FMaxRow = 0;
    int32_t FCellCount = 0;
    TCellClassCode FCellClass = TCellClassCode::GridCell;
    // Shapefile definitions: the centroid of each position within the definition that a shape
    // of the shapefile gives (its "COL" and "ROW"; of two shapes at one position the later),
    // sorted by position, and the shapefile layer in its viewer.
    struct TPlacedCentroid {
        int64_t Position;  // column << 32 | row
        TGridPoint Centroid;
    };
    std::vector<TPlacedCentroid> FCentroids;
    const TGridPoint* FindCentroid(int32_t column, int32_t row) const;
    std::unique_ptr<TGISViewer> FViewer;
    TGISLayer* FShapeLayer = nullptr;
    mutable std::unique_ptr<TShapeLocator> FShapeLocator;  // over FShapeLayer, made on the first IndexOfPoint
};

// Grid files read together, each as TGrid::LoadGridFromFile reads it. Made on the
// thread that alone reads the library: each file is opened and what names the library
// is read (its grid definition), and where no grid's own streams read from the library
// (TGrid::ReadsStreamsAlone) their cells are read side by side on up to Threads threads
// (0: one per core) of their own, beside the caller, else here. Finish waits for them
// and gives the grids in the files' order, with what the files say as if each were read
// whole before the next: the warnings of each in turn, and of the failures (none is
// raised before Finish) the one of the earliest file. The mask grid must outlive the
// reading; a reading dropped unfinished waits for its threads and says nothing.
class TGridFilesReading {
public:
    TGridFilesReading(const std::vector<std::string>& fileNames, const TRunContext& context, const TGrid* maskGrid,
                      const TGrid::TPrepareRead& prepare, unsigned threads);
    ~TGridFilesReading();
    TGridFilesReading(const TGridFilesReading&) = delete;
    TGridFilesReading& operator=(const TGridFilesReading&) = delete;

    std::vector<std::unique_ptr<TGrid>> Finish();

private:
    struct TFileRead;
    std::vector<std::string> FFileNames;
    std::vector<TFileRead> FFiles;
    size_t FBegun = 0;
    std::unique_ptr<TWorkerPool> FReaders;
};

// True when both definitions describe the same grid: both null, or the same
// name (case-sensitive), columns, rows and type, and for a regular grid the
// same starting point and densities, for a shapefile grid the same shapefile
// name.
bool CompareGridDefinitions(const TbGridDefinition* a, const TbGridDefinition* b);

}  // namespace kestro
