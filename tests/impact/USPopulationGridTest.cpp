#include "impact/datagrids/USPopulationGrid.h"

#include "DataGridTestSupport.h"
#include "core/GridDefinitionPercentages.h"
#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/RunPopulation.h"
#include "objects/entities/bPopulationDataSet.h"

namespace kestro::test {
namespace {

// Configuration "United States Census": races WHITE, BLACK; ethnicities
// NON-HISPANIC, HISPANIC (IDs 1 and 2); one gender and one age range, so a
// cell holds four values [race][ethnicity]. "Tracts" (2 x 1 cells of one
// degree from 10 N 10 E) holds the population; "County" (3 x 1 from 9.7 E:
// tract 1 lies 0.7 over county 1 and 0.3 over county 2) the forecasts
// "Woods And Poole".
class USPopulationGridTest : public DataGridTest {
protected:
    void SetUp() override {
        DataGridTest::SetUp();
        Configuration(1, "United States Census", {"WHITE", "BLACK"}, {"NON-HISPANIC", "HISPANIC"}, {"ALL"},
                      {{1, "ALL AGES", 0, 99}});
        RegularGrid(1, "Tracts", 2, 1);
        RegularGrid(2, "County", 3, 1, 10, 9.7);
        PopulationDataSet(1, "Census", 1, 1);
        PopulationDataSet(2, "Woods And Poole", 1, 2);
        PopulationDataSet(3, "Census Without Weights", 1, 1);
        for (int32_t ds : {1, 3}) {
            Value(ds, 2010, 1, 1, 1, 1, 1000);
            Value(ds, 2010, 1, 2, 1, 1, 500);
            Value(ds, 2010, 1, 1, 2, 1, 300);
            Value(ds, 2010, 2, 1, 1, 1, 40);  // the weights leave this cell out
        }
        // Forecasts per county and year for (race, ethnicity) (1, 1) and (2, 1).
        const struct {
            int32_t year, county;
            double white, black;
        } forecasts[] = {{2020, 1, 2200, 900},  {2020, 2, 1200, 700}, {2039, 1, 2000, 3000}, {2039, 2, 1000, 800},
                         {2040, 1, 2100, 2000}, {2040, 2, 1100, 900}, {2045, 1, 2500, 1900}, {2045, 2, 1300, 950}};
        for (const auto& f : forecasts) {
            Value(2, f.year, f.county, 1, 1, 1, f.white);
            Value(2, f.year, f.county, 2, 1, 1, f.black);
        }
        for (int32_t year : {2020, 2039, 2040, 2045}) Value(2, year, 3, 1, 1, 1, 5);  // under tract 2 only
        // Tract 1 grows with county 1 for white non-Hispanic and county 2 for black non-Hispanic.
        Weight(1, 1, 1, 1, 1, 1, 0.0005);
        Weight(2, 1, 1, 1, 2, 1, 0.001);
    }

    void Value(int32_t ds, int32_t year, int32_t column, int32_t race, int32_t ethnicity, int32_t gender, double v) {
        Entry(ds, year, column, 1, race, ethnicity, gender, 1, v);
    }
    void Weight(int32_t sourceColumn, int32_t sourceRow, int32_t targetColumn, int32_t targetRow, int32_t race,
                int32_t ethnicity, double weight) {
        Insert("PopulationGrowthWeights",
               {1, 2010, sourceColumn, sourceRow, targetColumn, targetRow, race, ethnicity, weight});
    }

    std::unique_ptr<TUSPopulationGrid> Project(const std::string& dataSet, int32_t year) {
        configuration = std::make_unique<TPopulationConfiguration>(StoredConfiguration("United States Census"));
        auto rows = DataSet(dataSet)->ReadEntriesForYear(2010);
        return TUSPopulationGrid::Create(Grid("Tracts"), *configuration, rows, dataSet, *DataSet("Woods And Poole"),
                                         Grid("County"), *DataSet(dataSet), year, Library());
    }

    // The four values of a cell: white and black non-Hispanic, white and black Hispanic.
    static std::vector<float> Values(const TPopulationGrid& grid, int32_t column) {
        const TPopulationGridCell* cell = grid.GetPopulationCell(column, 1);
        if (!cell) return {};
        return {cell->GetValue(0, 0, 0, 0), cell->GetValue(1, 0, 0, 0), cell->GetValue(0, 1, 0, 0),
                cell->GetValue(1, 1, 0, 0)};
    }

    std::unique_ptr<TPopulationConfiguration> configuration;
};

TEST_F(USPopulationGridTest, GrowthWeightsFeedEachClassFromItsCountyAndExtrapolateFrom2040On) {
    struct Case {
        int32_t year;
        float white, black;  // non-Hispanic, tract 1
    };
    const Case cases[] = {
        {2010, 1000, 500},  // no projection
        {2020, 1000 * 2200 * 0.0005f, 500 * 700 * 0.001f},
        {2039, 1000 * 2000 * 0.0005f, 500 * 800 * 0.001f},
        {2040, 1000 * 2100 * 0.0005f, 500 * 900 * 0.001f},  // k = 0: the 2040 forecasts
        {2041, 1000 * (2 * 2100 - 2000) * 0.0005f, 500 * (2 * 900 - 800) * 0.001f},
        // 2045: the weights extrapolate even though the forecasts hold 2045; 6 x 2100 - 5 x 2000.
        {2045, 1000 * 2600 * 0.0005f, 500 * (6 * 900 - 5 * 800) * 0.001f},
        {2060, 1000 * (21 * 2100 - 20 * 2000) * 0.0005f, 500 * (21 * 900 - 20 * 800) * 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        auto grid = Project("Census", c.year);
        const std::vector<float> tract = Values(*grid, 1);
        ASSERT_EQ(tract.size(), 4u);
        EXPECT_FLOAT_EQ(tract[0], c.white);
        EXPECT_FLOAT_EQ(tract[1], c.black);
        // Hispanic classes have no weight: 0 once projected.
        EXPECT_EQ(tract[2], c.year == 2010 ? 300.0f : 0.0f);
        EXPECT_EQ(Values(*grid, 2), (std::vector<float>{40, 0, 0, 0}));  // not in the weights: kept
        EXPECT_TRUE(grid->Warnings().empty());
    }
}

TEST_F(USPopulationGridTest, AnExtrapolationThatIsNotPositiveContributesNothing) {
    Value(2, 2039, 1, 1, 2, 1, 900);
    Value(2, 2040, 1, 1, 2, 1, 800);  // falls by 100 a year: below 0 after 2048
    Weight(1, 1, 1, 1, 1, 2, 0.01);
    auto grid = Project("Census", 2049);
    EXPECT_EQ(Values(*grid, 1)[2], 0.0f);
    EXPECT_FLOAT_EQ(Project("Census", 2047)->GetPopulationCell(1, 1)->GetValue(0, 1, 0, 0), 300 * 100 * 0.01f);
}

TEST_F(USPopulationGridTest, WithoutWeightsTheCrosswalkSplitsCellsOverCountiesForEveryClass) {
    struct Case {
        int32_t year;
        double white1, white2, black1, black2;  // the forecasts of counties 1 and 2
    };
    const Case cases[] = {
        {2020, 2200, 1200, 900, 700},
        {2045, 2500, 1300, 1900, 950},  // the forecasts hold 2045: used directly
        // Extrapolated; black falls below 0 in county 1, which then adds nothing.
        {2046, 7 * 2100 - 6 * 2000., 7 * 1100 - 6 * 1000., 0, 7 * 900 - 6 * 800.},
    };
    const TColRowPctArray entries = LibraryCrosswalk(Library()).GetPercentages(*Grid("Tracts"), *Grid("County"), 1);
    ASSERT_GE(entries.size(), 2u);
    const float share1 = entries[0].Percentage, share2 = entries[1].Percentage;
    EXPECT_NEAR(share1, 0.7f, 1e-6);
    EXPECT_NEAR(share2, 0.3f, 1e-6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        auto grid = Project("Census Without Weights", c.year);
        auto projected = [&](float p, double c1, double c2) {
            float n = static_cast<float>(0.0L + static_cast<long double>(p) * c1 * share1);
            return static_cast<float>(n + static_cast<long double>(p) * c2 * share2);
        };
        const std::vector<float> tract = Values(*grid, 1);
        EXPECT_EQ(tract[0], projected(1000, c.white1, c.white2));
        EXPECT_EQ(tract[1], projected(500, c.black1, c.black2));
        EXPECT_EQ(tract[2], 0.0f);  // the forecasts hold no Hispanic counts
    }
}

TEST_F(USPopulationGridTest, ACountyTheForecastsLackEndsTheProjection) {
    Weight(3, 2, 1, 1, 1, 1, 0.5);  // no county (3, 2)
    EXPECT_EQ(MessageOf([&] { Project("Census", 2020); }), "Woods and Poole data missing county 3 2.");
    EXPECT_EQ(MessageOf([&] { Project("Census", 2030); }), "Woods and Poole data missing county 1 1.");
    EXPECT_THROW(Project("Census", 2030), EDataGridError);
}

TEST_F(USPopulationGridTest, TheRunTakesTheForecastPathForCensusDataFrom2010On) {
    Value(1, 2000, 1, 1, 1, 1, 800);
    Configuration(2, "Other", {"ALL"}, {"ALL"}, {"ALL"}, {{9, "ALL AGES", 0, 99}}, 10);
    PopulationDataSet(4, "Plain", 2, 1);
    for (int32_t year : {2000, 2010, 2020}) Entry(4, year, 1, 1, 11, 11, 11, 9, year / 10.0);
    struct Case {
        const char* dataSet;
        const char* configuration;
        int32_t year;
        bool forecasts;
    };
    const Case cases[] = {
        {"Census", "United States Census", 2000, false},
        {"Census", "United States Census", 2005, true},
        {"Census", "United States Census", 2010, true},
        {"Census", "United States Census", 2015, true},
        {"Census", "United States Census", 2030, true},
        {"Plain", "Other", 2000, false},
        {"Plain", "Other", 2020, false},
        {"Census", "united states census", 2020, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataSet) + " " + std::to_string(c.year));
        EXPECT_EQ(UsesCountyForecasts(*DataSet(c.dataSet), c.configuration, c.year), c.forecasts);
    }

    // The whole road, onto a grid of its own name (through the crosswalk, each cell onto itself).
    RegularGrid(5, "Air Quality", 2, 1);
    TRunPopulation run =
        CreateRunPopulationGrid(TestSetup(), SharedLibrary(), *DataSet("Census"), 2020, Grid("Air Quality"), 0);
    EXPECT_TRUE(run.Projected);
    EXPECT_EQ(run.Grid->GridDefinition(), Grid("Air Quality"));
    EXPECT_FLOAT_EQ(Values(*run.Grid, 1)[0], 1000 * 2200 * 0.0005f);
    EXPECT_TRUE(run.Grid->CountsTopRangeWhole() == false);  // "Census" is not a census dataset name
    TRunPopulation plain =
        CreateRunPopulationGrid(TestSetup(), SharedLibrary(), *DataSet("Plain"), 2020, Grid("Tracts"), 0);
    EXPECT_FALSE(plain.Projected);
    EXPECT_EQ(plain.Grid->GetPopulationCell(1, 1)->GetValue(0, 0, 0, 0), 202.0f);
}

TEST_F(USPopulationGridTest, TheRunNamesWhatTheSetupLacks) {
    // "Bare" lacks the forecasts, "Half" the county grid; both hold 2010 census data.
    for (int32_t s : {2, 3}) {
        Insert("Setups (SetupID, SetupName)", {s, std::string(s == 2 ? "Bare" : "Half")});
        Insert("GridDefinitions", {10 * s, s, std::string("Tracts"), 2, 1, 0});
        Insert("RegularGridDefinitionDetails", {10 * s, 10.0, 10.0, 1, 1});
        Insert("PopulationDataSets", {10 * s, s, std::string("Census"), 1, 10 * s});
        Value(10 * s, 2010, 1, 1, 1, 1, 1000);
    }
    Insert("PopulationDataSets", {31, 3, std::string("Woods And Poole"), 1, 30});
    const struct {
        const char* setup;
        const char* message;
    } cases[] = {
        {"Bare",
         "ERROR: The county forecasts of population dataset \"Census\" need the population dataset \"Woods "
         "And Poole\", which setup \"Bare\" does not hold."},
        {"Half",
         "ERROR: The county forecasts of population dataset \"Census\" need the grid definition \"County\", "
         "which setup \"Half\" does not hold."},
    };
    for (const auto& c : cases) {
        TbSetup* setup = GetSetupCollection().FindByName(c.setup);
        ASSERT_NE(setup, nullptr);
        TbPopulationDataSet* census = setup->GetPopulationDataSets().FindByName("Census");
        EXPECT_EQ(
            MessageOf([&] { CreateRunPopulationGrid(*setup, SharedLibrary(), *census, 2020, Grid("Tracts"), 0); }),
            c.message);
    }
}

}  // namespace
}  // namespace kestro::test
