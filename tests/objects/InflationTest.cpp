/*
 * Stores inflation datasets whose entries give an all-goods, medical-cost and wage index for each
 * year. The tests read them back by year, through a setup-scoped collection and through the stream
 * form. SetEntries only holds rows: Insert or Update imports them, and RowsPending stays true for
 * rows that cannot be imported. Year lookups report a missing year instead of filling in zeros.
 */
#include "objects/entities/bInflation.h"

#include "DataSetTestSupport.h"

namespace kestro::test {
namespace {

class InflationTest : public DataSetTest {
protected:
    // A stored dataset with entries for 2000 and 2010.
    std::unique_ptr<TbInflationDataSet> Stored(const std::string& name = "CPI") {
        // Stored datasets always belong to setup, never otherSetup.
        auto ds = std::make_unique<TbInflationDataSet>(conn, &setup);
        ds->SetName(name);
        ds->SetEntries(Rows({"Year", "AllGoodsIndex", "MedicalCostIndex", "WageIndex"},
                            {{"2000", "0.5", "0.25", "0.75"}, {"2010", "1", "1.5", "1.25"}}));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

TEST_F(InflationTest, InsertImportsEntriesAndLookupsTellMissingYears) {
    auto ds = Stored();
    // Insert imported the held entries, so none remain pending.
    EXPECT_FALSE(ds->RowsPending());
    EXPECT_EQ(Count("InflationEntries WHERE InflationDataSetID = " + std::to_string(ds->GetID())), 2);

    TInflationIndices idx;
    ASSERT_TRUE(ds->GetIndicesForYear(2010, idx));
    EXPECT_FLOAT_EQ(idx.AllGoodsIndex, 1.0f);
    EXPECT_FLOAT_EQ(idx.MedicalCostIndex, 1.5f);
    EXPECT_FLOAT_EQ(idx.WageIndex, 1.25f);

    // A year the dataset lacks: an empty query, and the lookup says so.
    idx = {7, 7, 7};
    EXPECT_FALSE(ds->GetIndicesForYear(2005, idx));
    EXPECT_FLOAT_EQ(idx.WageIndex, 7.0f);
    // The query still opens for a missing year and returns no rows.
    auto q = ds->GetEntriesForYear(2005);
    ASSERT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    EXPECT_THROW(q.FieldByName("WageIndex"), EFbError);  // no silent zero

    // A dataset never stored has no ID, so nothing can be queried.
    TbInflationDataSet fresh(conn, &setup);
    EXPECT_FALSE(fresh.GetEntriesForYear(2000).Active());
    EXPECT_EQ(fresh.GetEntries(), nullptr);
    EXPECT_FALSE(fresh.GetIndicesForYear(2000, idx));
}

TEST_F(InflationTest, CollectionLoadsTheSetupsDataSets) {
    auto a = Stored("CPI");
    auto b = Stored("Wages");
    TbInflationDataSet other(conn, &otherSetup);
    other.SetName("CPI");
    ASSERT_TRUE(other.Insert());

    // Only setup's two datasets load. The CPI under otherSetup is left out.
    TbInflationDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 2);
    // The name is matched ignoring case.
    TbInflationDataSet* found = all.FindByName("cpi");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetID(), a->GetID());
    TInflationIndices idx;
    EXPECT_TRUE(found->GetIndicesForYear(2000, idx));
    EXPECT_FLOAT_EQ(idx.MedicalCostIndex, 0.25f);

    TbInflationDataSet byName(conn, &setup);
    EXPECT_TRUE(byName.LoadByName("Wages"));
    EXPECT_EQ(byName.GetID(), b->GetID());
    EXPECT_FALSE(byName.LoadByName("Nothing"));
    // A failed load by name resets the ID to -1.
    EXPECT_EQ(byName.GetID(), -1);
}

TEST_F(InflationTest, MissingIndexColumnsImportAsOneAndYearlessRowsStayHeld) {
    auto ds = Stored();
    ds->SetEntries(Rows({"Year", "WageIndex"}, {{"2020", "2.5"}}));
    EXPECT_TRUE(ds->Update());  // unchanged record: the entries are imported all the same
    TInflationIndices idx;
    ASSERT_TRUE(ds->GetIndicesForYear(2020, idx));
    // The columns left out, AllGoodsIndex and MedicalCostIndex, import as 1.0.
    EXPECT_FLOAT_EQ(idx.AllGoodsIndex, 1.0f);
    EXPECT_FLOAT_EQ(idx.MedicalCostIndex, 1.0f);
    EXPECT_FLOAT_EQ(idx.WageIndex, 2.5f);
    EXPECT_FALSE(ds->GetIndicesForYear(2000, idx));  // replaced

    // The rows lack a year, so nothing is imported and the earlier 2020 entry stays stored.
    ds->SetEntries(Rows({"Year"}, {{"2030"}}));
    EXPECT_TRUE(ds->Update());
    EXPECT_TRUE(ds->RowsPending());
    EXPECT_TRUE(ds->GetIndicesForYear(2020, idx));  // stored entries untouched
}

TEST_F(InflationTest, StreamFormIsExactAndRoundTrips) {
    auto ds = Stored();
    TMemoryStream out;
    ds->SaveToStream(out);

    TMemoryStream expected;
    // The stream has no version tag: the name, the entry count, then for each entry the year and
    // three 4-byte floats.
    expected.WriteString("CPI");
    expected.WriteInt32(2);
    for (auto [y, a, m, w] : {std::tuple{2000, 0.5f, 0.25f, 0.75f}, std::tuple{2010, 1.0f, 1.5f, 1.25f}}) {
        expected.WriteInt32(y);
        expected.WriteSingle(a);
        expected.WriteSingle(m);
        expected.WriteSingle(w);
    }
    EXPECT_EQ(out.Bytes(), expected.Bytes());

    // Into a setup that lacks the dataset: a new one with the file's entries,
    // which saves the same bytes before and after it is stored.
    TbInflationDataSet copy(conn, &otherSetup);
    TMemoryStream in(out.Bytes(), "in");
    copy.LoadFromStream(in);
    // Loading does not store. Since otherSetup has no CPI, the ID stays -1.
    EXPECT_EQ(copy.GetID(), -1);
    EXPECT_EQ(copy.GetName(), "CPI");
    TMemoryStream held;
    copy.SaveToStream(held);
    EXPECT_EQ(held.Bytes(), out.Bytes());
    ASSERT_TRUE(copy.Insert());
    TMemoryStream stored;
    copy.SaveToStream(stored);
    EXPECT_EQ(stored.Bytes(), out.Bytes());

    // A stream without entries leaves held entries as they are.
    TMemoryStream empty;
    empty.WriteString("CPI");
    empty.WriteInt32(0);
    empty.Seek(0);
    // These held rows survive the load because the stream's entry count is 0.
    copy.SetEntries(Rows({"Year", "WageIndex"}, {{"2001", "3"}}));
    copy.LoadFromStream(empty);
    EXPECT_TRUE(copy.RowsPending());
}

}  // namespace
}  // namespace kestro::test
