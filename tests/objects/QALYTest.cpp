/*
 * Tests the QALY dataset, which holds an endpoint group, endpoint, qualifier and description plus
 * entries of start age, end age and value. Entries handed in as rows are written on Insert or
 * Update and read back ordered by start age. Rows that lack a needed column are refused, and the
 * stored entries stay as they were. The stream carries the endpoint texts and the entries, while
 * an older form of name and entries only takes its texts from the stored dataset of that name.
 */
#include "objects/entities/bQALY.h"

#include "DataSetTestSupport.h"

namespace kestro::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class QALYTest : public DataSetTest {
protected:
    std::unique_ptr<TbQALYDataSet> Stored(const std::string& name, const std::string& group, TBusinessObject* owner) {
        auto ds = std::make_unique<TbQALYDataSet>(conn, owner);
        ds->SetName(name);
        ds->Rec.EndpointGroup = group;
        ds->Rec.Endpoint = "Asthma";
        ds->Rec.Qualifier = "children";
        ds->Rec.Description = "EQ-5D weights";
        // The entries are handed in with the older age band first, so the stream shows whether
        // they get sorted.
        ds->SetEntries(Rows({"Start Age", "End Age", "Value"}, {{"18", "99", "0.75"}, {"0", "17", "0.5"}}));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }

    // Writes the stored entries in stream form: a count, then start age, end age and value per
    // entry, ascending by start age.
    static void WriteEntries(TMemoryStream& s) {
        s.WriteInt32(2);
        s.WriteInt32(0);
        s.WriteInt32(17);
        s.WriteSingle(0.5f);
        s.WriteInt32(18);
        s.WriteInt32(99);
        s.WriteSingle(0.75f);
    }
};

TEST_F(QALYTest, InsertStoresTheEndpointAndTheEntries) {
    auto b = Stored("B", "Respiratory", &setup);
    auto a = Stored("A", "Mortality", &setup);
    EXPECT_FALSE(a->RowsPending());
    EXPECT_EQ(Count("QALYEntries WHERE QALYDatasetID = " + std::to_string(a->GetID())), 2);

    TbQALYDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 2);
    // The collection orders by endpoint group, so 'Mortality' comes before 'Respiratory'.
    EXPECT_EQ(all.Get(0)->GetName(), "A");  // by endpoint group
    TbQALYDataSet* found = all.FindByName("b");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Rec.Description, "EQ-5D weights");
    EXPECT_EQ(found->Rec.Qualifier, "children");

    // Only the description changes: the row is written.
    found->Rec.Description = "Revised";
    EXPECT_TRUE(found->Update());
    TbQALYDataSet reread(conn, &setup);
    ASSERT_TRUE(reread.LoadByID(b->GetID()));
    EXPECT_EQ(reread.Rec.Description, "Revised");
    EXPECT_EQ(reread.Rec.EndpointGroup, "Respiratory");
}

TEST_F(QALYTest, EntriesWithoutAnEndAgeAreRefusedAndTheStoredOnesKept) {
    auto ds = Stored("A", "Mortality", &setup);
    ds->SetEntries(Rows({"StartAge", "QALY"}, {{"0", "0.1"}}));
    CaptureStderr();
    // Update still succeeds, and unlike in a population dataset the refused rows stay pending.
    EXPECT_TRUE(ds->Update());
    EXPECT_NE(GetCapturedStderr().find("Error Reading QALY Distribution Values."), std::string::npos);
    EXPECT_TRUE(ds->RowsPending());
    EXPECT_EQ(Count("QALYEntries WHERE QALYDatasetID = " + std::to_string(ds->GetID())), 2);
}

TEST_F(QALYTest, StreamCarriesTheEndpointAndReadsTheOlderForm) {
    auto ds = Stored("A", "Mortality", &setup);
    TMemoryStream out;
    ds->SaveToStream(out);
    TMemoryStream expected;
    WriteVersion(CurrentVersionTag, expected);
    for (const char* s : {"A", "Mortality", "Asthma", "children", "EQ-5D weights"}) expected.WriteString(s);
    WriteEntries(expected);
    EXPECT_EQ(out.Bytes(), expected.Bytes());

    // Into a setup that lacks it: the endpoint comes with the file.
    TbQALYDataSet copy(conn, &otherSetup);
    TMemoryStream in(out.Bytes(), "in");
    copy.LoadFromStream(in);
    // The other setup lacks the dataset, so it arrives unstored with ID -1.
    EXPECT_EQ(copy.GetID(), -1);
    ASSERT_TRUE(copy.Insert());
    TbQALYDataSet reread(conn, &otherSetup);
    ASSERT_TRUE(reread.LoadByName("A"));
    EXPECT_EQ(reread.Rec.EndpointGroup, "Mortality");
    EXPECT_EQ(reread.Rec.Description, "EQ-5D weights");
    TMemoryStream again;
    reread.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), out.Bytes());

    // The older form: name and entries only; the texts come from the library.
    TMemoryStream old;
    old.WriteString("A");
    WriteEntries(old);
    old.Seek(0);
    TbQALYDataSet fromOld(conn, &setup);
    fromOld.LoadFromStream(old);
    // Matched by name within the setup, the older stream takes the stored dataset's ID and texts.
    EXPECT_EQ(fromOld.GetID(), ds->GetID());
    EXPECT_EQ(fromOld.Rec.Endpoint, "Asthma");
    EXPECT_TRUE(fromOld.RowsPending());
    EXPECT_EQ(old.Position(), old.Size());

    // A dataset that is not stored has no entries to write.
    TbQALYDataSet fresh(conn, &setup);
    EXPECT_EQ(fresh.GetEntries(), nullptr);
    TMemoryStream none;
    fresh.SaveToStream(none);
    // An unstored dataset writes its tag, five empty strings of four bytes each and a four-byte
    // entry count of zero, so the first 4 + 13 bytes are the version tag.
    EXPECT_EQ(none.Size(), 4 + 13 + 5 * 4 + 4);
}

}  // namespace
}  // namespace kestro::test
