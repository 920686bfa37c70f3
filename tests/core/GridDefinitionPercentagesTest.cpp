/*
 * Tests TGridDefinitionPercentages, which finds what fraction of each source cell falls in each
 * target cell of two grid definitions and keeps the result as a set in a test library. A set is a
 * GridDefinitionPercentages row plus its GridDefinitionPercentageEntries. State 1 asks for entries
 * normalised over the covered part of a source cell and state 2 for raw fractions. Compute tags
 * each entry 0 when both states agree. The tests check edge cases, storing once and reading back,
 * clean failures, grids outside the library, and independence from the thread count. The last two
 * tests fork copies of this binary that ask for one pair at once.
 */
#include "core/GridDefinitionPercentages.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "GridTestSupport.h"
#include "core/Grid.h"
#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"
#include "support/TestDatabase.h"

namespace kestro {

// Entries as they read in a failure message.
void PrintTo(const TColRowPct& e, std::ostream* os) {
    *os << "(" << e.SourceCol << "," << e.SourceRow << " -> " << e.TargetCol << "," << e.TargetRow << ": "
        << e.Percentage << ")";
}
// The entry prints its cell pair and percentage first, then its state.
void PrintTo(const TPercentageEntry& e, std::ostream* os) {
    PrintTo(static_cast<const TColRowPct&>(e), os);
    *os << " state " << int(e.NormalizationState);
}

namespace {

namespace fs = std::filesystem;
using test::MessageOf;
using test::PolygonShapefile;
using test::Rectangle;
using test::RegularDefinition;

using TDefinition = std::unique_ptr<TbGridDefinition>;

// Sets the library ID and hands ownership back, so a definition can be built and tagged in one
// expression.
TDefinition WithID(TDefinition definition, int32_t id) {
    definition->Rec.GridDefinitionID = id;
    return definition;
}

// A cell of one degree at longitude 10..11, latitude 10..11, and the same
// grid one cell wider.
TDefinition OneDegree(const std::string& name, int32_t columns = 1) {
    // RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1) in these tests gives two columns that
    // halve this one-degree cell.
    return RegularDefinition(name, columns, 1, 10.0f, 10.0f, 1, 1);
}

// The argument is pasted after FROM, so a caller can add a WHERE clause.
int64_t Count(const std::string& table) {
    TDbObject sql(GetDatabaseConnection());
    return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + table).FieldByName("N").AsInt64();
}

// The files of the bulk-load folder and the external tables of the library.
std::vector<std::string> BulkLeftovers(const std::string& folder = BulkLoadFolder()) {
    std::vector<std::string> left;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().string());
    TDbObject sql(GetDatabaseConnection());
    for (auto q = sql.OpenQuery(
             "SELECT TRIM(RDB$RELATION_NAME) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME LIKE 'EXTGRIDDEFPCT%'");
         !q.Eof(); q.Next())
        left.push_back(q.FieldByName("N").AsString());
    return left;
}

class GridDefinitionPercentagesTest : public ::testing::Test {
protected:
    test::TestDatabase db;
    // The second constructor argument is the one varied as the thread count in the threads test.
    TGridDefinitionPercentages crosswalk{GetDatabaseConnection(), 0};
    // The coast: a target cell over 80 % of the one-degree cell; a grid whose
    // second cell no target covers; a source shape without area.
    PolygonShapefile coast{{{1, 1, Rectangle(10, 10, 10.8, 11)}}};
    // This rectangle covers only the first column of the two-column grid "Two".
    PolygonShapefile westHalf{{{1, 1, Rectangle(10, 10, 11, 11)}}};
    // Shape 1 is three collinear points with no area, and shape 2 is the whole one-degree cell as
    // column 2.
    PolygonShapefile flat{{{1, 1, {{10, 10}, {10.5, 10.5}, {11, 11}}}, {2, 1, Rectangle(10, 10, 11, 11)}}};
};

TEST_F(GridDefinitionPercentagesTest, EntriesOfTheEdgeCasesAreStoredOnceAndReadBackInTheirState) {
    struct Case {
        const char* name;
        std::function<std::pair<TDefinition, TDefinition>()> make;
        uint8_t state;
        TColRowPctArray expected;
    };
    // Coast covers 80 % of the source cell. Raw, that gives 0.8; normalised over the covered part,
    // it gives 0.8 / 0.8 = 1. The halves sum to 1, so their state makes no difference. Column 2 of
    // "Two" has no target and gets no entry.
    const Case cases[] = {
        {"identical 3 x 2 grids",
         [] {
             return std::pair{RegularDefinition("R", 3, 2), RegularDefinition("R", 3, 2)};
         },
         1,
         {{1, 1, 1, 1, 1.0f},
          {1, 2, 1, 2, 1.0f},
          {2, 1, 2, 1, 1.0f},
          {2, 2, 2, 2, 1.0f},
          {3, 1, 3, 1, 1.0f},
          {3, 2, 3, 2, 1.0f}}},
        {"a cell split evenly",
         [] {
             return std::pair{OneDegree("One"), RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1)};
         },
         2,
         {{1, 1, 1, 1, 0.5f}, {1, 1, 2, 1, 0.5f}}},
        {"a coastal cell, normalised",
         [&] {
             return std::pair{OneDegree("One"), coast.Definition(1, 1, "Coast")};
         },
         1,
         {{1, 1, 1, 1, 1.0f}}},
        {"a coastal cell, raw",
         [&] {
             return std::pair{OneDegree("One"), coast.Definition(1, 1, "Coast")};
         },
         2,
         {{1, 1, 1, 1, 0.8f}}},
        {"a source cell no target covers",
         [&] {
             return std::pair{OneDegree("Two", 2), westHalf.Definition(1, 1, "West")};
         },
         2,
         {{1, 1, 1, 1, 1.0f}}},
        {"a source shape without area",
         [&] {
             return std::pair{flat.Definition(2, 1, "Flat"), OneDegree("One")};
         },
         1,
         {{2, 1, 1, 1, 1.0f}}},
    };
    // Each case takes two new IDs, from 101 upward, so no case reads another case's stored set.
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [source, target] = c.make();
        source->Rec.GridDefinitionID = ++id;
        target->Rec.GridDefinitionID = ++id;
        const int64_t sets = Count("GridDefinitionPercentages");
        EXPECT_EQ(crosswalk.GetPercentages(*source, *target, c.state), c.expected);
        // The first request stores exactly one new set.
        EXPECT_EQ(Count("GridDefinitionPercentages"), sets + 1);
        // Asked again: read back, not generated again (the key generator stays).
        const int64_t keys = TDbObject(GetDatabaseConnection())
                                 .OpenQuery("SELECT GEN_ID(Seq_GridDefinitionPercentages, 0) AS K FROM RDB$DATABASE")
                                 .FieldByName("K")
                                 .AsInt64();
        // GEN_ID with step 0 reads the generator without moving it. An unchanged value after the
        // second request shows that the set was read back rather than made again.
        EXPECT_EQ(crosswalk.GetPercentages(*source, *target, c.state), c.expected);
        EXPECT_EQ(TDbObject(GetDatabaseConnection())
                      .OpenQuery("SELECT GEN_ID(Seq_GridDefinitionPercentages, 0) AS K FROM RDB$DATABASE")
                      .FieldByName("K")
                      .AsInt64(),
                  keys);
        // The same crosswalk computed in memory for grids not in the library.
        source->Rec.GridDefinitionID = -1;
        // ID -1 marks the source as outside the library, so the same entries come from an
        // in-memory computation.
        EXPECT_EQ(crosswalk.GetPercentages(*source, *target, c.state), c.expected);
    }
    EXPECT_EQ(BulkLeftovers(), std::vector<std::string>{});
}

TEST_F(GridDefinitionPercentagesTest, CoastalCellHasBothStatesAndCoveredCellsOnlyStateZero) {
    auto one = OneDegree("One");
    auto entries = crosswalk.Compute(*one, *coast.Definition(1, 1, "Coast"));
    // The coastal cell differs between states, so it yields one entry for state 1 and one for
    // state 2. The halves agree, so each appears once with state 0.
    EXPECT_EQ(entries, (TPercentageEntryArray{{{1, 1, 1, 1, 1.0f}, 1}, {{1, 1, 1, 1, 0.8f}, 2}}));
    entries = crosswalk.Compute(*one, *RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1));
    EXPECT_EQ(entries, (TPercentageEntryArray{{{1, 1, 1, 1, 0.5f}, 0}, {{1, 1, 2, 1, 0.5f}, 0}}));
}

TEST_F(GridDefinitionPercentagesTest, KeysAboveNineHundredNinetyNineKeepTheirEntries) {
    // After this restart the test expects the next set to take key 123456, which has more than
    // three digits.
    TDbObject(GetDatabaseConnection()).ExecSQL("ALTER SEQUENCE Seq_GridDefinitionPercentages RESTART WITH 123455");
    auto source = WithID(OneDegree("One"), 7),
         target = WithID(RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1), 8);
    EXPECT_EQ(crosswalk.GetPercentages(*source, *target, 1), (TColRowPctArray{{1, 1, 1, 1, 0.5f}, {1, 1, 2, 1, 0.5f}}));
    TdGridDefinitionPercentages data(GetDatabaseConnection());
    TGridDefinitionPercentageRecord set;
    ASSERT_TRUE(data.GetPercentageSet(7, 8, set));
    EXPECT_EQ(set.PercentageID, 123456);
    // Both entries are found under the six-digit key.
    EXPECT_EQ(Count("GridDefinitionPercentageEntries WHERE PercentageID = 123456"), 2);
}

TEST_F(GridDefinitionPercentagesTest, FailedGenerationNamesBothGridsAndStoresNothing) {
    auto one = WithID(OneDegree("One"), 1);
    struct Case {
        const char* name;
        std::function<TDefinition()> target;
        std::string reason;
        TGridDefinitionPercentages* with = nullptr;  // else the fixture's crosswalk
    };
    // A connection whose bulk-load folder cannot be made (it lies below a
    // plain file) cannot load the entries.
    std::ofstream(db.Folder() + "plain-file") << "x";
    // The path runs through a plain file, so no folder can be created there.
    const std::string elsewhere = db.Folder() + "plain-file/elsewhere";
    TFbConnection elsewhereConnection;
    // The fourth field names the bulk-load folder that the crosswalk on this connection will use.
    elsewhereConnection.Open({db.Path(), DatabaseUser(), "", elsewhere});
    TGridDefinitionPercentages elsewhereCrosswalk(&elsewhereConnection, 0);
    const Case cases[] = {
        {"missing shapefile",
         [] {
             auto d = RegularDefinition("Gone", 1, 1);
             d->Rec.GridType = GridTypeShapefile;
             d->Rec.ShapefileName = "no_such_shapefile";
             return d;
         },
         "Unable to open shapefile"},
        {"damaged shapefile",
         [&] {
             // This overwrites the fixture's .shp file. No later case uses coast.
             std::ofstream(coast.Path(".shp"), std::ios::binary | std::ios::trunc) << "not a shapefile";
             return coast.Definition(1, 1, "Coast");
         },
         "Unable to open shapefile"},
        {"grids that do not meet", [] { return RegularDefinition("Far", 1, 1, -40.0f, 100.0f, 1, 1); },
         "no cell of the one overlaps a cell of the other"},
        {"failed bulk load", [] { return RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1); }, "",
         &elsewhereCrosswalk},
    };
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = WithID(c.target(), ++id);
        // Runs the request on the case's own crosswalk if it has one, and keeps the message of
        // what it throws.
        std::string message = MessageOf([&] { (c.with ? *c.with : crosswalk).GetPercentages(*one, *target, 1); });
        // rfind with start 0 only matches at position 0, so this checks that the message begins
        // with the text that names both grids.
        EXPECT_EQ(message.rfind("Cannot make the crosswalk from grid definition \"One\" to grid definition \"" +
                                    target->Rec.GridDefinitionName + "\": ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // After each failure both tables must still be empty: no partial set is left behind.
        EXPECT_EQ(Count("GridDefinitionPercentages"), 0);
        EXPECT_EQ(Count("GridDefinitionPercentageEntries"), 0);
        // The leftovers are looked for in the bulk-load folder that the failing crosswalk actually
        // used.
        EXPECT_EQ(BulkLeftovers(c.with ? elsewhere : BulkLoadFolder()), std::vector<std::string>{});
    }
}

TEST_F(GridDefinitionPercentagesTest, GridsOutsideTheLibraryAreComputedEachTimeAndNeverStored) {
    // With no connection at all, every crosswalk has to be computed.
    TGridDefinitionPercentages offline(nullptr, 0);  // no library at all
    auto target = WithID(RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1), 5);
    // Two grids that both have no ID: each gets its own crosswalk.
    auto west = OneDegree("One"), east = RegularDefinition("East", 1, 1, 10.0f, 10.5f, 2, 1);
    EXPECT_EQ(offline.GetPercentages(*west, *target, 1), (TColRowPctArray{{1, 1, 1, 1, 0.5f}, {1, 1, 2, 1, 0.5f}}));
    // East starts at longitude 10.5 and is half a degree wide, so it lies wholly in Halves' column
    // 2. Getting this instead of west's answer shows that the two grids without an ID are not
    // mixed up.
    EXPECT_EQ(offline.GetPercentages(*east, *target, 1), (TColRowPctArray{{1, 1, 2, 1, 1.0f}}));
    // The fixture's crosswalk has a library, but west has no ID, so nothing is stored in either
    // direction.
    EXPECT_EQ(crosswalk.GetPercentages(*target, *west, 2), (TColRowPctArray{{1, 1, 1, 1, 1.0f}, {2, 1, 1, 1, 1.0f}}));
    EXPECT_EQ(Count("GridDefinitionPercentages"), 0);
}

// A library grid and itself: the identity, made from the definition in either state, on a
// library or outside one, and never stored; a reader gets it without a stored set.
TEST_F(GridDefinitionPercentagesTest, LibraryGridAndItselfIsTheIdentityWithoutAStoredSet) {
    auto grid = WithID(RegularDefinition("R", 2, 2), 7);
    const TColRowPctArray identity{{1, 1, 1, 1, 1.0f}, {1, 2, 1, 2, 1.0f}, {2, 1, 2, 1, 1.0f}, {2, 2, 2, 2, 1.0f}};
    TGridDefinitionPercentages offline(nullptr, 0);
    for (uint8_t state : {1, 2}) {
        SCOPED_TRACE(int(state));
        EXPECT_EQ(crosswalk.GetPercentages(*grid, *grid, state), identity);
        EXPECT_EQ(offline.GetPercentages(*grid, *grid, state), identity);
        TColRowPctArray read;
        // The read succeeds and returns the identity even though no set exists.
        EXPECT_TRUE(crosswalk.ReadStoredPercentages(*grid, *grid, state, read));
        EXPECT_EQ(read, identity);
    }
    EXPECT_EQ(Count("GridDefinitionPercentages"), 0);
    EXPECT_EQ(Count("GridDefinitionPercentageEntries"), 0);
}

// Each use makes a crosswalk of its own on the connection of the run context
// it is made in: a later one reads the set an earlier one stored. Outside any
// library a pair of library grids has no crosswalk, and a grid that is not
// the library's is still computed.
TEST_F(GridDefinitionPercentagesTest, LibraryCrosswalksShareTheStoredSets) {
    const TRunContext context = test::LibraryContext(nullptr);
    // Each LibraryCrosswalk call makes a new object, so anything shared between calls has to come
    // from the library.
    EXPECT_EQ(LibraryCrosswalk(context).Connection(), GetDatabaseConnection());
    auto source = WithID(OneDegree("One"), 1),
         target = WithID(RegularDefinition("Halves", 2, 1, 10.0f, 10.0f, 2, 1), 2);
    const TColRowPctArray first = LibraryCrosswalk(context).GetPercentages(*source, *target, 1);
    EXPECT_EQ(first, (TColRowPctArray{{1, 1, 1, 1, 0.5f}, {1, 1, 2, 1, 0.5f}}));
    EXPECT_EQ(Count("GridDefinitionPercentages"), 1);
    EXPECT_EQ(LibraryCrosswalk(context).GetPercentages(*source, *target, 1), first);
    EXPECT_EQ(Count("GridDefinitionPercentages"), 1);

    // An empty run context gives a crosswalk with no connection.
    TGridDefinitionPercentages outside = LibraryCrosswalk(TRunContext{});
    EXPECT_EQ(outside.Connection(), nullptr);
    const std::string message = test::MessageOf([&] { outside.GetPercentages(*source, *target, 1); });
    EXPECT_TRUE(message.ends_with(": there is no database connection.")) << message;
    auto unstored = OneDegree("Unstored");
    // Unstored has the same geometry as source, so its computed crosswalk equals the stored one.
    EXPECT_EQ(outside.GetPercentages(*unstored, *target, 1), first);
    EXPECT_EQ(Count("GridDefinitionPercentages"), 1);
}

// A new crosswalk goes to the library in blocks of rows (so that its progress
// line moves on): one of more rows than a block is stored whole, in one set,
// and reads back as computed; no block's file or table is left.
TEST_F(GridDefinitionPercentagesTest, CrosswalkOfMoreRowsThanABlockIsStoredWhole) {
    // Fine is 200 x 200 at 100 cells per degree and Coarse is 100 x 100 at 50, both covering two
    // degrees. Each fine cell lies inside one coarse cell, which gives 200 * 200 = 40000 entries.
    auto source = WithID(RegularDefinition("Fine", 200, 200, 10.0f, 10.0f, 100, 100), 7),
         target = WithID(RegularDefinition("Coarse", 100, 100, 10.0f, 10.0f, 50, 50), 8);
    const TPercentageEntryArray computed = crosswalk.Compute(*source, *target);
    ASSERT_EQ(computed.size(), 40000u);
    // Copying into TColRowPct drops the state, so the stored set can be compared with the computed
    // one.
    TColRowPctArray expected(computed.begin(), computed.end());
    EXPECT_EQ(crosswalk.GetPercentages(*source, *target, 1), expected);
    EXPECT_EQ(Count("GridDefinitionPercentages"), 1);
    EXPECT_EQ(Count("GridDefinitionPercentageEntries"), 40000);
    EXPECT_EQ(BulkLeftovers(), std::vector<std::string>{});
}

TEST_F(GridDefinitionPercentagesTest, ResultDoesNotDependOnTheNumberOfThreads) {
    // Diamonds over a finer regular grid: every kind of overlap, many sources.
    std::vector<test::TTestShape> shapes;
    // Thirty diamonds of half-diagonal 0.37, centred every 0.5 degrees. Since 2 * 0.37 = 0.74,
    // neighbouring diamonds overlap each other as well as the fine cells.
    for (int32_t c = 1; c <= 6; ++c)
        for (int32_t r = 1; r <= 5; ++r) {
            const double x = 10 + c * 0.5, y = 10 + r * 0.5, h = 0.37;
            shapes.push_back({c, r, {{x - h, y}, {x, y + h}, {x + h, y}, {x, y - h}}});
        }
    PolygonShapefile diamonds(shapes);
    auto fine = RegularDefinition("Fine", 40, 30, 10.0f, 10.0f, 10, 10);
    auto rough = diamonds.Definition(6, 5, "Diamonds");
    // Both directions are checked, with the regular grid first as source and then as target.
    for (auto [source, target] : {std::pair{fine.get(), rough.get()}, std::pair{rough.get(), fine.get()}}) {
        const TPercentageEntryArray one =
            TGridDefinitionPercentages(GetDatabaseConnection(), 1).Compute(*source, *target);
        // The threads test runs Compute with 1 and with 5, and the two results must be identical,
        // order included.
        EXPECT_EQ(TGridDefinitionPercentages(GetDatabaseConnection(), 5).Compute(*source, *target), one);
        // Over 500 entries gives the threads real work to share.
        EXPECT_GT(one.size(), 500u);
    }
}

// ---------------------------------------------------------------- two processes

constexpr char LibraryVariable[] = "KESTRO_CROSSWALK_LIBRARY";

// The pair the two processes ask for.
std::pair<TDefinition, TDefinition> SharedPair() {
    // Both children and the parent build this pair from the same values, so they can compare
    // results.
    return {WithID(RegularDefinition("Fine", 300, 120, 30.0f, -90.0f, 20, 20), 21),
            WithID(RegularDefinition("Coarse", 40, 20, 29.95f, -90.05f, 6, 4), 22)};
}

// Run by the test below in processes of their own: tells the parent it is
// connected, waits for the start, asks for the crosswalk and writes what it
// read to the file named by the environment.
TEST(GridDefinitionPercentagesChild, AsksForTheSharedPair) {
    const char* library = std::getenv(LibraryVariable);
    // In an ordinary run the variable is unset and this test does nothing.
    if (!library) GTEST_SKIP() << "started by TwoProcessesAskingForTheSamePairStoreOneSet";
    DatabasePath = library;
    SetBulkLoadFolder(std::string(library) + "bulk");
    ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError();
    // These are inherited pipe descriptors, passed as numbers through the environment.
    const int ready = std::atoi(std::getenv("KESTRO_CROSSWALK_READY")),
              start = std::atoi(std::getenv("KESTRO_CROSSWALK_START"));
    ASSERT_EQ(::write(ready, "r", 1), 1);
    char c;
    // The read returns 0 (end of file) only once the parent closes the write end, so both children
    // start together.
    ASSERT_EQ(::read(start, &c, 1), 0);  // the parent closes it
    auto [source, target] = SharedPair();
    TColRowPctArray entries = LibraryCrosswalk(test::LibraryContext(nullptr)).GetPercentages(*source, *target, 2);
    // One entry per line, so the parent can compare the two children's results as plain text.
    std::ofstream out(std::getenv("KESTRO_CROSSWALK_RESULT"));
    for (const TColRowPct& e : entries)
        out << e.SourceCol << ' ' << e.SourceRow << ' ' << e.TargetCol << ' ' << e.TargetRow << ' ' << e.Percentage
            << '\n';
    FreeGlobals();
}

TEST(GridDefinitionPercentagesProcesses, TwoProcessesAskingForTheSamePairStoreOneSet) {
    test::TestDatabase db;
    // Each child is given this root through FIREBIRD, so both open the library through the same
    // engine.
    const std::string root = test::SharedAccessEngineRoot();
    int ready[2], start[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const std::string result = db.Folder() + "result" + std::to_string(i);
        // In the child, the setup sends stdout to a log, then runs this binary again, filtered to
        // the child test. _exit(127) is reached only if execl fails.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("FIREBIRD", root.c_str(), 1);
            ::setenv(LibraryVariable, db.Folder().c_str(), 1);
            ::setenv("KESTRO_CROSSWALK_READY", std::to_string(ready[1]).c_str(), 1);
            ::setenv("KESTRO_CROSSWALK_START", std::to_string(start[0]).c_str(), 1);
            ::setenv("KESTRO_CROSSWALK_RESULT", result.c_str(), 1);
            ::close(ready[0]);
            ::close(start[1]);
            FILE* log = std::freopen((result + ".log").c_str(), "w", stdout);
            (void)log;
            ::execl("/proc/self/exe", "test_core", "--gtest_filter=GridDefinitionPercentagesChild.AsksForTheSharedPair",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    }
    ::close(ready[1]);
    ::close(start[0]);
    char c;
    // One byte from each child shows that both are connected before either is released.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(::read(ready[0], &c, 1), 1) << "a child did not connect";
    ::close(start[1]);  // both go at once
    ::close(ready[0]);
    std::string results[2];
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ::waitpid(children[static_cast<size_t>(i)], &status, 0);
        std::ifstream log(db.Folder() + "result" + std::to_string(i) + ".log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        // The child's log is printed only if it failed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        std::ifstream in(db.Folder() + "result" + std::to_string(i));
        results[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(results[0].empty());
    // Both children must have read the same non-empty crosswalk.
    EXPECT_EQ(results[0], results[1]);
    // One set, whole.
    ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError();
    EXPECT_EQ(Count("GridDefinitionPercentages"), 1);
    auto [source, target] = SharedPair();
    TGridDefinitionPercentages crosswalk(GetDatabaseConnection(), 0);
    // The stored entries must match the computed count, so the one set that exists is complete.
    EXPECT_EQ(Count("GridDefinitionPercentageEntries"),
              static_cast<int64_t>(crosswalk.Compute(*source, *target).size()));
    EXPECT_EQ(BulkLeftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestro
