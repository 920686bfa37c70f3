/*
 * Tests the grid: how a regular grid turns positions into centroids and points back into
 * positions, how cells are placed and walked, how definitions are compared, and how shapefile
 * grids and GIS layers are built. Other tests save grids into a structured storage and load them
 * again, whole, masked or for the definition alone. The storage holds a "MetaData" stream (grid
 * class code, cell class code, then the definition) and a "TGrid" stream (max column, max row,
 * cell count, then one record per cell). Damaged files are written by hand with the helpers below,
 * and each must fail with a message naming the file. A class registered under the result grid
 * codes shows how an heir adds a stream that stays aligned with the cell records.
 */
#include "core/Grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "GridTestSupport.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/System.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

using test::MessageOf;
using test::RegularDefinition;
using test::SquaresShapefile;

// Gives each test a temporary folder and builds file paths inside it.
class GridFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    // Declared before Dir, so it is built before Dir's initializer calls Temp.Path().
    test::TempFolder Temp{"grid"};
    std::string Dir = Temp.Path() + "/";
};

TEST(Grid, CentroidsAndPointLookupOfARegularGrid) {
    // 10 x 10 from latitude 25, longitude -130, with 2 columns per longitude and 4 rows per
    // latitude. Cells are 0.5 wide and 0.25 high, so column 1's centroid is -130 + 0.25 and row
    // 1's is 25 + 0.125.
    auto def = RegularDefinition("R", 10, 10, 25.0f, -130.0f, 2, 4);
    TGrid grid(def.get());
    TGridPoint c = grid.GetCentroid(1, 1);
    EXPECT_FLOAT_EQ(c[0], 25.125f);
    EXPECT_FLOAT_EQ(c[1], -129.75f);
    struct Case {
        float lat, lon;
        int32_t column, row;
    } cases[] = {
        {25.125f, -129.75f, 1, 1},
        {25.0f, -129.0f, 3, 1},    // the west edge of column 3
        {24.99f, -130.01f, 0, 0},  // just west and south of the start: 0, not -1
        {26.0f, -125.0f, 11, 5},   // beyond the grid: not clipped
    };
    // Column -129.0: (-129 + 130) * 2 = 2 columns from the start, giving column 3. Row 26.0: (26 -
    // 25) * 4 = 4 rows, giving row 5, though the grid has 10 x 10 positions.
    for (const Case& k : cases) {
        EXPECT_EQ(grid.ColumnOfPoint({k.lat, k.lon}), k.column) << k.lon;
        EXPECT_EQ(grid.RowOfPoint({k.lat, k.lon}), k.row) << k.lat;
    }
    // 1e30 degrees east is far more columns than an int32 holds, so the lookup gives -1 instead of
    // a wrapped number.
    EXPECT_EQ(grid.ColumnOfPoint({0.0f, 1e30f}), -1);  // no integer column at all
}

TEST(Grid, SetCellReplacesRemovesAndIgnoresPositionsOutsideTheDefinition) {
    auto def = RegularDefinition("R", 5, 5);
    TGrid grid(def.get());
    // Placing a second cell at the same position replaces the first, so the count stays 1.
    grid.SetCell(3, 4, std::make_unique<TGridCell>());
    grid.SetCell(3, 4, std::make_unique<TGridCell>());
    EXPECT_EQ(grid.CellCount(), 1);
    TGridCell* cell = grid.GetCell(3, 4);
    ASSERT_NE(cell, nullptr);
    // SetCell fills in the cell's owning grid and its centroid; the caller supplies a bare cell.
    EXPECT_EQ(cell->Grid, &grid);
    EXPECT_EQ(cell->Centroid, grid.GetCentroid(3, 4));
    // Column 6 lies beyond the 5 columns and column 0 before the first, so both cells are dropped
    // without error.
    grid.SetCell(6, 1, std::make_unique<TGridCell>());
    grid.SetCell(0, 1, std::make_unique<TGridCell>());
    EXPECT_EQ(grid.CellCount(), 1);
    EXPECT_EQ(grid.GetCell(6, 1), nullptr);
    EXPECT_EQ(grid.GetCell(-1, 200), nullptr);
    // A null cell removes the one at that position.
    grid.SetCell(3, 4, nullptr);
    EXPECT_EQ(grid.CellCount(), 0);
    // MaxColumn and MaxRow still give 3 and 4 once the only cell is gone.
    EXPECT_EQ(grid.MaxColumn(), 3);
    EXPECT_EQ(grid.MaxRow(), 4);
}

// A definition's claim of 10,000 x 9,999 positions costs nothing of itself: cells placed far apart
// are found, walked in column order and counted as any others, and the positions a definition
// accepts are counted without a walk over them.
TEST(Grid, CellsFarApartOnAHugeClaimAreFoundAndWalkedInOrder) {
    auto def = RegularDefinition("Huge", 10'000, 9'999);
    TGrid grid(def.get());
    std::vector<std::pair<int32_t, int32_t>> placed;
    for (int32_t c = 10'000; c >= 1; c -= 7) placed.emplace_back(c, 9'999);
    placed.emplace_back(1, 1);
    placed.emplace_back(10'000, 1);
    for (auto [c, r] : placed) grid.SetCell(c, r, std::make_unique<TGridCell>());
    // Pairs sort by column, then row. That is the column-major order ForEachCell must give, with
    // (10,000, 1) ahead of (10,000, 9,999).
    std::sort(placed.begin(), placed.end());
    std::vector<std::pair<int32_t, int32_t>> walked;
    grid.ForEachCell([&](TGridCell& cell) {
        EXPECT_EQ(grid.GetCell(cell.Column, cell.Row), &cell);
        walked.emplace_back(cell.Column, cell.Row);
    });
    EXPECT_EQ(walked, placed);
    EXPECT_EQ(grid.CellCount(), static_cast<int32_t>(placed.size()));
    EXPECT_EQ(grid.GetCell(10'000, 5'000), nullptr);
    EXPECT_EQ(grid.GetCell(2, 9'999), nullptr);
    // 10,000 x 9,999 = 99,990,000 valid positions for a regular definition.
    EXPECT_EQ(grid.ValidCellCount(), 99'990'000);

    // A shapefile definition accepts the positions its shapes give within its claim, the later
    // shape of two at one position counting.
    SquaresShapefile shapes({{1, 1}, {2, 1}, {10'000, 9'999}, {2, 1}, {10'001, 1}});
    // The claim is 10,000 x 9,999. The shape at (10,001, 1) falls outside it and the second (2, 1)
    // repeats one, which leaves 3 valid positions.
    auto claimed = shapes.Definition(10'000, 9'999);
    TGrid shaped(claimed.get());
    EXPECT_EQ(shaped.ValidCellCount(), 3);
    EXPECT_TRUE(shaped.IsValidCell(10'000, 9'999));
    EXPECT_FALSE(shaped.IsValidCell(10'000, 9'998));
    EXPECT_FALSE(shaped.IsValidCell(10'001, 1));
    // SquaresShapefile puts the centroid of shape (c, r) at longitude c + 9.5, so column 10,000
    // gives 10,009.5.
    EXPECT_FLOAT_EQ(shaped.GetCentroid(10'000, 9'999)[1], 10'009.5f);
    // A position with no shape has the centroid (0, 0).
    EXPECT_EQ(shaped.GetCentroid(3, 1), (TGridPoint{0.0f, 0.0f}));
}

TEST(Grid, CompareGridDefinitions) {
    auto a = RegularDefinition("Grid", 10, 10);
    // Two null definitions compare equal, and a null one never equals a real one.
    EXPECT_TRUE(CompareGridDefinitions(nullptr, nullptr));
    EXPECT_FALSE(CompareGridDefinitions(a.get(), nullptr));
    EXPECT_FALSE(CompareGridDefinitions(nullptr, a.get()));
    // Each change alters one field of an equal copy. The name compare is case-sensitive ("Grid"
    // against "grid"), and a shift of 0.001 in the starting longitude already counts.
    std::vector<std::function<void(TGridDefinitionRecord&)>> changes = {
        [](TGridDefinitionRecord& r) { r.GridDefinitionName = "grid"; },
        [](TGridDefinitionRecord& r) { r.Columns = 11; },
        [](TGridDefinitionRecord& r) { r.StartingPoint[1] += 0.001f; },
        [](TGridDefinitionRecord& r) { r.RowsPerLatitude = 5; },
        [](TGridDefinitionRecord& r) { r.GridType = GridTypeShapefile; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy each time, so every check meets exactly one change.
        auto b = RegularDefinition("Grid", 10, 10);
        EXPECT_TRUE(CompareGridDefinitions(a.get(), b.get()));
        changes[i](b->Rec);
        EXPECT_FALSE(CompareGridDefinitions(a.get(), b.get())) << i;
    }
    auto s1 = RegularDefinition("S", 3, 3), s2 = RegularDefinition("S", 3, 3);
    s1->Rec.GridType = s2->Rec.GridType = GridTypeShapefile;
    s1->Rec.ShapefileName = "County";
    s2->Rec.ShapefileName = "County";
    // For shapefile grids the starting point does not matter, but the shapefile name does,
    // case-sensitively.
    s2->Rec.StartingPoint = {1, 1};  // not compared for shapefile grids
    EXPECT_TRUE(CompareGridDefinitions(s1.get(), s2.get()));
    s2->Rec.ShapefileName = "county";
    EXPECT_FALSE(CompareGridDefinitions(s1.get(), s2.get()));
}

// An empty grid's "TGrid" stream is 12 bytes: max column 0, max row 0 and count 0.
TEST_F(GridFileTest, EmptyGridSavesCellCodeZeroAndThreeZeros) {
    auto def = RegularDefinition("Empty", 4, 4);
    TGrid grid(def.get());
    grid.SaveToFile(Path("empty.grd"));
    {
        TStructuredStorage storage(Path("empty.grd"), TStorageMode::Read);
        auto meta = storage.OpenStream("MetaData");
        // The first two bytes of "MetaData" are the grid and cell class codes; 0 and 0 are the
        // plain TGrid and TGridCell.
        EXPECT_EQ(meta->ReadByte(), 0);
        EXPECT_EQ(meta->ReadByte(), 0);
        auto cells = storage.OpenStream("TGrid");
        ASSERT_EQ(cells->Size(), 12);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cells->ReadInt32(), 0);
    }
    auto stored = TGrid::ReadGridDefinitionFromFile(Path("empty.grd"), {});
    EXPECT_TRUE(CompareGridDefinitions(stored.get(), def.get()));
    auto loaded = TGrid::LoadWholeGridFromFile(Path("empty.grd"), {});
    // Class code 0 loads back as exactly TGrid, not as a subclass.
    EXPECT_EQ(typeid(*loaded), typeid(TGrid));
    EXPECT_EQ(loaded->CellCount(), 0);
    EXPECT_TRUE(CompareGridDefinitions(loaded->GridDefinition(), def.get()));
    // Loading writes the definition into the grid's log under "Grid Definition".
    ASSERT_NE(loaded->GetLog().FindChild("Grid Definition"), nullptr);
}

TEST_F(GridFileTest, CellsAreStoredColumnMajorAndMaskedLoadingKeepsOnlyMaskCells) {
    auto def = RegularDefinition("R", 6, 6);
    TGrid grid(def.get());
    // Added out of order, so the checks below show the saved order comes from the positions, not
    // from insertion.
    for (auto [c, r] : std::vector<std::pair<int, int>>{{5, 2}, {1, 6}, {1, 2}, {3, 3}})
        grid.SetCell(c, r, std::make_unique<TGridCell>());
    grid.SaveToFile(Path("cells.grd"));
    {
        TStructuredStorage storage(Path("cells.grd"), TStorageMode::Read);
        auto s = storage.OpenStream("TGrid");
        // Header: max column 5, max row 6, then 4 cells.
        EXPECT_EQ(s->ReadInt32(), 5);
        EXPECT_EQ(s->ReadInt32(), 6);
        EXPECT_EQ(s->ReadInt32(), 4);
        std::vector<std::pair<int, int>> order;
        // Each record is 16 bytes: column and row as Int32, then latitude and longitude as Single.
        for (int i = 0; i < 4; ++i) {
            int c = s->ReadInt32(), r = s->ReadInt32();
            float lat = s->ReadSingle(), lon = s->ReadSingle();
            EXPECT_EQ((TGridPoint{lat, lon}), grid.GetCentroid(c, r));
            order.emplace_back(c, r);
        }
        // Column-major: by column, then row.
        EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 2}, {1, 6}, {3, 3}, {5, 2}}));
    }
    auto maskDef = RegularDefinition("R", 6, 6);
    TGrid mask(maskDef.get());
    mask.SetCell(1, 6, std::make_unique<TGridCell>());
    mask.SetCell(5, 2, std::make_unique<TGridCell>());
    mask.SetCell(4, 4, std::make_unique<TGridCell>());
    // Only stored cells that also exist in the mask are kept. (1, 6) and (5, 2) are in both; (4,
    // 4) is in the mask alone and is not created.
    auto masked = TGrid::LoadGridFromFile(Path("cells.grd"), {}, &mask);
    EXPECT_EQ(masked->CellCount(), 2);
    EXPECT_NE(masked->GetCell(1, 6), nullptr);
    EXPECT_NE(masked->GetCell(5, 2), nullptr);
    EXPECT_EQ(masked->GetCell(1, 2), nullptr);
    // The max column and row are read from the header, not taken from the cells kept.
    EXPECT_EQ(masked->MaxColumn(), 5);  // as stored
    EXPECT_EQ(masked->MaxRow(), 6);
}

// Writes a grid file whose "TGrid" stream is the given bytes, of the grid and
// cell class codes given.
void WriteWithGridStream(const std::string& path, const TbGridDefinition& def, const std::string& bytes,
                         uint8_t gridCode = 0, uint8_t cellCode = 0) {
    TStructuredStorage storage(path, TStorageMode::Create);
    TKestroLog log;
    auto logStream = storage.CreateStream("Log");
    log.SaveToStream(*logStream);
    auto meta = storage.CreateStream("MetaData");
    meta->WriteByte(gridCode);
    meta->WriteByte(cellCode);
    // const_cast because SaveToStream is called on a const definition; the definition follows the
    // two class codes in "MetaData".
    const_cast<TbGridDefinition&>(def).SaveToStream(*meta);
    auto grid = storage.CreateStream("TGrid");
    // The bytes are written exactly as given, so tests can supply any header and records.
    grid->Write(bytes.data(), bytes.size());
    storage.Close();
}

// Concatenates the Int32 encodings of the values, in order, so a header or bad record can be
// spelled out in numbers.
std::string Int32s(std::initializer_list<int32_t> values) {
    TMemoryStream s;
    for (int32_t v : values) s.WriteInt32(v);
    return s.Bytes();
}

// A cell's record in "TGrid": column, row and the centroid.
std::string CellRecord(int32_t column, int32_t row, float latitude, float longitude) {
    TMemoryStream s;
    s.WriteInt32(column);
    s.WriteInt32(row);
    s.WriteSingle(latitude);
    s.WriteSingle(longitude);
    return s.Bytes();
}

TEST_F(GridFileTest, DamagedFilesRaiseAnErrorNamingTheFile) {
    auto def = RegularDefinition("R", 3, 3);
    // The centroid of column 1, row 1 of "R": 25.125, -129.75.
    const std::string cell11 = CellRecord(1, 1, 25.125f, -129.75f);
    struct Case {
        const char* what;
        std::string bytes;
        // With the default empty detail, find returns 0, so the check passes and the case tests
        // only that the file is named.
        std::string detail = "";  // what the message says, when a case checks it
    } cases[] = {
        {"cell outside the definition", Int32s({4, 1, 1, 4, 1, 0, 0})},
        {"truncated record", Int32s({1, 1, 1, 1, 1})},
        {"negative count", Int32s({1, 1, -1})},
        {"count beyond the data", Int32s({1, 1, 1000})},
        {"zeroed header", Int32s({0, 0, 0}) + cell11,
         "/TGrid at byte 12: the grid holds 0 cells, but 16 bytes of cell records follow them."},
        {"cell renumbered against its centroid", Int32s({1, 2, 1}) + CellRecord(1, 2, 25.125f, -129.75f),
         "cell 1 at column 1, row 2 has its centroid at latitude 25.125, longitude -129.75, which the grid "
         "definition \"R\" places in column 1, row 1."},
        {"centroid of another starting point", Int32s({1, 1, 1}) + CellRecord(1, 1, -1.875f, -129.75f),
         "which the grid definition \"R\" places in column 1, row -106."},
        {"centroid of another density", Int32s({2, 1, 1}) + CellRecord(2, 1, 25.125f, -129.625f),
         "cell 1 at column 2, row 1 has its centroid at latitude 25.125, longitude -129.625, which the grid "
         "definition \"R\" places in column 1, row 1."},
        {"cell given twice", Int32s({1, 1, 2}) + cell11 + cell11, "cell 2 at column 1, row 1 repeats an earlier cell."},
    };
    // The definition alone is read from a file whose cell records agree with it: what is sized by the
    // definition starts only then.
    for (const Case& k : cases) {
        const std::string path = Path("damaged.grd");
        WriteWithGridStream(path, *def, k.bytes);
        // Both the whole load and the definition-only read must reject every case, since the
        // definition read checks the cell records too.
        for (const auto& load :
             std::vector<std::function<void()>>{[&] { TGrid::LoadWholeGridFromFile(path, {}); },
                                                [&] { TGrid::ReadGridDefinitionFromFile(path, {}); }}) {
            std::string message = MessageOf(load);
            EXPECT_NE(message.find("Damaged grid file " + path), std::string::npos) << k.what << ": " << message;
            EXPECT_NE(message.find(k.detail), std::string::npos) << k.what << ": " << message;
        }
    }
    // The definition's extent sizes loops and allocations, and a regular grid's centroids divide
    // by its densities: a value out of bounds is damage of "MetaData", read whole or for the
    // definition alone; the bounds themselves load.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Extent {
        int32_t columns, rows;
        const char* problem;  // what the message says of the definition; empty: the file loads
        int32_t columnsPerLongitude = 2, rowsPerLatitude = 4;
        float latitude = 25.0f, longitude = -130.0f;
    } extents[] = {
        {2147483647, 3, "has 2147483647 columns and 3 rows: more than the 100000000 cells"},
        {3, 2147483647, "has 3 columns and 2147483647 rows: more than the 100000000 cells"},
        {2147483647, 0, "has 2147483647 columns and 0 rows: more than the 100000000 cells"},
        {200000, 200000, "has 200000 columns and 200000 rows: more than the 100000000 cells"},
        {-1, 3, "has -1 columns and 3 rows: a count cannot be negative"},
        {3, -2147483647 - 1, "has 3 columns and -2147483648 rows: a count cannot be negative"},
        {10000, 10000, ""},
        {100000000, 0, ""},
        {0, 0, ""},
        {3, 3, "has 0 columns per longitude and 4 rows per latitude: a density must be at least 1", 0, 4},
        {3, 3, "has 2 columns per longitude and 0 rows per latitude: a density must be at least 1", 2, 0},
        {3, 3, "has -1 columns per longitude and 4 rows per latitude: a density must be at least 1", -1, 4},
        {3, 3, "has 2 columns per longitude and -2147483648 rows per latitude: a density must be at least 1", 2,
         -2147483647 - 1},
        {3, 3, "has the starting point nan, -130.000000: a coordinate must be a finite number", 2, 4, nan},
        {3, 3, "has the starting point 25.000000, -inf: a coordinate must be a finite number", 2, 4, 25.0f, -inf},
        {3, 3, "", 1, 1},
        {3, 3, "", 2147483647, 2147483647, -90.0f, 180.0f},
    };
    for (const Extent& e : extents) {
        SCOPED_TRACE(std::to_string(e.columns) + " columns, " + std::to_string(e.rows) + " rows, " +
                     std::to_string(e.columnsPerLongitude) + " per longitude, " + std::to_string(e.rowsPerLatitude) +
                     " per latitude from " + std::to_string(e.latitude) + ", " + std::to_string(e.longitude));
        auto extent =
            RegularDefinition("Wide", 3, 3, e.latitude, e.longitude, e.columnsPerLongitude, e.rowsPerLatitude);
        // The counts are set after building, so any int32, including negative ones, reaches the
        // file.
        extent->Rec.Columns = e.columns;
        extent->Rec.Rows = e.rows;
        const std::string path = Path("extent.grd");
        // An empty "TGrid" (0, 0, 0) means any error must come from "MetaData".
        WriteWithGridStream(path, *extent, Int32s({0, 0, 0}));
        for (const auto& load :
             std::vector<std::function<void()>>{[&] { TGrid::LoadWholeGridFromFile(path, {}); },
                                                [&] { TGrid::ReadGridDefinitionFromFile(path, {}); }}) {
            const std::string message = MessageOf(load);
            // An empty problem text means the file must load, and MessageOf then gives "(no
            // exception)".
            if (*e.problem == 0) {
                EXPECT_EQ(message, "(no exception)");
                continue;
            }
            // rfind from position 0 tests that the message begins with this prefix.
            EXPECT_EQ(
                message.rfind(
                    "Damaged grid file " + path + ": Damaged or truncated data in " + path + "/MetaData at byte ", 0),
                0u)
                << message;
            EXPECT_NE(message.find(std::string("the grid definition \"Wide\" ") + e.problem), std::string::npos)
                << message;
        }
    }
    {
        TStructuredStorage storage(Path("nometa.grd"), TStorageMode::Create);
        storage.CreateStream("Log");
    }
    EXPECT_EQ(MessageOf([&] { TGrid::ReadGridDefinitionFromFile(Path("nometa.grd"), {}); }),
              "Damaged grid file " + Path("nometa.grd") + ": the stream \"MetaData\" is missing.");
    // A class code no class reads as: one error line, the code after the place.
    const struct {
        uint8_t gridCode, cellCode;
        std::string detail;
    } codes[] = {
        {100, 0, "unknown grid class code 100."},
        {0, 100, "unknown cell class code 100."},
        {255, 0, "unknown grid class code 255."},
    };
    for (const auto& c : codes) {
        // An unknown code in either byte of "MetaData" must give exactly one error line.
        WriteWithGridStream(Path("code.grd"), *def, Int32s({0, 0, 0}), c.gridCode, c.cellCode);
        EXPECT_EQ(AsErrorLines(MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("code.grd"), {}); })),
                  "ERROR: Damaged grid file " + Path("code.grd") + ": " + c.detail);
    }
    // A missing file is fatal and phrased differently from damage.
    EXPECT_EQ(MessageOf([&] { TGrid::LoadWholeGridFromFile(Path("missing.grd"), {}); }),
              "FATAL ERROR: Unable to open file: " + Path("missing.grd") + ".");
}

TEST_F(GridFileTest, ShapefileGridCentroidsLookupLayerAndRoundTrip) {
    // (0, 1) and (4, 1) lie outside a 3 x 2 definition: no centroid, never a cell.
    SquaresShapefile shapes({{1, 1}, {2, 1}, {3, 2}, {0, 1}, {4, 1}});
    auto def = shapes.Definition(3, 2);
    TGrid grid(def.get());
    EXPECT_TRUE(grid.IsValidCell(2, 1));
    EXPECT_FALSE(grid.IsValidCell(1, 2));  // no shape there
    TGridPoint c = grid.GetCentroid(2, 1);
    EXPECT_FLOAT_EQ(c[0], 10.5f);  // latitude = Y
    EXPECT_FLOAT_EQ(c[1], 11.5f);
    // Longitude 12.2 and latitude 11.5 fall inside shape (3, 2), whose centroid is (11.5, 12.5).
    EXPECT_EQ(grid.ColumnOfPoint({11.5f, 12.2f}), 3);
    EXPECT_EQ(grid.RowOfPoint({11.5f, 12.2f}), 2);
    // A point in no shape has no column.
    EXPECT_EQ(grid.ColumnOfPoint({50.0f, 50.0f}), -1);
    grid.SetCell(1, 1, std::make_unique<TGridCell>());
    grid.SetCell(3, 2, std::make_unique<TGridCell>());
    grid.SetCell(1, 2, std::make_unique<TGridCell>());  // no shape: dropped
    EXPECT_EQ(grid.CellCount(), 2);

    TGISViewer viewer;
    // The layer holds one shape per cell, in cell order, so shape 1 is the cell at (3, 2).
    TGISLayer& layer = grid.BuildGridLayer(viewer);
    EXPECT_EQ(layer.Name(), "GISLayerProperty");
    ASSERT_EQ(layer.ShapeCount(), 2);
    EXPECT_EQ(layer.Shape(1).GetFieldAsNumber("COL"), 3);
    // The square's ring is closed by repeating the first point: four corners plus one.
    EXPECT_EQ(layer.Shape(1).Points().size(), 5u);

    grid.SaveToFile(Path("shape.grd"));
    auto loaded = TGrid::LoadWholeGridFromFile(Path("shape.grd"), {});
    EXPECT_EQ(loaded->CellCount(), 2);
    ASSERT_NE(loaded->GetCell(3, 2), nullptr);
    EXPECT_EQ(loaded->GetCell(3, 2)->Centroid, grid.GetCentroid(3, 2));
    // The loaded grid's shapefile layer holds all 5 shapes, including the two outside the
    // definition, though only 2 cells load.
    EXPECT_EQ(loaded->ShapefileLayer()->ShapeCount(), 5);
}

// A grid class of another library, as the result grids are: its own stream
// with a grid-level label and one Int32 of every cell record, registered
// under codes the base does not know.
constexpr char TaggedStreamName[] = "TTaggedGrid";

// A cell that adds one Int32 to the "TTaggedGrid" stream for each record after the base record, so
// its tags follow the cell order of "TGrid".
class TTaggedCell : public TGridCell {
public:
    int32_t Tag = 0;
    // The base record first, then the tag; Read keeps the same order.
    void Write(TGridStreams& streams) override {
        TGridCell::Write(streams);
        streams[TaggedStreamName].WriteInt32(Tag);
    }
    void Read(TGridStreams& streams) override {
        TGridCell::Read(streams);
        Tag = streams[TaggedStreamName].ReadInt32();
    }
};

// A grid that writes its Label at the head of the "TTaggedGrid" stream before the base writes the
// cells.
class TTaggedGrid : public TGrid {
public:
    using TGrid::TGrid;
    std::string Label;

protected:
    // The stream is created and the label written before the cells, so each cell's Write finds it
    // open and the tags follow the label.
    void WriteStreams(TGridStreams& streams) override {
        WriteStringToStream(Label, streams.Create(TaggedStreamName));
        TGrid::WriteStreams(streams);
    }
    // Opens the stream and reads the label before the cells so the cell reads meet their tags in
    // order; the mask goes to the base.
    void ReadStreams(TGridStreams& streams, const TGrid* maskGrid) override {
        ReadStringFromStream(Label, streams.Open(TaggedStreamName));
        TGrid::ReadStreams(streams, maskGrid);
    }
};

// Registers the tagged classes under the result grid's codes for one test and
// gives the codes back to whatever held them before.
class TaggedClassesRegistered {
public:
    // Reads with nullptr hands back the factory held under the code and frees the code, so the
    // registrations below are not refused as taken codes.
    TaggedClassesRegistered()
        : FGrid(TGrid::GridClasses().Reads(TGridClassCode::ResultGrid, nullptr)),
          FCell(TGrid::CellClasses().Reads(TCellClassCode::ResultGridCell, nullptr)) {
        TGrid::RegisterGridClass<TTaggedGrid>(TGridClassCode::ResultGrid);
        TGrid::RegisterCellClass<TTaggedCell>(TCellClassCode::ResultGridCell);
    }
    // Restores the saved factories so later tests see the codes as they were.
    ~TaggedClassesRegistered() {
        TGrid::GridClasses().Reads(TGridClassCode::ResultGrid, FGrid);
        TGrid::CellClasses().Reads(TCellClassCode::ResultGridCell, FCell);
    }

private:
    TGrid::TGridClassTable::TFactory FGrid;
    TGrid::TCellClassTable::TFactory FCell;
};

TEST_F(GridFileTest, AnHeirRegisteredOutsideTheBaseKeepsItsStreamAlignedWithTheCells) {
    TaggedClassesRegistered registered;
    auto def = RegularDefinition("R", 4, 4);
    TTaggedGrid grid(def.get());
    // A grid built on a caller's definition does not own it.
    EXPECT_FALSE(grid.OwnsGridDefinition());
    grid.Label = "tagged";
    for (auto [c, r, tag] : std::vector<std::tuple<int, int, int>>{{3, 1, 30}, {1, 1, 10}, {2, 4, 20}}) {
        auto cell = std::make_unique<TTaggedCell>();
        cell->Tag = tag;
        grid.SetCell(c, r, std::move(cell));
    }
    grid.SaveToFile(Path("tagged.grd"));
    {
        TStructuredStorage storage(Path("tagged.grd"), TStorageMode::Read);
        auto meta = storage.OpenStream("MetaData");
        // The result grid codes stored: 7 for the grid and 4 for the cell.
        EXPECT_EQ(meta->ReadByte(), 7);
        EXPECT_EQ(meta->ReadByte(), 4);
        auto own = storage.OpenStream(TaggedStreamName);
        EXPECT_EQ(own->ReadString(), "tagged");
        std::vector<int32_t> tags;
        while (own->Remaining() > 0) tags.push_back(own->ReadInt32());
        // Cells (1, 1), (2, 4), (3, 1) in column order carry tags 10, 20, 30.
        EXPECT_EQ(tags, (std::vector<int32_t>{10, 20, 30}));  // in the cell order of "TGrid"
    }
    // The mask drops the first two records; the third still gets its own tag.
    TGrid mask(def.get());
    mask.SetCell(3, 1, std::make_unique<TGridCell>());
    // Loading picks TTaggedGrid from code 7. The dropped records' tags must still be consumed, or
    // cell (3, 1) would read tag 10.
    auto loaded = TGrid::LoadGridFromFile(Path("tagged.grd"), {}, &mask);
    ASSERT_EQ(typeid(*loaded), typeid(TTaggedGrid));
    // A loaded grid owns the definition it read.
    EXPECT_TRUE(loaded->OwnsGridDefinition());
    EXPECT_EQ(static_cast<TTaggedGrid&>(*loaded).Label, "tagged");
    EXPECT_EQ(loaded->CellCount(), 1);
    auto* cell = dynamic_cast<TTaggedCell*>(loaded->GetCell(3, 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Tag, 30);

    // A code that another class reads as already cannot be taken.
    EXPECT_THROW(TGrid::RegisterGridClass<TGrid>(TGridClassCode::ResultGrid), EAssertionFailed);
    TGrid plain(def.get());
    EXPECT_EQ(TGrid::GridClasses().CodeOf(plain), TGridClassCode::Grid);
    // A cell of an heir whose grid does not open the stream cannot be written.
    plain.SetCell(1, 1, std::make_unique<TTaggedCell>());
    // A TTaggedCell in a plain grid writes to a stream the grid never created, so saving fails.
    EXPECT_NE(MessageOf([&] { plain.SaveToFile(Path("plain.grd")); }).find("\"TTaggedGrid\" stream is not open"),
              std::string::npos);
    // A failed save leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("plain.grd")));
}

TEST(GridLayer, RegularLayerHasOneRectangleAroundEachCell) {
    // 4 x 4 from (0, 0), 2 columns per longitude and 4 rows per latitude. Cell (2, 3) has centroid
    // latitude (3 - 0.5) * 0.25 = 0.625 and longitude (2 - 0.5) * 0.5 = 0.75.
    auto def = RegularDefinition("R", 4, 4, 0.0f, 0.0f, 2, 4);
    TGrid grid(def.get());
    grid.SetCell(2, 3, std::make_unique<TGridCell>());
    TGISViewer viewer;
    TGISLayer& layer = grid.BuildGridLayer(viewer);
    ASSERT_EQ(layer.ShapeCount(), 1);
    // Two fields, COL and ROW, with COL 8 wide.
    ASSERT_EQ(layer.Fields().size(), 2u);
    EXPECT_EQ(layer.Fields()[0].Name, "COL");
    EXPECT_EQ(layer.Fields()[0].Width, 8);
    const TGISShape& s = layer.Shape(0);
    EXPECT_EQ(s.GetFieldAsNumber("ROW"), 3);
    // Centroid (0.625, 0.75); half widths 0.25 and 0.125.
    std::vector<TGISPoint> expected = {{0.5, 0.75}, {1.0, 0.75}, {1.0, 0.5}, {0.5, 0.5}};
    EXPECT_EQ(s.Points(), expected);
    TGISPoint centre = s.Centroid();
    // The shape's centroid comes back as (x, y), that is longitude first, the reverse of
    // TGridPoint.
    EXPECT_DOUBLE_EQ(centre[0], 0.75);
    EXPECT_DOUBLE_EQ(centre[1], 0.625);
}

}  // namespace
}  // namespace kestro
