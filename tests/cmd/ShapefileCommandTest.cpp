// Generate Shapefile AQG through the parser against a fresh library: the
// shapefile read back by an independent reader (ogrinfo of GDAL), the field
// names that the attribute table shortens, the projection of a shapefile
// grid, and the failures that leave the files of that name as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/AirQualityGrid.h"
#include "core/GridTestSupport.h"
#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh database, temporary folder and pollutant; SetUp adds "Test Setup", and
// Export activates it before the one Generate Shapefile AQG command.
class ShapefileCommandTest : public ::testing::Test {
protected:
    TestDatabase db;
    TempFolder dir;
    // Every grid that SaveGrid writes uses this one pollutant.
    std::unique_ptr<TbPollutant> pollutant = TestPollutant();

    void SetUp() override {
        ASSERT_GT(TDbObject(GetDatabaseConnection()).ExecSQL("INSERT INTO Setups VALUES (1, 'Test Setup')"), 0);
    }

    std::string Output(const std::string& name) const { return dir.Path() + "/" + name; }

    // An air quality grid on the definition: at (2, 3) daily values 1, 3, -,
    // 8 of the first metric; at (4, 1) only a mean of the second.
    std::string SaveGrid(TbGridDefinition& definition, const std::string& name) {
        TAirQualityGrid grid(&definition, pollutant.get());
        grid.SetAirQualityCell(2, 3, std::make_unique<TAirQualityGridCell>());
        // The missing value is skipped in the mean: (1 + 3 + 8) / 3 = 4.00 is expected for
        // D24HourMea.
        grid.GetAirQualityCell(2, 3)->GetMetricCollection()->At(0).SetValues({1.0f, 3.0f, MissingValue, 8.0f});
        grid.SetAirQualityCell(4, 1, std::make_unique<TAirQualityGridCell>());
        // With only a stored mean and no daily values, the second metric reads back as 35.20 in
        // D1HourMax.
        grid.GetAirQualityCell(4, 1)->GetMetricCollection()->At(1).SetStatistic(stMean, 35.2f);
        grid.SaveToFile(Output(name));
        return Output(name);
    }

    ParseOutcome Export(const std::string& input, const std::string& shapefile) {
        return ProcessText(
            "Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\nGenerate Shapefile AQG -InputFile \"" + input +
            "\" -ShapeFile \"" + shapefile + "\"\n");
    }

    // What GDAL's reader makes of the shapefile.
    std::string OgrInfo(const std::string& shapefile) {
        ProgramOutcome info = RunProgram("ogrinfo", {"-ro", "-al", shapefile}, dir.Path());
        // Status 127 is checked first so that a missing ogrinfo fails with a message naming the
        // tool.
        EXPECT_NE(info.Status, 127) << "ogrinfo (Debian gdal-bin) is needed; scripts/test installs it";
        EXPECT_EQ(info.Status, 0) << info.Errors;
        return info.Output;
    }
};

TEST_F(ShapefileCommandTest, AirQualityGridReadsBackInAnotherReaderWithItsCellsFieldsAndMeans) {
    auto definition = RegularDefinition("Quarter Degree", 10, 10);  // from 25 N, 130 W; 2 x 4 per degree
    const std::string input = SaveGrid(*definition, "aq.aqg");
    ParseOutcome run = Export(input, Output("aq"));
    EXPECT_EQ(run.Error, "");
    // Field names longer than ten characters are shortened, and the run prints which name became
    // which.
    EXPECT_EQ(run.Output,
              "Processing input file...\nLoading variables...\nProcessing commands...\n"
              "Generating AQG ShapeFile for " +
                  input + ".  Writing to " + Output("aq") +
                  "\n"
                  "Shapefile fields named in at most ten characters: D24HourMean as D24HourMea, QuarterlyMean as "
                  "QuarterlyM\n");
    const std::string info = OgrInfo("aq.shp");
    // Cells are numbered from 1: column 2 spans -130 + 0.5 = -129.5 to -129, and row 3 spans 25 +
    // 2 x 0.25 = 25.5 to 25.75, which is the expected polygon.
    for (const char* expected :
         {"Geometry: Polygon", "Feature Count: 2", "COL: Integer (8.0)", "ROW: Integer (8.0)",
          "D24HourMea: Real (20.2)", "QuarterlyM: Real (20.2)", "D1HourMax: Real (20.2)",
          // (2, 3): the means of the values, the seasonal means 2 and 8, no second metric.
          "COL (Integer) = 2\n  ROW (Integer) = 3\n  D24HourMea (Real) = 4.00\n  QuarterlyM (Real) = 5.00\n"
          "  D1HourMax (Real) = -345.00\n  POLYGON ((-129.5 25.75,-129 25.75,-129 25.5,-129.5 25.5,-129.5 25.75))",
          // (4, 1): only the stored mean of the second metric.
          "COL (Integer) = 4\n  ROW (Integer) = 1\n  D24HourMea (Real) = -345.00\n  QuarterlyM (Real) = -345.00\n"
          "  D1HourMax (Real) = 35.20"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\nin\n" << info;
    // A regular definition carries no projection, so the export writes no .prj.
    EXPECT_FALSE(fs::exists(Output("aq.prj")));
}

TEST_F(ShapefileCommandTest, ShapefileGridKeepsItsShapesAndProjection) {
    // The triangle of three points is expected back closed, with its first point repeated.
    PolygonShapefile shapes({{2, 3, Rectangle(1, 1, 2, 3)},
                             {4, 1, {{5, 5}, {5, 6}, {6, 5}}},
                             {1, 1, Rectangle(0, 0, 1, 1)}});  // no cell there: left out
    const std::string wkt =
        "GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\","
        "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
        "UNIT[\"Degree\",0.0174532925199433]]";
    // The .prj beside the source shapes gives the definition its projection, and the export must
    // copy this text exactly.
    std::ofstream(shapes.Path(".prj")) << wkt;
    auto definition = shapes.Definition(5, 5, "Counties");
    const std::string input = SaveGrid(*definition, "counties.aqg");
    // An old export of that name had no projection of this one.
    std::ofstream(Output("counties.prj")) << "old";
    // Here the name has the .shp extension, and at the second export it has none; both are
    // expected to write counties.* files.
    EXPECT_EQ(Export(input, Output("counties.shp")).Error, "");
    EXPECT_EQ(ReadWholeFile(Output("counties.prj")), wkt);
    const std::string info = OgrInfo("counties.shp");
    EXPECT_NE(info.find("Feature Count: 2"), std::string::npos) << info;
    EXPECT_NE(info.find("GRS 1980"), std::string::npos) << info;
    EXPECT_NE(info.find("POLYGON ((5 5,5 6,6 5,5 5))"), std::string::npos) << info;

    // The same name again from a grid without projection: the .prj goes.
    auto regular = RegularDefinition("Quarter Degree", 10, 10);
    // The regular grid has no projection, so exporting to the same name must remove the existing
    // counties.prj.
    EXPECT_EQ(Export(SaveGrid(*regular, "aq.aqg"), Output("counties")).Error, "");
    EXPECT_FALSE(fs::exists(Output("counties.prj")));
}

TEST_F(ShapefileCommandTest, FailedExportEndsWithAnErrorAndLeavesTheFilesOfThatNameAsTheyWere) {
    auto definition = RegularDefinition("Quarter Degree", 10, 10);
    const std::string input = SaveGrid(*definition, "aq.aqg");
    // These placeholders must survive every failure byte for byte.
    for (const char* ext : {".shp", ".shx", ".dbf"}) std::ofstream(Output(std::string("old") + ext)) << "old";
    // A folder named folder.dbf stands where the export to "folder" would write its attribute
    // table.
    fs::create_directory(Output("folder.dbf"));
    std::ofstream(Output("folder.shp")) << "old";
    struct Case {
        const char* name;
        std::string commands;
        std::string error;
    } cases[] = {
        {"no active setup", "Generate Shapefile AQG -InputFile \"" + input + "\" -ShapeFile \"" + Output("old") + "\"",
         "ERROR: No active setup."},
        {"a missing folder", "", "ERROR: Unable to write shapefile " + Output("none/aq")},
        {"a folder in the way", "", "is a folder"},
        {"a missing grid file", "", "Unable to open file: " + Output("none.aqg")},
        {"a file that is no grid", "", "TStructuredStorage"},
    };
    // Only case 0 omits SetActiveSetup, so only it fails with "No active setup."
    cases[1].commands = "SetActiveSetup -ActiveSetup \"Test Setup\"\nGenerate Shapefile AQG -InputFile \"" + input +
                        "\" -ShapeFile \"" + Output("none/aq") + "\"";
    cases[2].commands = "SetActiveSetup -ActiveSetup \"Test Setup\"\nGenerate Shapefile AQG -InputFile \"" + input +
                        "\" -ShapeFile \"" + Output("folder") + "\"";
    cases[3].commands = "SetActiveSetup -ActiveSetup \"Test Setup\"\nGenerate Shapefile AQG -InputFile \"" +
                        Output("none.aqg") + "\" -ShapeFile \"" + Output("old") + "\"";
    // old.shp holds the text "old" and no grid storage, so reading it fails with a
    // TStructuredStorage error.
    cases[4].commands = "SetActiveSetup -ActiveSetup \"Test Setup\"\nGenerate Shapefile AQG -InputFile \"" +
                        Output("old.shp") + "\" -ShapeFile \"" + Output("old") + "\"";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from freed globals with the database path set again, so no state from
        // the previous case carries over.
        FreeGlobals();
        DatabasePath = db.Folder();
        ParseOutcome run = ProcessText("Commands\n" + c.commands + "\n");
        EXPECT_NE(run.Error.find(c.error), std::string::npos) << run.Error;
        std::vector<std::string> files;
        // The listing must equal these six entries exactly: a failed export leaves no partial or
        // temporary file behind.
        for (const auto& entry : fs::directory_iterator(dir.Path())) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files,
                  (std::vector<std::string>{"aq.aqg", "folder.dbf", "folder.shp", "old.dbf", "old.shp", "old.shx"}));
        for (const char* ext : {".shp", ".shx", ".dbf"})
            EXPECT_EQ(ReadWholeFile(Output(std::string("old") + ext)), "old");
        EXPECT_EQ(ReadWholeFile(Output("folder.shp")), "old");
    }
}

}  // namespace
}  // namespace kestro::test
