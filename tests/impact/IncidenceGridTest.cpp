/*
 * Tests TIncidenceGrid, which reads incidence rates from the test setup, places their values on
 * the cells of grid definition "Run" and then answers per-cell lookups by rate. Rates on another
 * grid definition go through a crosswalk that is fetched per definition. The fetch is shared when
 * the rates are added between BeginCrosswalkCache and EndCrosswalkCache. The fixture seeds the
 * lookup rows, Rate writes a rate row and its entries, and Stored reads the rates back through the
 * setup. Tests also cover warnings for rates that lose values, reading rates on database
 * attachments beside other work, field names and the GIS layer.
 */
#include "impact/datagrids/IncidenceGrid.h"

#include <cmath>
#include <filesystem>

#include "DataGridTestSupport.h"
#include "impact/datagrids/DataGridError.h"
#include "objects/entities/bIncidence.h"
#include "platform/FirebirdDb.h"
#include "platform/GISLayer.h"

namespace kestro::test {
namespace {

// Rates (variables) on the grids of RunAndQuarterGrids.
class IncidenceGridTest : public DataGridTest {
protected:
    void SetUp() override {
        // The base set-up must run first, so the grids exist before any row is inserted that
        // refers to them by id.
        DataGridTest::SetUp();
        RunAndQuarterGrids();
        Insert("EndpointGroups", {1, std::string("Mortality")});
        Insert("Endpoints", {1, 1, std::string("Mortality, All Cause")});
        Insert("Races", {1, std::string("ALL")});
        Insert("Races", {2, std::string("WHITE")});
        Insert("Genders", {1, std::string("ALL")});
        Insert("Genders", {2, std::string("Male")});
        Insert("Ethnicity", {1, std::string("ALL")});
        Insert("IncidenceDataSets", {1, 1, std::string("Incidence")});
    }

    // A rate of "Mortality, All Cause" with its values (column, row, value).
    void Rate(int32_t id, int32_t grid, int32_t race, int32_t gender, int32_t start, int32_t end,
              const std::vector<std::tuple<int32_t, int32_t, TParamValue>>& values, int32_t group = 1) {
        // The fixed 1s refer to the single seeded rows, and the trailing 0 is a 64-bit value.
        // Race, gender, grid and group come from the arguments, so each test varies only those and
        // the age range.
        Insert("IncidenceRates", {id, 1, grid, group, 1, race, 1, gender, start, end, int64_t(0)});
        for (const auto& [c, r, v] : values) Insert("IncidenceEntries", {id, c, r, v});
    }

    // The index is the rate's position in the dataset's list; every test here takes it as insert
    // order, so Stored(0) is rate id 1.
    TbIncidenceRate* Stored(int32_t index) {
        return TestSetup().GetIncidenceDataSets().FindByName("Incidence")->GetRates().Get(index);
    }
};

TEST_F(IncidenceGridTest, CellsSumRateTimesFractionOverTheCellsTheyCover) {
    // Rate 1 lies on grid definition 2 with three columns, so its values reach the run's cells
    // only through the crosswalk fractions.
    Rate(1, 2, 1, 1, 0, 99, {{1, 1, 0.01}, {2, 1, 0.02}, {3, 1, 0.04}});
    Rate(2, 1, 2, 2, 30, 99, {{1, 1, 0.5}});  // on the run's own grid: each cell its own value
    TIncidenceGrid run(Grid("Run"), 0);
    run.BeginCrosswalkCache();
    run.AddRate(Stored(0), TestSetup());
    run.AddRate(Stored(1), TestSetup());
    run.AddRate(Stored(1), TestSetup());  // added once
    run.AddRate(nullptr, TestSetup());    // a function without that rate
    run.EndCrosswalkCache();

    ASSERT_EQ(run.Rates().size(), 2u);
    EXPECT_EQ(run.IndexOfRate(Stored(1)), 1);
    // Cell 1 gets 0.25 × 0.01 + 0.75 × 0.02 = 0.0025 + 0.015 = 0.0175. Cell 2 gets 0.25 × 0.02 +
    // 0.75 × 0.04 = 0.035.
    const TIncidenceGridCell* first = run.GetIncidenceCell(1, 1);
    const TIncidenceGridCell* second = run.GetIncidenceCell(2, 1);
    ASSERT_TRUE(first && second);
    EXPECT_FLOAT_EQ(first->GetRate(Stored(0)), 0.25f * 0.01f + 0.75f * 0.02f);  // 0.0175
    // Exact equality fixes the order of the float additions: the 0.75 share first, then the 0.25
    // share added to 0. Changing how the grid accumulates would break it.
    EXPECT_EQ(first->GetRate(Stored(0)), 0.02f * 0.75f + (0.01f * 0.25f + 0.0f));
    EXPECT_FLOAT_EQ(second->GetRate(Stored(0)), 0.25f * 0.02f + 0.75f * 0.04f);
    EXPECT_EQ(first->GetRate(Stored(1)), 0.5f);
    // Rate 2 has a value only in column 1, so cell 2 holds MissingValue for it even though the
    // rate itself is kept.
    EXPECT_EQ(second->GetRate(Stored(1)), MissingValue);  // no rate value reaches it
    EXPECT_EQ(second->RateAt(1), MissingValue);
    // An index of -1, as IndexOfRate gives for an unknown rate, reads as missing rather than
    // failing.
    EXPECT_EQ(second->RateAt(-1), MissingValue);
    EXPECT_TRUE(run.Warnings().empty());
    // Grid definitions 2 and 1 are each fetched once, even though rate 2 is on the run's own
    // definition.
    EXPECT_EQ(run.CrosswalkFetches(), 2);  // one per grid definition
}

TEST_F(IncidenceGridTest, WithoutTheCacheEachRateFetchesItsCrosswalkAndTheRatesAreTheSame) {
    Rate(1, 2, 1, 1, 0, 64, {{1, 1, 0.011}, {2, 1, 0.023}, {3, 1, 0.037}});
    Rate(2, 2, 1, 1, 65, 99, {{1, 1, 0.11}, {2, 1, 0.13}, {3, 1, 0.17}});
    TIncidenceGrid cached(Grid("Run"), 0), uncached(Grid("Run"), 0);
    cached.BeginCrosswalkCache();
    for (int32_t i : {0, 1}) {
        cached.AddRate(Stored(i), TestSetup());
        uncached.AddRate(Stored(i), TestSetup());
    }
    cached.EndCrosswalkCache();
    // With the cache one fetch serves both rates on definition 2; without it each AddRate fetches
    // again. The cell values must not depend on which path was taken.
    EXPECT_EQ(cached.CrosswalkFetches(), 1);
    EXPECT_EQ(uncached.CrosswalkFetches(), 2);
    for (int32_t col : {1, 2})
        for (int32_t i : {0, 1})
            EXPECT_EQ(cached.GetIncidenceCell(col, 1)->GetRate(Stored(i)),
                      uncached.GetIncidenceCell(col, 1)->GetRate(Stored(i)));
}

TEST_F(IncidenceGridTest, RatesThatCannotServeAreReportedWithTheCellsTheyLeaveWithoutValue) {
    Rate(1, 3, 1, 1, 0, 99, {{1, 1, 0.01}});                                          // grid of another setup
    Rate(2, 1, 2, 2, 30, 99, {});                                                     // no values at all
    Rate(3, 1, 1, 1, 0, 29, {{1, 1, MissingValue}, {2, 1, 0.03}});                    // a missing value
    // Column 9 lies beyond the run's two cells, so it counts as outside the grid definition.
    Rate(4, 1, 1, 1, 30, 64, {{1, 1, -0.5}, {2, 1, std::monostate{}}, {9, 1, 0.2}});  // negative, none, outside
    TIncidenceGrid run(Grid("Run"), 0);
    for (int32_t i = 0; i < 4; ++i) run.AddRate(Stored(i), TestSetup());
    run.AddRate(Stored(0), TestSetup());  // reported once
    const std::string prefix =
        "Warning: The incidence rate of dataset \"Incidence\", Mortality / Mortality, All Cause, ";
    // Warnings come in the order the rates were added. The count at the end is the run's cells
    // that hold no value for that rate.
    const std::vector<std::string> expected = {
        prefix +
            "race \"ALL\", ethnicity \"ALL\", gender \"ALL\", ages 0-99 is on grid definition \"Elsewhere\", which "
            "setup \"Test Setup\" does not hold: 2 of the 2 cells of grid definition \"Run\" have no value for it.",
        prefix +
            "race \"WHITE\", ethnicity \"ALL\", gender \"Male\", ages 30-99 reaches no cell: 2 of the 2 cells of "
            "grid definition \"Run\" have no value for it.",
        prefix +
            "race \"ALL\", ethnicity \"ALL\", gender \"ALL\", ages 0-29 lost 1 of its values (1 missing, "
            "0 negative, 0 unreadable, 0 outside grid definition \"Run\"): 1 of the 2 cells of grid definition "
            "\"Run\" have no value for it.",
        prefix +
            "race \"ALL\", ethnicity \"ALL\", gender \"ALL\", ages 30-64 lost 3 of its values (0 missing, "
            "1 negative, 1 unreadable, 1 outside grid definition \"Run\"): 2 of the 2 cells of grid definition "
            "\"Run\" have no value for it.",
    };
    EXPECT_EQ(run.Warnings(), expected);
    // A rate whose grid definition the setup lacks is not kept at all, so it has no index.
    EXPECT_EQ(run.IndexOfRate(Stored(0)), -1);
    // Column 1 gets no usable value from any rate, so no cell object exists for it.
    EXPECT_EQ(run.GetIncidenceCell(1, 1), nullptr);
    EXPECT_EQ(run.GetIncidenceCell(2, 1)->GetRate(Stored(2)), 0.03f);
    // The unreadable entry of rate 4 leaves cell 2 missing for that rate, while rate 3's 0.03
    // survives in the same cell.
    EXPECT_EQ(run.GetIncidenceCell(2, 1)->GetRate(Stored(3)), MissingValue);
}

// Rates read on attachments of their own, while other work runs, are added as
// rates read one by one are: the same rates, cells, values and warnings, in the
// same order, whatever the number of attachments; the other work runs once.
TEST_F(IncidenceGridTest, RatesReadOnAttachmentsAddAsRatesReadOneByOne) {
    Rate(1, 2, 1, 1, 0, 99, {{1, 1, 0.01}, {2, 1, 0.02}, {3, 1, 0.04}});
    Rate(2, 3, 1, 1, 0, 99, {{1, 1, 0.01}});                                          // grid of another setup
    Rate(3, 1, 2, 2, 30, 99, {});                                                     // no values at all
    Rate(4, 1, 1, 1, 0, 29, {{1, 1, MissingValue}, {2, 1, 0.03}});                    // a missing value
    Rate(5, 1, 1, 1, 30, 64, {{1, 1, -0.5}, {2, 1, std::monostate{}}, {9, 1, 0.2}});  // negative, none, outside
    Rate(6, 2, 1, 1, 65, 99, {{1, 1, 0.11}, {2, 1, 0.13}, {3, 1, 0.17}});
    const std::vector<TbIncidenceRate*> rates = {Stored(0), Stored(1), nullptr,   Stored(2),
                                                 Stored(3), Stored(0), Stored(4), Stored(5)};
    TIncidenceGrid alone(Grid("Run"), 0);
    alone.BeginCrosswalkCache();
    for (TbIncidenceRate* rate : rates) alone.AddRate(rate, TestSetup());
    alone.EndCrosswalkCache();
    // Of six rates, rate 2 on grid definition 3 is dropped, and the repeated Stored(0) and the
    // nullptr add nothing.
    ASSERT_EQ(alone.Rates().size(), 5u);  // all but the one of another setup
    // The loop includes 0 attachments as well as several, and each count must match the one-by-one
    // grid exactly.
    for (unsigned attachments : {0u, 1u, 2u, 4u}) {
        TIncidenceGrid read(Grid("Run"), 0);
        int meanwhile = 0;
        read.BeginCrosswalkCache();
        read.AddRates(rates, TestSetup(), conn, attachments, [&] { ++meanwhile; });
        read.EndCrosswalkCache();
        // The callback passed to AddRates runs exactly once, whatever the number of attachments.
        EXPECT_EQ(meanwhile, 1) << attachments;
        EXPECT_EQ(read.Rates(), alone.Rates()) << attachments;
        EXPECT_EQ(read.Warnings(), alone.Warnings()) << attachments;
        EXPECT_EQ(read.CrosswalkFetches(), alone.CrosswalkFetches()) << attachments;
        for (int32_t col : {1, 2})
            for (TbIncidenceRate* rate : alone.Rates()) {
                const TIncidenceGridCell* cell = alone.GetIncidenceCell(col, 1);
                const TIncidenceGridCell* other = read.GetIncidenceCell(col, 1);
                // Both grids must agree on which cells exist before their values are compared.
                ASSERT_EQ(cell == nullptr, other == nullptr) << attachments;
                if (cell) {
                    EXPECT_EQ(other->GetRate(rate), cell->GetRate(rate)) << attachments;
                }
            }
    }
}

// A failure of the other work is raised once the readers stopped; a reader
// that cannot read (its attachment cannot open: the database file is gone)
// ends the reading with the library's error once the other work returned.
TEST_F(IncidenceGridTest, AFailureBesideOrOfAReaderEndsTheReading) {
    Rate(1, 1, 1, 1, 0, 99, {{1, 1, 0.5}});
    Rate(2, 1, 1, 1, 30, 64, {{2, 1, 0.25}});
    const std::vector<TbIncidenceRate*> rates = {Stored(0), Stored(1)};
    {
        TIncidenceGrid read(Grid("Run"), 0);
        // An exception thrown by the callback leaves AddRates with that same error type.
        EXPECT_THROW(read.AddRates(rates, TestSetup(), conn, 2, [] { throw EDataGridError("beside"); }),
                     EDataGridError);
    }
    const std::filesystem::path gone = std::filesystem::path(::testing::TempDir()) / "IncidenceGone.fdb";
    // The database is copied and opened, then the file is removed. Any attachment opened from this
    // connection then fails with EFbError.
    std::filesystem::copy_file(conn->DatabaseName(), gone, std::filesystem::copy_options::overwrite_existing);
    TFbConnection held;
    TFbConnectParams params;
    params.Database = gone.string();
    held.Open(params);
    std::filesystem::remove(gone);
    TIncidenceGrid read(Grid("Run"), 0);
    bool ran = false;
    EXPECT_THROW(read.AddRates(rates, TestSetup(), &held, 2, [&] { ran = true; }), EFbError);
    // The callback still ran, so the reader's error is raised only after the other work returned.
    EXPECT_TRUE(ran);
}

TEST_F(IncidenceGridTest, FieldNamesAndTheLayerLeaveTheSharedRatesAsTheyAre) {
    Insert("EndpointGroups", {2, std::string("Unlisted")});
    Rate(1, 1, 1, 2, 30, 99, {{1, 1, 0.008}});
    Rate(2, 1, 2, 1, 0, 17, {{2, 1, 0.001}});
    Rate(3, 1, 1, 1, 0, 99, {{1, 1, 0.5}}, 2);  // a group no endpoint of which is known
    // The name lists group, endpoint, then race or gender only where it differs from "ALL", then
    // the age range.
    EXPECT_EQ(IncidenceRateFieldName(*Stored(0), SharedLibrary()), "Mortality, Mortality, All Cause, Male, 30-99");
    EXPECT_EQ(IncidenceRateFieldName(*Stored(1), SharedLibrary()), "Mortality, Mortality, All Cause, WHITE, 0-17");
    // An unknown endpoint gives an empty name.
    EXPECT_EQ(IncidenceRateFieldName(*Stored(2), SharedLibrary()), "");

    TIncidenceGrid run(Grid("Run"), 0, &SharedLibrary());
    for (int32_t i = 0; i < 3; ++i) run.AddRate(Stored(i), TestSetup());
    TGISViewer viewer;
    TGISLayer& layer = run.BuildGridLayer(viewer);
    // The rate with the empty name adds no field, so only two rate fields join COL and ROW.
    ASSERT_EQ(layer.Fields().size(), 4u);  // COL, ROW and the two named rates
    ASSERT_EQ(layer.ShapeCount(), 2);
    EXPECT_FLOAT_EQ(layer.Shape(0).GetFieldAsNumber("Mortality, Mortality, All Cause, Male, 30-99"), 0.008);
    // Shape 0 is cell 1, where rate 2 has no value.
    EXPECT_EQ(layer.Shape(0).GetFieldAsNumber("Mortality, Mortality, All Cause, WHITE, 0-17"), MissingValue);
    // The rates still read "ALL" as stored.
    EXPECT_EQ(Stored(0)->Race(), "ALL");
    EXPECT_EQ(Stored(1)->Gender(), "ALL");
}

}  // namespace
}  // namespace kestro::test
