/*
 * Tests TbCRFunction and its datasets against the fixture's setup library. A function record holds
 * related rows such as endpoint, pollutant, metric, forms and datasets as names. Storing it goes
 * through the usp_AddCRFunction procedure, and loading it joins those rows back into names. Custom
 * values are kept apart in CRFunctionCustomEntries and are written on Update only after being
 * handed in with SetCustomValues. The stream form starts with a tag string, older forms leave out
 * some fields, and dataset streams write the name first so a reader can merge them with stored
 * datasets by that name.
 */
#include "objects/entities/bCRFunction.h"

#include "SetupLibraryFixture.h"
#include "support/FunctionStreams.h"

namespace kestro {
namespace {

using test::Bytes;

class CRFunctionTest : public test::SetupLibraryTest {
protected:
    // A function naming rows of the fixture, every field set.
    static void Fill(TCRFunctionRecord& r) {
        r.EndpointGroup = "Mortality";
        r.Endpoint = "Mortality, All Cause";
        r.Pollutant = "PM2.5";
        r.Metric = "D24HourMean";
        r.SeasonalMetric = "QuarterlyMean";
        r.MetricStatistic = 1;
        r.Author = "Krewski";
        r.YYear = 2009;
        r.Location = "116 U.S. cities";
        r.OtherPollutants = "none";
        r.Qualifier = "ACS";
        r.Reference = "HEI Research Report 140";
        r.Race = "ALL";
        r.Ethnicity = "HISPANIC";
        r.Gender = "FEMALE";
        r.StartAge = 30;
        r.EndAge = 99;
        r.FunctionalForm = "(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP";
        r.BaselineFunctionalForm = "Incidence*POP";
        r.IncidenceDataSet = "Mortality Incidence";
        // An empty name leaves the optional prevalence link unset.
        r.PrevalenceDataSet = "";
        r.VariableDataSet = "Vars";
        r.Beta = 0.005826891;
        // The database stores this code as text: the first test reads back "Normal" for it.
        r.DistBeta = 1;
        r.P1Beta = 0.000962763;
        r.P2Beta = 0;
        r.A = 1.5;
        r.NameA = "Alpha";
        r.B = 2.5;
        r.NameB = "Bravo";
        r.C = -3.25;
        r.NameC = "Charlie";
        r.Percentile = 95;
    }

    // A stored dataset "Functions" with one function (custom values 1, 2, 3).
    int32_t StoreOne() {
        TbCRFunctionDataSet ds(conn, &setup);
        ds.SetName("Functions");
        auto f = std::make_unique<TbCRFunction>(conn, &ds);
        Fill(f->Rec);
        f->SetCustomValues({1.f, 2.f, 3.f});
        EXPECT_TRUE(ds.GetFunctions().Add(std::move(f)));
        EXPECT_TRUE(ds.Insert());
        // The function gets its key from the dataset's Insert, and the later tests look it up by
        // that key.
        return ds.GetFunctions().Get(0)->GetID();
    }
};

TEST_F(CRFunctionTest, StoredFunctionsLoadWithNamesAndCustomValues) {
    int32_t id = StoreOne();
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql.OpenQuery("SELECT DistBeta FROM CRFunctions").FieldByName("DistBeta").AsString(), "Normal");

    TbCRFunctionDataSetCollection datasets(conn, &setup);
    ASSERT_EQ(datasets.Count(), 1);
    auto* ds = datasets.Get(0);
    EXPECT_EQ(ds->GetName(), "Functions");
    ASSERT_EQ(ds->GetFunctions().Count(), 1);
    TbCRFunction* f = ds->GetFunctions().Get(0);
    TCRFunctionRecord expected;
    Fill(expected);
    expected.CRFunctionID = id;
    expected.CRFunctionDataSetID = ds->GetID();
    EXPECT_TRUE(SameRecord(f->Rec, expected));  // every field, Race and the others included
    EXPECT_EQ(f->GetCustomValues(), (TSingleArray{1.f, 2.f, 3.f}));
    // Values read from the table do not count as handed in; only SetCustomValues or a stream sets
    // that flag.
    EXPECT_FALSE(f->CustomValuesSet());
}

TEST_F(CRFunctionTest, OptionalLinksReadEmptyAndMissingRequiredRowsHideTheFunction) {
    TbCRFunctionDataSet ds(conn, &setup);
    ds.SetName("Functions");
    ASSERT_TRUE(ds.Insert());
    TbCRFunction f(conn, &ds);
    Fill(f.Rec);
    // Empties four optional links at once; they read back as empty strings.
    f.Rec.SeasonalMetric = f.Rec.BaselineFunctionalForm = f.Rec.IncidenceDataSet = f.Rec.VariableDataSet = "";
    ASSERT_TRUE(f.Insert());

    TbCRFunction read(conn, &ds);
    ASSERT_TRUE(read.LoadByID(f.GetID()));
    EXPECT_EQ(read.Rec.SeasonalMetric, "");
    EXPECT_EQ(read.Rec.BaselineFunctionalForm, "");
    EXPECT_EQ(read.Rec.VariableDataSet, "");
    EXPECT_EQ(read.Rec.Metric, "D24HourMean");

    // A name the library lacks is refused by the procedure: nothing stored.
    TbCRFunction unknown(conn, &ds);
    Fill(unknown.Rec);
    unknown.Rec.Pollutant = "Lead";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unknown.Insert());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("usp_AddCRFunction"), std::string::npos);
    EXPECT_EQ(unknown.GetID(), -1);

    // Loading a function joins its required form row, so once that row is gone the function cannot
    // be found.
    sql.ExecSQL("DELETE FROM FunctionalForms");
    TbCRFunction gone(conn, &ds);
    EXPECT_FALSE(gone.LoadByID(f.GetID()));  // the form row is gone: not found
    EXPECT_EQ(gone.GetID(), -1);
    TdCRFunction data(conn);
    // Deleting an unknown key fails rather than succeeding on zero rows.
    EXPECT_FALSE(data.Delete(4711));
}

TEST_F(CRFunctionTest, UpdateWritesOnlyComparedFieldsAndCustomValuesHandedIn) {
    int32_t id = StoreOne();
    TbCRFunctionDataSet ds(conn, &setup);
    ASSERT_TRUE(ds.LoadByName("Functions"));
    TbCRFunction f(conn, &ds);
    ASSERT_TRUE(f.LoadByID(id));

    f.Rec.Race = "WHITE";  // not compared: not written
    EXPECT_TRUE(f.Update());
    EXPECT_EQ(sql.OpenQuery("SELECT Race FROM CRFunctions").FieldByName("Race").AsString(), "ALL");

    f.Rec.StartAge = 25;  // compared: the whole row is written, Race with it
    EXPECT_TRUE(f.Update());
    auto row = sql.OpenQuery("SELECT Race, StartAge FROM CRFunctions");
    EXPECT_EQ(row.FieldByName("StartAge").AsInteger(), 25);
    EXPECT_EQ(row.FieldByName("Race").AsString(), "WHITE");

    // Unchanged row, values handed in: the entries are replaced.
    f.SetCustomValues({7.f, 8.f});
    EXPECT_TRUE(f.Update());
    // A successful write of the custom values clears the handed-in flag.
    EXPECT_FALSE(f.CustomValuesSet());
    EXPECT_EQ(Count("CRFunctionCustomEntries"), 2);
    EXPECT_EQ(f.GetCustomValues(), (TSingleArray{7.f, 8.f}));

    // A value the database refuses: the stored entries stay whole and the
    // values handed in stay held.
    ASSERT_EQ(sql.ExecSQL("CREATE TRIGGER RefuseThirteen FOR CRFunctionCustomEntries BEFORE INSERT AS BEGIN "
                          "IF (NEW.VValue = 13) THEN EXCEPTION E_UNKNOWN_NAME 'refused'; END"),
              0);
    f.SetCustomValues({12.f, 13.f});
    ::testing::internal::CaptureStderr();
    // Update still reports success; the refusal only shows in stderr and in the flag staying set.
    EXPECT_TRUE(f.Update());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_TRUE(f.CustomValuesSet());
    EXPECT_EQ(Count("CRFunctionCustomEntries"), 2);

    // LoadByID of the current key with no edit answers without a query.
    sql.ExecSQL("UPDATE CRFunctions SET Author = 'Changed'");
    // The key matches and Rec equals Saved, so the stale "Krewski" is kept and the outside change
    // is not seen.
    EXPECT_TRUE(f.LoadByID(id));
    EXPECT_EQ(f.Rec.Author, "Krewski");
    f.Rec.YYear = 1;
    // The edit makes Rec differ from Saved, so the row is read again and the edit is lost.
    EXPECT_TRUE(f.LoadByID(id));  // an edit: read again
    EXPECT_EQ(f.Rec.Author, "Changed");
}

TEST_F(CRFunctionTest, StreamFormIsByteExact) {
    // Default-constructed, with no connection: used only for streaming.
    TbCRFunction f;
    Fill(f.Rec);
    f.SetCustomValues({0.5f, -1.f});
    std::string expected = Bytes([](TStream& s) {
        // The form begins with this tag string, which older forms handle differently.
        s.WriteString("X@X@000040004");
        for (const char* t : {"Mortality", "Mortality, All Cause", "PM2.5", "D24HourMean", "QuarterlyMean"})
            s.WriteString(t);
        // MetricStatistic and DistBeta are each written as a single byte, YYear and the ages as
        // int32, and the coefficients as doubles.
        s.WriteByte(1);
        s.WriteString("Krewski");
        s.WriteInt32(2009);
        for (const char* t : {"116 U.S. cities", "none", "ACS", "HEI Research Report 140", "ALL", "HISPANIC", "FEMALE"})
            s.WriteString(t);
        s.WriteInt32(30);
        s.WriteInt32(99);
        for (const char* t :
             {"(1-(1/EXP(Beta*DELTAQ)))*Incidence*POP", "Incidence*POP", "Mortality Incidence", "", "Vars"})
            s.WriteString(t);
        s.WriteDouble(0.005826891);
        s.WriteByte(1);
        s.WriteDouble(0.000962763);
        s.WriteDouble(0);
        s.WriteDouble(1.5);
        s.WriteString("Alpha");
        s.WriteDouble(2.5);
        s.WriteString("Bravo");
        s.WriteDouble(-3.25);
        s.WriteString("Charlie");
        s.WriteInt32(95);
        // The custom values follow as an int32 count and then one 4-byte single per value.
        s.WriteInt32(2);
        s.WriteSingle(0.5f);
        s.WriteSingle(-1.f);
    });
    EXPECT_EQ(Bytes([&](TStream& s) { f.SaveToStream(s); }), expected);

    TMemoryStream in(expected, "cfg");
    TbCRFunction read;
    read.LoadFromStream(in);
    // Reading must use up every byte that was written.
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_TRUE(SameRecord(read.Rec, f.Rec));
    // Streamed values count as handed in, just like SetCustomValues.
    EXPECT_TRUE(read.CustomValuesSet());
    EXPECT_EQ(read.GetCustomValues(), (TSingleArray{0.5f, -1.f}));
}

// Older files: untagged (20400) lack Ethnicity and Percentile; 20500 to
// 30000 lack Percentile. Left-out fields keep their values.
TEST_F(CRFunctionTest, OlderStreamsLeaveOutTheirMissingFields) {
    TbCRFunction source;
    Fill(source.Rec);
    struct Case {
        int32_t version;
        bool ethnicity, percentile;
    } cases[] = {{20400, false, false}, {20500, true, false}, {30000, true, false}, {30001, true, true}};
    for (const Case& c : cases) {
        // The helper writes the record in the layout of the given version.
        std::string bytes = Bytes([&](TStream& s) { test::WriteOlderFunctionRecord(s, source.Rec, c.version); });
        TMemoryStream in(bytes, "old");
        TbCRFunction read;
        // Preset so the check can tell whether the stream overwrote Ethnicity or left it alone.
        read.Rec.Ethnicity = "KEPT";
        read.SetCustomValues({9.f});
        read.LoadFromStream(in);
        SCOPED_TRACE(c.version);
        EXPECT_EQ(in.Position(), in.Size());
        EXPECT_EQ(read.Rec.Gender, "FEMALE");
        EXPECT_EQ(read.Rec.Ethnicity, c.ethnicity ? "HISPANIC" : "KEPT");
        // read starts from a fresh record, so an absent Percentile stays 0.
        EXPECT_EQ(read.Rec.Percentile, c.percentile ? 95 : 0);
        EXPECT_EQ(read.Rec.NameC, "Charlie");
        EXPECT_EQ(read.GetCustomValues(), TSingleArray{9.f});  // count 0 leaves held values
    }
}

TEST_F(CRFunctionTest, CreateCopyCopiesTheRecordAndReadsCustomValuesOnDemand) {
    int32_t id = StoreOne();
    TbCRFunctionDataSet ds(conn, &setup);
    ASSERT_TRUE(ds.LoadByName("Functions"));
    TbCRFunction f(conn, &ds);
    ASSERT_TRUE(f.LoadByID(id));

    // The copy takes the connection, key and record of f; its custom values are fetched from the
    // table when first asked for.
    auto copy = TbCRFunction::CreateCopy(&f);
    EXPECT_EQ(copy->GetID(), id);
    EXPECT_EQ(copy->Connection(), conn);
    EXPECT_TRUE(SameRecord(copy->Rec, f.Rec));
    EXPECT_EQ(copy->Saved.CRFunctionID, -1);  // the saved record is the cleared one
    EXPECT_EQ(copy->GetCustomValues(), (TSingleArray{1.f, 2.f, 3.f}));

    // With no source, the copy is blank: no connection, key -1 and no values.
    auto empty = TbCRFunction::CreateCopy(nullptr);
    EXPECT_EQ(empty->Connection(), nullptr);
    EXPECT_EQ(empty->GetID(), -1);
    EXPECT_TRUE(empty->GetCustomValues().empty());
    EXPECT_FALSE(empty->Insert());  // no owner: never stored
}

TEST_F(CRFunctionTest, DatasetStreamMergesByNameOrStaysNew) {
    StoreOne();
    TbCRFunctionDataSetCollection datasets(conn, &setup);
    auto* stored = datasets.Get(0);
    // Set only in memory, so the streamed form carries true while the row does not.
    stored->Rec.ReadOnly = true;
    std::string bytes = Bytes([&](TStream& s) { datasets.SaveToStream(s); });
    // The collection writes the name ahead of the dataset's own form.
    TMemoryStream probe(bytes, "probe");
    // The collection form is the count, then each dataset's name, then the dataset's own form,
    // which repeats the name and follows it with ReadOnly.
    EXPECT_EQ(probe.ReadInt32(), 1);
    EXPECT_EQ(probe.ReadString(), "Functions");
    EXPECT_EQ(probe.ReadString(), "Functions");
    EXPECT_EQ(probe.ReadBoolean(), true);

    // Read back into the library: the dataset and its function are found.
    TbCRFunctionDataSet same(conn, &setup);
    TMemoryStream in(bytes, "in");
    // Skips the count and the leading name so that in is left at the start of the dataset's own
    // form.
    in.ReadInt32();
    in.ReadString();
    // The name matches the stored dataset, so same takes its key and the streamed ReadOnly; the
    // function is matched against the stored one instead of being added.
    same.LoadFromStream(in);
    EXPECT_EQ(same.GetID(), stored->GetID());
    EXPECT_TRUE(same.Rec.ReadOnly);
    ASSERT_EQ(same.GetFunctions().Count(), 1);  // merged, not added
    EXPECT_EQ(same.GetFunctions().Get(0)->GetID(), stored->GetFunctions().Get(0)->GetID());

    // Under another name: a new dataset whose functions are pending inserts.
    TMemoryStream in2(Bytes([&](TStream& s) {
                          s.WriteString("Elsewhere");
                          s.WriteBoolean(false);
                          stored->GetFunctions().SaveToStream(s);
                      }),
                      "in2");
    TbCRFunctionDataSet fresh(conn, &setup);
    fresh.LoadFromStream(in2);
    EXPECT_EQ(fresh.GetID(), -1);
    EXPECT_EQ(fresh.GetName(), "Elsewhere");
    ASSERT_EQ(fresh.GetFunctions().Count(), 1);
    EXPECT_EQ(fresh.GetFunctions().Get(0)->GetID(), -1);
    EXPECT_EQ(fresh.GetFunctions().Get(0)->GetCustomValues(), (TSingleArray{1.f, 2.f, 3.f}));
    // Inserts the dataset, its pending function and that function's three custom values: 2
    // functions and 6 entries in all.
    ASSERT_TRUE(fresh.Insert());
    EXPECT_EQ(Count("CRFunctions"), 2);
    EXPECT_EQ(Count("CRFunctionCustomEntries"), 6);
}

TEST_F(CRFunctionTest, DatasetNamesMustBeUnique) {
    // Two rows with the same name, put in directly to get past the objects.
    sql.ExecSQL("INSERT INTO CRFunctionDataSets VALUES (100, 1, 'Twice', FALSE)");
    sql.ExecSQL("INSERT INTO CRFunctionDataSets VALUES (101, 1, 'Twice', FALSE)");
    TbCRFunctionDataSet ds(conn, &setup);
    EXPECT_FALSE(ds.LoadByName("Twice"));
    EXPECT_TRUE(ds.LoadByID(100));
    EXPECT_FALSE(SameCRFunctionDataSetRecord(ds.Rec, TCRFunctionDataSetRecord{}));
}

}  // namespace
}  // namespace kestro
