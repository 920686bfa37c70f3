// SetActiveSetup and Create AQG ModelDirect and MonitorDirect run through the
// parser against a fresh library: names resolved in the active setup, model
// tables read through "Text Files", binary model files, every monitor data
// type with every interpolation method, into the grids they save. The errors
// that end a ModelDirect command are golden cases (tests/golden).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "cmd/CommandSession.h"
#include "cmd/CommandTable.h"
#include "cmd/ControlFileParser.h"
#include "core/ModelDirectGrid.h"
#include "core/MonitorDirectGrid.h"
#include "objects/db/DbObject.h"
#include "objects/entities/MathHelpers.h"
#include "objects/entities/bMonitor.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/library/Library.h"
#include "objects/storage/Stream.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/ClientDataSet.h"
#include "platform/System.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fixture, so the rows SetUp inserts and the files written under dir belong
// to that test alone. CreateMonitorDirectTest adds a monitor dataset on top of this library.
class CreateAQGTest : public ::testing::Test {
protected:
    // Kept for the whole test, so the database that the SQL statements, GetSetupCollection and the
    // parser's sessions use stays in place. Nothing here reads it by name.
    TestDatabase db;
    // Folder that holds the model files, the monitor files and every AQG output. Output builds
    // paths in it, and dir.Write creates files in it and returns their paths.
    TempFolder dir;

    // Setup "Test Setup" with the 3 x 2 grid "County", the daily pollutants
    // "PM2.5" (metric D24HourMean) and "NO2", and the hourly "Ozone" (metric
    // D24HourMean, the mean of hours 0 to 23); setup "Other" has a grid "State".
    void SetUp() override {
        // Runs on the process-wide connection, the same one that CreateMonitorDirectTest::SetUp
        // later uses to build monitors through GetSetupCollection.
        TDbObject sql(GetDatabaseConnection());
        // Each statement must affect at least one row. Because of the ASSERT, the first failure
        // returns from SetUp and reports the statement. For example, GridDefinitions (1, 1,
        // 'County', 3, 2, 0) gives grid 1 of setup 1 with 3 columns and 2 rows.
        for (const char* statement : {
                 "INSERT INTO Setups VALUES (1, 'Test Setup')",
                 "INSERT INTO Setups VALUES (2, 'Other')",
                 "INSERT INTO GridDefinitions VALUES (1, 1, 'County', 3, 2, 0)",
                 "INSERT INTO RegularGridDefinitionDetails VALUES (1, 35.0, -80.0, 1, 1)",
                 "INSERT INTO GridDefinitions VALUES (2, 2, 'State', 1, 1, 0)",
                 "INSERT INTO RegularGridDefinitionDetails VALUES (2, 35.0, -80.0, 1, 1)",
                 "INSERT INTO Pollutants VALUES (1, 1, 'PM2.5', 1)",
                 "INSERT INTO Metrics VALUES (1, 1, 'D24HourMean', 0)",
                 "INSERT INTO Pollutants VALUES (2, 1, 'NO2', 1)",
                 "INSERT INTO Pollutants VALUES (3, 1, 'Ozone', 0)",
                 "INSERT INTO Metrics VALUES (2, 3, 'D24HourMean', 1)",
                 "INSERT INTO FixedWindowMetrics VALUES (2, 0, 23, 1)",
             })
            ASSERT_GT(sql.ExecSQL(statement), 0) << statement;
    }

    // Builds a path only; no file is created. Tests can therefore use fs::exists to show that a
    // failed command wrote nothing.
    std::string Output(const std::string& name) const { return dir.Path() + "/" + name; }

    // The commands after choosing the test setup.
    ParseOutcome Run(const std::string& commands) {
        // Names the setup in lower case, so every Run also checks that setup names match
        // regardless of case. The trailing newline ends the last command line.
        return ProcessText("Commands\nSetActiveSetup -ActiveSetup \"test setup\"\n" + commands + "\n");
    }

    // Quotes both filenames so paths with spaces survive the parser. gridType and pollutant are
    // left unquoted, so they must be single words such as County or PM2.5. extra is appended as
    // given, so it carries its own leading space, e.g. " -DSNName \"Text Files\"".
    std::string CreateFromModel(const std::string& output, const std::string& model, const std::string& extra = "",
                                const std::string& gridType = "County", const std::string& pollutant = "PM2.5") {
        return "Create AQG -Filename \"" + output + "\" -GridType " + gridType + " -Pollutant " + pollutant +
               " ModelDirect -ModelFilename \"" + model + "\"" + extra;
    }
};

// Uses ProcessText directly rather than Run wherever the run must start with no setup chosen.
TEST_F(CreateAQGTest, SetActiveSetupChoosesTheSetupByNameOrEndsTheRun) {
    auto found = ProcessText("Commands\nSetActiveSetup -ActiveSetup \"OTHER\"\n");
    EXPECT_EQ(found.Error, "");
    EXPECT_EQ(found.ActiveSetup, "Other");
    // A later choice replaces the earlier one; a run of its own starts with none.
    EXPECT_EQ(Run("SetActiveSetup -ActiveSetup Other").ActiveSetup, "Other");
    EXPECT_EQ(ProcessText("Commands\n").ActiveSetup, "");
    // No SetActiveSetup precedes this command, so it ends on the setup error rather than on the
    // model file m.csv, which is never written.
    auto none = ProcessText("Commands\nCreate AQG -Filename \"" + Output("none.aqg") +
                            "\" -GridType County -Pollutant PM2.5 ModelDirect -ModelFilename \"m.csv\"\n");
    EXPECT_EQ(none.Error, "ERROR: No active setup. Choose one with SetActiveSetup first.");

    auto missing = ProcessText("Commands\nSetActiveSetup -ActiveSetup Nowhere\n");
    // The second error line lists every setup in the library, "Test Setup" before "Other".
    EXPECT_EQ(missing.Error,
              "ERROR: The Setup: Nowhere does not exist.\nERROR: The Setups that exist: \"Test Setup\", \"Other\".");
    // ErrorClass names the type of the exception that ended the run.
    EXPECT_EQ(missing.ErrorClass, "TKestroCmdException");
    // The entry writes the error once, when it ends the run; raising it writes nothing.
    EXPECT_EQ(missing.Output.find("ERROR: The Setup: Nowhere does not exist."), std::string::npos);
    // The setup chosen before a name that does not exist stays active.
    EXPECT_EQ(Run("SetActiveSetup -ActiveSetup Nowhere").ActiveSetup, "Test Setup");
}

TEST_F(CreateAQGTest, SessionFindsItsSetupByIDInTheLibraryItNames) {
    // A session with default Settings. Its database path is only rejected once ActiveSetup
    // resolves the chosen ID.
    TCommandSession session;
    // Nothing is attached before a setup is chosen, whatever the settings.
    EXPECT_EQ(session.ActiveSetup(), nullptr);
    // The monitor factors file is named beside the program, and read only by its users.
    TClientDataSet& factors = session.Factors();
    // Factors() hands back the same data set on each call rather than a new one.
    EXPECT_EQ(&session.Factors(), &factors);
    EXPECT_EQ(factors.FileName, ExecutableFolder() + "Factors.xml");
    // Naming the file does not open it, so Factors.xml need not exist for a session to be built.
    EXPECT_FALSE(factors.Active());
    // Choosing an ID touches no database. The path is checked only inside ActiveSetup(), which is
    // why the error is raised by that call.
    session.SetActiveSetupID(2);
    EXPECT_EQ(MessageOf([&] { session.ActiveSetup(); }), "ERROR: Invalid database path.");

    TCommandSession named;
    // DatabaseSettings() points at the test database, so this session can open an attachment of
    // its own.
    named.Settings = DatabaseSettings();
    named.SetActiveSetupID(2);
    ASSERT_NE(named.ActiveSetup(), nullptr);
    EXPECT_EQ(named.ActiveSetup()->GetName(), "Other");
    // The pointer is the setup object held in the session's own library, not a separate lookup
    // result.
    EXPECT_EQ(named.ActiveSetup(), named.Library().Setups().FindByID(2));
    // Its own attachment and collections, apart from the process's.
    EXPECT_NE(&named.Library().Connection(), GetDatabaseConnection());
    EXPECT_NE(&named.Library().Setups(), &GetSetupCollection());
    // An ID that matches no setup gives nullptr rather than an error.
    named.SetActiveSetupID(99);
    EXPECT_EQ(named.ActiveSetup(), nullptr);

    TCommandSession missing;
    missing.Settings = DatabaseSettings();
    // A folder that does not exist. The message names the database file the session would open in
    // it, Kestro40.fdb.
    missing.Settings.Path = dir.Path() + "/nowhere/";
    missing.SetActiveSetupID(1);
    const std::string message = MessageOf([&] { missing.ActiveSetup(); });
    // Only the start is compared, because the reason after the colon comes from the database
    // layer.
    EXPECT_TRUE(message.starts_with("ERROR: Cannot open the database " + dir.Path() + "/nowhere/Kestro40.fdb: "))
        << message;
}

// The threads the settings allow reach every command in the context it hands down, with the
// session's library and active setup: no step takes them from elsewhere.
TEST_F(CreateAQGTest, RunContextCarriesTheSettingsThreads) {
    // Zero is included to show it is passed through as 0 and not replaced by another count.
    for (unsigned threads : {0u, 1u, 3u}) {
        TControlFileParser parser;
        parser.Session().Settings = DatabaseSettings();
        parser.Session().Settings.Threads = threads;
        parser.Session().SetActiveSetupID(2);
        // The context the parser hands down to commands, built here without running any command.
        const TRunContext context = RequireRunContext(parser);
        EXPECT_EQ(context.Threads, threads);
        EXPECT_EQ(context.Setup, parser.Session().ActiveSetup());
        EXPECT_EQ(context.Library, &parser.Session().Library());
        EXPECT_EQ(context.Connection, &parser.Session().Library().Connection());
    }
}

TEST_F(CreateAQGTest, CsvModelTableThroughTextFilesBecomesAnAQGFile) {
    // Four data rows: (1, 1) whose third value is ".", (3, 2) inside the 3 x 2 grid, (9, 9)
    // outside it, and a row whose column "x" cannot be read. The last two give the warning's
    // counts, 1 and 1.
    const std::string model = dir.Write("pm.csv",
                                        "Column,Row,Metric,Values\n"
                                        "1,1,D24HourMean,\"1.5,2.5,.\"\n"
                                        "3,2,D24HourMean,\"4,5,6\"\n"
                                        "9,9,D24HourMean,\"7\"\n"
                                        "x,1,D24HourMean,\"7\"\n");
    const std::string aqg = Output("pm.aqg");
    // -DSNName "Text Files" makes the CSV be read as a table through that data source rather than
    // as a model file.
    auto outcome = Run(CreateFromModel(aqg, model, " -DSNName \"Text Files\""));
    ASSERT_EQ(outcome.Error, "");
    EXPECT_NE(outcome.Output.find("Creating Filtered AQG: " + aqg + "\n"), std::string::npos);
    EXPECT_NE(outcome.Output.find("Warning: 2 model rows were skipped: 1 could not be read, 1 lie outside the grid "
                                  "definition.\n"),
              std::string::npos)
        << outcome.Output;

    {
        // The block ends the storage's lifetime before the same file is loaded again below.
        TStructuredStorage storage(aqg, TStorageMode::Read);
        // Every named stream must be present in the saved file, including the Log and MetaData
        // written beside the grid objects.
        for (const char* stream : {"Log", "MetaData", "TModelDirectGrid", "TAirQualityGrid", "TGrid"})
            EXPECT_NE(storage.OpenStream(stream), nullptr) << stream;
    }
    auto loaded = TGrid::LoadWholeGridFromFile(aqg, {});
    auto* grid = dynamic_cast<TModelDirectGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->ModelFilename, model);
    // Only the two readable rows inside the grid become cells.
    EXPECT_EQ(grid->CellCount(), 2);
    // The "." entry becomes MissingValue and keeps the third position, so the array still holds
    // three values.
    EXPECT_EQ(grid->GetModelCell(1, 1)->GetMetricCollection()->At(0).GetValues(),
              (TSingleArray{1.5f, 2.5f, MissingValue}));
    EXPECT_EQ(grid->GetModelCell(3, 2)->GetMetricCollection()->At(0).GetValues(), (TSingleArray{4, 5, 6}));
}

// A binary model file of one record at (2, 1).
void WriteModelFile(const std::string& name, const TSingleArray& values) {
    // Layout: three int32 header fields (column 2, row 1, value count), then the raw bytes of the
    // values, all in host byte order.
    std::ofstream out(name, std::ios::binary);
    int32_t header[3] = {2, 1, static_cast<int32_t>(values.size())};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // Writes values.size() * 4 bytes, e.g. 365 values give 1460 bytes after the 12-byte header.
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

TEST_F(CreateAQGTest, BinaryModelFileIsReadByThePollutantsLoader) {
    // 365 daily particulate values, in any letter case of the extension.
    const std::string model = Output("pm.MoDeL");
    WriteModelFile(model, TSingleArray(365, 8.0f));
    const std::string aqg = Output("pm.aqg");
    auto outcome = Run(CreateFromModel(aqg, model));
    ASSERT_EQ(outcome.Error, "");
    auto loaded = TGrid::LoadWholeGridFromFile(aqg, {});
    auto* grid = dynamic_cast<TModelDirectGrid*>(loaded.get());
    ASSERT_NE(grid, nullptr);
    // Unlike the CSV table, which keeps its path in ModelFilename, a binary model leaves
    // ModelFilename empty.
    EXPECT_EQ(grid->ModelFilename, "");
    ASSERT_NE(grid->GetModelCell(2, 1), nullptr);
    const TMetric& daily = grid->GetModelCell(2, 1)->GetMetricCollection()->At(0);
    // All 365 daily values are kept as read. Index 200 is just one of them, holding the 8.0
    // written for every day.
    EXPECT_EQ(daily.ValueCount(), 365);
    EXPECT_FLOAT_EQ(daily.GetValues()[200], 8.0f);

    // Ozone: a year of hourly values becomes the 153 bin means of its season.
    const std::string ozoneModel = Output("o3.model");
    // 365 * 24 = 8760 hourly values, all 40. Whatever hours fall into each of the 153 bins, each
    // bin's mean is therefore 40.
    WriteModelFile(ozoneModel, TSingleArray(365 * 24, 40.0f));
    const std::string ozone = Output("o3.aqg");
    ASSERT_EQ(Run(CreateFromModel(ozone, ozoneModel, "", "County", "Ozone")).Error, "");
    auto ozoneGrid = TGrid::LoadWholeGridFromFile(ozone, {});
    auto* ozoneCell = dynamic_cast<TModelDirectGrid&>(*ozoneGrid).GetModelCell(2, 1);
    ASSERT_NE(ozoneCell, nullptr);
    const TMetric& mean = ozoneCell->GetMetricCollection()->At(0);
    EXPECT_EQ(mean.ValueCount(), 153);
    EXPECT_FLOAT_EQ(mean.GetValues()[10], 40.0f);

    // A pollutant that no model file holds is told, not saved as an empty grid.
    const std::string other = Output("no2.aqg");
    // The PM2.5 model file is reused for NO2, so the refusal comes from the pollutant, not from
    // the file.
    auto refused = Run(CreateFromModel(other, model, "", "County", "NO2"));
    EXPECT_EQ(refused.Error, "ERROR: A model file holds values of Ozone, PM2.5 or PM10, not of NO2: " + model);
    // The refused run leaves no output file behind.
    EXPECT_FALSE(fs::exists(other));
}

// ---------------------------------------------------------------- MonitorDirect

// Monitors A, B and C: A on the centroid of cell (1, 1) of "County" (whole
// degrees from 35 N, 80 W), daily values 10, 20, 30.
struct SiteOf {
    const char* Name;
    float Latitude, Longitude, Value;
};
// A lies at the centroid of cell (1, 1). C falls in cell (2, 1) and B in cell (3, 2), so cells (1,
// 2), (2, 2) and (3, 1) hold no monitor.
constexpr SiteOf Sites[] = {{"A", 35.5f, -79.5f, 10}, {"B", 36.2f, -77.8f, 20}, {"C", 35.3f, -78.6f, 30}};

std::string ValueList(float value) {
    std::string list;
    // The value is truncated to an int, so 10.0f gives "10,10,...,10" with no decimal point and no
    // leading comma.
    for (int d = 0; d < 365; ++d) list += (d ? "," : "") + std::to_string(static_cast<int>(value));
    return list;
}

class CreateMonitorDirectTest : public CreateAQGTest {
protected:
    // The library of CreateAQGTest with the monitor dataset "Sites" of
    // "Test Setup", holding A, B and C for 2020.
    void SetUp() override {
        // The base SetUp must run first so that "Test Setup" exists before the dataset is attached
        // to it.
        CreateAQGTest::SetUp();
        // The process-wide collection, which already holds the rows the base SetUp inserted.
        TbSetup* setup = GetSetupCollection().FindByName("Test Setup");
        ASSERT_NE(setup, nullptr);
        TbMonitorDataSet* sites =
            setup->GetMonitorDataSets().Add(std::make_unique<TbMonitorDataSet>(GetDatabaseConnection(), setup));
        sites->SetName("Sites");
        for (const SiteOf& s : Sites) {
            auto monitor = std::make_unique<TbMonitor>(GetDatabaseConnection(), sites);
            // Each monitor is recorded for PM2.5 at its site's position and named by its letter.
            monitor->Rec = {-1, -1, "PM2.5", s.Latitude, s.Longitude, s.Name, "POC=1"};
            TbMonitor* m = sites->GetMonitors().Add(std::move(monitor));
            auto entry = std::make_unique<TbMonitorEntry>(GetDatabaseConnection(), m);
            entry->Rec.Year = 2020;
            entry->Rec.MetricName = "D24HourMean";
            // CompressSingles packs the 365 equal daily values into the form the entry stores.
            entry->Rec.Values = CompressSingles(TSingleArray(365, s.Value));
            ASSERT_NE(m->GetEntries().Add(std::move(entry)), nullptr);
        }
        // Insert writes the dataset, its monitors and their entries. Only then can the parser's
        // session, which opens its own attachment, find it; the lower-case "sites" in
        // SourceOptions matches it.
        ASSERT_TRUE(sites->Insert());
    }

    // The monitor file of each data type: the options that name it.
    std::string SourceOptions(const std::string& dataType) {
        // One row per site, with blank description, seasonal metric and statistic. std::to_string
        // writes the coordinates with six decimals, e.g. 35.500000.
        std::string rows =
            "Monitor Name,Monitor Description,Latitude,Longitude,Metric,Seasonal Metric,Statistic,Values\n";
        for (const SiteOf& s : Sites)
            rows += std::string(s.Name) + ",," + std::to_string(s.Latitude) + "," + std::to_string(s.Longitude) +
                    ",D24HourMean,,,\"" + ValueList(s.Value) + "\"\n";
        // TextFile reads these rows straight from the file; DatabaseRows reads the same rows as a
        // "Text Files" table.
        if (dataType == "TextFile") return " -MonitorFile \"" + dir.Write("monitors.txt", rows) + "\"";
        if (dataType == "DatabaseRows")
            return " -MonitorFile \"" + dir.Write("rows.csv", rows) + "\" -DSNName \"Text Files\"";
        // DatabaseColumns splits the source in two: values.csv has one row per day with a column
        // per monitor, and sites.csv gives each monitor's position.
        if (dataType == "DatabaseColumns") {
            std::string definitions = "Name,Latitude,Longitude\n", values = "Metric,A,B,C\n";
            for (const SiteOf& s : Sites)
                definitions +=
                    std::string(s.Name) + "," + std::to_string(s.Latitude) + "," + std::to_string(s.Longitude) + "\n";
            // The hard-coded 10,20,30 are the values of A, B and C, in the order of Sites and of
            // the header "Metric,A,B,C".
            for (int d = 0; d < 365; ++d) values += "D24HourMean,10,20,30\n";
            return " -MonitorFile \"" + dir.Write("values.csv", values) + "\" -DSNName \"Text Files\"" +
                   " -MonitorDefFilename \"" + dir.Write("sites.csv", definitions) + "\" -DefDSNName \"Text Files\"";
        }
        // Library reads the dataset written in SetUp from the database, for the year 2020 its
        // entries carry.
        return " -MonitorDataSet sites -MonitorYear 2020";
    }

    // Unlike Run, names the setup in its stored case. dataType picks the source options, and
    // options is appended after them.
    ParseOutcome Create(const std::string& aqg, const std::string& dataType, const std::string& options) {
        return ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\nCreate AQG -Filename \"" + aqg +
                           "\" -GridType County -Pollutant PM2.5 MonitorDirect -MonitorDataType " + dataType +
                           SourceOptions(dataType) + options + "\n");
    }
};

TEST_F(CreateMonitorDirectTest, EveryDataTypeWithEveryMethodGivesAnAQGFile) {
    struct Method {
        const char* word;
        TInterpolationMethod code;
    };
    // 4 data types times 3 methods make 12 runs, each with its own output file named after both.
    for (const char* dataType : {"TextFile", "DatabaseRows", "DatabaseColumns", "Library"})
        for (const Method& method : {Method{"ClosestMonitor", imClosestMonitor}, Method{"VNA", imVoronoiOriginal},
                                     Method{"vna_alt", imVoronoi}}) {
            SCOPED_TRACE(std::string(dataType) + " " + method.word);
            const std::string aqg = Output(std::string(dataType) + method.word + ".aqg");
            auto outcome = Create(aqg, dataType, std::string(" -InterpolationMethod ") + method.word);
            ASSERT_EQ(outcome.Error, "");
            EXPECT_NE(outcome.Output.find("Creating Filtered AQG: " + aqg + "\n"), std::string::npos);
            // The three sites are at distinct places, so no warning about shared places or skipped
            // rows is expected.
            EXPECT_EQ(outcome.Output.find("Warning"), std::string::npos) << outcome.Output;

            auto loaded = TGrid::LoadWholeGridFromFile(aqg, {});
            auto* grid = dynamic_cast<TMonitorDirectGrid*>(loaded.get());
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->Settings.InterpolationMethod, method.code);
            // No distance limit is given, so every one of the 6 cells of the 3 x 2 grid is saved.
            EXPECT_EQ(grid->CellCount(), 6);
            // The cell at A takes A alone; every cell's values lie between the monitors'.
            TMonitorDirectGridCell* atA = grid->GetMonitorCell(1, 1);
            ASSERT_NE(atA, nullptr);
            ASSERT_EQ(atA->ContributingMonitors.Count(), 1u);
            // Only the first character is compared, so the entry may hold more than the bare name.
            EXPECT_EQ(atA->ContributingMonitors[0].substr(0, 1), "A");
            EXPECT_EQ(atA->GetMetricCollection()->At(0).GetValues(), TSingleArray(365, 10));
            grid->ForEachCell([](TGridCell& cell) {
                const TMetric& metric = dynamic_cast<TAirQualityGridCell&>(cell).GetMetricCollection()->At(0);
                EXPECT_EQ(metric.ValueCount(), 365);
                // The 1e-4 margin allows for float rounding in the weighted means, which must
                // still lie between A's 10 and C's 30.
                EXPECT_GE(metric.GetStatistic(stMin), 10.0f - 1e-4f);
                EXPECT_LE(metric.GetStatistic(stMax), 30.0f + 1e-4f);
            });
            const bool library = std::string(dataType) == "Library";
            EXPECT_EQ(grid->Settings.LibraryMonitors, library);
            const TKestroLog& log = grid->GetLog();
            // The log records the data type in text: "Library Monitors" is "True" or "False". Year
            // and dataset name are filled only for Library runs, and the filename only for the
            // others.
            EXPECT_EQ(log.GetValue("Library Monitors"), library ? "True" : "False");
            EXPECT_EQ(log.GetValue("Monitor Year"), library ? "2020" : "");
            EXPECT_EQ(log.GetValue("Monitor Dataset Name"), library ? "Sites" : "");
            EXPECT_EQ(log.GetValue("Monitor Filename").empty(), library);
            TStructuredStorage storage(aqg, TStorageMode::Read);
            if (library) {
                // Only Library grids are checked for this stream; opening it must not throw.
                EXPECT_NO_THROW(storage.OpenStream("TUSMonitorDirectGrid"));
            }
        }
}

TEST_F(CreateMonitorDirectTest, DistanceAndWeightingOptionsReachTheGrid) {
    const std::string vna = Output("vna.aqg");
    ASSERT_EQ(Create(vna, "TextFile",
                     " -InterpolationMethod VNA -MaxDistance 150 -MaxRelativeDistance 2.5 -WeightingMethod "
                     "inversedistancesquared")
                  .Error,
              "");
    auto loaded = TGrid::LoadWholeGridFromFile(vna, {});
    auto& grid = dynamic_cast<TMonitorDirectGrid&>(*loaded);
    // Read back from the saved file, so the checks show that the options were stored, not just
    // parsed.
    EXPECT_EQ(grid.Settings.MaxDistance, 150);
    EXPECT_EQ(grid.Settings.MaxRelativeDistance, 2.5);
    EXPECT_EQ(grid.Settings.NeighborScalingType, nstInverseDistanceSquared);
    // The Advanced lines come in the reverse of the order the options were given on the command
    // line.
    EXPECT_EQ(grid.GetLog().FindChild("Advanced")->Lines(),
              (std::vector<std::string>{"Neighbor Scaling Type=Inverse Distance Squared", "Max Relative Distance=2.5",
                                        "Max Distance=150"}));

    // Closest monitor within 60 km: the cells whose centroid is farther from every monitor are absent.
    const std::string near = Output("near.aqg");
    ASSERT_EQ(Create(near, "TextFile",
                     " -InterpolationMethod ClosestMonitor -MaxDistance 60 -WeightingMethod "
                     "InverseDistance")
                  .Error,
              "");
    auto nearGrid = TGrid::LoadWholeGridFromFile(near, {});
    EXPECT_EQ(dynamic_cast<TMonitorDirectGrid&>(*nearGrid).Settings.NeighborScalingType, nstInverseDistance);
    std::string cells;
    nearGrid->ForEachCell(
        [&](TGridCell& cell) { cells += "(" + std::to_string(cell.Column) + "," + std::to_string(cell.Row) + ")"; });
    // Each listed cell holds a monitor: A at (1, 1), C in (2, 1) and B in (3, 2). The other three
    // are farther from every monitor; the nearest, (2, 2), lies roughly 70 km from B.
    EXPECT_EQ(cells, "(1,1)(2,1)(3,2)");
}

TEST_F(CreateMonitorDirectTest, MonitorsAtOnePlaceAreNamedAndFailuresLeaveTheFileAlone) {
    // P and Q share the position 35.5, -79.5 and carry two values each.
    const std::string twice =
        dir.Write("twice.txt", "Name,Latitude,Longitude,Values\nP,35.5,-79.5,\"1,2\"\nQ,35.5,-79.5,\"3,4\"\n");
    const std::string aqg = Output("twice.aqg");
    auto outcome = ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\nCreate AQG -Filename \"" + aqg +
                               "\" -GridType County -Pollutant PM2.5 MonitorDirect -MonitorDataType TextFile "
                               "-InterpolationMethod VNA -MonitorFile \"" +
                               twice + "\"\n");
    ASSERT_EQ(outcome.Error, "");
    EXPECT_NE(outcome.Output.find("Warning: Monitor Q is at the place of monitor P and is not used; monitor P is.\n"),
              std::string::npos)
        << outcome.Output;
    // The bytes of the good file are kept so a later failing run can be compared against them.
    const std::string saved = ReadWholeFile(aqg);
    ASSERT_FALSE(saved.empty());

    // No monitors: an error, and the file of the earlier run stays as it was.
    const std::string none = dir.Write("none.txt", "Name,Latitude,Longitude,Values\n");
    // Same output path as the good run, so a failure must leave that file unchanged.
    auto empty = ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\nCreate AQG -Filename \"" + aqg +
                             "\" -GridType County -Pollutant PM2.5 MonitorDirect -MonitorDataType TextFile "
                             "-InterpolationMethod VNA -MonitorFile \"" +
                             none + "\"\n");
    EXPECT_EQ(empty.Error, "ERROR: Cannot load a MonitorDirect air quality grid when there are no Monitors.");
    EXPECT_EQ(ReadWholeFile(aqg), saved);
    const std::string fresh = Output("fresh.aqg");
    // An unknown dataset name for the Library type, written to a fresh path that must not be
    // created.
    auto unknown = ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\nCreate AQG -Filename \"" + fresh +
                               "\" -GridType County -Pollutant PM2.5 MonitorDirect -MonitorDataType Library "
                               "-InterpolationMethod VNA -MonitorDataSet Nowhere -MonitorYear 2020\n");
    EXPECT_EQ(unknown.Error,
              "ERROR: The MonitorDataSet: Nowhere does not exist.\nERROR: The MonitorDataSets that exist: \"Sites\".");
    EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
}  // namespace kestro::test
