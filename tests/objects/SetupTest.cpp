/*
 * Tests setups and the global setup collection. A setup is found by ID or by name in any case, and
 * its child collections of pollutants, grid definitions and datasets answer the same kind of
 * lookup using only that setup's rows. Insert and Update write the setup and its children, Revert
 * undoes edits to both, and a reload that fails leaves an empty setup. The stream is checked byte
 * for byte, streams of older versions carry fewer collections, and Delete removes grid definitions
 * and their shapefile files only once those rows can be deleted.
 */
#include "objects/entities/bSetup.h"

#include "DataSetTestSupport.h"
#include "objects/base/dGlobals.h"
#include "objects/library/CmdGlobals.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh TestDatabase with an empty library.
class SetupTest : public ::testing::Test {
protected:
    TestDatabase db;
    TFbConnection* conn = GetDatabaseConnection();
    TDbObject sql{conn};

    // Fails the test, naming the statement, when the statement changes no row.
    void Exec(const std::string& statement) { ASSERT_GT(sql.ExecSQL(statement), 0) << statement; }
    int32_t Count(const std::string& from) {
        return sql.OpenQuery("SELECT COUNT(*) AS N FROM " + from).FieldByName("N").AsInteger();
    }

    // Setup 1 "North Carolina" with one thing of every kind, each named
    // "<Kind> One"; setup 2 "Elsewhere" with a pollutant of the same name.
    void FillLibrary() {
        Exec("INSERT INTO Setups VALUES (1, 'North Carolina')");
        Exec("INSERT INTO Setups VALUES (2, 'Elsewhere')");
        Exec("INSERT INTO GridDefinitions VALUES (1, 1, 'County', 10, 10, 0)");
        Exec("INSERT INTO RegularGridDefinitionDetails VALUES (1, 33.5, -84.5, 1, 1)");
        Exec("INSERT INTO Pollutants VALUES (1, 1, 'PM2.5', 1)");
        // Setup 2 gets a pollutant of the same name, so lookups can show they stay within one
        // setup.
        Exec("INSERT INTO Pollutants VALUES (2, 2, 'PM2.5', 1)");
        Exec("INSERT INTO CRFunctionDataSets VALUES (1, 1, 'Health One', FALSE)");
        Exec("INSERT INTO ValuationFunctionDataSets VALUES (1, 1, 'Valuation One', FALSE)");
        Exec("INSERT INTO SetupVariableDataSets VALUES (1, 1, 'Variables One')");
        Exec("INSERT INTO IncidenceDataSets VALUES (1, 1, 'Incidence One')");
        Exec("INSERT INTO PopulationConfigurations VALUES (1, 'Census')");
        Exec("INSERT INTO PopulationDataSets VALUES (1, 1, 'Population One', 1, 1)");
        Exec("INSERT INTO MonitorDataSets VALUES (1, 1, 'Monitors One')");
        Exec("INSERT INTO InflationDataSets VALUES (1, 1, 'Inflation One')");
        Exec("INSERT INTO IncomeGrowthAdjDataSets VALUES (1, 1, 'Income One')");
        // The columns are named, so QALY columns not listed are left unset by this statement.
        Exec("INSERT INTO QALYDataSets (QALYDataSetID, SetupID, QALYDataSetName) VALUES (1, 1, 'QALY One')");
    }
};

TEST_F(SetupTest, EmptyLibraryHasNoSetups) {
    // With no setup rows, the collection is empty and finds nothing by ID.
    EXPECT_EQ(GetSetupCollection().Count(), 0);
    EXPECT_EQ(GetSetupCollection().FindByID(1), nullptr);
}

TEST_F(SetupTest, SetupIsFoundByIDAndNamesAreFoundWithoutCase) {
    FillLibrary();
    Exec("INSERT INTO Setups VALUES (3, 'NORTH CAROLINA')");  // refused: the name is taken
    TbSetupCollection& setups = GetSetupCollection();
    // GetSetupCollection returns one shared collection on every call.
    EXPECT_EQ(&setups, &GetSetupCollection());
    ASSERT_EQ(setups.Count(), 2);
    TbSetup* nc = setups.FindByName("north carolina");
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(nc->GetID(), 1);

    ASSERT_EQ(setups.FindByID(nc->GetID()), nc);
    TbSetup& active = *nc;
    // The pollutant collection is loaded once, and the same object is returned afterwards.
    EXPECT_EQ(&active.GetPollutants(), &active.GetPollutants());
    TbPollutant* pm = active.GetPollutants().Get(0);
    EXPECT_EQ(active.GetPollutants().FindByName("pm2.5"), pm);
    // Setup 2's pollutant of the same name has ID 2, so ID 1 shows that the lookup stays within
    // setup 1.
    EXPECT_EQ(pm->GetID(), 1);  // the setup's own, not the other setup's

    struct Lookup {
        const char* name;
        TNamedBusinessObject* found;
        int32_t id;
    };
    const Lookup lookups[] = {
        {"county", active.GetGridDefinitions().FindByName("COUNTY"), 1},
        {"health", active.GetCRFunctionDataSets().FindByName("health one"), 1},
        {"valuation", active.GetValuationFunctionDataSets().FindByName("VALUATION ONE"), 1},
        {"variables", active.GetSetupVariableDataSets().FindByName("variables one"), 1},
        {"incidence", active.GetIncidenceDataSets().FindByName("incidence ONE"), 1},
        {"population", active.GetPopulationDataSets().FindByName("population one"), 1},
        {"monitors", active.GetMonitorDataSets().FindByName("MONITORS one"), 1},
        {"inflation", active.GetInflationDataSets().FindByName("inflation one"), 1},
        {"income", active.GetIncomeGrowthAdjustmentDataSets().FindByName("income one"), 1},
        {"qaly", active.GetQALYDataSets().FindByName("qaly one"), 1},
    };
    for (const Lookup& l : lookups) {
        ASSERT_NE(l.found, nullptr) << l.name;
        EXPECT_EQ(l.found->GetID(), l.id) << l.name;
    }
    // The income display data finds the dataset ID by name, also ignoring case.
    EXPECT_EQ(active.GetIncomeGrowthAdjustmentDisplayData().FindDataSetID("INCOME ONE"), 1);
    EXPECT_EQ(active.GetGridDefinitions().FindByName("State"), nullptr);

    // The other setup is found by its ID; the first keeps what it loaded.
    ASSERT_NE(setups.FindByID(2), nullptr);
    EXPECT_EQ(setups.FindByID(2)->GetName(), "Elsewhere");
    // Finding setup 2 leaves the children that setup 1 already loaded as they were.
    EXPECT_EQ(nc->GetPollutants().Count(), 1);
    EXPECT_EQ(setups.FindByID(99), nullptr);
}

TEST_F(SetupTest, InsertStoresTheChildrenAndLoadReadsThemBack) {
    TbSetup setup(conn);
    setup.SetName("Test Setup");
    auto pollutant = std::make_unique<TbPollutant>(conn, &setup);
    pollutant->SetName("Ozone");
    // Add takes ownership of the child and reports success.
    ASSERT_TRUE(setup.GetPollutants().Add(std::move(pollutant)));
    auto monitors = std::make_unique<TbMonitorDataSet>(conn, &setup);
    monitors->SetName("Sites");
    ASSERT_TRUE(setup.GetMonitorDataSets().Add(std::move(monitors)));
    // Insert gives the setup an ID and stores each child under it.
    ASSERT_TRUE(setup.Insert());
    ASSERT_NE(setup.GetID(), -1);
    EXPECT_EQ(Count("Pollutants WHERE SetupID = " + std::to_string(setup.GetID())), 1);
    EXPECT_EQ(Count("MonitorDataSets WHERE SetupID = " + std::to_string(setup.GetID())), 1);

    // An unchanged setup writes nothing itself but stores its children.
    setup.GetPollutants().Get(0)->SetName("O3");
    EXPECT_TRUE(setup.Update());
    EXPECT_EQ(Count("Pollutants WHERE PollutantName = 'O3'"), 1);

    setup.SetName("Renamed");
    EXPECT_TRUE(setup.Update());
    TbSetup back(conn);
    // Loading by name reads the children back, and their name lookup ignores case.
    ASSERT_TRUE(back.LoadByName("Renamed"));
    EXPECT_EQ(back.GetID(), setup.GetID());
    EXPECT_NE(back.GetPollutants().FindByName("o3"), nullptr);

    // Revert drops edits of the setup and of its children.
    back.SetName("Edited");
    back.GetMonitorDataSets().Get(0)->SetName("Edited");
    // Revert goes back to the stored state, so the edits to both the setup and its child are
    // undone.
    EXPECT_TRUE(back.Revert());
    EXPECT_EQ(back.GetName(), "Renamed");
    EXPECT_EQ(back.GetMonitorDataSets().Get(0)->GetName(), "Sites");

    // A reload re-reads the children; a failed one clears everything.
    EXPECT_TRUE(back.LoadByID(setup.GetID()));
    EXPECT_EQ(back.GetPollutants().Count(), 1);
    // An ID with no row makes LoadByID return false and reset the ID, the name and the children.
    EXPECT_FALSE(back.LoadByID(12345));
    EXPECT_EQ(back.GetID(), -1);
    EXPECT_EQ(back.GetName(), "");
    EXPECT_EQ(back.GetPollutants().Count(), 0);
}

TEST_F(SetupTest, StreamRoundTripIsByteExactAndOlderVersionsReadFewerCollections) {
    FillLibrary();
    TbSetup setup(conn);
    ASSERT_TRUE(setup.LoadByName("North Carolina"));
    TMemoryStream stream;
    setup.SaveToStream(stream);  // loads every collection first
    {
        TMemoryStream head(stream.Bytes(), "copy");
        // The stream opens with the version tag and then the setup name.
        EXPECT_EQ(head.ReadString(), CurrentVersionTag);
        EXPECT_EQ(head.ReadString(), "North Carolina");
    }

    TbSetup again(conn);
    TMemoryStream read(stream.Bytes(), "copy");
    again.LoadFromStream(read);
    EXPECT_EQ(read.Position(), read.Size());
    // The loaded setup matches the stored one by name and takes its ID.
    EXPECT_EQ(again.GetID(), 1);
    TMemoryStream second;
    again.SaveToStream(second);
    // Saving the loaded copy gives the same bytes.
    EXPECT_EQ(second.Bytes(), stream.Bytes());

    // Streams of older versions: the tag decides what follows the nine
    // collections every version has.
    auto older = [](const std::string* tag, int extra) {
        TMemoryStream s;
        if (tag) s.WriteString(*tag);
        s.WriteString("Old Setup");
        // After the optional tag and the name, each of the 9 + extra collections is written as an
        // empty count of zero.
        for (int i = 0; i < 9 + extra; ++i) s.WriteInt32(0);
        return s.Bytes();
    };
    const std::string v20401 = "X@X@02.04.01";
    struct Case {
        const std::string* tag;
        int extra;
    } cases[] = {{nullptr, 0}, {&v20401, 1}, {&CurrentVersionTag, 2}};
    // No tag reads 9 collections, the v20401 tag reads 10 and the current tag reads 11; each case
    // must use up its stream exactly.
    for (const Case& c : cases) {
        TbSetup old(conn);
        TMemoryStream s(older(c.tag, c.extra), "old");
        old.LoadFromStream(s);
        EXPECT_EQ(s.Position(), s.Size()) << c.extra;
        EXPECT_EQ(old.GetName(), "Old Setup");
        // No stored setup is named 'Old Setup', so the loaded one has no ID.
        EXPECT_EQ(old.GetID(), -1);
    }
}

TEST_F(SetupTest, DeleteRemovesShapefilesGridDefinitionsAndTheRow) {
    Exec("INSERT INTO Setups VALUES (1, 'North Carolina')");
    // The process ID keeps this shapefile's name apart from those of other test runs.
    const std::string name = "setup" + std::to_string(::getpid());
    Exec("INSERT INTO GridDefinitions VALUES (5, 1, 'Counties', 100, 1, 1)");
    Exec("INSERT INTO ShapefileGridDefinitionDetails VALUES (5, '" + name + "')");
    const std::string folder = GetShapefileFolder();
    fs::create_directories(folder);
    // Three files share the shapefile's name; the fourth belongs to a shapefile whose name adds an
    // x.
    for (const char* ext : {".shp", ".dbf", ".shp.xml", "x.shp"}) std::ofstream(folder + name + ext) << "x";

    TbSetup setup(conn);
    ASSERT_TRUE(setup.LoadByID(1));

    // While the grid definitions cannot be deleted, the files stay.
    sql.ExecSQL(
        "CREATE TRIGGER KeepGrids FOR GridDefinitions BEFORE DELETE AS "
        "BEGIN EXCEPTION E_UNKNOWN_NAME 'kept'; END");
    // The trigger makes every grid definition delete fail, and with it failing, the grid row and
    // the shapefile files stay.
    setup.Delete();
    EXPECT_EQ(Count("GridDefinitions"), 1);
    EXPECT_TRUE(fs::exists(folder + name + ".shp"));
    sql.ExecSQL("DROP TRIGGER KeepGrids");
    sql.ExecSQL("INSERT INTO Setups VALUES (1, 'North Carolina')");

    // With the trigger gone, Delete removes the setup row, its grid definitions with their
    // shapefile details, and the files that match the name.
    EXPECT_TRUE(setup.Delete());
    EXPECT_EQ(Count("Setups"), 0);
    EXPECT_EQ(Count("GridDefinitions"), 0);
    EXPECT_EQ(Count("ShapefileGridDefinitionDetails"), 0);
    EXPECT_FALSE(fs::exists(folder + name + ".shp"));
    EXPECT_FALSE(fs::exists(folder + name + ".shp.xml"));
    EXPECT_TRUE(fs::exists(folder + name + "x.shp"));  // another shapefile's
    fs::remove(folder + name + "x.shp");
    // Deleting again finds nothing to delete and returns false.
    EXPECT_FALSE(setup.Delete());
}

}  // namespace
}  // namespace kestro::test
