/*
 * Reads and writes a grid: a grid definition plus cells held sparsely by column and row, kept in a
 * structured storage as a "MetaData" stream (the grid's and cells' class codes, then the
 * definition) and a "TGrid" stream (extent, cell count, then one record per cell). Loading runs
 * BeginLoad (codes and definition, the grid made by its class code), then ReadStreams (every
 * record checked and placed), then EndLoad (each open stream checked, differences from the library
 * said), then ReadFileLog (the "Log" stream compared with the definition). TGridStreams holds the
 * streams open during one save or load so that a cell's Read and Write find them by name.
 * TGridFilesReading begins several loads one by one on the calling thread, may read their cells on
 * worker threads, and finishes them in file order. A shapefile definition's centroids come from
 * its shapes, kept sorted by packed position for lookup.
 */
#include "core/Grid.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

#include "objects/base/StringUtilities.h"
#include "objects/base/dGlobals.h"
#include "objects/entities/bGridDefinition.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/GeosShapes.h"
#include "platform/Interrupt.h"
#include "platform/Parallel.h"
#include "platform/ProgressLine.h"
#include "platform/System.h"

namespace kestro {

namespace {

// Reading: anything that is not what a writer of this program produces
// becomes one error naming the file.
[[noreturn]] void DamagedFile(const std::string& place, const std::string& detail) {
    // ReadingFile catches this class again and passes its text to DamagedFile with the file's
    // path.
    throw EGridFileError("Damaged grid file " + place + ": " + detail);
}

// A cell's record in "TGrid": column, row and the centroid's two Singles.
constexpr size_t CellRecordBytes = 16;

int32_t TruncatedOrNone(long double value) {
    if (!std::isfinite(value) || value <= static_cast<long double>(std::numeric_limits<int32_t>::min()) - 1 ||
        value >= static_cast<long double>(std::numeric_limits<int32_t>::max()) + 1)
        return -1;
    return static_cast<int32_t>(std::trunc(value));
}

// What of a grid definition read from a file differs from the library's row of the same name, which it was
// loaded over ("rows per latitude 16777215 in the file, 10 in the library; ..."); empty when nothing does or the
// library has no such row. The grid is read on the file's values; the differences are said, since results placed
// on the file's cells then answer to another grid than the library's of that name.
std::string LibraryDifferences(const TbGridDefinition& definition) {
    // Rec holds the values read from the file, Saved those of the library's row; an ID of -1
    // leaves nothing to compare with.
    if (definition.GetID() == -1) return {};
    const TGridDefinitionRecord& file = definition.Rec;
    const TGridDefinitionRecord& library = definition.Saved;
    std::string text;
    auto compare = [&](const char* what, const std::string& inFile, const std::string& inLibrary) {
        if (inFile != inLibrary)
            text += (text.empty() ? "" : "; ") + std::string(what) + " " + inFile + " in the file, " + inLibrary +
                    " in the library";
    };
    // A result reads like "columns 100 in the file, 120 in the library; rows 80 in the file, 90 in
    // the library".
    compare("grid type", file.GridType == GridTypeRegular ? "Regular" : "Shapefile",
            library.GridType == GridTypeRegular ? "Regular" : "Shapefile");
    compare("columns", std::to_string(file.Columns), std::to_string(library.Columns));
    compare("rows", std::to_string(file.Rows), std::to_string(library.Rows));
    // Once the types differ, the fields of one type have no counterpart in the other, so the
    // comparison stops after the common ones.
    if (file.GridType != library.GridType) return text;
    if (file.GridType == GridTypeRegular) {
        // The starting point is compared as the text SingleText makes of each Single, the same
        // text the message shows.
        compare("starting latitude", SingleText(file.StartingPoint[0]), SingleText(library.StartingPoint[0]));
        compare("starting longitude", SingleText(file.StartingPoint[1]), SingleText(library.StartingPoint[1]));
        compare("columns per longitude", std::to_string(file.ColumnsPerLongitude),
                std::to_string(library.ColumnsPerLongitude));
        compare("rows per latitude", std::to_string(file.RowsPerLatitude), std::to_string(library.RowsPerLatitude));
    } else {
        compare("shapefile", file.ShapefileName, library.ShapefileName);
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Open streams

TGridStreams::TGridStreams(TStructuredStorage& storage) : FStorage(storage) {}

TGridStreams::~TGridStreams() {
    // Released last opened first, as the heirs' nested calls would.
    while (!FStreams.empty()) FStreams.pop_back();
}

TStream& TGridStreams::Create(const std::string& name) {
    // The name is kept beside the stream for operator[] and Complete; the stream is held by
    // pointer, so the reference returned stays valid when later streams are added.
    FStreams.emplace_back(name, FStorage.CreateStream(name));
    return *FStreams.back().second;
}

TStream& TGridStreams::Open(const std::string& name) {
    std::unique_ptr<TStream> stream;
    try {
        stream = FStorage.OpenStream(name);
    } catch (const Exception&) {
        // Any failure to open becomes this message; ReadingFile adds the file's path.
        throw EGridFileError("the stream \"" + name + "\" is missing.");
    }
    FStreams.emplace_back(name, std::move(stream));
    return *FStreams.back().second;
}

// Closes the first open stream of that name and ignores a name not open; SaveToStorage uses it to
// close "MetaData" before the cell streams are made.
void TGridStreams::Complete(std::string_view name) {
    for (auto it = FStreams.begin(); it != FStreams.end(); ++it)
        if (it->first == name) {
            FStreams.erase(it);
            return;
        }
}

// EndLoad calls this only after all reading, so every stream still open, "MetaData" included, is
// checked once its last reader is done.
void TGridStreams::FinishReading() const {
    for (const auto& open : FStreams) open.second->CheckBytesLeft();
}

TGridStreams::TReadMark TGridStreams::Mark() const {
    // Positions are taken in the order the streams were opened; Rewind matches them to streams by
    // that order.
    TReadMark mark;
    for (const auto& open : FStreams) mark.push_back(open.second->Position());
    return mark;
}

void TGridStreams::Rewind(const TReadMark& mark) {
    while (FStreams.size() > mark.size()) FStreams.pop_back();
    for (size_t i = 0; i < FStreams.size(); ++i) FStreams[i].second->Seek(mark[i]);
}

TStream& TGridStreams::operator[](std::string_view name) const {
    for (const auto& [open, stream] : FStreams)
        if (open == name) return *stream;
    // Reached, for example, when a cell's Write runs before Create has made the stream it writes
    // to.
    throw EGridFileError("The grid's \"" + std::string(name) + "\" stream is not open.");
}

// ---------------------------------------------------------------------------
// Cells

void TGridCell::Write(TGridStreams& streams) {
    TStream& s = streams[GridStreamName];
    // The field order here and in Read must stay the same: 4 + 4 + 4 + 4 bytes, the
    // CellRecordBytes that ReadStoredExtent counts per record.
    s.WriteInt32(Column);
    s.WriteInt32(Row);
    s.WriteSingle(Centroid[0]);
    s.WriteSingle(Centroid[1]);
}

void TGridCell::Read(TGridStreams& streams) {
    TStream& s = streams[GridStreamName];
    Column = s.ReadInt32();
    Row = s.ReadInt32();
    Centroid[0] = s.ReadSingle();
    Centroid[1] = s.ReadSingle();
}

void TGridCell::SetShapeAttributes(TGISShape& shape, TStatistic, int32_t) {
    // The statistic and number are unused for a plain cell; only the position is written.
    shape.SetField("COL", Column);
    shape.SetField("ROW", Row);
}

// ---------------------------------------------------------------------------
// Class tables

// The tables start with the base classes; every heir adds itself.
TGrid::TGridClassTable& TGrid::GridClasses() {
    // The function-local static is built once, on first use, before any heir adds itself; Writes
    // maps a class to its code for saving, Reads maps a code to a maker for loading.
    static TGridClassTable table = [] {
        TGridClassTable t;
        t.Writes<TGrid>(TGridClassCode::Grid);
        t.Reads(TGridClassCode::Grid, [](TbGridDefinition* d) { return std::make_unique<TGrid>(d); });
        return t;
    }();
    return table;
}

TGrid::TCellClassTable& TGrid::CellClasses() {
    static TCellClassTable table = [] {
        TCellClassTable t;
        t.Writes<TGridCell>(TCellClassCode::GridCell);
        t.Reads(TCellClassCode::GridCell, []() { return std::make_unique<TGridCell>(); });
        return t;
    }();
    return table;
}

void TGrid::DuplicateCode(unsigned code) {
    throw EAssertionFailed("Two classes are registered to read class code " + std::to_string(code) + ".");
}

// ---------------------------------------------------------------------------
// Grid

TGrid::TGrid(TbGridDefinition* gridDefinition) : FGridDefinition(gridDefinition) { InitShapes(); }

void TGrid::ClearCells() {
    // Only the cells go: FMaxColumn and FMaxRow keep their values.
    FCells.Clear();
    FCellCount = 0;
}

TGrid::~TGrid() {
    FCells.Clear();
    // The locator is built over FShapeLayer, which FViewer's Open returned, so it is reset before
    // the viewer that holds the layer.
    FShapeLocator.reset();
    FShapeLayer = nullptr;
    FViewer.reset();
}

void TGrid::InitShapes() {
    // Everything is cleared first, so a regular definition, or none, leaves no centroids, viewer
    // or layer behind.
    FCentroids.clear();
    FShapeLocator.reset();
    FViewer.reset();
    FShapeLayer = nullptr;
    if (!FGridDefinition || FGridDefinition->Rec.GridType != GridTypeShapefile) return;
    const auto& rec = FGridDefinition->Rec;
    FViewer = std::make_unique<TGISViewer>();
    FShapeLayer = &FViewer->Open(GetShapefilePath(rec.ShapefileName, false));
    // Negative counts become 0, which the test below then fails for every shape.
    const int64_t columns = std::max(rec.Columns, 0), rows = std::max(rec.Rows, 0);
    // One entry for each shape within the definition, whatever columns and rows it claims.
    FCentroids.reserve(static_cast<size_t>(FShapeLayer->ShapeCount()));
    for (int32_t i = 0; i < FShapeLayer->ShapeCount(); ++i) {
        const TGISShape& shape = FShapeLayer->Shape(i);
        const double col = shape.GetFieldAsNumber("COL"), row = shape.GetFieldAsNumber("ROW");
        // Written negated so that a NaN field also fails it; a fractional COL or ROW passes and is
        // truncated in the cast below, so 2.7 counts as 2.
        if (!(col >= 1 && col <= static_cast<double>(columns) && row >= 1 && row <= static_cast<double>(rows)))
            continue;
        const TGISPoint c = shape.Centroid();
        // The column goes in the high 32 bits and the row in the low, so ascending packed values
        // order by column, then row: column 3, row 5 packs as 3 << 32 | 5. The centroid is stored
        // latitude (Y) first, as TGridPoint is.
        FCentroids.push_back({static_cast<int64_t>(col) << 32 | static_cast<int64_t>(row),
                              {static_cast<float>(c[1]), static_cast<float>(c[0])}});
    }
    // Of the shapes at one position the later one counts, as it would have overwritten the earlier.
    std::stable_sort(FCentroids.begin(), FCentroids.end(),
                     [](const TPlacedCentroid& a, const TPlacedCentroid& b) { return a.Position < b.Position; });
    // Walking backwards, unique keeps the first of each run met, which is the last in file order,
    // and moves the kept entries to the back; shapes A, A', B at two positions leave A', B, still
    // ascending.
    const auto later =
        std::unique(FCentroids.rbegin(), FCentroids.rend(),
                    [](const TPlacedCentroid& a, const TPlacedCentroid& b) { return a.Position == b.Position; });
    // The reverse iterator's base marks where the kept entries start, so erasing everything before
    // it leaves only them.
    FCentroids.erase(FCentroids.begin(), later.base());
}

const TGridPoint* TGrid::FindCentroid(int32_t column, int32_t row) const {
    // A negative row would sign-extend over the column's bits in the packed value, and no position
    // below 1 is ever stored.
    if (column < 1 || row < 1) return nullptr;
    const int64_t position = int64_t{column} << 32 | row;
    // Binary search relies on the ascending order InitShapes leaves FCentroids in.
    const auto it = std::lower_bound(FCentroids.begin(), FCentroids.end(), position,
                                     [](const TPlacedCentroid& a, int64_t p) { return a.Position < p; });
    return it != FCentroids.end() && it->Position == position ? &it->Centroid : nullptr;
}

TGridCell* TGrid::GetCell(int32_t column, int32_t row) const {
    // Two lookups, first the column, then the row within it; either missing gives null.
    const TCellColumn* col = FCells.Find(column);
    if (!col) return nullptr;
    const std::unique_ptr<TGridCell>* cell = col->Rows.Find(row);
    return cell ? cell->get() : nullptr;
}

bool TGrid::IsValidCell(int32_t column, int32_t row) const {
    if (!FGridDefinition) return false;
    const auto& rec = FGridDefinition->Rec;
    if (column < 1 || column > rec.Columns || row < 1 || row > rec.Rows) return false;
    if (rec.GridType != GridTypeShapefile) return true;
    const TGridPoint* centroid = FindCentroid(column, row);
    // A shape whose centroid is exactly (0, 0) does not count, which is also what GetCentroid
    // returns for a position without a shape.
    return centroid && ((*centroid)[0] != 0.0f || (*centroid)[1] != 0.0f);
}

int64_t TGrid::ValidCellCount() const {
    if (!FGridDefinition) return 0;
    const auto& rec = FGridDefinition->Rec;
    if (rec.Columns < 1 || rec.Rows < 1) return 0;
    // The product is taken in 64 bits: 50000 × 50000 is 2.5e9, past int32.
    if (rec.GridType != GridTypeShapefile) return int64_t{rec.Columns} * rec.Rows;
    // FCentroids holds only positions within the definition's columns and rows, so this counts the
    // same positions that IsValidCell accepts.
    return std::count_if(FCentroids.begin(), FCentroids.end(),
                         [](const TPlacedCentroid& c) { return c.Centroid[0] != 0.0f || c.Centroid[1] != 0.0f; });
}

void TGrid::SetCell(int32_t column, int32_t row, std::unique_ptr<TGridCell> cell) {
    // A position outside the definition is ignored, whether setting or clearing.
    if (!IsValidCell(column, row)) return;
    // A null cell clears the position; the extent is not shrunk.
    if (!cell) {
        TCellColumn* col = FCells.Find(column);
        std::unique_ptr<TGridCell>* slot = col ? col->Rows.Find(row) : nullptr;
        if (slot && *slot) {
            slot->reset();
            --FCellCount;
        }
        return;
    }
    // Slot makes the column and row entries when missing, so the count and extent grow only when
    // the slot was empty.
    auto& slot = FCells.Slot(column).Rows.Slot(row);
    if (!slot) {
        FMaxColumn = std::max(FMaxColumn, column);
        FMaxRow = std::max(FMaxRow, row);
        ++FCellCount;
    }
    cell->Column = column;
    cell->Row = row;
    cell->Grid = this;
    // Every placed cell takes the definition's centroid, whatever it carried before.
    cell->Centroid = GetCentroid(column, row);
    // The same cell set again stays; another one replaces (and frees) it.
    if (slot.get() != cell.get())
        slot = std::move(cell);
    else
        static_cast<void>(cell.release());
}

// The middle of band index: start + (2 × index − 1) / (2 × perDegree). With start 40 and 10 per
// degree, index 1 gives 40.05 and index 3 gives 40.25; the sum is taken in long double and 2 ×
// index in 64 bits, then rounded once to a Single.
float RegularCentroidCoordinate(float start, int32_t perDegree, int64_t index) {
    return static_cast<float>(static_cast<long double>(start) + static_cast<long double>(2 * index - 1) /
                                                                    static_cast<long double>(2 * int64_t{perDegree}));
}

TGridPoint TGrid::GetCentroid(int32_t column, int32_t row) const {
    // (0, 0) is returned when there is no definition, for an unknown grid type, and for a
    // shapefile position without a shape.
    TGridPoint p{0.0f, 0.0f};
    if (!FGridDefinition) return p;
    const auto& rec = FGridDefinition->Rec;
    if (rec.GridType == GridTypeRegular) {
        p = {RegularCentroidCoordinate(rec.StartingPoint[0], rec.RowsPerLatitude, row),
             RegularCentroidCoordinate(rec.StartingPoint[1], rec.ColumnsPerLongitude, column)};
    } else if (rec.GridType == GridTypeShapefile) {
        if (const TGridPoint* centroid = FindCentroid(column, row)) p = *centroid;
    }
    return p;
}

// Regular: Trunc((coordinate - start) x density + 1); shapefile: the "COL" or
// "ROW" of the shape under the point (X = longitude, Y = latitude).
int32_t TGrid::IndexOfPoint(const TGridPoint& point, bool column) const {
    if (!FGridDefinition) return -1;
    const auto& rec = FGridDefinition->Rec;
    const int axis = column ? 1 : 0;
    // With start 40 and 10 rows per degree, latitude 40.25 gives 0.25 × 10 + 1 = 3.5, so row 3,
    // the row whose centroid GetCentroid puts at 40.25; latitude 39.95 gives 0.5, so 0, no
    // position.
    if (rec.GridType == GridTypeRegular)
        return TruncatedOrNone((static_cast<long double>(point[axis]) - rec.StartingPoint[axis]) *
                                   (column ? rec.ColumnsPerLongitude : rec.RowsPerLatitude) +
                               1);
    if (rec.GridType == GridTypeShapefile && FShapeLayer) {
        // The locator is built on the first shapefile lookup and kept for later ones, although the
        // method is const.
        if (!FShapeLocator) FShapeLocator = std::make_unique<TShapeLocator>(*FShapeLayer);
        const TGISShape* shape = FShapeLocator->Locate(point[1], point[0], 1.0);
        return shape ? TruncatedOrNone(std::llround(shape->GetFieldAsNumber(column ? "COL" : "ROW"))) : -1;
    }
    return -1;
}

void TGrid::ForEachCell(const std::function<void(TGridCell&)>& visit) const {
    // Only held cells are visited; the column and row keys are ignored because each cell carries
    // its own.
    FCells.ForEach([&visit](int32_t /*column*/, const TCellColumn& col) {
        col.Rows.ForEach([&visit](int32_t /*row*/, const std::unique_ptr<TGridCell>& cell) { visit(*cell); });
    });
}

void TGrid::ForEachValidPosition(const std::function<void(int32_t, int32_t)>& visit) const {
    if (!FGridDefinition) return;
    const auto& rec = FGridDefinition->Rec;
    // A regular definition yields every position, column by column; a shapefile one yields its
    // centroids in packed order, ascending column then row, skipping those IsValidCell refuses.
    if (rec.GridType != GridTypeShapefile) {
        for (int32_t column = 1; column <= rec.Columns; ++column)
            for (int32_t row = 1; row <= rec.Rows; ++row) visit(column, row);
        return;
    }
    for (const TPlacedCentroid& c : FCentroids) {
        const auto column = static_cast<int32_t>(c.Position >> 32), row = static_cast<int32_t>(c.Position);
        if (IsValidCell(column, row)) visit(column, row);
    }
}

// ---------------------------------------------------------------------------
// Writing

void TGrid::UpdateLog() {
    // The definition's log is set before the base writes the log, so the saved log describes the
    // definition written to "MetaData".
    if (FGridDefinition) GetLog().SetChild("Grid Definition", GridDefinitionLog(*FGridDefinition));
    TKestroLoggingObject::UpdateLog();
}

uint8_t TGrid::FirstCellCode() const {
    // Only the first held cell is asked for its class: loading makes every cell with the one code
    // stored here, and 0 is written for a grid without cells.
    const TGridCell* first = nullptr;
    FCells.ForEach([&first](int32_t /*column*/, const TCellColumn& column) {
        const std::unique_ptr<TGridCell>* cell = first ? nullptr : column.Rows.FirstHeld();
        if (cell) first = cell->get();
    });
    return first ? static_cast<uint8_t>(CellClasses().CodeOf(*first)) : 0;
}

void TGrid::SaveToStorage(TStructuredStorage& storage) {
    TKestroLoggingObject::SaveToStorage(storage);
    TGridStreams streams(storage);
    TStream& meta = streams.Create(MetaDataStreamName);
    // The grid's code, then the cell code, then the definition: the order BeginLoad reads them in.
    meta.WriteByte(static_cast<uint8_t>(GridClasses().CodeOf(*this)));
    meta.WriteByte(FirstCellCode());
    FGridDefinition->SaveToStream(meta, Progress);
    // "MetaData" is closed before WriteStreams makes the cell stream.
    streams.Complete(MetaDataStreamName);
    WriteStreams(streams);
}

void TGrid::WriteStreams(TGridStreams& streams) {
    TStream& s = streams.Create(GridStreamName);
    // ReadStreams and CheckCellRecords check this extent and count against the records that
    // follow, one written for each cell ForEachCell visits.
    s.WriteInt32(FMaxColumn);
    s.WriteInt32(FMaxRow);
    s.WriteInt32(FCellCount);
    TProgressLine progress("Saving " + streams.Storage().ShortPathName(), "cells", static_cast<size_t>(FCellCount));
    TProgressCounter counter(&progress);
    ForEachCell([&streams, &counter](TGridCell& cell) {
        cell.Write(streams);
        counter.Step();
    });
}

// ---------------------------------------------------------------------------
// Reading

std::unique_ptr<TGridCell> TGrid::NewStoredCell(TCellClassCode code) { return CellClasses().Create(code); }

namespace {

// The I-th record (from 0) of "TGrid" in messages, made only when one is needed: most grids fail nowhere.
std::string CellPlace(int32_t i, int32_t column, int32_t row) {
    // Records are counted from 1 in messages: the record read at index 0 is "cell 1".
    return "cell " + std::to_string(i + 1) + " at column " + std::to_string(column) + ", row " + std::to_string(row);
}

}  // namespace

// "TGrid" begins with the grid's extent and its count of cell records.
TGrid::TStoredExtent TGrid::ReadStoredExtent(TStream& s) {
    TStoredExtent extent;
    extent.MaxColumn = s.ReadInt32();
    extent.MaxRow = s.ReadInt32();
    extent.Count = s.ReadCount(CellRecordBytes, "cell count");
    return extent;
}

int32_t TGrid::StoredCellCount(const TGridStreams& streams) {
    // A second set of streams on the same storage reads the header, leaving the positions of the
    // caller's streams untouched.
    TGridStreams apart(streams.Storage());
    return ReadStoredExtent(apart.Open(GridStreamName)).Count;
}

void TGrid::CheckCellRecord(TStream& s, int32_t i, const TGridCell& cell, TStoredExtent& reached) const {
    const int32_t column = cell.Column, row = cell.Row;
    // Every record is checked before the mask decides whether to keep it, so a masked read still
    // refuses a damaged file.
    if (!IsValidCell(column, row)) s.Fail(CellPlace(i, column, row) + " lies outside the grid definition.");
    // A regular definition gives every cell's centroid, and the centroid stored with each cell was computed
    // from the definition it was written on: a cell whose centroid lies in another cell of the definition read
    // has been renumbered, or the definition (its start or density) is not the one the cells were laid out on.
    // A shapefile grid's centroids come from the library's shapefile of that name where there is one, which
    // may be drawn apart from the file's; they are not compared.
    if (GridDefinition()->Rec.GridType == GridTypeRegular) {
        // With start 40 and 10 rows per degree, a stored centroid latitude of 40.25 lies in row 3;
        // a record that says row 4 fails.
        const int32_t centroidColumn = ColumnOfPoint(cell.Centroid), centroidRow = RowOfPoint(cell.Centroid);
        if (centroidColumn != column || centroidRow != row)
            s.Fail(CellPlace(i, column, row) + " has its centroid at latitude " + SingleText(cell.Centroid[0]) +
                   ", longitude " + SingleText(cell.Centroid[1]) + ", which the grid definition \"" +
                   GridDefinition()->Rec.GridDefinitionName + "\" places in column " + std::to_string(centroidColumn) +
                   ", row " + std::to_string(centroidRow) + ".");
    }
    // The maxima gather over every record, kept or not, for CheckStoredExtent.
    reached.MaxColumn = std::max(reached.MaxColumn, column);
    reached.MaxRow = std::max(reached.MaxRow, row);
}

void TGrid::CheckStoredExtent(TStream& s, const TStoredExtent& stored, const TStoredExtent& reached) {
    // The stored extent must equal the largest column and row the records reach.
    if (stored.MaxColumn != reached.MaxColumn || stored.MaxRow != reached.MaxRow)
        s.Fail("the grid's extent of " + std::to_string(stored.MaxColumn) + " columns and " +
               std::to_string(stored.MaxRow) + " rows is not that of its " + std::to_string(stored.Count) + " cells (" +
               std::to_string(reached.MaxColumn) + " columns, " + std::to_string(reached.MaxRow) + " rows).");
    // The cell records fill the stream: bytes after them mean that the count is not that of the records (a
    // zeroed header reads as a grid without cells).
    if (s.Remaining() > 0)
        s.Fail("the grid holds " + std::to_string(stored.Count) + " cells, but " + std::to_string(s.Remaining()) +
               " bytes of cell records follow them.");
}

void TGrid::ReadStreams(TGridStreams& streams, const TGrid* maskGrid) {
    // Opened here, after BeginLoad, so heirs' cell records can read streams opened in the steps
    // before.
    TStream& s = streams.Open(GridStreamName);
    const TStoredExtent stored = ReadStoredExtent(s);
    TStoredExtent reached;
    TProgressLine progress("Reading " + streams.Storage().ShortPathName(), "cells", static_cast<size_t>(stored.Count));
    for (int32_t i = 0; i < stored.Count; ++i) {
        // A national grid's cells take a while: an interrupt ends the reading between them, and
        // the progress line counts them.
        if (i % 4096 == 0) {
            CheckInterrupt();
            if (i > 0) progress.Advance(4096);
        }
        // FCellClass comes from "MetaData", so every cell is of the stored class and its Read
        // takes its own fields from the streams it uses.
        std::unique_ptr<TGridCell> cell = NewStoredCell(FCellClass);
        cell->Grid = this;
        cell->Read(streams);
        // Every record is read, kept or not, so that the heir streams stay aligned.
        CheckCellRecord(s, i, *cell, reached);
        const int32_t column = cell->Column, row = cell->Row;
        // A cell the mask lacks is dropped after being read and checked; it is never placed.
        if (maskGrid && !maskGrid->GetCell(column, row)) continue;
        // Repeats are found only among kept cells.
        if (GetCell(column, row)) s.Fail(CellPlace(i, column, row) + " repeats an earlier cell.");
        SetCell(column, row, std::move(cell));
    }
    CheckStoredExtent(s, stored, reached);
    // The stored extent is kept even when the mask left fewer cells.
    FMaxColumn = stored.MaxColumn;
    FMaxRow = stored.MaxRow;
}

// The same checks as ReadStreams, holding one cell at a time and keeping none.
void TGrid::CheckCellRecords(TGridStreams& streams) const {
    TStream& s = streams.Open(GridStreamName);
    const TStoredExtent stored = ReadStoredExtent(s);
    TStoredExtent reached;
    std::unordered_set<int64_t> seen;
    TGridCell cell;
    for (int32_t i = 0; i < stored.Count; ++i) {
        if (i % 4096 == 0) CheckInterrupt();
        // Only the base record is read, from "TGrid" alone.
        cell.TGridCell::Read(streams);
        CheckCellRecord(s, i, cell, reached);
        // The row is cast to uint32 so its bits do not spread over the column's; column 1, row 2
        // and column 2, row 1 pack apart.
        if (!seen.insert(static_cast<int64_t>(cell.Column) << 32 | static_cast<uint32_t>(cell.Row)).second)
            s.Fail(CellPlace(i, cell.Column, cell.Row) + " repeats an earlier cell.");
    }
    CheckStoredExtent(s, stored, reached);
}

std::unique_ptr<TGrid> TGrid::BeginLoad(TGridStreams& streams, const TRunContext& context, TProgressForm* progress,
                                        const TPrepareRead& prepare, std::string& differences) {
    TStream& meta = streams.Open(MetaDataStreamName);
    // The class codes are read first, as SaveToStorage wrote them.
    const TGridClassCode gridCode = GridCodeReadAs(meta.ReadByte());
    const TCellClassCode cellCode = CellCodeReadAs(meta.ReadByte());
    auto definition = std::make_unique<TbGridDefinition>(context.Connection, context.Setup);
    definition->LoadFromStream(meta, progress);
    definition->SetSourceFile(streams.Storage().PathName());
    // Worked out now, said only by EndLoad once the whole file has read.
    differences = LibraryDifferences(*definition);
    // The maker gets the definition before the grid owns it; Own then moves the same object in, so
    // the pointer the grid was built with stays valid.
    std::unique_ptr<TGrid> grid = GridClasses().Create(gridCode, definition.get());
    grid->FGridDefinition.Own(std::move(definition));
    grid->FCellClass = cellCode;
    grid->Progress = progress;
    grid->FReadContext = context;
    // Runs after the grid has its definition and context and before any cell is read.
    if (prepare) prepare(*grid);
    return grid;
}

void TGrid::EndLoad(const TGridStreams& streams, const std::string& differences) const {
    // Run first, so a file with bytes left over fails without the warning.
    streams.FinishReading();
    // Said once the file has read whole: a file refused says only why.
    if (!differences.empty())
        ShowMessage("Warning: The grid definition \"" + GridDefinition()->Rec.GridDefinitionName + "\" of " +
                    streams.Storage().PathName() + " differs from the library's: " + differences + ".");
}

template <class TRead>
auto TGrid::ReadingFile(const std::string& path, TRead read) -> decltype(read()) {
    // Grid-file, stream and GIS errors come out as one error naming the path; any other exception
    // passes through unchanged.
    try {
        return read();
    } catch (const EGridFileError& e) {
        DamagedFile(path, e.what());
    } catch (const EStreamError& e) {
        DamagedFile(path, e.what());
    } catch (const EGISError& e) {
        // A damaged shape reads as an error line of its own within the grid's.
        DamagedFile(path, AsErrorLines(e.what()));
    }
}

std::unique_ptr<TGrid> TGrid::LoadGridFromStorage(TStructuredStorage& storage, const TRunContext& context,
                                                  const TGrid* maskGrid, TProgressForm* progress,
                                                  const TPrepareRead& prepare) {
    return ReadingFile(storage.PathName(), [&] {
        TGridStreams streams(storage);
        std::string differences;
        std::unique_ptr<TGrid> grid = BeginLoad(streams, context, progress, prepare, differences);
        // Runs between BeginLoad and EndLoad, with the same streams still open.
        grid->ReadStreams(streams, maskGrid);
        grid->EndLoad(streams, differences);
        return grid;
    });
}

std::unique_ptr<TGrid> TGrid::LoadWholeGridFromStorage(TStructuredStorage& storage, const TRunContext& context,
                                                       TProgressForm* progress) {
    return LoadGridFromStorage(storage, context, nullptr, progress);
}

void TGrid::ReadFileLog(TStructuredStorage& storage, const std::string& fileName) {
    try {
        // Any Exception while loading the log names the file as damaged.
        LoadFromStorage(storage);
    } catch (const Exception& e) {
        DamagedFile(fileName, e.what());
    }
    // The log describes the grid definition that "MetaData" holds: both are written from it.
    if (const TKestroLog* logged = GetLog().FindChild("Grid Definition")) {
        // The definition read from "MetaData", made into a log to compare entry by entry.
        const std::unique_ptr<TKestroLog> held = GridDefinitionLog(*GridDefinition());
        // A regular grid's start and densities too, where the log gives them: a start moved by less than a
        // cell keeps every cell's centroid in its cell.
        const struct {
            const char* Name;
            bool Always;
        } compared[] = {{"Grid Type", true},
                        {"Columns", true},
                        {"Rows", true},
                        {"Starting Latitude", false},
                        {"Starting Longitude", false},
                        {"Columns per Longitude", false},
                        {"Rows per Latitude", false}};
        for (const auto& [name, always] : compared) {
            const std::string given = logged->GetValue(name);
            // A field marked Always is compared even when the log lacks it, so a missing "Columns"
            // reads as "" and fails; the others are compared only where the log gives them.
            if ((always || !given.empty()) && given != held->GetValue(name))
                DamagedFile(fileName, "the \"Log\" stream gives the grid definition's " + std::string(name) + " as \"" +
                                          given + "\", the \"MetaData\" stream as \"" + held->GetValue(name) + "\".");
        }
    }
}

std::unique_ptr<TGrid> TGrid::LoadGridFromFile(const std::string& fileName, const TRunContext& context,
                                               const TGrid* maskGrid, TProgressForm* progress,
                                               const TPrepareRead& prepare) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    std::unique_ptr<TGrid> grid = LoadGridFromStorage(storage, context, maskGrid, progress, prepare);
    // The log is compared only once the grid, and so its definition, has loaded.
    grid->ReadFileLog(storage, fileName);
    return grid;
}

// ---------------------------------------------------------------------------
// Several files

struct TGridFilesReading::TFileRead {
    std::unique_ptr<TStructuredStorage> Storage;
    std::unique_ptr<TGridStreams> Streams;
    std::unique_ptr<TGrid> Grid;
    std::string Differences;
    // Kept here from the constructor or a worker and rethrown only when Finish reaches this file.
    std::exception_ptr Failure;  // raised in the file's turn
};

TGridFilesReading::TGridFilesReading(const std::vector<std::string>& fileNames, const TRunContext& context,
                                     const TGrid* maskGrid, const TGrid::TPrepareRead& prepare, unsigned threads)
    : FFileNames(fileNames), FFiles(fileNames.size()) {
    // Begun one after another on this thread, which alone reads the library (each grid
    // definition is matched there); none after a file that fails.
    bool alone = true;
    // FBegun counts every file begun, a failed one included; files after a failure are never
    // begun, and Finish never looks at them.
    while (FBegun < FFiles.size()) {
        TFileRead& file = FFiles[FBegun++];
        try {
            file.Storage = std::make_unique<TStructuredStorage>(FFileNames[FBegun - 1], TStorageMode::Read);
            TGrid::ReadingFile(file.Storage->PathName(), [&] {
                file.Streams = std::make_unique<TGridStreams>(*file.Storage);
                file.Grid = TGrid::BeginLoad(*file.Streams, context, nullptr, prepare, file.Differences);
            });
            // Skipped for a file that failed, so only grids that began count towards reading on
            // workers.
            alone = alone && file.Grid->ReadsStreamsAlone();
        } catch (...) {
            file.Failure = std::current_exception();
            break;
        }
    }
    // Each task touches only its own file's entry and keeps any failure rather than throwing, so
    // one bad file does not stop the others.
    TParallelWork readStreams = [this, maskGrid](size_t index, unsigned) {
        TFileRead& file = FFiles[index];
        if (file.Failure) return;
        try {
            TGrid::ReadingFile(file.Storage->PathName(), [&] { file.Grid->ReadStreams(*file.Streams, maskGrid); });
        } catch (...) {
            file.Failure = std::current_exception();
        }
    };
    // If any begun grid cannot read its streams apart from the others, all files read here, in
    // order, before the constructor returns.
    if (!alone) {
        for (size_t i = 0; i < FBegun; ++i) readStreams(i, 0);
        return;
    }
    // With workers, reading goes on after the constructor returns, until Finish or the destructor
    // waits for it.
    FReaders = std::make_unique<TWorkerPool>(WorkerCount(threads, FBegun));
    FReaders->Start(FBegun, std::move(readStreams));
}

TGridFilesReading::~TGridFilesReading() {
    if (!FReaders) return;
    try {
        // The workers still use FFiles, so the entries must outlive them; a wait cut short by a
        // runtime_error is swallowed.
        FReaders->Wait();
    } catch (const std::runtime_error&) {
        // Not finished: what the reading met goes unsaid.
    }
}

std::vector<std::unique_ptr<TGrid>> TGridFilesReading::Finish() {
    if (FReaders) {
        // Every failure of a file is kept for its turn: the wait itself raises none.
        FReaders->Wait();
        FReaders.reset();
    }
    std::vector<std::unique_ptr<TGrid>> grids;
    for (size_t i = 0; i < FBegun; ++i) {
        TFileRead& file = FFiles[i];
        // The first failed file in file order is raised; the grids already finished are then
        // dropped with the local vector.
        if (file.Failure) std::rethrow_exception(file.Failure);
        // EndLoad and the log check run here, on the calling thread, in file order.
        TGrid::ReadingFile(file.Storage->PathName(), [&] { file.Grid->EndLoad(*file.Streams, file.Differences); });
        file.Grid->ReadFileLog(*file.Storage, FFileNames[i]);
        grids.push_back(std::move(file.Grid));
    }
    return grids;
}

std::unique_ptr<TGrid> TGrid::LoadWholeGridFromFile(const std::string& fileName, const TRunContext& context,
                                                    TProgressForm* progress) {
    return LoadGridFromFile(fileName, context, nullptr, progress);
}

// A plain grid has nothing more to read for its head.
void TGrid::ReadHead(TGridStreams&) {}

std::unique_ptr<TGrid> TGrid::ReadGridHeadFromFile(const std::string& fileName, const TRunContext& context) {
    TStructuredStorage storage(fileName, TStorageMode::Read);
    std::unique_ptr<TGrid> head = ReadingFile(fileName, [&] {
        TGridStreams streams(storage);
        std::string differences;
        std::unique_ptr<TGrid> grid = BeginLoad(streams, context, nullptr, {}, differences);
        // Every record is checked against the definition without placing any cell.
        grid->CheckCellRecords(streams);
        grid->ReadHead(streams);
        return grid;
    });
    head->ReadFileLog(storage, fileName);
    return head;
}

std::unique_ptr<TbGridDefinition> TGrid::ReadGridDefinitionFromFile(const std::string& fileName,
                                                                    const TRunContext& context) {
    // The definition is taken from the grid before the temporary grid is destroyed at the end of
    // the statement.
    return ReadGridHeadFromFile(fileName, context)->FGridDefinition.Release();
}

// ---------------------------------------------------------------------------
// GIS layer

void TGrid::AddLayerFields(TGISLayer& layer) {
    // Fields already present are kept, so a layer may be passed through more than once.
    if (layer.FindField("COL") < 0) layer.AddField("COL", gftNumber, 8, 0);
    if (layer.FindField("ROW") < 0) layer.AddField("ROW", gftNumber, 8, 0);
}

TGISLayer& TGrid::BuildGridLayer(TGISViewer& viewer) {
    TGISLayer& layer = viewer.Add(std::make_unique<TGISLayer>("GISLayerProperty"));
    AddLayerFields(layer);
    if (FShapeLayer) layer.SetProjection(FShapeLayer->Projection());
    const auto& rec = FGridDefinition->Rec;
    if (rec.GridType == GridTypeRegular) {
        // The edges come from the definition in double precision, so that
        // neighbours share theirs exactly; edges around the Single centroid
        // would leave slivers between cells and overlaps with other grids
        // that miss part of a cell.
        const double lat0 = rec.StartingPoint[0], lon0 = rec.StartingPoint[1];
        // With a starting longitude of 10 and 4 columns per degree, column 3 runs from 10.5 to
        // 10.75.
        const double width = rec.ColumnsPerLongitude, height = rec.RowsPerLatitude;
        ForEachCell([&](TGridCell& cell) {
            const int32_t c = cell.Column, r = cell.Row;
            TGISShape& shape = layer.AddShape(GISShapePolygon);
            cell.SetShapeAttributes(shape, stMean, 1);
            const double west = lon0 + (c - 1) / width, east = lon0 + c / width;
            const double south = lat0 + (r - 1) / height, north = lat0 + r / height;
            shape.AddPart();
            shape.AddPoint(west, north);
            shape.AddPoint(east, north);
            shape.AddPoint(east, south);
            shape.AddPoint(west, south);
        });
    } else if (rec.GridType == GridTypeShapefile && FShapeLayer) {
        // Each source shape's parts are copied, whether or not a cell holds its position; shapes
        // without a held cell are then removed again.
        for (int32_t i = 0; i < FShapeLayer->ShapeCount(); ++i) {
            const TGISShape& source = FShapeLayer->Shape(i);
            TGISShape& shape = layer.AddShape(source.ShapeType());
            const auto& starts = source.PartStarts();
            const auto& points = source.Points();
            for (size_t p = 0; p < starts.size(); ++p) {
                shape.AddPart();
                // PartStarts gives each part's first point; the last part runs to the end of the
                // points.
                const size_t last = p + 1 < starts.size() ? static_cast<size_t>(starts[p + 1]) : points.size();
                for (size_t v = static_cast<size_t>(starts[p]); v < last; ++v)
                    shape.AddPoint(points[v][0], points[v][1]);
            }
            const double row = source.GetFieldAsNumber("ROW"), col = source.GetFieldAsNumber("COL");
            TGridCell* cell = nullptr;
            // The bound keeps the rounded COL and ROW within int32 before the cast; NaN fails it
            // too.
            if (std::abs(row) < 2e9 && std::abs(col) < 2e9)
                cell = GetCell(static_cast<int32_t>(std::llround(col)), static_cast<int32_t>(std::llround(row)));
            if (cell)
                cell->SetShapeAttributes(shape, stMean, 1);
            else
                layer.DeleteLastShape();
        }
    }
    return layer;
}

// ---------------------------------------------------------------------------

bool CompareGridDefinitions(const TbGridDefinition* a, const TbGridDefinition* b) {
    // Two nulls compare equal; one null against a definition does not.
    if (!a) return !b;
    if (!b) return false;
    const auto& x = a->Rec;
    const auto& y = b->Rec;
    if (x.GridDefinitionName != y.GridDefinitionName || x.Columns != y.Columns || x.Rows != y.Rows ||
        x.GridType != y.GridType)
        return false;
    // Starting points are compared as exact Singles, unlike LibraryDifferences, which compares
    // their text.
    if (x.GridType == GridTypeRegular)
        return x.StartingPoint[0] == y.StartingPoint[0] && x.StartingPoint[1] == y.StartingPoint[1] &&
               x.ColumnsPerLongitude == y.ColumnsPerLongitude && x.RowsPerLatitude == y.RowsPerLatitude;
    if (x.GridType == GridTypeShapefile) return x.ShapefileName == y.ShapefileName;
    // A definition of any other type is equal on the common fields alone.
    return true;
}

}  // namespace kestro
