/*
 * Checks TPopulationGrid, which places population entry rows into cells of a grid definition by
 * column and row, one value per race, ethnicity, gender and age range class of a population
 * configuration. Rows it cannot place are counted by reason and reported in one warning. A year
 * read in column ranges on several threads must match a year read whole. Age-span queries count a
 * partly covered range by its share of years, except for the top range under census data sets.
 * Regridding either copies a grid or spreads it by crosswalk percentages the same way on any
 * thread count, and a grid also becomes a GIS layer with a field per class.
 */
#include "impact/datagrids/PopulationGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DataGridTestSupport.h"
#include "core/GridDefinitionPercentages.h"
#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/RunPopulation.h"
#include "objects/entities/bPopulationDataSet.h"
#include "platform/GISLayer.h"

namespace kestro::test {
namespace {

// Races WHITE, BLACK; ethnicities NON-HISPANIC, HISPANIC; genders FEMALE,
// MALE (IDs 1 and 2 each); age ranges 0TO4, 5TO9, 10TO14 (IDs 1-3). Grids:
// "Coarse" (2 x 1 cells of one degree from 10 N 10 E), "Shifted" (3 x 1 cells
// from 9.6 E, so each coarse cell lies 0.6 / 0.4 over two of them), "Twin"
// (the same grid as "Coarse" under another name).
class PopulationGridTest : public DataGridTest {
protected:
    void SetUp() override {
        DataGridTest::SetUp();
        // Two races, two ethnicities, two genders and three age ranges give 2 * 2 * 2 * 3 = 24
        // values per cell, the size checked below.
        Configuration(1, "Test", {"WHITE", "BLACK"}, {"NON-HISPANIC", "HISPANIC"}, {"FEMALE", "MALE"},
                      {{1, "0TO4", 0, 4}, {2, "5TO9", 5, 9}, {3, "10TO14", 10, 14}});
        RegularGrid(1, "Coarse", 2, 1);
        // Cells of "Shifted" span 9.6-10.6, 10.6-11.6 and 11.6-12.6 E, so coarse cell 10-11 E
        // overlaps the first by 0.6 and the second by 0.4.
        RegularGrid(2, "Shifted", 3, 1, 10, 9.6);
        RegularGrid(3, "Twin", 2, 1);
        PopulationDataSet(1, "Pop", 1, 1);
    }

    // The configuration goes into the fixture member rather than a local, so it lives as long as
    // the fixture does.
    std::unique_ptr<TPopulationGrid> Load(int32_t year = 2020) {
        configuration = std::make_unique<TPopulationConfiguration>(StoredConfiguration("Test"));
        auto rows = DataSet("Pop")->ReadEntriesForYear(year);
        return TPopulationGrid::Create(Grid("Coarse"), *configuration, rows, "population dataset \"Pop\", year 2020");
    }

    // A cell holding 50, 100 and 150 in the three age ranges of every group.
    void SpanCell() {
        // Fills cell (1, 1) for 2020 in all eight race, ethnicity and gender groups: 50, 100 and
        // 150 for age IDs 1, 2 and 3.
        for (int32_t race : {1, 2})
            for (int32_t eth : {1, 2})
                for (int32_t gender : {1, 2})
                    for (int32_t age : {1, 2, 3}) Entry(1, 2020, 1, 1, race, eth, gender, age, 50.0 * age);
    }

    std::unique_ptr<TPopulationConfiguration> configuration;
};

// Entry arguments are data set, year, column, row, race, ethnicity, gender and age range IDs, and
// value. Only cell (1, 1) gets valid rows, 10 and 25, so the total is 35. The 2019 row is neither
// loaded nor counted as skipped.
TEST_F(PopulationGridTest, LoadingPlacesEveryRowAndCountsTheOnesItSkips) {
    Entry(1, 2020, 1, 1, 1, 1, 1, 1, 10.0);
    Entry(1, 2020, 1, 1, 2, 2, 2, 3, 20.0);
    Entry(1, 2020, 1, 1, 2, 2, 2, 3, 25.0);  // the later row for the same class wins
    Entry(1, 2019, 1, 1, 1, 1, 1, 2, 99.0);  // another year
    // The second cell has bad rows only, and must not appear.
    Entry(1, 2020, 2, 1, 9, 1, 1, 1, 5.0);               // race the configuration lacks
    Entry(1, 2020, 2, 1, 1, 3, 1, 1, 5.0);               // ethnicity it lacks
    Entry(1, 2020, 2, 1, 1, 1, 1, 7, 5.0);               // age range it lacks
    Entry(1, 2020, 2, 1, 1, 1, 1, 1, -1.0);              // negative count
    Entry(1, 2020, 2, 1, 1, 1, 1, 2, std::monostate{});  // no value
    Entry(1, 2020, 3, 1, 1, 1, 1, 1, 5.0);               // outside the grid
    Entry(1, 2020, 1, 0, 1, 1, 1, 1, 5.0);               // outside the grid

    auto grid = Load();
    ASSERT_EQ(grid->CellCount(), 1);
    const TPopulationGridCell* cell = grid->GetPopulationCell(1, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(grid->GetPopulationCell(2, 1), nullptr);
    // GetValue takes zero-based class indexes, so IDs 2, 2, 2, 3 read at 1, 1, 1, 2. A class with
    // no row reads 0.
    EXPECT_EQ(cell->GetValue(0, 0, 0, 0), 10.0f);
    EXPECT_EQ(cell->GetValue(1, 1, 1, 2), 25.0f);
    EXPECT_EQ(cell->GetValue(0, 0, 0, 1), 0.0f);
    EXPECT_EQ(cell->Values().size(), 24u);
    EXPECT_EQ(grid->Total(), 35.0L);

    const TPopulationGrid::TSkipped& s = grid->Skipped();
    // Race 9, ethnicity 3 and age range 7 count as unknown groups; the value-less row is
    // unreadable; column 3 and row 0 lie outside the 2 x 1 grid. That makes 3 + 1 + 1 + 2 = 7.
    EXPECT_EQ(s.UnknownGroup, 3);
    EXPECT_EQ(s.Negative, 1);
    EXPECT_EQ(s.Unreadable, 1);
    EXPECT_EQ(s.OutsideGrid, 2);
    EXPECT_EQ(grid->SkippedRowsMessage(),
              "Warning: 7 rows of population dataset \"Pop\", year 2020 were skipped: 1 could not be read, 3 name a "
              "race, ethnicity, gender or age range that population configuration \"Test\" lacks, 2 lie outside grid "
              "definition \"Coarse\", 1 hold a negative count.");
}

// Columns are matched by name, not position, so the query may list them in any order and leave
// EthnicityID out.
TEST_F(PopulationGridTest, ColumnsAreFoundByNameAndEthnicityIsOptional) {
    Entry(1, 2020, 1, 1, 1, 2, 1, 1, 10.0);
    Entry(1, 2020, 2, 1, 2, 2, 2, 2, 20.0);
    configuration = std::make_unique<TPopulationConfiguration>(StoredConfiguration("Test"));
    const std::string from = " FROM PopulationEntries WHERE YYear = 2020";

    // Without EthnicityID every row goes to ethnicity index 0.
    auto rows = conn->OpenCursor("SELECT CColumn, \"ROW\", RaceID, GenderID, AgeRangeID, VValue" + from);
    auto grid = TPopulationGrid::Create(Grid("Coarse"), *configuration, rows, "rows");
    EXPECT_EQ(grid->GetPopulationCell(1, 1)->GetValue(0, 0, 0, 0), 10.0f);
    // The second row named ethnicity ID 2, yet its value sits at ethnicity index 0, and index 1
    // stays empty.
    EXPECT_EQ(grid->GetPopulationCell(2, 1)->GetValue(1, 0, 1, 1), 20.0f);
    EXPECT_EQ(grid->GetPopulationCell(2, 1)->GetValue(1, 1, 1, 1), 0.0f);

    // A required column missing: an error before any row is read.
    rows = conn->OpenCursor("SELECT CColumn, \"ROW\", RaceID, GenderID, VValue AS \"Value\"" + from);
    EXPECT_EQ(MessageOf([&] { TPopulationGrid::Create(Grid("Coarse"), *configuration, rows, "table T"); }),
              "The population entries of table T lack the columns: AgeRangeID, VValue.");
    EXPECT_THROW(TPopulationGrid::Create(Grid("Coarse"), *configuration, rows, "table T"), EDataGridError);
}

// With several threads a year is read in column ranges side by side, each on an attachment of
// its own, and loaded range after range; a library whose index lacks the column reads it whole.
TEST_F(PopulationGridTest, AYearReadInColumnRangesOnAttachmentsIsTheYearReadWhole) {
    // The wide grid is 7 x 2, giving 14 cells, and all of them are filled below.
    RegularGrid(4, "Wide", 7, 2);
    PopulationDataSet(2, "Wide Pop", 1, 4);
    for (int32_t column = 1; column <= 7; ++column)
        for (int32_t row : {1, 2})
            for (int32_t age : {1, 2, 3})
                Entry(2, 2020, column, row, 1 + column % 2, 1 + row % 2, 1, age, column * 100.0 + row * 10 + age);
    // Column 3 has race 1 + 3 % 2 = 2 and row 1 has ethnicity 2, so this row replaces 312 with 7,
    // read below at indexes 1, 1, 0, 1.
    Entry(2, 2020, 3, 1, 2, 2, 1, 2, 7.0);               // a later row of a cell's class wins
    Entry(2, 2020, 6, 2, 1, 1, 2, 3, std::monostate{});  // no value
    Entry(2, 2020, 5, 1, 9, 1, 1, 1, 5.0);               // race the configuration lacks
    Entry(2, 2020, 2, 2, 1, 1, 1, 1, -1.0);              // negative count
    // Four rows outside the grid, plus the unreadable, unknown-race and negative rows, make the 7
    // skipped rows in the warning.
    for (int32_t column : {-7, 0, 8, 1000000}) Entry(2, 2020, column, 1, 1, 1, 1, 1, 5.0);  // outside the grid
    Entry(2, 2019, 4, 1, 1, 1, 1, 1, 99.0);                                                 // another year

    auto read = [&](unsigned threads) {
        return CreateRunPopulationGrid(TestSetup(), SharedLibrary(), *DataSet("Wide Pop"), 2020, Grid("Wide"), threads);
    };
    const TRunPopulation whole = read(1);
    ASSERT_EQ(whole.Grid->CellCount(), 14);
    EXPECT_EQ(whole.Grid->GetPopulationCell(3, 1)->GetValue(1, 1, 0, 1), 7.0f);
    EXPECT_EQ(whole.Warnings, std::vector<std::string>{
                                  "Warning: 7 rows of population dataset \"Wide Pop\", year 2020 were skipped: 1 "
                                  "could not be read, 1 name a race, ethnicity, gender or age range that population "
                                  "configuration \"Test\" lacks, 4 lie outside grid definition \"Wide\", 1 hold a "
                                  "negative count."});
    auto expectWhole = [&](const TRunPopulation& run) {
        EXPECT_EQ(run.Warnings, whole.Warnings);
        ASSERT_EQ(run.Grid->CellCount(), whole.Grid->CellCount());
        for (int32_t c = 1; c <= 7; ++c)
            for (int32_t r = 1; r <= 2; ++r) {
                const TPopulationGridCell* cell = run.Grid->GetPopulationCell(c, r);
                ASSERT_NE(cell, nullptr);
                const std::span<const float> expected = whole.Grid->GetPopulationCell(c, r)->Values();
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cell->Values().begin(), cell->Values().end()))
                    << c << ", " << r;
            }
    };
    ASSERT_TRUE(DataSet("Wide Pop")->EntriesIndexedByColumn());
    // Each thread count, 0 included, must give the single-thread warnings and the same values in
    // every cell.
    for (unsigned threads : {2u, 3u, 4u, 8u, 0u}) {
        SCOPED_TRACE(threads);
        expectWhole(read(threads));
    }
    // A library made before the index held the column.
    sql.ExecSQL("DROP INDEX PopulationEntries_DataSet");
    // Recreating the index on data set and year only makes EntriesIndexedByColumn false, and a
    // four-thread read must still match.
    sql.ExecSQL("CREATE INDEX PopulationEntries_DataSet ON PopulationEntries (PopulationDataSetID, YYear)");
    EXPECT_FALSE(DataSet("Wide Pop")->EntriesIndexedByColumn());
    expectWhole(read(4));
}

// The cell holds 50, 100 and 150 for ages 0-4, 5-9 and 10-14. Span 3..11 takes 2 of 5 years of the
// first (20), all of the second (100) and 2 of 5 of the third (60), 180 in all. Span 6..8 takes
// 3/5 of 100 = 60, 0..0 takes 50 / 5 = 10, and 14..14 takes 150 / 5 = 30.
TEST_F(PopulationGridTest, AgeSpansCountCutRangesByTheirShareOfYears) {
    SpanCell();
    auto grid = Load();
    const TPopulationGridCell& cell = *grid->GetPopulationCell(1, 1);
    struct Case {
        int32_t low, high;
        float expected;  // one race, ethnicity and gender
    };
    const Case cases[] = {
        {3, 11, 50.0f * 2 / 5 + 100 + 150.0f * 2 / 5},  // 180
        {6, 8, 60.0f},
        {0, 14, 300.0f},
        {-5, 40, 300.0f},  // clamped to 0..14
        {0, 0, 10.0f},
        {14, 14, 30.0f},
        {4, 5, 10.0f + 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        // Index vectors {0} pick one race, one ethnicity and one gender, so one group's counts are
        // summed.
        EXPECT_FLOAT_EQ(cell.GetPopulation(std::vector<int32_t>{0}, std::vector<int32_t>{0}, std::vector<int32_t>{0},
                                           c.low, c.high),
                        c.expected);
        // Every race, ethnicity and gender: eight groups of the same counts.
        EXPECT_FLOAT_EQ(cell.GetPopulationByNames({}, {}, {}, c.low, c.high), 8 * c.expected);
        EXPECT_FLOAT_EQ(cell.GetPopulationByNames({"black"}, {"Hispanic", "NON-HISPANIC"}, {"MALE"}, c.low, c.high),
                        2 * c.expected);
    }
    EXPECT_FLOAT_EQ(cell.GetAgeSpanPopulation(0, 0, 0, 3, 11), 180.0f);
    EXPECT_EQ(MessageOf([&] { cell.GetPopulationByNames({}, {}, {}, 12, 3); }),
              "LowAge cannot be higher than HighAge in TPopulationGridCell.GetPopulation.");
    EXPECT_EQ(MessageOf([&] { cell.GetPopulationByNames({"ASIAN"}, {}, {}, 0, 14); }),
              "Population configuration \"Test\" has no race \"ASIAN\".");
    // Race index 2 is past the two races, so this is a range error, not a lookup miss.
    EXPECT_THROW(cell.GetPopulation(std::vector<int32_t>{2}, {}, {}, 0, 14), ERangeError);
}

// Range 80TO84 holds 100 and 85UP, spanning 15 years, holds 300. Span 80..90 counts the top range
// whole for the first name, giving 400. For "NC County Population" and the reversed census name it
// takes 6 of 15 years: 100 + 120. With 82..99, the lower range is still prorated: 3/5 of 100 = 60,
// plus 300. With 86..90 both ends lie in the top range, so it takes 5/15 of 300 = 100.
TEST_F(PopulationGridTest, TopRangeOfCensusDataIsCountedWholeOnlyForTheRunsCensusDataSet) {
    Configuration(2, "Ages", {"ALL"}, {"ALL"}, {"ALL"},
                  {{11, "0TO79", 0, 79}, {12, "80TO84", 80, 84}, {13, "85UP", 85, 99}}, 10);
    PopulationDataSet(2, "Old Ages", 2, 1);
    Entry(2, 2020, 1, 1, 11, 11, 11, 12, 100.0);
    Entry(2, 2020, 1, 1, 11, 11, 11, 13, 300.0);
    TPopulationConfiguration ages(StoredConfiguration("Ages"));
    struct Case {
        const char* dataSet;
        int32_t low, high;
        float expected;
    };
    const Case cases[] = {
        {"United States Census 2010", 80, 90, 100 + 300.0f},
        {"united states census", 82, 99, 60 + 300.0f},
        {"United States Census 2010", 86, 90, 100.0f},  // both ages in the top range: its share
        {"NC County Population", 80, 90, 100 + 300.0f * 6 / 15},
        {"Census United States", 80, 90, 100 + 300.0f * 6 / 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataSet) + " " + std::to_string(c.low) + ".." + std::to_string(c.high));
        auto rows = DataSet("Old Ages")->ReadEntriesForYear(2020);
        auto grid = TPopulationGrid::Create(Grid("Coarse"), ages, rows, "Old Ages");
        // The rule follows the name set here after creation; the description passed to Create does
        // not decide it.
        grid->SetDataSetName(c.dataSet);
        EXPECT_FLOAT_EQ(grid->GetPopulationCell(1, 1)->GetPopulationByNames({}, {}, {}, c.low, c.high), c.expected);
        // Regridding keeps the rule.
        auto regridded = TPopulationGrid::CreateRegridded(Grid("Coarse"), *grid, Library());
        EXPECT_FLOAT_EQ(regridded->GetPopulationCell(1, 1)->GetPopulationByNames({}, {}, {}, c.low, c.high),
                        c.expected);
    }
}

// Race 1, ethnicity 1, gender 1 holds 1000 * column + age, and race 2, ethnicity 2, gender 2 holds
// 0.5 * column + age; all other classes stay 0.
TEST_F(PopulationGridTest, RegriddingToTheSameGridCopiesAndToAnotherSpreadsByTheCrosswalk) {
    for (int32_t col : {1, 2})
        for (int32_t age : {1, 2, 3}) {
            Entry(1, 2020, col, 1, 1, 1, 1, age, 1000.0 * col + age);
            Entry(1, 2020, col, 1, 2, 2, 2, age, 0.5 * col + age);
        }
    auto source = Load();

    // The same grid (copied), and its twin under another name (through the crosswalk).
    for (const char* same : {"Coarse", "Twin"}) {
        SCOPED_TRACE(same);
        auto copy = TPopulationGrid::CreateRegridded(Grid(same), *source, Library());
        ASSERT_EQ(copy->CellCount(), 2);
        for (int32_t col : {1, 2}) {
            auto a = source->GetPopulationCell(col, 1)->Values(), b = copy->GetPopulationCell(col, 1)->Values();
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        }
    }

    // 0.6 and 0.4 of each coarse cell over two shifted cells, summed in walk order.
    const TColRowPctArray entries = LibraryCrosswalk(Library()).GetPercentages(*Grid("Coarse"), *Grid("Shifted"), 1);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_NEAR(entries[0].Percentage, 0.6f, 1e-6);
    EXPECT_NEAR(entries[1].Percentage, 0.4f, 1e-6);
    // The expected values are summed in crosswalk order with float arithmetic, mirroring the
    // spread, so the comparison below can be exact.
    auto spread = TPopulationGrid::CreateRegridded(Grid("Shifted"), *source, LibraryContext(&TestSetup(), 1));
    ASSERT_EQ(spread->CellCount(), 3);
    std::vector<std::vector<float>> expected(3, std::vector<float>(24, 0.0f));
    for (const TColRowPct& e : entries) {
        auto from = source->GetPopulationCell(e.SourceCol, e.SourceRow)->Values();
        for (size_t i = 0; i < 24; ++i)
            expected[static_cast<size_t>(e.TargetCol) - 1][i] =
                expected[static_cast<size_t>(e.TargetCol) - 1][i] + from[i] * e.Percentage;
    }
    for (int32_t col : {1, 2, 3}) {
        auto got = spread->GetPopulationCell(col, 1)->Values();
        EXPECT_EQ(std::vector<float>(got.begin(), got.end()), expected[static_cast<size_t>(col) - 1]) << col;
    }
    // The percentages of each source cell add to 1, so the total survives up to a relative 1e-6 of
    // float rounding.
    EXPECT_NEAR(static_cast<double>(spread->Total()), static_cast<double>(source->Total()),
                1e-6 * static_cast<double>(source->Total()));

    // Any number of threads, the same bits.
    for (unsigned threads : {2u, 3u, 8u}) {
        // memcmp demands the same bits, not just close values, for every thread count.
        auto again = TPopulationGrid::CreateRegridded(Grid("Shifted"), *source, LibraryContext(&TestSetup(), threads));
        for (int32_t col : {1, 2, 3}) {
            auto a = spread->GetPopulationCell(col, 1)->Values(), b = again->GetPopulationCell(col, 1)->Values();
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size_bytes())) << threads;
        }
    }

    // Consuming the source on the same grid moves the values.
    const long double total = source->Total();
    // Regrid consumes a freshly loaded grid equal to the source. Column 2, race 2 class at age
    // index 2 holds 0.5 * 2 + 3 = 4.
    auto moved = TPopulationGrid::Regrid(Grid("Coarse"), Load(), Library());
    EXPECT_EQ(moved->Total(), total);
    EXPECT_EQ(moved->GetPopulationCell(2, 1)->GetValue(1, 1, 1, 2), 3.0f + 1.0f);
}

TEST_F(PopulationGridTest, LayerHasAFieldPerClassAndEachShapeItsValues) {
    Entry(1, 2020, 2, 1, 2, 1, 2, 3, 42.0);
    auto grid = Load();
    TGISViewer viewer;
    TGISLayer& layer = grid->BuildGridLayer(viewer);
    // One field per class, 24 of them, plus two more, one of which is COL.
    EXPECT_EQ(static_cast<int>(layer.Fields().size()), 2 + 24);
    // Only column 2 has a row, so the layer holds one shape. Its value sits at race 2, ethnicity
    // 1, gender 2, age 3, the field B_N_M_10TO14.
    ASSERT_EQ(layer.ShapeCount(), 1);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("B_N_M_10TO14"), 42.0);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("W_N_F_0TO4"), 0.0);
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("COL"), 2.0);
}

}  // namespace
}  // namespace kestro::test
