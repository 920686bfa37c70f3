/*
 * Tests TbValuationFunction, a valuation function's record plus an optional list of custom Single
 * values. It checks the defaults of a new function and its exact stream bytes, read back with no
 * database. It also checks a round trip through the library on the fixture's connection, covering
 * updates, an unknown distribution text and deletion. Fill sets the record's fields to fixed
 * values, including a zero C, an empty NameC and a negative D.
 */
#include "objects/entities/bValuationFunction.h"

#include "SetupLibraryFixture.h"

namespace kestro {
namespace {

using test::Bytes;

class ValuationFunctionTest : public test::SetupLibraryTest {
protected:
    static void Fill(TValuationFunctionRecord& r) {
        r.EndpointGroup = "Mortality";
        r.Endpoint = "Mortality, All Cause";
        r.Qualifier = "VSL";
        r.Reference = "Library";
        r.StartAge = 0;
        r.EndAge = 99;
        r.FunctionalForm = "A*AllGoodsIndex";
        r.A = 6326281.f;
        r.NameA = "VSL";
        r.DistA = 9;  // Weibull
        r.P1A = 5.32f;
        r.P2A = 6.1f;
        r.B = 0.5f;
        r.NameB = "b";
        r.C = 0;
        r.NameC = "";
        r.D = -1.25f;
        r.NameD = "d";
    }
};

TEST_F(ValuationFunctionTest, NewFunctionDefaults) {
    TbValuationFunction f;
    // -1 is the ID of a function not yet stored.
    EXPECT_EQ(f.GetID(), -1);
    EXPECT_EQ(f.Rec.StartAge, 0);
    EXPECT_EQ(f.Rec.EndAge, 99);
    EXPECT_EQ(f.Rec.DistA, 0);
    EXPECT_TRUE(f.GetCustomValues().empty());
}

TEST_F(ValuationFunctionTest, StreamFormIsByteExactAndNeedsNoConnection) {
    TbValuationFunction f;
    Fill(f.Rec);
    f.SetCustomValues({1.f, 2.f, 3.f});
    // The stream order is: the four texts, the two ages as Int32, and the form. Then A as a
    // Single, its name, its distribution byte and its two parameters. Then B, C and D, each a
    // Single and a name. Last come the count of custom values and the values themselves.
    std::string expected = Bytes([](TStream& s) {
        for (const char* t : {"Mortality", "Mortality, All Cause", "VSL", "Library"}) s.WriteString(t);
        s.WriteInt32(0);
        s.WriteInt32(99);
        s.WriteString("A*AllGoodsIndex");
        s.WriteSingle(6326281.f);
        s.WriteString("VSL");
        s.WriteByte(9);
        s.WriteSingle(5.32f);
        s.WriteSingle(6.1f);
        s.WriteSingle(0.5f);
        s.WriteString("b");
        s.WriteSingle(0);
        s.WriteString("");
        s.WriteSingle(-1.25f);
        s.WriteString("d");
        s.WriteInt32(3);
        for (float v : {1.f, 2.f, 3.f}) s.WriteSingle(v);
    });
    EXPECT_EQ(Bytes([&](TStream& s) { f.SaveToStream(s); }), expected);

    TMemoryStream in(expected, "apv");
    TbValuationFunction read;
    read.LoadFromStream(in);
    // Loading consumes exactly the saved bytes, leaving nothing unread.
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_TRUE(SameValuationFunctionRecord(read.Rec, f.Rec));
    EXPECT_EQ(read.GetCustomValues(), (TSingleArray{1.f, 2.f, 3.f}));

    // No custom values: count 0 and nothing after it; reading it keeps none set.
    TbValuationFunction plain;
    Fill(plain.Rec);
    std::string bytes = Bytes([&](TStream& s) { plain.SaveToStream(s); });
    // The 12 missing bytes are the three 4-byte custom Singles; the count of 0 is still written.
    EXPECT_EQ(bytes.size(), expected.size() - 12);
    TMemoryStream in2(bytes, "apv");
    TbValuationFunction read2;
    read2.LoadFromStream(in2);
    EXPECT_FALSE(read2.CustomValuesSet());
    EXPECT_TRUE(read2.GetCustomValues().empty());
}

TEST_F(ValuationFunctionTest, StoredFunctionsRoundTripThroughTheLibrary) {
    TbValuationFunctionDataSet ds(conn, &setup);
    ds.SetName("Values");
    auto f = std::make_unique<TbValuationFunction>(conn, &ds);
    Fill(f->Rec);
    f->SetCustomValues({4.f, 5.f});
    // Insert stores the dataset with its function. The DistA code 9 is kept in the table as its
    // text.
    ASSERT_TRUE(ds.GetFunctions().Add(std::move(f)));
    ASSERT_TRUE(ds.Insert());
    EXPECT_EQ(sql.OpenQuery("SELECT DistA FROM ValuationFunctions").FieldByName("DistA").AsString(), "Weibull");

    TbValuationFunctionDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 1);
    ASSERT_EQ(all.Get(0)->GetFunctions().Count(), 1);
    TbValuationFunction* read = all.Get(0)->GetFunctions().Get(0);
    TValuationFunctionRecord expected;
    Fill(expected);
    // The library assigns ID and DataSetID on insert, so they are copied in before comparing.
    expected.ID = read->GetID();
    expected.DataSetID = all.Get(0)->GetID();
    EXPECT_TRUE(SameValuationFunctionRecord(read->Rec, expected));
    EXPECT_EQ(read->GetCustomValues(), (TSingleArray{4.f, 5.f}));

    // Only the ages changed: the procedure writes the row.
    read->Rec.EndAge = 64;
    EXPECT_TRUE(read->Update());
    EXPECT_EQ(sql.OpenQuery("SELECT EndAge FROM ValuationFunctions").FieldByName("EndAge").AsInteger(), 64);
    // Unchanged row, values handed in: the entries are rewritten.
    read->SetCustomValues({6.f});
    EXPECT_TRUE(read->Update());
    EXPECT_EQ(Count("ValuationFunctionCustomEntries"), 1);

    // A distribution text the program does not know reads as "None".
    sql.ExecSQL("UPDATE ValuationFunctions SET DistA = 'Lorentz'");
    TbValuationFunction again(conn, all.Get(0));
    ASSERT_TRUE(again.LoadByID(read->GetID()));
    EXPECT_EQ(again.Rec.DistA, 0);
    EXPECT_TRUE(again.Delete());
    // After the first Delete the row is gone, so the second reports false.
    EXPECT_FALSE(again.Delete());
}

}  // namespace
}  // namespace kestro
