// The README's examples of the input formats, read from README.md and run as
// a user would, on the sample library: its model table and its monitor text
// file become grids holding what the README says they hold, and the monitor
// at Durham lands in the cell its cell-number example works out.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestro::test
