/*
 * Stores income growth adjustment datasets, whose factor rows each give a year, mean, distribution
 * with two parameters and endpoint group. The rows are read back through
 * TpIncomeGrowthAdjustmentDisplayData and through the stream form. Stored inserts one dataset per
 * call, and a dataset of the same name under otherSetup checks that display data and collections
 * stay scoped to one setup. Lookups match dataset names ignoring case but endpoint group texts
 * exactly, and a stream loaded into another setup rebuilds the same bytes.
 */
#include "objects/entities/bIncomeGrowthAdjustment.h"

#include "DataSetTestSupport.h"

namespace kestro::test {
namespace {

class IncomeGrowthTest : public DataSetTest {
protected:
    // With a second 2020 Mortality row unless distinct.
    std::unique_ptr<TbIncomeGrowthAdjustmentDataSet> Stored(const std::string& name, TBusinessObject* owner,
                                                            bool distinct = false) {
        // The Hospital Admissions row has trailing blanks and no distribution. The extra fourth
        // row repeats 2020 Mortality with mean 9, so the test can check which duplicate FindFactor
        // returns.
        auto ds = std::make_unique<TbIncomeGrowthAdjustmentDataSet>(conn, owner);
        ds->SetName(name);
        std::vector<std::vector<std::string>> rows{{"2020", "1.25", "Mortality", "Normal", "1.25", "0.1"},
                                                   {"2020", "1.5", "Hospital Admissions  ", "", "", ""},
                                                   {"2030", "1.75", "Mortality", "Triangular", "1.5", "2"}};
        if (!distinct) rows.push_back({"2020", "9", "Mortality", "", "", ""});
        ds->SetFactors(Rows({"Year", "Mean", "Endpoint Group", "Distribution", "P1", "P2"}, std::move(rows)));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

TEST_F(IncomeGrowthTest, FactorsKeepTheirDistributionAndFindFactorIgnoresTheNamesCase) {
    auto ds = Stored("Income Growth", &setup);
    // The same name under otherSetup must not show up in setup's display data: one dataset, four
    // factors.
    Stored("Income Growth", &otherSetup);
    TpIncomeGrowthAdjustmentDisplayData display(conn, &setup);
    ASSERT_EQ(display.DataSetRecords.size(), 1u);
    ASSERT_EQ(display.FactorRecords.size(), 4u);
    // The distinct years are 2020 and 2030, held in ascending order.
    ASSERT_EQ(display.YearRecords.size(), 2u);
    EXPECT_EQ(display.YearRecords[1].Year, 2030);

    // Only the dataset name ignores case here. The endpoint group must match exactly, as the
    // lowercase mortality lookup below shows.
    int32_t i = display.FindFactor("INCOME growth", 2030, "Mortality");
    ASSERT_GE(i, 0);
    const auto& f = display.FactorRecords[static_cast<size_t>(i)];
    EXPECT_EQ(f.DataSetID, ds->GetID());
    EXPECT_FLOAT_EQ(f.Mean, 1.75f);
    EXPECT_EQ(f.Distribution, "Triangular");
    EXPECT_FLOAT_EQ(f.P1, 1.5f);
    EXPECT_FLOAT_EQ(f.P2, 2.0f);

    // Two rows of the same dataset, year and text: the first of them.
    i = display.FindFactor("Income Growth", 2020, "Mortality");
    ASSERT_GE(i, 0);
    // Returns mean 1.25, not the duplicate's 9.
    EXPECT_FLOAT_EQ(display.FactorRecords[static_cast<size_t>(i)].Mean, 1.25f);
    EXPECT_EQ(display.FactorRecords[static_cast<size_t>(i)].Distribution, "Normal");
    // The stored texts lose their trailing blanks; the text is compared exactly.
    EXPECT_GE(display.FindFactor("Income Growth", 2020, "Hospital Admissions"), 0);
    EXPECT_EQ(display.FindFactor("Income Growth", 2020, "Hospital Admissions  "), -1);
    EXPECT_EQ(display.FindFactor("Income Growth", 2020, "mortality"), -1);
    EXPECT_EQ(display.FindFactor("Income Growth", 2025, "Mortality"), -1);
    EXPECT_EQ(display.FindFactor("Other", 2020, "Mortality"), -1);
    EXPECT_EQ(display.FindDataSetID("income growth"), ds->GetID());

    // With no setup, nothing is loaded and every lookup gives -1.
    TpIncomeGrowthAdjustmentDisplayData empty(conn, nullptr);
    EXPECT_EQ(empty.FindFactor("Income Growth", 2020, "Mortality"), -1);
}

TEST_F(IncomeGrowthTest, FactorsWithoutRequiredColumnsStayHeld) {
    auto ds = Stored("Income Growth", &setup);
    // Without the endpoint group and distribution columns, the rows cannot be imported.
    ds->SetFactors(Rows({"Year", "Mean"}, {{"2040", "2"}}));
    EXPECT_TRUE(ds->Update());
    EXPECT_TRUE(ds->RowsPending());
    // Still the four rows of the original insert: the update succeeded but left the new rows
    // pending.
    EXPECT_EQ(Count("IncomeGrowthAdjFactors WHERE IncomeGrowthAdjDatasetID = " + std::to_string(ds->GetID())), 4);

    TbIncomeGrowthAdjustmentDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 1);
    EXPECT_EQ(all.FindByName("income GROWTH")->GetID(), ds->GetID());
}

TEST_F(IncomeGrowthTest, StreamFormIsExactAndKeepsTheDistribution) {
    auto ds = Stored("Income Growth", &setup, true);
    TMemoryStream out;
    ds->SaveToStream(out);

    TMemoryStream expected;
    // The stream opens with this fixed string, then the name and the row count of 3.
    expected.WriteString("X200X");
    expected.WriteString("Income Growth");
    expected.WriteInt32(3);
    struct Row {
        int32_t year;
        float mean;
        const char* dist;
        float p1, p2;
        const char* group;
    };
    // Stored order: by year, then endpoint group text.
    for (const Row& r :
         {Row{2020, 1.5f, "", 0, 0, "Hospital Admissions"}, Row{2020, 1.25f, "Normal", 1.25f, 0.1f, "Mortality"},
          Row{2030, 1.75f, "Triangular", 1.5f, 2, "Mortality"}}) {
        expected.WriteInt32(r.year);
        expected.WriteSingle(r.mean);
        expected.WriteString(r.dist);
        expected.WriteSingle(r.p1);
        expected.WriteSingle(r.p2);
        expected.WriteString(r.group);
    }
    EXPECT_EQ(out.Bytes(), expected.Bytes());

    TbIncomeGrowthAdjustmentDataSet copy(conn, &otherSetup);
    copy.SetName("Other name");
    ASSERT_TRUE(copy.Insert());
    TMemoryStream in(out.Bytes(), "in");
    // Loading takes the stream's name. No dataset of that name exists in otherSetup, so the ID is
    // reset even though the copy was stored as Other name.
    copy.LoadFromStream(in);
    EXPECT_EQ(copy.GetName(), "Income Growth");
    EXPECT_EQ(copy.GetID(), -1);  // the other setup has no dataset of that name
    ASSERT_TRUE(copy.Insert());
    TMemoryStream again;
    copy.SaveToStream(again);
    // The second insert stores the rows exactly, so re-saving reproduces the original bytes.
    EXPECT_EQ(again.Bytes(), out.Bytes());
    TpIncomeGrowthAdjustmentDisplayData display(conn, &otherSetup);
    int32_t i = display.FindFactor("Income Growth", 2030, "Mortality");
    ASSERT_GE(i, 0);
    EXPECT_EQ(display.FactorRecords[static_cast<size_t>(i)].Distribution, "Triangular");
    EXPECT_FLOAT_EQ(display.FactorRecords[static_cast<size_t>(i)].P2, 2.0f);
}

}  // namespace
}  // namespace kestro::test
