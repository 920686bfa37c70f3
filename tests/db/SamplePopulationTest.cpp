// The sample library's population, incidence rates and setup variables on
// the grid of a run: the county counts of 2020 carried to the tenth-degree
// cells keep the state's total, and rates carried over stay within the
// range of the county rates they come from.
#include <gtest/gtest.h>

#include <algorithm>

#include "SampleLibraryFixture.h"
#include "impact/datagrids/IncidenceGrid.h"
#include "impact/datagrids/RunPopulation.h"
#include "impact/datagrids/VariableGrid.h"
#include "objects/entities/bIncidence.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetupVariable.h"

namespace kestro::test {
namespace {

class SamplePopulationTest : public SampleLibraryFixture {
protected:
    void SetUp() override {
        SampleLibraryFixture::SetUp();
        county = setup->GetGridDefinitions().FindByName("County");
        tenth = setup->GetGridDefinitions().FindByName("Tenth Degree");
        ASSERT_TRUE(county && tenth);
    }
    TbGridDefinition* county = nullptr;
    TbGridDefinition* tenth = nullptr;
};

TEST_F(SamplePopulationTest, PopulationOfCountiesCarriedToTenthDegreeCellsKeepsTheStateTotal) {
    TbPopulationDataSet* dataSet = setup->GetPopulationDataSets().FindByName("NC County Population");
    ASSERT_NE(dataSet, nullptr);
    TRunPopulation counties = CreateRunPopulationGrid(*setup, SharedLibrary(), *dataSet, 2020, county, 0);
    EXPECT_FALSE(counties.Projected);
    EXPECT_TRUE(counties.Warnings.empty());
    EXPECT_EQ(counties.Grid->CellCount(), 100);
    const long double total = counties.Grid->Total();
    EXPECT_NEAR(static_cast<double>(total), 10439388.0, 10439388.0 * 1e-5);

    for (unsigned threads : {1u, 0u}) {
        SCOPED_TRACE(threads);
        TRunPopulation cells = CreateRunPopulationGrid(*setup, SharedLibrary(), *dataSet, 2020, tenth, threads);
        EXPECT_EQ(cells.Grid->GridDefinition(), tenth);
        EXPECT_GT(cells.Grid->CellCount(), 1000);
        EXPECT_NEAR(static_cast<double>(cells.Grid->Total()), static_cast<double>(total),
                    1e-5 * static_cast<double>(total));
        // Ages 30 to 99 over every cell: the same share of the state as over the counties.
        long double old = 0, oldCells = 0;
        counties.Grid->ForEachCell([&](TGridCell& c) {
            old += static_cast<TPopulationGridCell&>(c).GetPopulationByNames({}, {}, {}, 30, 99);
        });
        cells.Grid->ForEachCell([&](TGridCell& c) {
            oldCells += static_cast<TPopulationGridCell&>(c).GetPopulationByNames({}, {}, {}, 30, 99);
        });
        EXPECT_NEAR(static_cast<double>(oldCells), static_cast<double>(old), 1e-5 * static_cast<double>(old));
    }
}

TEST_F(SamplePopulationTest, RatesAndVariablesOfCountiesReachEveryTenthDegreeCellOfTheState) {
    TbIncidenceDataSet* incidence = setup->GetIncidenceDataSets().Get(0);
    ASSERT_NE(incidence, nullptr);
    TbIncidenceRate* rate = incidence->GetRates().Get(0);
    ASSERT_NE(rate, nullptr);
    float low = 1e30f, high = -1e30f;
    TDataSet* entries = rate->GetEntries();
    ASSERT_NE(entries, nullptr);
    const int value = entries->FindField("VValue");
    for (entries->First(); !entries->Eof(); entries->Next()) {
        low = std::min(low, static_cast<float>(entries->AsFloat(value)));
        high = std::max(high, static_cast<float>(entries->AsFloat(value)));
    }

    TIncidenceGrid cells(tenth, 0);
    cells.BeginCrosswalkCache();
    cells.AddRate(rate, *setup);
    cells.EndCrosswalkCache();
    EXPECT_GT(cells.CellCount(), 1000);
    // Normalised fractions: every cell's rate lies within the county rates.
    cells.ForEachCell([&](TGridCell& c) {
        const float v = static_cast<TIncidenceGridCell&>(c).GetRate(rate);
        EXPECT_GE(v, low * (1 - 1e-5f));
        EXPECT_LE(v, high * (1 + 1e-5f));
    });

    // The county incomes, and the global elasticity in every cell.
    TbSetupVariableDataSet* variables = setup->GetSetupVariableDataSets().Get(0);
    ASSERT_NE(variables, nullptr);
    TVariableGrid grid(tenth, variables->GetVariables(), *setup, 0);
    EXPECT_TRUE(grid.Warnings().empty());
    EXPECT_GT(grid.CellCount(), 1000);
    grid.ForEachCell([&](TGridCell& c) {
        const auto& cell = static_cast<TVariableGridCell&>(c);
        EXPECT_GE(cell.GetValue("median_income"), 38000 * (1 - 1e-5f));
        EXPECT_LE(cell.GetValue("median_income"), 82000 * (1 + 1e-5f));
        EXPECT_EQ(cell.GetValue("income_elasticity"), 0.4f);
    });
}

}  // namespace
}  // namespace kestro::test
