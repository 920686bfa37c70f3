/*
 * Tests how setup variables are laid onto the grids that `RunAndQuarterGrids` provides, and how
 * percentage and value grids keep or drop their entries. `SetUp` adds two variable datasets. The
 * helpers insert a variable either as global (a null grid plus one value) or as gridded (a grid id
 * plus one value per cell). `Variables` then reads the variables back through the test setup. The
 * tests build a `TVariableGrid` and then read and write cell values by name or by reference. They
 * also check the errors a variable raises when it cannot reach the grid, the warnings for skipped
 * values, and how `TValueGrid` loads, clears and reloads tables that are pulled through a
 * `TPercentageGrid`.
 */
#include "impact/datagrids/VariableGrid.h"

#include "DataGridTestSupport.h"
#include "impact/datagrids/DataGridError.h"
#include "impact/datagrids/PercentageGrid.h"
#include "impact/datagrids/ValueGrid.h"
#include "objects/db/HeldRows.h"
#include "objects/entities/bSetupVariable.h"

namespace kestro::test {
namespace {

// Rates (variables) on the grids of RunAndQuarterGrids.
class VariableGridTest : public DataGridTest {
protected:
    void SetUp() override {
        DataGridTest::SetUp();
        RunAndQuarterGrids();
        // Dataset 1 ("Vars") is where `Global` and `Gridded` put variables by default. Dataset 2
        // ("More Vars") holds a variable that a test adds to the grid by hand.
        Insert("SetupVariableDataSets", {1, 1, std::string("Vars")});
        Insert("SetupVariableDataSets", {2, 1, std::string("More Vars")});
    }

    // A global variable has no grid in `SetupVariables`, so its single value comes from
    // `SetupGlobalVariables`.
    void Global(int32_t id, const std::string& name, double value, int32_t dataSet = 1) {
        Insert("SetupVariables", {id, dataSet, name, std::monostate{}});
        Insert("SetupGlobalVariables", {id, value});
    }
    // Every gridded variable goes into dataset 1. Each tuple is a column, a row and a value, so an
    // empty list leaves the variable with no geographic rows.
    void Gridded(int32_t id, const std::string& name, int32_t grid,
                 const std::vector<std::tuple<int32_t, int32_t, TParamValue>>& values) {
        Insert("SetupVariables", {id, 1, name, grid});
        for (const auto& [c, r, v] : values) Insert("SetupGeographicVariables", {id, c, r, v});
    }
    TbSetupVariableCollection& Variables(const std::string& dataSet = "Vars") {
        return TestSetup().GetSetupVariableDataSets().FindByName(dataSet)->GetVariables();
    }
};

TEST_F(VariableGridTest, GriddedVariablesAreCarriedOverAndGlobalOnesServeEveryCell) {
    Gridded(1, "Median Income", 2, {{1, 1, 100.0}, {2, 1, 200.0}, {3, 1, 400.0}});
    Gridded(2, "Sparse", 1, {{2, 1, 7.0}});
    Gridded(3, "Shadow", 1, {{1, 1, 5.0}});
    Global(4, "Income Elasticity", 0.4);
    Global(5, "shadow", 0.25, 2);  // from another dataset

    TVariableGrid grid(Grid("Run"), Variables(), TestSetup(), 0);
    grid.AddVariable(*Variables("More Vars").Get(0), TestSetup());
    EXPECT_EQ(grid.GriddedNames(), (std::vector<std::string>{"Median Income", "Sparse", "Shadow"}));
    EXPECT_EQ(grid.GlobalNames(), (std::vector<std::string>{"Income Elasticity", "shadow"}));
    ASSERT_EQ(grid.CellCount(), 2);
    TVariableGridCell& first = *grid.GetVariableCell(1, 1);
    const TVariableGridCell& second = *grid.GetVariableCell(2, 1);
    // The expected value weighs two source cells of grid 2: 0.25 of cell (1,1) plus 0.75 of cell
    // (2,1), which gives 25 + 150 = 175. Looking up "MEDIAN INCOME" in upper case also shows that
    // names match regardless of case.
    EXPECT_EQ(first.GetValue("MEDIAN INCOME"), 0.0f + 100.0f * 0.25f + 200.0f * 0.75f);
    EXPECT_EQ(second.GetValue("Median Income"), 0.0f + 200.0f * 0.25f + 400.0f * 0.75f);
    EXPECT_EQ(first.GetValue("Sparse"), 0.0f);  // no value reached this cell
    EXPECT_EQ(second.GetValue("Sparse"), 7.0f);
    // "shadow" from the second dataset, added through `AddVariable`, matches "Shadow" despite the
    // different case. Its global 0.25 is what the cell returns.
    EXPECT_EQ(first.GetValue("Shadow"), 0.25f);  // the global one hides the gridded one
    EXPECT_EQ(second.GetValue("income elasticity"), 0.4f);
    // A name the grid does not know reads as -1.
    EXPECT_EQ(first.GetValue("Nobody"), -1.0f);

    // Only gridded values are stored per cell, so a write to a global name leaves its value
    // unchanged. The write to "Sparse" changes the first cell only, as the check on `second`
    // shows.
    first.SetValue("Income Elasticity", 9.0f);  // not gridded: nothing changes
    first.SetValue("Sparse", 3.0f);
    EXPECT_EQ(first.GetValue("Income Elasticity"), 0.4f);
    EXPECT_EQ(first.GetValue("Sparse"), 3.0f);
    EXPECT_EQ(second.GetValue("Sparse"), 7.0f);

    const TVariableRef ref = grid.Find("median income");
    // The reference holds the variable's position in `GriddedNames`, and "Median Income" comes
    // first there.
    EXPECT_EQ(ref.Gridded, 0);
    EXPECT_EQ(second.ValueAt(ref), second.GetValue("Median Income"));
    EXPECT_FALSE(grid.Find("Nobody").Found());
    EXPECT_TRUE(grid.Warnings().empty());
}

// Each case is one way a gridded variable fails to reach the "Run" grid. "Foreign" names grid 3,
// which the setup does not hold. "Empty" has no values at all. "Missing" has only a missing value
// and a cell at (5,5), so nothing usable is left.
TEST_F(VariableGridTest, AGriddedVariableThatCannotReachTheGridEndsTheRun) {
    struct Case {
        const char* name;
        int32_t grid;
        std::vector<std::tuple<int32_t, int32_t, TParamValue>> values;
        const char* message;
    };
    const Case cases[] = {
        {"Foreign",
         3,
         {{1, 1, 1.0}},
         "Setup variable \"Foreign\" is gridded on grid definition \"Elsewhere\", which setup \"Test Setup\" "
         "does not hold."},
        {"Empty", 1, {}, "Setup variable \"Empty\" has no gridded values."},
        {"Missing", 1, {{1, 1, MissingValue}, {5, 5, 2.0}}, "Setup variable \"Missing\" has no gridded values."},
    };
    int32_t id = 10;
    // The ids start at 11 because of the pre-increment.
    for (const Case& c : cases) Gridded(++id, c.name, c.grid, c.values);
    for (int32_t i = 0; i < Variables().Count(); ++i) {
        TbSetupVariable& v = *Variables().Get(i);
        SCOPED_TRACE(v.GetName());
        // This grid starts with no variables, so each `AddVariable` call below tests one variable
        // on its own.
        TVariableGrid grid(Grid("Run"), 0);
        const auto* c =
            std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return v.GetName() == k.name; });
        EXPECT_EQ(MessageOf([&] { grid.AddVariable(v, TestSetup()); }), c->message);
        // A second call on the same grid throws again, so the failed first call did not leave the
        // variable half added.
        EXPECT_THROW(grid.AddVariable(v, TestSetup()), EDataGridError);
    }
}

TEST_F(VariableGridTest, SkippedValuesAreReported) {
    // Of the three values, (2,1) is a missing value and (3,1) lies outside "Run", as the warning
    // counts show. Only (1,1) makes a cell.
    Gridded(1, "Income", 1, {{1, 1, 10.0}, {2, 1, MissingValue}, {3, 1, 4.0}});
    TVariableGrid grid(Grid("Run"), Variables(), TestSetup(), 0);
    EXPECT_EQ(grid.CellCount(), 1);
    EXPECT_EQ(
        grid.Warnings(),
        (std::vector<std::string>{"Warning: 2 gridded values of setup variable \"Income\" were skipped: 0 could not be "
                                  "read, 1 lie outside grid definition \"Run\", 1 are missing values."}));
}

TEST_F(VariableGridTest, PercentageAndValueGridsKeepWhatFitsTheirDefinition) {
    // A 3 by 2 grid has 6 cells, which is why the identity below has 6 cells.
    RegularGrid(4, "Three by two", 3, 2);
    // No entries: the identity.
    TPercentageGrid identity(Grid("Three by two"), Grid("Three by two"), nullptr);
    ASSERT_EQ(identity.CellCount(), 6);
    for (const TPercentageGridCell* cell : identity.Cells())
        EXPECT_EQ(std::vector<TPercentage>(cell->Entries().begin(), cell->Entries().end()),
                  (std::vector<TPercentage>{{cell->Column, cell->Row, 1.0f}}));

    // Entries grouped by source cell in read order; a source cell outside the grid dropped.
    const TColRowPctArray entries = {{2, 1, 5, 5, 0.5f}, {1, 2, 7, 7, 1.0f}, {4, 1, 1, 1, 1.0f}, {2, 1, 6, 5, 0.5f}};
    TPercentageGrid table(Grid("Three by two"), Grid("Run"), &entries);
    EXPECT_EQ(table.CellCount(), 2);
    EXPECT_EQ(table.DroppedEntries(), 1u);
    const auto cell = table.GetPercentageCell(2, 1)->Entries();
    EXPECT_EQ(std::vector<TPercentage>(cell.begin(), cell.end()),
              (std::vector<TPercentage>{{5, 5, 0.5f}, {6, 5, 0.5f}}));
    // The cell (2,1) was read first, but `Cells()` yields (1,2) first.
    EXPECT_EQ(table.Cells().front()->Column, 1);  // walk order

    TValueGrid values(Grid("Three by two"));
    // This table has no "VValue" column, so the load reads nothing and reports the missing column.
    TMemDataSet noValues({"CColumn", "Row", "Value"});
    noValues.AppendRow({"1", "1", "3"});
    EXPECT_EQ(values.LoadFromDataSet(noValues), 0);
    EXPECT_EQ(values.LastLoad().MissingColumns, "VValue");
    EXPECT_EQ(values.CellCount(), 0);
    // Column names match regardless of case. Of the five rows: (1,1) appears twice and the later
    // value 4 stays; (9,1) is outside the grid; "x" cannot be read; and -2 is kept.
    TMemDataSet rows({"ccolumn", "ROW", "VValue"});
    for (std::vector<std::string> row : std::vector<std::vector<std::string>>{
             {"1", "1", "3"}, {"1", "1", "4"}, {"9", "1", "5"}, {"2", "2", "x"}, {"3", "2", "-2"}})
        rows.AppendRow(row);
    EXPECT_EQ(values.LoadFromDataSet(rows), 5);  // every row visited is counted
    EXPECT_EQ(values.GetValueCell(1, 1)->Value, 4.0f);
    EXPECT_EQ(values.GetValueCell(3, 2)->Value, -2.0f);
    EXPECT_EQ(values.LastLoad().OutsideGrid, 1);
    EXPECT_EQ(values.LastLoad().Unreadable, 1);
    // With `true` passed, the row holding -2 is counted under `Negative`.
    EXPECT_EQ(values.LoadFromDataSet(rows, true), 5);
    EXPECT_EQ(values.LastLoad().Negative, 1);
}

// A value grid used again for another table (every incidence rate of one grid definition)
// shows that table's values alone, also where the cells of the earlier one stay.
TEST_F(VariableGridTest, AClearedValueGridShowsOnlyTheNextTablesValues) {
    RegularGrid(4, "Three by two", 3, 2);
    TValueGrid values(Grid("Three by two"));
    auto load = [&values](const std::vector<std::vector<std::string>>& cells) {
        TMemDataSet rows({"CColumn", "Row", "VValue"});
        for (const auto& row : cells) rows.AppendRow(row);
        values.LoadFromDataSet(rows);
    };
    // Cells (1,1) and (3,2) map to themselves at 100%, while (2,1) maps to itself at 50%.
    const TColRowPctArray entries = {{1, 1, 1, 1, 1.0f}, {2, 1, 2, 1, 0.5f}, {3, 2, 3, 2, 1.0f}};
    const TPercentageGrid crosswalk(Grid("Three by two"), Grid("Three by two"), &entries);
    auto pulled = [&crosswalk](const TValueGrid& grid) {
        std::vector<std::tuple<int32_t, int32_t, float>> got;
        // `PullThrough` calls the lambda once for each target value the crosswalk produces from
        // the grid's cells. The results are collected in the order of those calls.
        PullThrough(crosswalk, grid, [&got](int32_t c, int32_t r, float v) { got.emplace_back(c, r, v); });
        return got;
    };
    using TPulled = std::vector<std::tuple<int32_t, int32_t, float>>;

    load({{"1", "1", "3"}, {"3", "2", "5"}});
    EXPECT_EQ(pulled(values), (TPulled{{1, 1, 3.0f}, {3, 2, 5.0f}}));

    values.Clear();
    // After `Clear`, neither lookup returns a cell, so nothing from the first table can be pulled.
    EXPECT_EQ(values.GetValueCell(1, 1), nullptr);
    EXPECT_EQ(values.GetCell(3, 2), nullptr);
    EXPECT_EQ(pulled(values), TPulled{});
    // The "-345" row for (3,2) is followed by "7", and the later value is the one kept. Cell (2,1)
    // pulls through at 50%, giving 8 × 0.5 = 4. Cell (1,1) stays empty although the earlier table
    // filled it.
    load({{"2", "1", "8"}, {"3", "2", "-345"}, {"3", "2", "7"}});
    EXPECT_EQ(values.GetValueCell(1, 1), nullptr);
    EXPECT_EQ(values.GetValueCell(3, 2)->Value, 7.0f);
    EXPECT_EQ(pulled(values), (TPulled{{2, 1, 4.0f}, {3, 2, 7.0f}}));

    // A missing value leaves the cell without one.
    values.Clear();
    // The load counts "-345" as a missing value, so (2,1) gets no value and only (1,1) is pulled.
    load({{"1", "1", "2"}, {"2", "1", "-345"}});
    EXPECT_EQ(values.LastLoad().Missing, 1);
    EXPECT_EQ(pulled(values), (TPulled{{1, 1, 2.0f}}));
}

}  // namespace
}  // namespace kestro::test
