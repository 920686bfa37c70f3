/*
 * Stores incidence datasets whose rates carry grid, endpoint, demographic and age fields plus a
 * table of cell values, then checks what reads them back. Each test builds a dataset, adds rates
 * through AddRate, and then either inserts it, searches it with FindFirst and FindNext, or writes
 * it to a stream. SetUp fills the lookup tables that rate names are resolved against, so every
 * insert depends on it. The stream tests also cover a tagged rate form and an older untagged form
 * without ethnicity, and loading a dataset stream into a stored dataset.
 */
#include "objects/entities/bIncidence.h"

#include "DataSetTestSupport.h"

#include <set>

namespace kestro::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class IncidenceTest : public DataSetTest {
protected:
    void SetUp() override {
        // Gives setup IDs 1 and 2 each a grid definition named County. Only the names inserted
        // here resolve on insert, which is why the Nation grid later fails.
        for (int32_t s : {1, 2})
            sql.ExecSQL("INSERT INTO GridDefinitions VALUES (:ID, :S, 'County', 100, 100, 1)",
                        {{"ID", int64_t(s)}, {"S", int64_t(s)}});
        sql.ExecSQL("INSERT INTO EndpointGroups VALUES (1, 'Mortality')");
        sql.ExecSQL("INSERT INTO EndpointGroups VALUES (2, 'Asthma Symptoms')");
        sql.ExecSQL("INSERT INTO Endpoints VALUES (1, 1, 'Mortality, All Cause')");
        sql.ExecSQL("INSERT INTO Endpoints VALUES (2, 2, 'Wheeze')");
        sql.ExecSQL("INSERT INTO Races VALUES (1, 'ALL')");
        sql.ExecSQL("INSERT INTO Genders VALUES (1, 'ALL')");
        sql.ExecSQL("INSERT INTO Ethnicity VALUES (1, 'ALL')");
        sql.ExecSQL("INSERT INTO Ethnicity VALUES (2, 'HISPANIC')");
    }

    // A new rate of the dataset with its values handed in.
    TbIncidenceRate* AddRate(TbIncidenceDataSet& ds, const std::string& group, const std::string& endpoint,
                             bool prevalence, std::vector<std::vector<std::string>> values = {{"37", "1", "0.0125"}}) {
        // The dataset's rate collection takes ownership through Add. Add hands back a raw pointer,
        // or null if the rate is refused, and the EXPECT catches that.
        auto rate = std::make_unique<TbIncidenceRate>(conn, &ds);
        rate->Rec.GridDefinition = "County";
        rate->Rec.EndpointGroup = group;
        rate->Rec.Endpoint = endpoint;
        rate->Rec.Race = "ALL";
        rate->Rec.Gender = "ALL";
        rate->Rec.StartAge = 30;
        rate->Rec.EndAge = 99;
        rate->Rec.Prevalence = prevalence;
        // The values go in under the headers Col, Row and Rate. Once stored, they read back under
        // the field names CColumn and VValue.
        rate->SetEntries(Rows({"Col", "Row", "Rate"}, std::move(values)));
        TbIncidenceRate* added = ds.GetRates().Add(std::move(rate));
        EXPECT_NE(added, nullptr);
        return added;
    }

    // Gives Mortality two values, at column 37 rows 1 and 3, and gives the prevalence rate with an
    // empty endpoint one value: three values in all.
    std::unique_ptr<TbIncidenceDataSet> Stored(TBusinessObject* owner) {
        auto ds = std::make_unique<TbIncidenceDataSet>(conn, owner);
        ds->SetName("Baseline");
        AddRate(*ds, "Mortality", "Mortality, All Cause", false, {{"37", "1", "0.0125"}, {"37", "3", "0.5"}});
        AddRate(*ds, "Asthma Symptoms", "", true);
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

TEST_F(IncidenceTest, DataSetInsertStoresRatesAndTheirValues) {
    auto ds = Stored(&setup);
    TbIncidenceDataSetCollection all(conn, &setup);
    // The name is stored as Baseline, so the lookup ignores case.
    TbIncidenceDataSet* loaded = all.FindByName("BASELINE");
    ASSERT_NE(loaded, nullptr);
    TbIncidenceRateCollection& rates = loaded->GetRates();
    ASSERT_EQ(rates.Count(), 2);
    TbIncidenceRate* mortality = rates.FindFirst("Mortality", "Mortality, All Cause", false);
    ASSERT_NE(mortality, nullptr);
    EXPECT_EQ(mortality->GridDefinition(), "County");
    EXPECT_EQ(mortality->Race(), "ALL");
    EXPECT_EQ(mortality->Ethnicity(), "");  // none
    EXPECT_EQ(mortality->StartAge(), 30);
    EXPECT_FALSE(mortality->Prevalence());

    TDataSet* values = mortality->GetEntries();
    ASSERT_NE(values, nullptr);
    // A second call returns the same dataset pointer rather than querying again.
    EXPECT_EQ(mortality->GetEntries(), values);  // kept, not read again
    EXPECT_EQ(CountRows(*values), 2u);
    float sum = 0;
    for (; !values->Eof(); values->Next()) {
        EXPECT_EQ(values->AsInteger(values->FieldIndex("CColumn")), 37);
        sum += static_cast<float>(values->AsFloat(values->FieldIndex("VValue")));
    }
    // The two values are 0.0125 + 0.5 = 0.5125.
    EXPECT_FLOAT_EQ(sum, 0.5125f);

    // Only the ethnicity changes: the row is written.
    mortality->Rec.Ethnicity = "HISPANIC";
    EXPECT_TRUE(mortality->Update());
    // Reads the row afresh by ID, so the check sees what Update wrote and not the held record.
    TbIncidenceRate reread(conn, loaded);
    ASSERT_TRUE(reread.LoadByID(mortality->GetID()));
    EXPECT_EQ(reread.Ethnicity(), "HISPANIC");

    // A name the setup lacks is refused by the library.
    TbIncidenceRate bad(conn, loaded);
    bad.Rec.GridDefinition = "Nation";
    bad.Rec.EndpointGroup = "Mortality";
    CaptureStderr();
    EXPECT_FALSE(bad.Insert());
    EXPECT_NE(GetCapturedStderr().find("Unknown grid definition"), std::string::npos);

    // A rate built with no dataset starts with EndAge 100 and holds no values.
    TbIncidenceRate cleared(conn, nullptr);
    EXPECT_EQ(cleared.EndAge(), 100);
    EXPECT_EQ(cleared.GetEntries(), nullptr);
}

TEST_F(IncidenceTest, FindFirstAndNextSelectByGroupEndpointAndKind) {
    TbIncidenceDataSet ds(conn, &setup);
    ds.SetName("Rates");
    TbIncidenceRate* a = AddRate(ds, "Mortality", "Mortality, All Cause", false);
    TbIncidenceRate* b = AddRate(ds, "Asthma Symptoms", "", true);
    TbIncidenceRate* c = AddRate(ds, "Asthma Symptoms", "Wheeze", true);
    TbIncidenceRate* d = AddRate(ds, "Mortality", "Mortality, All Cause", false);
    TbIncidenceRate* e = AddRate(ds, "Asthma Symptoms", "Wheeze", false);
    TbIncidenceRateCollection& rates = ds.GetRates();

    // Shows the matching rules. Group and endpoint names ignore case, and the prevalence flag must
    // match. A rate with an empty endpoint matches any endpoint of its group, as b does for Wheeze
    // and for Cough. An empty endpoint in the query does not match e's Wheeze.
    struct Case {
        const char *group, *endpoint;
        bool prevalence;
        std::vector<TbIncidenceRate*> found;
    } cases[] = {
        {"mortality", "MORTALITY, ALL CAUSE", false, {a, d}},
        {"Mortality", "Mortality, All Cause", true, {}},
        {"Asthma Symptoms", "Wheeze", true, {b, c}},  // the rate without endpoint too
        {"Asthma Symptoms", "Cough", true, {b}},
        {"Asthma Symptoms", "Wheeze", false, {e}},  // never the prevalence rates
        {"Asthma Symptoms", "", false, {}},
        {"Other", "Wheeze", true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.group) + " / " + k.endpoint);
        std::vector<TbIncidenceRate*> found;
        // FindFirst restarts the search and FindNext resumes after the last hit. The collection
        // holds this position, so the loop must not interleave other searches.
        for (auto* r = rates.FindFirst(k.group, k.endpoint, k.prevalence); r;
             r = rates.FindNext(k.group, k.endpoint, k.prevalence))
            found.push_back(r);
        EXPECT_EQ(found, k.found);
        EXPECT_EQ(rates.FindNext(k.group, k.endpoint, k.prevalence), nullptr);  // stays at the end
    }
}

// The saved rate starts with the version tag, then the six texts, the ages, the prevalence byte
// and the values.
TEST_F(IncidenceTest, RateStreamIsExactAndOlderStreamsHaveNoEthnicity) {
    auto ds = Stored(&setup);
    TbIncidenceRate* rate = ds->GetRates().FindFirst("Mortality", "Mortality, All Cause", false);
    TMemoryStream out;
    rate->SaveToStream(out);

    TMemoryStream expected;
    WriteVersion(CurrentVersionTag, expected);
    // The order is grid, group, endpoint, race, ethnicity and gender. The ethnicity is empty
    // because AddRate never sets it.
    for (const char* s : {"County", "Mortality", "Mortality, All Cause", "ALL", "", "ALL"}) expected.WriteString(s);
    expected.WriteInt32(30);
    expected.WriteInt32(99);
    expected.WriteByte(0);
    // The database's order of the two values is not fixed: compare what follows as a set.
    std::string head = expected.Bytes();
    // After the fixed head come a 4-byte count and 12 bytes for each of the two values.
    ASSERT_EQ(out.Bytes().size(), head.size() + 4 + 2 * 12);
    EXPECT_EQ(out.Bytes().substr(0, head.size()), head);
    TbIncidenceRate copy(conn, nullptr);
    TMemoryStream in(out.Bytes(), "in");
    copy.LoadFromStream(in);
    EXPECT_EQ(copy.Endpoint(), "Mortality, All Cause");
    TDataSet* values = copy.GetEntries();
    ASSERT_NE(values, nullptr);
    std::set<std::pair<int32_t, float>> cells;
    for (values->First(); !values->Eof(); values->Next())
        cells.insert({values->AsInteger(1), static_cast<float>(values->AsFloat(2))});
    EXPECT_EQ(cells, (std::set<std::pair<int32_t, float>>{{1, 0.0125f}, {3, 0.5f}}));
    // Held values stream in the same form.
    TMemoryStream held;
    // The copy's values came from the stream, not the database, yet they serialize to the same
    // head and the same length.
    copy.SaveToStream(held);
    EXPECT_EQ(held.Bytes().substr(0, head.size()), head);
    EXPECT_EQ(held.Bytes().size(), out.Bytes().size());

    TMemoryStream old;  // untagged: no ethnicity
    // The untagged form has five texts, with no ethnicity between race and gender, then start age
    // 0, end age 64, prevalence 1 and a value count of 0.
    for (const char* s : {"County", "Mortality", "", "ALL", "ALL"}) old.WriteString(s);
    old.WriteInt32(0);
    old.WriteInt32(64);
    old.WriteByte(1);
    old.WriteInt32(0);
    old.Seek(0);
    TbIncidenceRate fromOld(conn, nullptr);
    fromOld.Rec.Ethnicity = "kept";
    fromOld.LoadFromStream(old);
    // No ethnicity is read from an untagged stream, so the value held before loading survives.
    EXPECT_EQ(fromOld.Ethnicity(), "kept");
    EXPECT_EQ(fromOld.Gender(), "ALL");
    EXPECT_TRUE(fromOld.Prevalence());
    // The whole old stream is consumed, count included.
    EXPECT_EQ(old.Position(), old.Size());
}

TEST_F(IncidenceTest, DataSetStreamLoadsIntoAnotherSetupAndReplacesValuesOfMatchingRates) {
    auto ds = Stored(&setup);
    TMemoryStream out;
    ds->SaveToStream(out);

    TbIncidenceDataSet copy(conn, &otherSetup);
    TMemoryStream in(out.Bytes(), "in");
    copy.LoadFromStream(in);
    EXPECT_EQ(copy.GetName(), "Baseline");
    // Loading into otherSetup leaves the copy unstored, with ID -1, until Insert.
    EXPECT_EQ(copy.GetID(), -1);
    ASSERT_EQ(copy.GetRates().Count(), 2);
    ASSERT_TRUE(copy.Insert());
    EXPECT_EQ(Count("IncidenceRates WHERE IncidenceDataSetID = " + std::to_string(copy.GetID())), 2);
    // Three values: two from the Mortality rate and one from the prevalence rate.
    EXPECT_EQ(Count("IncidenceEntries e JOIN IncidenceRates r ON r.IncidenceRateID = e.IncidenceRateID "
                    "WHERE r.IncidenceDataSetID = " +
                    std::to_string(copy.GetID())),
              3);

    // The same rates with other values, streamed into the stored dataset:
    // the rates are kept and their values replaced.
    TbIncidenceDataSet edited(conn, &setup);
    edited.SetName("Baseline");
    // A single value at row 5, replacing rows 1 and 3.
    AddRate(edited, "Mortality", "Mortality, All Cause", false, {{"37", "5", "0.25"}});
    TMemoryStream second;
    edited.SaveToStream(second);
    second.Seek(0);
    TbIncidenceDataSet target(conn, &setup);
    ASSERT_TRUE(target.LoadByName("Baseline"));
    target.LoadFromStream(second);
    // The Asthma rate is absent from the stream yet kept, so loading merges by rate rather than
    // replacing the set.
    ASSERT_EQ(target.GetRates().Count(), 2);
    EXPECT_TRUE(target.Update());
    TbIncidenceRate* rate = target.GetRates().FindFirst("Mortality", "Mortality, All Cause", false);
    auto q = sql.OpenQuery("SELECT \"ROW\" AS R FROM IncidenceEntries WHERE IncidenceRateID = :ID",
                           {{"ID", int64_t(rate->GetID())}});
    ASSERT_EQ(q.RecordCount(), 1u);
    EXPECT_EQ(q.FieldByName("R").AsInteger(), 5);
}

}  // namespace
}  // namespace kestro::test
