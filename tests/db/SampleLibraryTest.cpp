// The sample library made by kestro_makedb, read back through the business
// objects: the setup and every dataset with the counts the program promises,
// the crosswalk of its county and tenth-degree grids, and the same library on
// a second run.
#include "SampleLibraryFixture.h"
#include "core/GridDefinitionPercentages.h"
#include "core/MonitorTestSupport.h"
#include "impact/results/ResultGrid.h"
#include "objects/base/dGlobals.h"
#include "objects/db/DbObject.h"
#include "objects/entities/bSetup.h"
#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "platform/FirebirdDb.h"
#include "platform/GISLayer.h"
#include "platform/GeosShapes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

// Walks the dataset from First to Eof, so it leaves the cursor at the end. A null dataset gives
// -1, which fails any count expectation instead of dereferencing null.
int32_t Rows(TDataSet* rows) {
    if (!rows) return -1;
    int32_t n = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) ++n;
    return n;
}

// Adds a byte snapshot of the generated tables, which SecondRunGivesTheSameLibrary takes before
// and after rebuilding the library.
class SampleLibraryTest : public SampleLibraryFixture {
protected:
    // Every row of the tables that generated numbers fill, in key order (the
    // monitor values unzipped).
    std::string Content() {
        // Reads through whatever connection GetDatabaseConnection returns at call time. In the
        // second-run test that is the rebuilt library, once DatabasePath points at the folder
        // again.
        TDbObject sql(GetDatabaseConnection());
        std::string all;
        for (const char* q :
             {"SELECT * FROM Monitors ORDER BY MonitorID", "SELECT * FROM MonitorEntries ORDER BY MonitorEntryID",
              "SELECT * FROM PopulationEntries ORDER BY PopulationDataSetID, CColumn, \"ROW\", YYear, AgeRangeID",
              "SELECT * FROM IncidenceEntries ORDER BY IncidenceRateID, CColumn, \"ROW\"",
              "SELECT * FROM SetupGeographicVariables ORDER BY SetupVariableID, CColumn, \"ROW\"",
              "SELECT * FROM GridDefinitions ORDER BY GridDefinitionID"})
            for (auto rows = sql.OpenQuery(q); !rows.Eof(); rows.Next())
                for (const auto& name : rows.FieldNames()) {
                    // Fields come in the order FieldNames gives, and the queries fix the row
                    // order, so two equal libraries give equal strings.
                    const TFbField& f = rows.FieldByName(name);
                    if (name != "VVALUES") {
                        // The '|' after each field keeps boundaries apart: fields "1","23" give
                        // "1|23|" and "12","3" give "12|3|", where plain joining would give "123"
                        // both times.
                        all += f.AsBytes() + '|';
                        continue;
                    }
                    // The zipped block carries the time it was made; its values must match.
                    TSingleArray values;
                    // Only the unpacked floats are appended, not the stored bytes. Two runs with
                    // the same values then compare equal even though their blocks carry different
                    // making times.
                    UncompressSingles(f.AsBytes(), values);
                    all.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
                }
        return all;
    }
};

// Checks the setup's four grid definitions, the county and state shapefiles against each other,
// and both pollutants with their seasons and metrics.
TEST_F(SampleLibraryTest, SetupHasItsGridDefinitionsAndPollutants) {
    EXPECT_EQ(GetSetupCollection().Count(), 1);
    auto& grids = setup->GetGridDefinitions();
    ASSERT_EQ(grids.Count(), 4);
    TbGridDefinition* county = grids.FindByName("County");
    ASSERT_NE(county, nullptr);
    // The county grid is a shapefile grid whose extent is 37 by 199. The shapes below all carry
    // COL 37, and their ROW values spread over 1 to 199.
    EXPECT_EQ(county->Rec.GridType, GridTypeShapefile);
    EXPECT_EQ(county->Rec.Columns, 37);
    EXPECT_EQ(county->Rec.Rows, 199);
    TbGridDefinition* state = grids.FindByName("State");
    ASSERT_NE(state, nullptr);
    TbGridDefinition* tenth = grids.FindByName("Tenth Degree");
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(tenth->Rec.GridType, GridTypeRegular);
    // Ten columns and ten rows per degree make each cell 0.1 degree on a side.
    EXPECT_EQ(tenth->GetColumnsPerLongitude(), 10);
    EXPECT_EQ(tenth->GetRowsPerLatitude(), 10);
    // The grid covers the state (about 33.9 to 36.6 N, 84.3 to 75.5 W).
    auto start = tenth->GetStartingPoint();
    EXPECT_LE(start[0], 33.9f);
    EXPECT_LE(start[1], -84.3f);
    // start[0] is a latitude, and Rows/10 is the height in degrees. For example, a start of 33.8
    // with 27 rows reaches only 36.5, which would fail against 36.58.
    EXPECT_GE(start[0] + tenth->Rec.Rows / 10.0f, 36.58f);
    // start[1] is a longitude, and Columns/10 is the width in degrees, which must reach the
    // state's eastern edge.
    EXPECT_GE(start[1] + tenth->Rec.Columns / 10.0f, -75.46f);

    // The shapefiles beside the program, one shape per cell.
    std::string shapes = kestro::test::BuildFolder() + "/Shapefiles/";
    TGISLayer counties;
    counties.LoadFromShapefile(shapes + county->GetShapefileName() + ".shp");
    ASSERT_EQ(counties.ShapeCount(), 100);
    std::set<int32_t> rows;
    for (int32_t i = 0; i < counties.ShapeCount(); ++i) {
        EXPECT_EQ(counties.Shape(i).GetFieldAsNumber("COL"), 37);
        rows.insert(static_cast<int32_t>(counties.Shape(i).GetFieldAsNumber("ROW")));
    }
    // All 100 ROW values are distinct, with COL the same for every shape. ROW alone therefore
    // identifies a county, which the crosswalk test relies on when it keys its maps by row.
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(*rows.begin(), 1);
    EXPECT_EQ(*rows.rbegin(), 199);
    TGISLayer outline;
    outline.LoadFromShapefile(shapes + state->GetShapefileName() + ".shp");
    ASSERT_EQ(outline.ShapeCount(), 1);
    // The state outline carries the same COL value as the counties.
    EXPECT_EQ(outline.Shape(0).GetFieldAsNumber("COL"), 37);
    // The outline covers every county: as much area, and a point inside
    // each county lies inside the state.
    TGeosContext geos;
    GEOSContextHandle_t context = geos.Handle();
    // Each TGeosGeometry takes the geometry built from a shape and is freed with the context it
    // was made in.
    const TGeosGeometry whole(context, ShapeGeometry(context, outline.Shape(0)));
    const TShapeLocator outlineLocator(outline);
    double stateArea = 0, countiesArea = 0;
    ASSERT_EQ(GEOSArea_r(context, whole.Get(), &stateArea), 1);
    for (int32_t i = 0; i < counties.ShapeCount(); ++i) {
        const TGeosGeometry shape(context, ShapeGeometry(context, counties.Shape(i)));
        double area = 0, x = 0, y = 0;
        GEOSArea_r(context, shape.Get(), &area);
        countiesArea += area;
        // GEOSPointOnSurface returns a point inside the polygon even for a concave county, which a
        // centroid would not.
        const TGeosGeometry inside(context, GEOSPointOnSurface_r(context, shape.Get()));
        GEOSGeomGetX_r(context, inside.Get(), &x);
        GEOSGeomGetY_r(context, inside.Get(), &y);
        EXPECT_NE(outlineLocator.Locate(x, y, 0), nullptr) << counties.Shape(i).GetFieldAsString("NAME");
    }
    // A relative tolerance of 1e-4 means the outline adds or drops at most a hundredth of a
    // percent of the counties' summed area.
    EXPECT_NEAR(stateArea, countiesArea, countiesArea * 1e-4);
    // The same outline as the single cell of "Whole State".
    TbGridDefinition* wholeState = grids.FindByName("Whole State");
    ASSERT_NE(wholeState, nullptr);
    EXPECT_EQ(wholeState->Rec.GridType, GridTypeShapefile);
    // The Whole State grid is one cell, column 1 and row 1.
    EXPECT_EQ(std::pair(wholeState->Rec.Columns, wholeState->Rec.Rows), std::pair(1, 1));
    TGISLayer cell;
    cell.LoadFromShapefile(shapes + wholeState->GetShapefileName() + ".shp");
    ASSERT_EQ(cell.ShapeCount(), 1);
    EXPECT_EQ(std::pair(cell.Shape(0).GetFieldAsNumber("COL"), cell.Shape(0).GetFieldAsNumber("ROW")),
              std::pair(1.0, 1.0));
    // The point lists are compared exactly, so the single cell's shape is the State outline
    // itself.
    EXPECT_EQ(cell.Shape(0).Points(), outline.Shape(0).Points());

    auto& pollutants = setup->GetPollutants();
    ASSERT_EQ(pollutants.Count(), 2);
    auto* pm = pollutants.FindByName("PM2.5");
    auto* ozone = pollutants.FindByName("Ozone");
    ASSERT_TRUE(pm && ozone);
    // PM2.5 is observed daily over four seasons, and its 24-hour mean has one seasonal metric
    // spanning all four.
    EXPECT_EQ(pm->Rec.ObservationType, otDaily);
    EXPECT_EQ(pm->GetSeasons().Count(), 4);
    auto* d24 = pm->GetMetrics().FindByName("D24HourMean");
    ASSERT_NE(d24, nullptr);
    ASSERT_EQ(d24->GetSeasonalMetrics().Count(), 1);
    EXPECT_EQ(d24->GetSeasonalMetrics().Get(0)->GetSeasons().Count(), 4);
    EXPECT_EQ(ozone->Rec.ObservationType, otHourly);
    ASSERT_EQ(ozone->GetSeasons().Count(), 1);
    // Ozone has a single season covering May through September.
    EXPECT_EQ(ozone->GetSeasons().Get(0)->GetDisplayText(), "May 1 - Sep 30");
    EXPECT_EQ(ozone->GetMetrics().Count(), 3);
    auto* d8 = ozone->GetMetrics().FindByName("D8HourMax");
    ASSERT_NE(d8, nullptr);
    // The 8-hour maximum uses a window of eight hourly values.
    EXPECT_EQ(d8->GetWindowSize(), 8);
}

TEST_F(SampleLibraryTest, EveryDatasetIsThereWithItsRows) {
    auto& population = setup->GetPopulationDataSets();
    ASSERT_EQ(population.Count(), 1);
    TbPopulationDataSet* pop = population.Get(0);
    EXPECT_EQ(pop->Rec.GridDefinition, "County");
    // 100 counties times 2 times 10 gives 2000 entries in all; the year 2020 alone holds 1000 of
    // them.
    EXPECT_EQ(Rows(pop->GetEntries()), 100 * 2 * 10);
    EXPECT_EQ(pop->GetEntriesForYear(2020).RecordCount(), 1000u);

    auto& incidence = setup->GetIncidenceDataSets();
    ASSERT_EQ(incidence.Count(), 2);
    TbIncidenceDataSet* rates = incidence.FindByName("NC Incidence");
    ASSERT_NE(rates, nullptr);
    ASSERT_EQ(rates->GetRates().Count(), 6);
    for (int32_t i = 0; i < rates->GetRates().Count(); ++i) {
        auto* rate = rates->GetRates().Get(i);
        EXPECT_FALSE(rate->Rec.Prevalence);
        // One entry per county for each of the six rates.
        EXPECT_EQ(Rows(rate->GetEntries()), 100);
    }
    TbIncidenceDataSet* prevalence = incidence.FindByName("NC Prevalence");
    ASSERT_NE(prevalence, nullptr);
    ASSERT_EQ(prevalence->GetRates().Count(), 2);
    // Only the first prevalence rate is checked for the flag.
    EXPECT_TRUE(prevalence->GetRates().Get(0)->Rec.Prevalence);

    auto& functions = setup->GetCRFunctionDataSets();
    ASSERT_EQ(functions.Count(), 1);
    EXPECT_EQ(functions.Get(0)->GetFunctions().Count(), 3);
    auto& valuation = setup->GetValuationFunctionDataSets();
    ASSERT_EQ(valuation.Count(), 1);
    auto& values = valuation.Get(0)->GetFunctions();
    ASSERT_EQ(values.Count(), 2);

    auto& variables = setup->GetSetupVariableDataSets();
    ASSERT_EQ(variables.Count(), 1);
    auto& vars = variables.Get(0)->GetVariables();
    ASSERT_EQ(vars.Count(), 2);
    auto* global = vars.FindByName("income_elasticity");
    auto* gridded = vars.FindByName("median_income");
    ASSERT_TRUE(global && gridded);
    EXPECT_TRUE(global->IsGlobal());
    EXPECT_FLOAT_EQ(global->GetGlobalValue(), 0.4f);
    ASSERT_NE(gridded->GetGeographicValues(), nullptr);
    // The gridded variable has one value per county, while the elasticity is a single global
    // value.
    EXPECT_EQ(gridded->GetGeographicValues()->RecordCount(), 100u);

    ASSERT_EQ(setup->GetInflationDataSets().Count(), 1);
    // The counts 31 and 62 are the row totals the sample library is expected to hold.
    EXPECT_EQ(Rows(setup->GetInflationDataSets().Get(0)->GetEntries()), 31);
    ASSERT_EQ(setup->GetIncomeGrowthAdjustmentDataSets().Count(), 1);
    EXPECT_EQ(Rows(setup->GetIncomeGrowthAdjustmentDataSets().Get(0)->GetFactors()), 62);
    ASSERT_EQ(setup->GetQALYDataSets().Count(), 1);
    TbQALYDataSet* qaly = setup->GetQALYDataSets().Get(0);
    EXPECT_EQ(qaly->Rec.EndpointGroup, "Asthma");
    EXPECT_EQ(Rows(qaly->GetEntries()), 3);
}

// Checks that all 50 monitors lie within the state's bounds, each with one 2020 entry of
// non-negative values.
TEST_F(SampleLibraryTest, MonitorsLieInsideTheStateWithAYearOfValues) {
    auto& monitors = setup->GetMonitorDataSets();
    ASSERT_EQ(monitors.Count(), 1);
    TbMonitorCollection& all = monitors.Get(0)->GetMonitors();
    ASSERT_EQ(all.Count(), 50);
    std::map<std::string, int32_t> perPollutant;
    for (int32_t i = 0; i < all.Count(); ++i) {
        TbMonitor* m = all.Get(i);
        ++perPollutant[m->Rec.Pollutant];
        // These bounds are slightly wider than the ones the grid test checks.
        EXPECT_GT(m->Rec.Latitude, 33.8f);
        EXPECT_LT(m->Rec.Latitude, 36.6f);
        EXPECT_GT(m->Rec.Longitude, -84.4f);
        EXPECT_LT(m->Rec.Longitude, -75.4f);
        ASSERT_EQ(m->GetEntries().Count(), 1);
        const TMonitorEntryRecord& e = m->GetEntries().Get(0)->Rec;
        EXPECT_EQ(e.Year, 2020);
        TSingleArray v;
        UncompressSingles(e.Values, v);
        // PM2.5 keeps one value per day (365), and ozone one per hour (365 × 24 = 8760).
        EXPECT_EQ(v.size(), m->Rec.Pollutant == "PM2.5" ? 365u : 365u * 24);
        // ASSERT stops the test at the first negative value instead of reporting thousands of
        // failures.
        for (float x : v) ASSERT_GE(x, 0.0f);
    }
    EXPECT_EQ(perPollutant["PM2.5"], 30);
    EXPECT_EQ(perPollutant["Ozone"], 20);
}

// The grid engine's monitor collections take the library's monitors of each
// pollutant for their year, and an export of them reads back the same.
TEST_F(SampleLibraryTest, MonitorsLoadForTheirYearAndExport) {
    TbMonitorDataSet* dataSet = setup->GetMonitorDataSets().FindByName("NC Monitors 2020");
    ASSERT_NE(dataSet, nullptr);
    TempFolder monitorsFolder("kestro-monitors");
    const std::string out = monitorsFolder.Path() + "/";
    for (auto [name, count] : {std::pair{"PM2.5", 30}, std::pair{"Ozone", 20}}) {
        SCOPED_TRACE(name);
        TbPollutant* pollutant = setup->GetPollutants().FindByName(name);
        ASSERT_NE(pollutant, nullptr);
        TMonitorCollection monitors(pollutant);
        // LoadFromLibrary returns the number of monitors it took, here all monitors of that
        // pollutant for 2020.
        EXPECT_EQ(monitors.LoadFromLibrary(*dataSet, 2020), count);
        ASSERT_EQ(monitors.Count(), count);
        EXPECT_EQ(monitors.SkippedEntriesMessage(), "");
        for (int32_t i = 0; i < monitors.Count(); ++i)
            for (const TMetric& metric : monitors.GetMonitor(i)->Metrics()) EXPECT_EQ(metric.ValueCount(), 365);
        monitors.ExportToCsvFile(out + "export.csv");
        TMonitorCollection back(pollutant);
        back.LoadFromTextFile(out + "export.csv");
        // The CSV round trip must keep everything Describe prints.
        EXPECT_EQ(Describe(back), Describe(monitors));
        TMonitorCollection earlier(pollutant);
        // The dataset holds only 2020, so asking for 2019 loads nothing.
        EXPECT_EQ(earlier.LoadFromLibrary(*dataSet, 2019), 0);
    }
}

// A second run replaces the library with one of the same content.
// The county crosswalk both ways: counties lie wholly in the tenth-degree
// grid, so each county's fractions add up to 1 and cover its area; cells on
// the state's edge are only partly covered by counties.
TEST_F(SampleLibraryTest, CountiesAndTenthDegreeCellsCrosswalkBothWays) {
    TbGridDefinition* county = setup->GetGridDefinitions().FindByName("County");
    TbGridDefinition* tenth = setup->GetGridDefinitions().FindByName("Tenth Degree");
    ASSERT_TRUE(county && tenth);
    // Takes the crosswalk the library context provides between the two grids.
    TGridDefinitionPercentages crosswalk = LibraryCrosswalk(test::LibraryContext(setup));

    // The area of every county's polygon by GEOS, keyed by its row.
    TGISLayer counties;
    counties.LoadFromShapefile(GetShapefileFolder() + "NC_County.shp");
    std::map<int32_t, double> countyArea;
    TGeosContext geos;
    for (int32_t i = 0; i < counties.ShapeCount(); ++i) {
        TGeosGeometry g(geos.Handle(), ShapeGeometry(geos.Handle(), counties.Shape(i)));
        double area = 0;
        ASSERT_EQ(GEOSArea_r(geos.Handle(), g.Get(), &area), 1);
        // Areas are keyed by ROW alone, since every county shares COL 37.
        countyArea[static_cast<int32_t>(counties.Shape(i).GetFieldAsNumber("ROW"))] = area;
    }

    std::map<int32_t, double> normalised, raw;
    // The third argument selects the fractions. With 1 each source's fractions add to 1; with 2
    // they stay raw shares of the source's area, as the checks below show.
    for (const TColRowPct& e : crosswalk.GetPercentages(*county, *tenth, 1)) normalised[e.SourceRow] += e.Percentage;
    for (const TColRowPct& e : crosswalk.GetPercentages(*county, *tenth, 2)) raw[e.SourceRow] += e.Percentage;
    ASSERT_EQ(normalised.size(), 100u);
    double stateArea = 0;
    for (const auto& [row, area] : countyArea) {
        EXPECT_NEAR(normalised[row], 1.0, 1e-6) << "county row " << row;
        // Multiplying by the county's area makes the tolerance relative: the raw fractions must
        // reach 1 within 1e-4, so each county lies wholly in the grid.
        EXPECT_NEAR(raw[row] * area, area, area * 1e-4) << "county row " << row;
        stateArea += area;
    }

    // Back: the cells' raw fractions cover the state's area; every covered
    // cell's normalised fractions add up to 1, and some cells are only partly covered.
    std::map<std::pair<int32_t, int32_t>, double> cellNormalised;
    for (const TColRowPct& e : crosswalk.GetPercentages(*tenth, *county, 1))
        cellNormalised[{e.SourceCol, e.SourceRow}] += e.Percentage;
    double covered = 0;
    size_t partly = 0;
    std::map<std::pair<int32_t, int32_t>, double> cellRaw;
    for (const TColRowPct& e : crosswalk.GetPercentages(*tenth, *county, 2))
        cellRaw[{e.SourceCol, e.SourceRow}] += e.Percentage;
    // A 0.1 by 0.1 degree cell measures 0.01 square degrees. The final comparison with the GEOS
    // county areas holds only if those areas are in square degrees too.
    const double cellArea = 0.1 * 0.1;
    for (const auto& [cell, sum] : cellRaw) {
        EXPECT_NEAR(cellNormalised[cell], 1.0, 1e-5);
        EXPECT_LE(sum, 1.0 + 1e-5);
        // A cell whose raw share is below 0.9999 counts as partly covered, which applies to cells
        // on the state's edge.
        if (sum < 0.9999) ++partly;
        covered += sum * cellArea;
    }
    EXPECT_GT(partly, 100u);
    EXPECT_NEAR(covered, stateArea, stateArea * 1e-6);
    TDbObject sql(GetDatabaseConnection());
    // Four GetPercentages calls were made, two per direction, and they leave two rows in the
    // table.
    EXPECT_EQ(sql.OpenQuery("SELECT COUNT(*) AS N FROM GridDefinitionPercentages").FieldByName("N").AsInteger(), 2);
}

// Results per county carried to the tenth-degree cells and back keep their
// national totals: every share of a county (of a cell) goes somewhere.
TEST_F(SampleLibraryTest, ResultsRegriddedBetweenCountiesAndTenthDegreeKeepTheirNationalTotals) {
    TbGridDefinition* county = setup->GetGridDefinitions().FindByName("County");
    TbGridDefinition* tenth = setup->GetGridDefinitions().FindByName("Tenth Degree");
    ASSERT_TRUE(county && tenth);
    // Builds county results with two endpoints and four percentiles, regrids them to the
    // tenth-degree cells and back, and compares national totals.
    TResultGrid counties(county);
    counties.Infos().GetKeys().push_back("Endpoint");
    counties.Infos().AddNew().SetValue("Endpoint", "Mortality");
    counties.Infos().AddNew().SetValue("Endpoint", "Asthma");
    counties.SetPercentileCount(4);
    for (int32_t c = 1; c <= county->Rec.Columns; ++c)
        for (int32_t row = 1; row <= county->Rec.Rows; ++row) {
            if (!counties.IsValidCell(c, row)) continue;
            TResultGridCell& cell = counties.CellAt(c, row);
            for (int i = 0; i < 2; ++i) {
                // The value r differs by row and by endpoint; for example, row 5 gives 5 and 15. A
                // crosswalk that misplaced a county or mixed up endpoints would then change the
                // totals.
                const double r = row + 10 * i;
                TVec percentiles{r * 0.5, r * 0.9, r * 1.1, r * 1.5};
                cell.GetResults().Add(TPopulationResult::FromVec(percentiles, r, 3 * r, 100 + r * r, 0.01 * r));
            }
        }
    // Only 100 of the 37 × 199 positions are valid cells, one per county.
    ASSERT_EQ(counties.CellCount(), 100);
    // Tolerances are relative, 1e-5 of each national total, for the point estimate, baseline,
    // population, delta and every percentile.
    const auto expectSameTotals = [](TResultGrid& a, TResultGrid& b) {
        auto x = a.NationalTotals(0), y = b.NationalTotals(0);
        ASSERT_EQ(x->Count(), y->Count());
        for (int32_t i = 0; i < x->Count(); ++i) {
            TResult &p = x->GetItem(i), &q = y->GetItem(i);
            EXPECT_NEAR(q.GetPointEstimate(), p.GetPointEstimate(), 1e-5 * p.GetPointEstimate());
            EXPECT_NEAR(q.GetBaseline(), p.GetBaseline(), 1e-5 * p.GetBaseline());
            EXPECT_NEAR(q.GetPopulation(), p.GetPopulation(), 1e-5 * p.GetPopulation());
            EXPECT_NEAR(q.GetDelta(), p.GetDelta(), 1e-5 * p.GetDelta());
            for (int32_t j = 0; j < 4; ++j)
                EXPECT_NEAR(q.GetPercentile(j), p.GetPercentile(j), 1e-5 * p.GetPercentile(j)) << j;
        }
    };
    auto cells = counties.Regrid(tenth, false, test::LibraryContext(setup));
    EXPECT_GT(cells->CellCount(), 1000);
    // The endpoint infos keep their order through regridding.
    EXPECT_EQ(cells->Infos().GetItem(1).GetValue("Endpoint"), "Asthma");
    expectSameTotals(counties, *cells);
    auto back = cells->Regrid(county, true, test::LibraryContext(setup));
    // Regridding back to counties gives the 100 county cells again.
    EXPECT_EQ(back->CellCount(), 100);
    expectSameTotals(counties, *back);
}

TEST_F(SampleLibraryTest, SecondRunGivesTheSameLibrary) {
    std::string first = Content();
    // Frees the fixture's connection before the program runs, because the embedded engine lets
    // only one process at a time open the library.
    FreeGlobals();
    // Rebuilds the library in place over the same folder.
    ASSERT_EQ(MakeLibrary(folder), 0);
    DatabasePath = folder;
    std::string second = Content();
    // The size check keeps two empty snapshots from passing as equal.
    EXPECT_GT(first.size(), 100000u);
    EXPECT_TRUE(second == first) << "the second library differs";
    EXPECT_EQ(GetSetupCollection().Count(), 1);
    // Filled without forced writes, the library has them on in place.
    EXPECT_EQ(GetDatabaseConnection()->Query("SELECT MON$FORCED_WRITES AS N FROM MON$DATABASE").FieldByName("N").AsInt64(),
              1);
    // Nothing of the work folder is left beside the library.
    int32_t entries = 0;
    // Counts the folder's entries; only the library file itself may remain.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kestro::test
