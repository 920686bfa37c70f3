/*
 * Tests grid definitions at two levels. TdGridDefinition reads and writes the main row plus one
 * detail row per grid type. TbGridDefinition is the entity that sits under a setup owner and
 * streams to and from files. Regular grids carry a starting point and densities; shapefile grids
 * carry a shapefile name whose files live in the Shapefiles folder, are embedded in the stream and
 * are removed with the row. Reading a damaged row throws a message naming it, and file names from
 * the database or a stream never reach outside the Shapefiles folder.
 */
#include "objects/entities/bGridDefinition.h"

#include "objects/base/dGlobals.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/KestroLog.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "support/OwnerStandIn.h"
#include "support/StreamBytes.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kestro {
namespace {
using test::Int32Bytes;
using test::ReadWholeFile;
using test::SingleBytes;
using test::StringBytes;
using test::WriteWholeFile;

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A base name of the Shapefiles folder that no other test process uses.
std::string UniqueShapefileName(const std::string& stem) {
    // Together, the process id and this counter give each call a name that no other call, in this
    // or any other running test process, uses.
    static int n = 0;
    return stem + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// The owner of grid definitions in these tests: a stored setup of a fixed key.
using SetupStandIn = test::TOwnerStandIn;

// Copies the North Carolina counties shapefile into the Shapefiles folder
// under a name of this test process, and removes it again.
class LibraryShapefile {
public:
    // Copies the three component files, overwriting any left under the same name.
    explicit LibraryShapefile(const std::string& stem) : Name(UniqueShapefileName(stem)) {
        fs::create_directories(GetShapefileFolder());
        for (const char* ext : {".shp", ".shx", ".dbf"})
            fs::copy_file(kestro::test::SourceFolder() + "/db/nc/nc" + ext, GetShapefileFolder() + Name + ext,
                          fs::copy_options::overwrite_existing);
    }
    // Removes the files by name when the object goes out of scope, including after a failed
    // assertion.
    ~LibraryShapefile() { DeleteShapefileFiles(Name); }
    std::string Bytes(const char* ext) const { return ReadWholeFile(GetShapefileFolder() + Name + ext); }
    const std::string Name;
};

// A regular grid of 12 by 8 cells under setup 1, with a starting point and densities of 4 and 2.
TGridDefinitionRecord RegularRecord(const std::string& name) {
    TGridDefinitionRecord rec;
    rec.SetupID = 1;
    rec.GridDefinitionName = name;
    rec.Columns = 12;
    rec.Rows = 8;
    rec.GridType = GridTypeRegular;
    rec.StartingPoint = {35.25f, -84.5f};
    rec.ColumnsPerLongitude = 4;
    rec.RowsPerLatitude = 2;
    return rec;
}

// A shapefile grid of 100 by 1 under setup 1; the starting point and densities stay at their
// defaults.
TGridDefinitionRecord ShapefileRecord(const std::string& name, const std::string& shapefile) {
    TGridDefinitionRecord rec;
    rec.SetupID = 1;
    rec.GridDefinitionName = name;
    rec.Columns = 100;
    rec.Rows = 1;
    rec.GridType = GridTypeShapefile;
    rec.ShapefileName = shapefile;
    return rec;
}

class GridDefinitionDataTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError(); }
    test::TestDatabase db;
    TdGridDefinition data{GetDatabaseConnection()};

    int32_t Count(const std::string& table) {
        return data.OpenQuery("SELECT COUNT(*) AS N FROM " + table).FieldByName("N").AsInteger();
    }
};

TEST_F(GridDefinitionDataTest, InsertAndReadBackBothKinds) {
    TGridDefinitionRecord regular = RegularRecord("CMAQ 36km");
    TGridDefinitionRecord shape = ShapefileRecord("County", "County_US");
    ASSERT_TRUE(data.Insert(regular));
    ASSERT_TRUE(data.Insert(shape));
    EXPECT_GE(regular.GridDefinitionID, 1);
    // Keys come from one generator, so the second insert gets the next key.
    EXPECT_EQ(shape.GridDefinitionID, regular.GridDefinitionID + 1);

    TGridDefinitionRecord read;
    ASSERT_TRUE(data.GetByID(regular.GridDefinitionID, read));
    EXPECT_TRUE(SameRecord(read, regular));
    EXPECT_EQ(read.StartingPoint[1], -84.5f);
    ASSERT_TRUE(data.GetByName(1, "County", read));
    EXPECT_TRUE(SameRecord(read, shape));
    // Names are looked up within a setup, and setup 2 has no 'County'.
    EXPECT_FALSE(data.GetByName(2, "County", read));

    // Legacy names resolve to their current names, compared exactly.
    ASSERT_TRUE(data.GetByName(1, "CMAQ LC", read));
    EXPECT_EQ(read.GridDefinitionID, regular.GridDefinitionID);
    // The legacy name resolves only when its case matches exactly.
    EXPECT_FALSE(data.GetByName(1, "cmaq lc", read));

    TGridDefinitionRecordArray all;
    EXPECT_TRUE(data.GetAll(1, all));
    ASSERT_EQ(all.size(), 2u);
    // GetAll orders by name, so the regular grid's name sorts before 'County'.
    EXPECT_EQ(all[0].GridDefinitionName, "CMAQ 36km");  // name order
    EXPECT_EQ(all[1].ShapefileName, "County_US");
}

// A row without its detail row, of an unknown type, whose extent (which sizes the loops and
// allocations of every grid on it) is out of bounds, or whose densities (which centroids
// divide by) are below 1: reading it is an error that names it and says why, so that a
// command that meets it ends with it instead of going on without the row.
TEST_F(GridDefinitionDataTest, ADamagedGridDefinitionRowDoesNotLoadAndSaysWhy) {
    // Inserted straight into the main table: key 7 has no detail row, and key 8 carries the
    // unknown type 5.
    ASSERT_EQ(data.ExecSQL("INSERT INTO GridDefinitions VALUES (7, 1, 'Bare', 3, 3, 0)"), 1);
    ASSERT_EQ(data.ExecSQL("INSERT INTO GridDefinitions VALUES (8, 1, 'Odd', 3, 3, 5)"), 1);
    TGridDefinitionRecord whole = RegularRecord("Whole");
    ASSERT_TRUE(data.Insert(whole));
    // Each case stores a regular grid with one bad value. The 100000000-cell limit rejects
    // 2147483647 by 1 and 20000 by 20000, which is 400000000 cells.
    struct Extent {
        const char* name;
        int32_t columns, rows;
        const char* problem;  // what the message says of the row
        int32_t columnsPerLongitude = 4, rowsPerLatitude = 2;
    } extents[] = {
        {"Endless", 2147483647, 1,
         "has 2147483647 columns and 1 rows: more than the 100000000 cells a grid definition may span"},
        {"Huge", 20000, 20000,
         "has 20000 columns and 20000 rows: more than the 100000000 cells a grid definition may span"},
        {"Negative", 3, -1, "has 3 columns and -1 rows: a count cannot be negative"},
        {"NoColumnDensity", 12, 8, "has 0 columns per longitude and 2 rows per latitude: a density must be at least 1",
         0, 2},
        {"NegativeRowDensity", 12, 8,
         "has 4 columns per longitude and -3 rows per latitude: a density must be at least 1", 4, -3},
    };
    std::string expected =
        "ERROR: GridDefinition \"Bare\" (GridDefinitionID 7) has 0 rows in RegularGridDefinitionDetails "
        "instead of one.\n"
        "ERROR: GridDefinition \"Odd\" (GridDefinitionID 8) has the unknown TType 5.\n";
    std::vector<int32_t> damaged{7, 8};
    for (const Extent& e : extents) {
        TGridDefinitionRecord rec = RegularRecord(e.name);
        rec.Columns = e.columns;
        rec.Rows = e.rows;
        rec.ColumnsPerLongitude = e.columnsPerLongitude;
        rec.RowsPerLatitude = e.rowsPerLatitude;
        ASSERT_TRUE(data.Insert(rec));
        damaged.push_back(rec.GridDefinitionID);
        expected += "ERROR: GridDefinition \"" + std::string(e.name) + "\" (GridDefinitionID " +
                    std::to_string(rec.GridDefinitionID) + ") " + e.problem + ".\n";
    }
    TGridDefinitionRecord read;
    std::string messages;
    CaptureStderr();
    // MessageOf collects each thrown message; the prefix and newline are added here so all of them
    // compare against expected at once.
    for (int32_t id : damaged) messages += "ERROR: " + test::MessageOf([&] { data.GetByID(id, read); }) + "\n";
    EXPECT_EQ(GetCapturedStderr(), "");  // said once, by whoever ends with it
    EXPECT_EQ(messages, expected);
    // The rows of a setup read in name order: the first damaged one ends the read.
    TGridDefinitionRecordArray all;
    // 'Bare' sorts first among setup 1's names, so its message is the one GetAll throws.
    EXPECT_EQ(
        test::MessageOf([&] { data.GetAll(1, all); }),
        "GridDefinition \"Bare\" (GridDefinitionID 7) has 0 rows in RegularGridDefinitionDetails instead of one.");
    // An intact row of the same setup still loads by name.
    ASSERT_TRUE(data.GetByName(1, "Whole", read));
}

TEST_F(GridDefinitionDataTest, ATypeChangeReplacesTheDetailRowAndCanBeUndone) {
    TGridDefinitionRecord rec = RegularRecord("Changing");
    ASSERT_TRUE(data.Insert(rec));
    rec.GridType = GridTypeShapefile;
    rec.ShapefileName = "Changing";
    // Switching to a shapefile grid removes the regular detail row and adds a shapefile one.
    ASSERT_TRUE(data.Update(rec));
    EXPECT_EQ(Count("RegularGridDefinitionDetails"), 0);
    EXPECT_EQ(Count("ShapefileGridDefinitionDetails"), 1);

    rec.GridType = GridTypeRegular;
    rec.ColumnsPerLongitude = 9;
    ASSERT_TRUE(data.Update(rec));  // a lingering row would block this
    TGridDefinitionRecord read;
    ASSERT_TRUE(data.GetByID(rec.GridDefinitionID, read));
    EXPECT_EQ(read.ColumnsPerLongitude, 9);
    EXPECT_EQ(Count("ShapefileGridDefinitionDetails"), 0);

    rec.GridDefinitionID = 999;
    // Updating a key that has no row fails.
    EXPECT_FALSE(data.Update(rec));
}

TEST_F(GridDefinitionDataTest, DeleteRemovesRowsCrosswalksAndExactlyTheShapefilesFiles) {
    const std::string name = UniqueShapefileName("del");
    const std::string base = GetShapefileFolder() + name;
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) WriteWholeFile(base + ext, "x");
    WriteWholeFile(base + "_other.shp", "x");  // shares the prefix: stays

    TGridDefinitionRecord shape = ShapefileRecord("Counties", name);
    TGridDefinitionRecord regular = RegularRecord("Nation");
    ASSERT_TRUE(data.Insert(shape));
    ASSERT_TRUE(data.Insert(regular));
    // A percentage set from this grid to the regular one, which deleting the grid must also
    // remove.
    ASSERT_EQ(data.ExecSQL("INSERT INTO GridDefinitionPercentages VALUES (1, :S, :T)",
                           {{"S", int64_t(shape.GridDefinitionID)}, {"T", int64_t(regular.GridDefinitionID)}}),
              1);

    EXPECT_TRUE(data.Delete(shape.GridDefinitionID));
    // Deleting removes the .shp, .shx, .dbf and .prj files of the name; the .cpg file and the
    // longer name sharing the prefix stay.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) EXPECT_FALSE(fs::exists(base + ext)) << ext;
    EXPECT_TRUE(fs::exists(base + ".cpg"));
    EXPECT_TRUE(fs::exists(base + "_other.shp"));
    EXPECT_EQ(Count("GridDefinitionPercentages"), 0);
    EXPECT_EQ(Count("ShapefileGridDefinitionDetails"), 0);

    EXPECT_TRUE(data.Delete(regular.GridDefinitionID));  // a regular one reports success too
    EXPECT_EQ(Count("GridDefinitions"), 0);
    EXPECT_EQ(Count("RegularGridDefinitionDetails"), 0);
    EXPECT_FALSE(data.Delete(regular.GridDefinitionID));
    // Cleans up the two files the delete is expected to leave.
    fs::remove(base + ".cpg");
    fs::remove(base + "_other.shp");
}

TEST_F(GridDefinitionDataTest, AShapefileNameWithAFolderDeletesNothingOutsideTheFolder) {
    test::TempFolder outsideFolder{"griddef-outside"};
    const std::string outside = outsideFolder.Path() + "/";
    WriteWholeFile(outside + "victim.shp", "x");
    // A shapefile name that is a relative path from the Shapefiles folder to a file in another
    // folder.
    const std::string relative = fs::relative(outside + "victim", GetShapefileFolder()).string();
    fs::create_directories(GetShapefileFolder());
    TGridDefinitionRecord shape = ShapefileRecord("Escaping", relative);
    ASSERT_TRUE(data.Insert(shape));
    data.Delete(shape.GridDefinitionID);
    // Deleting the row must not remove the file the name points to outside the folder.
    EXPECT_TRUE(fs::exists(outside + "victim.shp"));
}

TEST(GridDefinitionRecordTest, TheComparerLooksOnlyAtTheDetailsOfTheType) {
    TGridDefinitionRecord a = RegularRecord("A"), b = a;
    b.ShapefileName = "ignored for a regular grid";
    // For a regular grid, the shapefile name is ignored and the densities are compared.
    EXPECT_TRUE(SameRecord(a, b));
    b.RowsPerLatitude = 3;
    EXPECT_FALSE(SameRecord(a, b));

    TGridDefinitionRecord s = ShapefileRecord("S", "x"), t = s;
    t.StartingPoint = {1, 2};
    // For a shapefile grid, the starting point is ignored and the shapefile name is compared.
    EXPECT_TRUE(SameRecord(s, t));
    t.ShapefileName = "y";
    EXPECT_FALSE(SameRecord(s, t));

    s.GridType = t.GridType = 7;
    // With the unknown type 7, neither set of details is compared, only common fields such as
    // Columns.
    EXPECT_TRUE(SameRecord(s, t));
    t.Columns = 1;
    EXPECT_FALSE(SameRecord(s, t));
}

class GridDefinitionTest : public GridDefinitionDataTest {
protected:
    // The owner of every grid in these tests is a stored setup with key 1.
    SetupStandIn setup{1};

    // Inserts a grid under that owner, recording a test failure but continuing if the insert
    // fails.
    std::unique_ptr<TbGridDefinition> Stored(const TGridDefinitionRecord& rec) {
        auto g = std::make_unique<TbGridDefinition>(GetDatabaseConnection(), &setup);
        g->Rec = rec;
        EXPECT_TRUE(g->Insert());
        return g;
    }
};

TEST_F(GridDefinitionTest, LoadInsertUpdateRevertDelete) {
    auto g = Stored(RegularRecord("CMAQ 12km"));
    const int32_t id = g->GetID();
    ASSERT_GE(id, 1);

    TbGridDefinition byName(GetDatabaseConnection(), &setup);
    ASSERT_TRUE(byName.LoadByName("CMAQ 12km"));
    EXPECT_TRUE(SameRecord(byName.Rec, g->Rec));
    EXPECT_FALSE(byName.LoadByName("Nowhere"));
    EXPECT_EQ(byName.GetID(), -1);  // a failed load clears
    TbGridDefinition withoutOwner(GetDatabaseConnection());
    withoutOwner.Rec.Columns = 5;
    // Without an owner there is no setup to look under, so the load fails without clearing Rec.
    EXPECT_FALSE(withoutOwner.LoadByName("CMAQ 12km"));
    EXPECT_EQ(withoutOwner.Rec.Columns, 5);  // untouched without an owner

    // A field the comparer does not look at is not written.
    g->Rec.ShapefileName = "not for a regular grid";
    // A change only in a field the comparer ignores still counts as a successful update; the read
    // below shows it was not written.
    EXPECT_TRUE(g->Update());
    g->Rec.Columns = 99;
    g->Rec.StartingPoint = {30.5f, -90.25f};
    EXPECT_TRUE(g->Update());
    TbGridDefinition read(GetDatabaseConnection(), &setup);
    ASSERT_TRUE(read.LoadByID(id));
    EXPECT_EQ(read.Rec.Columns, 99);
    EXPECT_EQ(read.Rec.StartingPoint[1], -90.25f);
    EXPECT_EQ(read.Rec.ShapefileName, "");

    read.Rec.Columns = 1;
    read.Rec.GridDefinitionName = "Edited";
    // Revert reloads the stored values over the edits.
    EXPECT_TRUE(read.Revert());
    EXPECT_EQ(read.Rec.Columns, 99);
    EXPECT_EQ(read.GetName(), "CMAQ 12km");

    // DeleteAndClear removes the row and resets the object's key to -1.
    EXPECT_TRUE(read.DeleteAndClear());
    EXPECT_EQ(read.GetID(), -1);
    EXPECT_FALSE(byName.LoadByID(id));
}

TEST_F(GridDefinitionTest, InsertNeedsANameAndAStoredOwner) {
    TbGridDefinition unnamed(GetDatabaseConnection(), &setup);
    unnamed.Rec.Columns = 3;
    EXPECT_FALSE(unnamed.Insert());
    // Saved stays at its default of 0 columns, so the refused insert did not even record a saved
    // copy.
    EXPECT_EQ(unnamed.Saved.Columns, 0);  // nothing happened at all

    // An owner key of -1 means the setup itself is not stored, so nothing can be inserted under
    // it.
    SetupStandIn newSetup(-1);
    TbGridDefinition orphan(GetDatabaseConnection(), &newSetup);
    orphan.Rec = RegularRecord("Orphan");
    EXPECT_FALSE(orphan.Insert());
    EXPECT_EQ(Count("GridDefinitions"), 0);

    auto g = Stored(RegularRecord("Twice"));
    EXPECT_FALSE(g->Insert());  // already stored
    EXPECT_EQ(Count("GridDefinitions"), 1);
}

TEST_F(GridDefinitionTest, TypedAccessChecksTheGridType) {
    TbGridDefinition regular(GetDatabaseConnection()), shape(GetDatabaseConnection());
    regular.Rec = RegularRecord("R");
    shape.Rec = ShapefileRecord("S", "County");
    // Typed getters return a value only for a grid of the matching type; for any other type they
    // throw, as the cases below show.
    EXPECT_EQ(regular.GetColumnsPerLongitude(), 4);
    EXPECT_EQ(shape.GetShapefileName(), "County");
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { shape.GetStartingPoint(); },
         "Cannot get StartingPoint for a GridDefinition which does not have GridType Regular."},
        {[&] { shape.GetColumnsPerLongitude(); },
         "Cannot get ColumnsPerLongitude for a GridDefinition which does not have GridType Regular."},
        {[&] { shape.GetRowsPerLatitude(); },
         "Cannot get RowsPerLatitude for a GridDefinition which does not have GridType Regular."},
        {[&] { regular.GetShapefileName(); },
         "Cannot get ShapefileName for a GridDefinition which does not have GridType Shapefile."},
        {[&] { regular.SetShapefileName("x"); },
         "Cannot set ShapefileName for a GridDefinition which does not have GridType Shapefile."},
    };
    // Each call must throw an Exception carrying exactly its message.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(GridDefinitionTest, ARegularGridStreamsAsItsNameNineBytesAndSixteenBytesOfDetails) {
    auto g = Stored(RegularRecord("CMAQ 12km"));
    TMemoryStream stream;
    g->SaveToStream(stream);
    // The name as a length-prefixed string, then Columns and Rows as Int32, one type byte (0 for
    // regular), the starting point as two singles, and the two densities as Int32.
    EXPECT_EQ(stream.Bytes(), StringBytes("CMAQ 12km") + Int32Bytes(12) + Int32Bytes(8) + std::string(1, '\0') +
                                  SingleBytes(35.25f) + SingleBytes(-84.5f) + Int32Bytes(4) + Int32Bytes(2));

    // Read under the setup: the stored row, with the streamed values.
    std::string bytes = stream.Bytes();
    // Offset 13 is the first byte of Columns: four bytes of length plus nine of the name. Writing
    // 20 there reads back as 20, so the low byte comes first.
    bytes[4 + 9] = 20;  // Columns
    TMemoryStream edited(bytes, "edited");
    TbGridDefinition read(GetDatabaseConnection(), &setup);
    read.LoadFromStream(edited);
    // With an owner, the stored row is found by name. The key comes from the database and Saved
    // holds its 12 columns, while Rec takes the file's 20.
    EXPECT_EQ(read.GetID(), g->GetID());
    EXPECT_EQ(read.Rec.Columns, 20);
    EXPECT_EQ(read.Saved.Columns, 12);
    EXPECT_EQ(edited.Remaining(), 0);

    // Without owner: only the file's values, no key.
    edited.Seek(0);
    TbGridDefinition loose(GetDatabaseConnection());
    // Without an owner nothing is looked up: the key is -1 and the values come from the file
    // alone.
    loose.LoadFromStream(edited);
    EXPECT_EQ(loose.GetID(), -1);
    EXPECT_EQ(loose.GetName(), "CMAQ 12km");
    EXPECT_EQ(loose.GetRowsPerLatitude(), 2);

    TMemoryStream again;
    loose.SaveToStream(again);
    // Saving the loaded grid reproduces the edited bytes exactly.
    EXPECT_EQ(again.Bytes(), bytes);
}

TEST_F(GridDefinitionTest, AShapefileGridCarriesItsThreeFiles) {
    LibraryShapefile nc("nc");
    auto g = Stored(ShapefileRecord("NC Counties", nc.Name));
    TMemoryStream stream;
    g->SaveToStream(stream);
    // Type byte 1 marks a shapefile grid and is followed by the shapefile name; each file then
    // follows as an Int32 size and its bytes.
    const std::string head =
        StringBytes("NC Counties") + Int32Bytes(100) + Int32Bytes(1) + std::string(1, '\1') + StringBytes(nc.Name);
    std::string expected = head;
    for (const char* ext : {".shp", ".shx", ".dbf"})
        expected += Int32Bytes(static_cast<int32_t>(nc.Bytes(ext).size())) + nc.Bytes(ext);
    EXPECT_EQ(stream.Bytes(), expected);

    // The library has the shapefile: the embedded files are skipped, the folder untouched.
    const auto before = fs::last_write_time(GetShapefileFolder() + nc.Name + ".shp");
    stream.Seek(0);
    TbGridDefinition read(GetDatabaseConnection());
    // The library already has files of that name, so reading skips the embedded bytes but still
    // consumes them, leaving nothing unread.
    read.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(read.GetShapefileName(), nc.Name);
    // The .shp file was not rewritten: its write time is unchanged.
    EXPECT_EQ(fs::last_write_time(GetShapefileFolder() + nc.Name + ".shp"), before);
}

TEST_F(GridDefinitionTest, WithoutOwnerAMissingShapefileLivesUnderATemporaryName) {
    std::string bytes;
    std::string shp, shx, dbf;
    {
        LibraryShapefile nc("gone");
        auto g = Stored(ShapefileRecord("Gone", nc.Name));
        TMemoryStream stream;
        g->SaveToStream(stream);
        bytes = stream.Bytes();
        shp = nc.Bytes(".shp"), shx = nc.Bytes(".shx"), dbf = nc.Bytes(".dbf");
    }  // the library's files are gone now
    std::string temporary;
    {
        TMemoryStream stream(bytes, "grid file");
        TbGridDefinition read(GetDatabaseConnection());
        // The name is no longer in the folder, so the embedded files are written under a new name
        // whose first three characters match the old one's.
        read.LoadFromStream(stream);
        temporary = read.GetShapefileName();
        EXPECT_EQ(temporary.substr(0, 3), "gon");
        EXPECT_NE(temporary, "gone");
        EXPECT_EQ(ReadWholeFile(GetShapefileFolder() + temporary + ".shp"), shp);
        EXPECT_EQ(ReadWholeFile(GetShapefileFolder() + temporary + ".shx"), shx);
        EXPECT_EQ(ReadWholeFile(GetShapefileFolder() + temporary + ".dbf"), dbf);
    }
    // The temporary files are removed once the reading object is destroyed.
    for (const char* ext : {".shp", ".shx", ".dbf"}) EXPECT_FALSE(fs::exists(GetShapefileFolder() + temporary + ext));
}

TEST_F(GridDefinitionTest, AShapefileNameFromAFileCannotLeaveTheFolder) {
    test::TempFolder outsideFolder{"griddef-stream"};
    const std::string outside = outsideFolder.Path() + "/";
    const std::string relative = fs::relative(outside + "planted", GetShapefileFolder()).string();
    // A stream whose shapefile name points outside the folder, followed by three one-byte files.
    std::string bytes = StringBytes("Evil") + Int32Bytes(1) + Int32Bytes(1) + std::string(1, '\1') +
                        StringBytes(relative) + Int32Bytes(1) + "x" + Int32Bytes(1) + "y" + Int32Bytes(1) + "z";
    for (bool owned : {false, true}) {
        TMemoryStream stream(bytes, "grid file");
        TbGridDefinition read(GetDatabaseConnection(), owned ? &setup : nullptr);
        // Reading throws whether or not an owner is set, and nothing is written outside the
        // folder.
        EXPECT_THROW(read.LoadFromStream(stream), Exception);
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(GridDefinitionTest, TheCollectionHoldsTheSetupsGridDefinitionsInNameOrder) {
    Stored(RegularRecord("Zeta"));
    Stored(RegularRecord("CMAQ 36km"));
    TGridDefinitionRecord other = RegularRecord("Elsewhere");
    other.SetupID = 2;
    // A grid of setup 2, which the collection for setup 1 must leave out.
    data.Insert(other);

    TbGridDefinitionCollection grids(GetDatabaseConnection(), &setup);
    ASSERT_EQ(grids.Count(), 2);
    EXPECT_EQ(grids.Get(0)->GetName(), "CMAQ 36km");
    EXPECT_EQ(grids.Get(1)->GetName(), "Zeta");
    EXPECT_NE(grids.FindByName("zeta"), nullptr);
    EXPECT_EQ(grids.FindByName("CMAQ LC"), nullptr);  // the lookup in a loaded list is not translated

    TMemoryStream stream;
    grids.SaveToStream(stream);
    stream.Seek(0);
    // The collection writes its count, then for each grid its name followed by the grid's own
    // stream, which starts with the name again.
    EXPECT_EQ(stream.ReadInt32(), 2);
    EXPECT_EQ(stream.ReadString(), "CMAQ 36km");
    EXPECT_EQ(stream.ReadString(), "CMAQ 36km");
}

TEST_F(GridDefinitionTest, TheAuditEntryListsTheDefinitionInItsOrder) {
    TbGridDefinition regular(GetDatabaseConnection()), shape(GetDatabaseConnection());
    regular.Rec = RegularRecord("CMAQ 12km");
    regular.Rec.StartingPoint = {35.7f, -84.5f};
    regular.Rec.GridDefinitionID = 3;
    shape.Rec = ShapefileRecord("County", "County_US");
    // Lines run from the type's details back to the name. A single-precision 35.7 is widened to
    // double and printed with 15 significant digits, giving 35.7000007629395.
    EXPECT_EQ(GridDefinitionLog(regular)->Lines(),
              (std::vector<std::string>{"Columns per Longitude=4", "Rows per Latitude=2", "Starting Longitude=-84.5",
                                        "Starting Latitude=35.7000007629395", "Grid Type=Regular", "Rows=8",
                                        "Columns=12", "ID=3", "Name=CMAQ 12km"}));
    EXPECT_EQ(GridDefinitionLog(shape)->Lines(),
              (std::vector<std::string>{"Shapefile Name=County_US", "Grid Type=Shapefile", "Rows=1", "Columns=100",
                                        "ID=-1", "Name=County"}));
    shape.Rec.GridType = 4;
    // An unknown grid type cannot be logged and throws.
    EXPECT_THROW(GridDefinitionLog(shape), Exception);
}

}  // namespace
}  // namespace kestro
