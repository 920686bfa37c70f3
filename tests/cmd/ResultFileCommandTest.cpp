// Generate Report CFGR and Generate Shapefile CFG through the parser against
// a fresh library: the CSV report with the field selection of the options
// (unknown names as warnings), the shapefile read back by GDAL's reader, and
// failures that leave an existing report as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/AirQualityGrid.h"
#include "core/GridTestSupport.h"
#include "impact/ResultTestSupport.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "objects/db/DbObject.h"
#include "objects/library/CmdGlobals.h"
#include "support/CmdTestSupport.h"
#include "support/TestDatabase.h"

namespace kestro::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own database, temporary folder and 10 x 10 "Quarter Degree" definition; SetUp
// adds the "Test Setup" row that Run selects before every command.
class ResultFileCommandTest : public ::testing::Test {
protected:
    TestDatabase db;
    TempFolder dir;
    std::unique_ptr<TbGridDefinition> definition = RegularDefinition("Quarter Degree", 10, 10);

    void SetUp() override {
        // ASSERT_GT stops the test in setup if the insert changed no row, so later failures cannot
        // come from a missing setup.
        ASSERT_GT(TDbObject(GetDatabaseConnection()).ExecSQL("INSERT INTO Setups VALUES (1, 'Test Setup')"), 0);
    }

    std::string Output(const std::string& name) const { return dir.Path() + "/" + name; }

    // A results grid of two columns with "Endpoint" and "Author" texts and
    // two points; cells (2, 3) and (1, 5).
    std::string SaveResults(const std::string& name) {
        TResultGrid grid(definition.get());
        // The keys are set before AddNew, so each of the two infos gets an "Endpoint" and an
        // "Author" value.
        grid.Infos().GetKeys() = {"Endpoint", "Author"};
        // The second author has embedded quotes; the expected report doubles them inside the
        // quoted field, as in "Jones ""Jr""".
        for (const char* author : {"Smith", "Jones \"Jr\""}) {
            TResultInfo& info = grid.Infos().AddNew();
            info.SetValue("Endpoint", "Mortality");
            info.SetValue("Author", author);
        }
        // Two percentiles match the two-value lists that every Result below carries.
        grid.SetPercentileCount(2);
        // Each cell holds one Result per info, in info order: the first belongs to Smith and the
        // second to Jones.
        AddCell(grid, 2, 3, Results(Result(1.5, {1, 2}, 1000, 0.5, 10), Result(-2, {-1, -3}, 1000, 0.5, 0)));
        AddCell(grid, 1, 5, Results(Result(0.25, {0, 0.5}, 20, 1, 4), Result(3, {3, 3}, 20, 1, 6)));
        grid.SaveToFile(Output(name));
        return Output(name);
    }

    ParseOutcome Run(const std::string& commands) {
        // The prefix makes the text a command file whose first command activates "Test Setup"; the
        // final newline ends the last command.
        return ProcessText("Commands\nSetActiveSetup -ActiveSetup \"Test Setup\"\n" + commands + "\n");
    }
};

TEST_F(ResultFileCommandTest, ReportWritesTheChosenFieldsWithWarningsForUnknownNames) {
    const std::string input = SaveResults("r.cfgr");
    // "Col" and "Nothing" are both reported as unknown while "Row" is accepted, and the report is
    // still written with the names that were found.
    ParseOutcome run = Run("Generate Report CFGR -InputFile \"" + input + "\" -ReportFile \"" + Output("r.csv") +
                           "\" -GridFields Col,Row -ResultFields \"Point Estimate,Mean,Nothing\"");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Output,
              "Processing input file...\nLoading variables...\nProcessing commands...\n"
              "Generating CFGR report for " +
                  input + ".  Writing to " + Output("r.csv") +
                  "\n"
                  "Warning: ERROR: Could not find field by name \"Col\".\n"
                  "Warning: ERROR: Could not find field by name \"Nothing\".\n");
    // The expected report uses CRLF line ends, quoted texts and four decimals, with grid fields,
    // then info keys, then result fields; cell (1, 5) is listed before (2, 3).
    EXPECT_EQ(ReadWholeFile(Output("r.csv")),
              "Row,Endpoint,Author,Point Estimate,Mean\r\n"
              "5,\"Mortality\",\"Smith\",0.2500,0.2500\r\n"
              "5,\"Mortality\",\"Jones \"\"Jr\"\"\",3.0000,3.0000\r\n"
              "3,\"Mortality\",\"Smith\",1.5000,1.5000\r\n"
              "3,\"Mortality\",\"Jones \"\"Jr\"\"\",-2.0000,-2.0000\r\n");
}

TEST_F(ResultFileCommandTest, ShapefileCarriesEveryColumnWithPopulationAndDelta) {
    // A configuration results grid carries each column's population and delta.
    TConfigurationResultsGrid grid(definition.get());
    grid.Infos().GetKeys() = {"Name"};
    grid.Infos().AddNew().SetName("Mortality, All Cause (Krewski)");
    grid.SetPercentileCount(2);
    // Result(1.5, {1, 2}, 1000, 0.5, 10) is expected to read back as POP0 = 1000.00, DELTA0 = 0.50
    // and a real field of 1.50.
    AddCell(grid, 2, 3, Results(Result(1.5, {1, 2}, 1000, 0.5, 10)));
    grid.SaveToFile(Output("c.cfgr"));
    ParseOutcome run =
        Run("Generate Shapefile CFG -InputFile \"" + Output("c.cfgr") + "\" -ShapeFile \"" + Output("c") + "\"");
    EXPECT_EQ(run.Error, "");
    EXPECT_NE(
        run.Output.find("Generating CFG ShapeFile for " + Output("c.cfgr") + ".  Writing to " + Output("c") + "\n"),
        std::string::npos)
        << run.Output;
    // ogrinfo runs in the temporary folder so that the relative name "c.shp" resolves.
    ProgramOutcome info = RunProgram("ogrinfo", {"-ro", "-al", "c.shp"}, dir.Path());
    ASSERT_EQ(info.Status, 0) << info.Errors;
    for (const char* expected : {"Feature Count: 1", "COL (Integer) = 2", "ROW (Integer) = 3", "POP0 (Real) = 1000.00",
                                 "DELTA0 (Real) = 0.50", "(Real) = 1.50"})
        EXPECT_NE(info.Output.find(expected), std::string::npos) << expected << "\nin\n" << info.Output;
}

TEST_F(ResultFileCommandTest, FailuresLeaveAnExistingReportAsItWas) {
    const std::string input = SaveResults("r.cfgr");
    // Each case must leave this "old" content in place, so a failed command never truncates or
    // replaces the report.
    std::ofstream(Output("old.csv")) << "old";
    auto pollutant = TestPollutant();
    // A saved air quality grid is a readable file that holds no results grid, which gives the
    // second case its error.
    TAirQualityGrid(definition.get(), pollutant.get()).SaveToFile(Output("plain.aqg"));
    struct {
        const char* Name;
        std::string Input, Error;
    } cases[] = {
        {"missing file", Output("none.cfgr"), "Unable to open file: " + Output("none.cfgr")},
        {"not a results grid", Output("plain.aqg"),
         "ERROR: The file " + Output("plain.aqg") + " holds no results grid."},
    };
    for (const auto& c : cases) {
        ParseOutcome run =
            Run("Generate Report CFGR -InputFile \"" + c.Input + "\" -ReportFile \"" + Output("old.csv") + "\"");
        // The error is searched for rather than compared, because the run's error may carry more
        // text around it.
        EXPECT_NE(run.Error.find(c.Error), std::string::npos) << c.Name << ": " << run.Error;
        EXPECT_EQ(ReadWholeFile(Output("old.csv")), "old") << c.Name;
    }
}

}  // namespace
}  // namespace kestro::test
