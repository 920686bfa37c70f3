// The README's examples of the input formats, read from README.md and run as
// a user would, on the sample library: its model table and its monitor text
// file become grids holding what the README says they hold, and the monitor
// at Durham lands in the cell its cell-number example works out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "SampleLibraryFixture.h"
#include "core/AirQualityGrid.h"
#include "core/Metric.h"
#include "core/SeasonalMetric.h"

namespace kestro::test {
namespace {

class ReadmeExamplesTest : public SampleLibraryFixture {
protected:
    TempFolder Out{"readme"};

    // The README's example NAME as the file FILE of the output folder.
    std::string Write(const std::string& name, const std::string& file) {
        std::ofstream(Out.File(file), std::ios::binary) << ReadmeExample(name);
        return Out.File(file);
    }

    // The PM2.5 grid on "Tenth Degree" that the grid-type words make, loaded back.
    std::unique_ptr<TGrid> Create(const std::string& words) {
        const std::string aqg = Out.File("grid.aqg");
        ParseOutcome outcome =
            ProcessText("Commands\nSetActiveSetup -ActiveSetup \"North Carolina\"\nCreate AQG -Filename " + aqg +
                        " -GridType \"Tenth Degree\" -Pollutant PM2.5 " + words + "\n");
        EXPECT_EQ(outcome.Error, "") << outcome.Output;
        EXPECT_EQ(outcome.Output.find("Warning:"), std::string::npos) << outcome.Output;
        return TGrid::LoadWholeGridFromFile(aqg, {setup->Connection(), setup});
    }

    static TMetric& Daily(TGrid& grid, int32_t column, int32_t row) {
        TAirQualityGridCell* cell = dynamic_cast<TAirQualityGrid&>(grid).GetAirQualityCell(column, row);
        if (!cell) throw std::runtime_error("no cell (" + std::to_string(column) + ", " + std::to_string(row) + ")");
        return *cell->GetMetricCollection()->FindByName("D24HourMean");
    }
};

TEST_F(ReadmeExamplesTest, ModelTableGivesEachCellItsRow) {
    const std::string table = Write("model-table", "model.csv");
    std::unique_ptr<TGrid> grid = Create("ModelDirect -ModelFilename " + table + " -DSNName \"Text Files\"");
    EXPECT_EQ(grid->CellCount(), 2);
    // Four days of daily means, the third missing.
    EXPECT_EQ(Daily(*grid, 58, 20).GetValues(), (TSingleArray{12.1f, 10.9f, MissingValue, 11.8f}));
    // The mean of the quarterly means.
    TSeasonalMetric* quarterly = Daily(*grid, 59, 20).SeasonalMetrics().FindByName("QuarterlyMean");
    ASSERT_NE(quarterly, nullptr);
    EXPECT_FLOAT_EQ(quarterly->GetStatistic(stMean), 11.3f);
}

TEST_F(ReadmeExamplesTest, MonitorFileGivesDurhamsMeanToCell55_22) {
    const std::string monitors = Write("monitor-file", "monitors.csv");
    std::unique_ptr<TGrid> grid = Create("MonitorDirect -MonitorDataType TextFile -MonitorFile " + monitors +
                                         " -InterpolationMethod ClosestMonitor");
    // The annual means of the two monitors; Raleigh's cell by the same rule:
    // column trunc(58.258) + 1, row trunc(20.561) + 1.
    EXPECT_FLOAT_EQ(Daily(*grid, 55, 22).GetStatistic(stMean), 9.1f);
    EXPECT_FLOAT_EQ(Daily(*grid, 59, 21).GetStatistic(stMean), 8.2f);
}

// The README's worked example of a user's own data: its SQL and the SQL its
// scripts make of its CSV files go into the library through isql-fb, and a
// run on the new grid reads the new monitors, population, incidence and
// function, giving Durham County the numbers the README states.
TEST_F(ReadmeExamplesTest, OwnDataThroughIsqlReachesARunOnTheNewGrid) {
    namespace fs = std::filesystem;
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) {
        // Test programs run side by side: each copies under a name of its own and renames.
        const std::string to = GetShapefileFolder() + "My_Districts" + extension;
        const std::string part = to + ".part" + std::to_string(::getpid());
        fs::copy_file(GetShapefileFolder() + "NC_County" + extension, part, fs::copy_options::overwrite_existing);
        fs::rename(part, to);
    }
    const std::pair<const char*, const char*> files[] = {
        {"own-data-library", "library.sql"},
        {"own-data-population-csv", "population.csv"},
        {"own-data-population-awk", "population.awk"},
        {"own-data-incidence-csv", "incidence.csv"},
        {"own-data-incidence-awk", "incidence.awk"},
        {"own-data-monitors-csv", "monitors.csv"},
        {"own-data-monitors-py", "monitors.py"},
        {"own-data-function", "function.sql"},
        {"own-data-ini", "my.ini"},
        {"own-data-control-csv", "control.csv"},
        {"own-data-ctl", "my.ctl"},
    };
    for (const auto& [name, file] : files) Write(name, file);

    // One process at a time opens the embedded library: the fixture's connection is closed meanwhile.
    FreeGlobals();
    auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        const ProgramOutcome outcome = RunProgram(program, args, Out.Path());
        EXPECT_EQ(outcome.Status, 0) << program << ": " << outcome.Output << outcome.Errors;
        EXPECT_EQ(outcome.Errors, "") << program;
        return outcome.Output;
    };
    const std::string library = folder + "Kestro40.fdb";
    const std::vector<std::string> isql = {"-q", "-b", "-user", "SYSDBA", library, "-i"};
    auto withScript = [&](std::vector<std::string> args, const std::string& script) {
        args.push_back(script);
        return args;
    };
    run("isql-fb", withScript(isql, "library.sql"));
    std::string data = run("awk", {"-f", "population.awk", "population.csv"});
    data += run("awk", {"-f", "incidence.awk", "incidence.csv"});
    data += run("python3", {"monitors.py", "monitors.csv"});
    data += ReadWholeFile(Out.File("function.sql"));
    Out.Write("data.sql", data);
    run("isql-fb", withScript(isql, "data.sql"));
    SampleLibraryFixture::SetUp();

    const ProgramOutcome made = MakeConfig(Out.File("my.ini"), "my.cfg", Out.Path());
    ASSERT_EQ(made.Status, 0) << made.Output;
    const fs::path before = fs::current_path();
    fs::current_path(Out.Path());
    const ParseOutcome outcome = ProcessText(ReadWholeFile("my.ctl"));
    fs::current_path(before);
    ASSERT_EQ(outcome.Error, "") << outcome.Output;
    EXPECT_EQ(outcome.Output.find("Warning:"), std::string::npos) << outcome.Output;

    // A line per cell of the population; Durham's: Mortality of the new function at its
    // point estimate, population, delta and mean.
    const std::string report = ReadWholeFile(Out.File("my.csv"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
    const size_t durham = report.find("\n37,63,\"My Functions\",\"Mortality\",\"Mortality, All Cause\"");
    ASSERT_NE(durham, std::string::npos) << report;
    const std::string line = report.substr(durham + 1, report.find('\n', durham + 1) - durham - 1);
    EXPECT_NE(line.find(",\"My Incidence\","), std::string::npos) << line;
    EXPECT_NE(line.find(",20.3248,195692.3125,1.6000,"), std::string::npos) << line;
}

}  // namespace
}  // namespace kestro::test
