/*
 * Tests the population dataset, whose entries and growth weights are handed in as text rows and
 * resolved against the names of its population configuration when Insert or Update runs. Stored
 * rows are read back a year at a time through GetYears, GetEntriesForYear and the growth-weight
 * queries, while a dataset never stored answers with inactive or empty queries. Other tests cover
 * lookup by name through the collection and through LoadByName, and the refusal of a name the
 * configuration lacks. They also check the byte-exact stream form, an older form without ethnicity
 * or weights, and a configuration that travels inside the stream and is stored only on Insert.
 */
#include "objects/entities/bPopulationDataSet.h"

#include "objects/entities/bPopulationConfiguration.h"

#include "DataSetTestSupport.h"

namespace kestro::test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Fixture on DataSetTest with one 'Census' configuration that holds an ALL value and one other
// value for race, gender and ethnicity, plus two age ranges with IDs 10 and 11, so tests can check
// which ID each name resolves to.
class PopulationTest : public DataSetTest {
protected:
    void SetUp() override {
        // Setups 1 and 2 each get a grid definition named 'County' whose ID equals the setup ID,
        // so the grid name a dataset carries resolves within its own setup.
        for (int32_t s : {1, 2})
            sql.ExecSQL("INSERT INTO GridDefinitions VALUES (:ID, :S, 'County', 100, 100, 1)",
                        {{"ID", int64_t(s)}, {"S", int64_t(s)}});
        sql.ExecSQL("INSERT INTO PopulationConfigurations VALUES (1, 'Census')");
        for (const char* t :
             {"Races VALUES (1, 'ALL')", "Races VALUES (2, 'WHITE')", "Genders VALUES (1, 'ALL')",
              "Genders VALUES (2, 'FEMALE')", "Ethnicity VALUES (1, 'ALL')", "Ethnicity VALUES (2, 'HISPANIC')",
              "PopConfigRaceMap VALUES (1, 1)", "PopConfigRaceMap VALUES (1, 2)", "PopConfigGenderMap VALUES (1, 1)",
              "PopConfigGenderMap VALUES (1, 2)", "PopConfigEthnicityMap VALUES (1, 1)",
              "PopConfigEthnicityMap VALUES (1, 2)", "AgeRanges VALUES (10, 1, '0TO4', 0, 4)",
              "AgeRanges VALUES (11, 1, '5TO9', 5, 9)"})
            sql.ExecSQL(std::string("INSERT INTO ") + t);
        // Rows the tests add take keys beyond the ones above.
        for (const char* seq :
             {"Seq_PopulationConfigurations", "Seq_AgeRanges", "Seq_Races", "Seq_Genders", "Seq_Ethnicity"})
            sql.ExecSQL(std::string("ALTER SEQUENCE ") + seq + " RESTART WITH 100");
    }

    // Builds an unsaved dataset under owner that names its configuration and grid by text; nothing
    // is written until Insert.
    std::unique_ptr<TbPopulationDataSet> Make(TBusinessObject* owner, const std::string& name) {
        auto ds = std::make_unique<TbPopulationDataSet>(conn, owner);
        ds->SetName(name);
        ds->Rec.PopulationConfiguration = "Census";
        ds->Rec.GridDefinition = "County";
        return ds;
    }

    // Stores three entries over the years 2010 and 2020, the second 2020 row with blank race,
    // gender and ethnicity, plus two growth weights that carry no Year or Ethnicity column.
    std::unique_ptr<TbPopulationDataSet> Stored(const std::string& name = "County Population") {
        auto ds = Make(&setup, name);
        ds->SetEntries(Rows({"Col", "Row", "Year", "Race", "Gender", "Age Range", "Ethnicity", "Population"},
                            {{"37", "1", "2010", "WHITE", "FEMALE", "0TO4", "HISPANIC", "120.5"},
                             {"37", "1", "2020", "", "", "5TO9", "", "80"},
                             {"37", "3", "2020", "ALL", "ALL", "0TO4", "ALL", "7"}}));
        ds->SetGrowthWeights(Rows({"SourceCol", "SourceRow", "TargetCol", "TargetRow", "Race", "Value"},
                                  {{"37", "1", "5", "6", "ALL", "0.25"}, {"37", "1", "5", "7", "WHITE", "0.75"}}));
        EXPECT_TRUE(ds->Insert());
        return ds;
    }
};

TEST_F(PopulationTest, InsertImportsEntriesAndWeightsAndLookupsReadThem) {
    auto ds = Stored();
    // Insert consumes the rows handed in, so nothing is left pending.
    EXPECT_FALSE(ds->ImportPending());
    auto years = ds->GetYears();
    ASSERT_TRUE(years.Active());
    std::vector<int32_t> ys;
    // GetYears gives one row per year in the YYear field, here 2010 then 2020.
    for (; !years.Eof(); years.Next()) ys.push_back(years.FieldByName("YYear").AsInteger());
    EXPECT_EQ(ys, (std::vector<int32_t>{2010, 2020}));

    // The 2010 row's names resolve to the IDs inserted in SetUp: WHITE, FEMALE and HISPANIC to 2,
    // and 0TO4 to 10.
    auto q = ds->GetEntriesForYear(2010);
    ASSERT_EQ(q.RecordCount(), 1u);
    EXPECT_EQ(q.FieldByName("RaceID").AsInteger(), 2);
    EXPECT_EQ(q.FieldByName("GenderID").AsInteger(), 2);
    EXPECT_EQ(q.FieldByName("AgeRangeID").AsInteger(), 10);
    EXPECT_EQ(q.FieldByName("EthnicityID").AsInteger(), 2);
    EXPECT_FLOAT_EQ(q.FieldByName("VValue").AsFloat(), 120.5f);
    auto all = ds->GetEntriesForYear(2020);
    ASSERT_EQ(all.RecordCount(), 2u);  // empty names stand for ALL
    // HasYear answers from the stored entries, and 2015 has none.
    EXPECT_TRUE(ds->HasYear(2020));
    EXPECT_FALSE(ds->HasYear(2015));

    EXPECT_EQ(ds->GetGrowthWeightCount(2010), 2);  // no Year column: 2010
    // Weights are counted only under their own year, so a neighbouring year has none.
    EXPECT_EQ(ds->GetGrowthWeightCount(2011), 0);
    auto w = ds->GetGrowthWeightsForYear(2010);
    EXPECT_EQ(w.RecordCount(), 2u);
    EXPECT_TRUE(w.FieldByName("EthnicityID").IsNull());  // no Ethnicity column

    // Weights handed in survive a read of the stored ones.
    ds->SetGrowthWeights(Rows({"SourceCol", "SourceRow", "TargetCol", "TargetRow", "Race", "Value", "Year"},
                              {{"37", "1", "5", "6", "ALL", "1", "2030"}}));
    // Reading the stored weights does not drop the set handed in above, which stays pending until
    // Update.
    ds->GetGrowthWeightsForYear(2010);
    EXPECT_TRUE(ds->ImportPending());
    // Update replaces the stored weights with the pending set: 2030 gains one and 2010 loses both.
    EXPECT_TRUE(ds->Update());
    EXPECT_EQ(ds->GetGrowthWeightCount(2030), 1);
    EXPECT_EQ(ds->GetGrowthWeightCount(2010), 0);

    // An unstored dataset has no ID to query by: its years query is not even opened, and its
    // entries for any year are empty.
    TbPopulationDataSet fresh(conn, &setup);
    EXPECT_FALSE(fresh.GetYears().Active());
    EXPECT_TRUE(fresh.GetEntriesForYear(2010).Eof());
}

// The years are read through the index a year at a time: each dataset gives its own years,
// ascending and once each, whatever the order and gaps of its rows and the years of the
// other datasets; a dataset of no rows gives none.
TEST_F(PopulationTest, YearsAreEachDataSetsOwnAscendingAndOnce) {
    const std::vector<std::string> header = {"Col",    "Row",       "Year",      "Race",
                                             "Gender", "Age Range", "Ethnicity", "Population"};
    struct TCase {
        const char* Name;
        std::vector<const char*> Years;  // one row each, in this order
        std::vector<int32_t> Expected;
    };
    // 'Gapped' repeats 2050 and 1990 out of order and must give four distinct ascending years;
    // 'Empty' stores no rows at all.
    const TCase cases[] = {
        {"Gapped", {"2050", "1990", "2050", "2010", "1990", "2011"}, {1990, 2010, 2011, 2050}},
        {"Between", {"2000", "2049", "2000"}, {2000, 2049}},
        {"One", {"2010"}, {2010}},
        {"Empty", {}, {}},
    };
    // All four datasets are stored before any is read, so each read runs with the other datasets'
    // rows present in the same table.
    std::vector<std::unique_ptr<TbPopulationDataSet>> stored;
    for (const TCase& c : cases) {
        std::vector<std::vector<std::string>> rows;
        for (const char* y : c.Years)
            rows.push_back({"37", std::to_string(rows.size() + 1), y, "ALL", "ALL", "0TO4", "ALL", "1"});
        auto ds = Make(&setup, c.Name);
        ds->SetEntries(Rows(header, rows));
        ASSERT_TRUE(ds->Insert()) << c.Name;
        stored.push_back(std::move(ds));
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        auto years = stored[i]->GetYears();
        // Unlike an unstored dataset, a stored one with no rows still gives an active query, just
        // one with no years.
        ASSERT_TRUE(years.Active()) << cases[i].Name;
        std::vector<int32_t> ys;
        for (; !years.Eof(); years.Next()) ys.push_back(years.FieldByName("YYear").AsInteger());
        EXPECT_EQ(ys, cases[i].Expected) << cases[i].Name;
    }
}

TEST_F(PopulationTest, DataSetsAreFoundByGridDefinitionAndLegacyName) {
    auto ds = Stored("United States Census - CMAQ 36km");
    TbPopulationDataSetCollection all(conn, &setup);
    ASSERT_EQ(all.Count(), 1);
    // The collection's name lookup ignores case.
    TbPopulationDataSet* found = all.FindByName("united states census - cmaq 36KM");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->PopulationConfiguration(), "Census");
    EXPECT_EQ(found->GridDefinition(), "County");

    TbPopulationDataSet byName(conn, &setup);
    byName.Rec.GridDefinition = "County";
    // With the grid set to County, the 'CMAQ LC' name loads the dataset stored as 'CMAQ 36km', so
    // both give the same ID.
    EXPECT_TRUE(byName.LoadByName("United States Census - CMAQ LC"));
    EXPECT_EQ(byName.GetID(), ds->GetID());
    // The grid definition is part of the lookup, so the same name under 'State' finds nothing.
    byName.Rec.GridDefinition = "State";
    EXPECT_FALSE(byName.LoadByName("United States Census - CMAQ 36km"));

    // Another setup does not take this setup's dataset.
    TbPopulationDataSet other(conn, &otherSetup);
    other.Rec.GridDefinition = "County";
    EXPECT_FALSE(other.LoadByName("United States Census - CMAQ 36km"));
}

TEST_F(PopulationTest, ANameTheConfigurationLacksStopsTheImportAndKeepsTheStoredRows) {
    auto ds = Stored();
    // Other header spellings ('Column', 'AgeRange', 'Value') are read too, and a missing Ethnicity
    // column is allowed.
    ds->SetEntries(Rows({"Column", "Row", "Year", "Race", "Gender", "AgeRange", "Value"},
                        {{"37", "1", "2030", "ASIAN", "ALL", "0TO4", "1"}}));
    CaptureStderr();
    // Update still reports success; the refusal shows only as the message on stderr.
    EXPECT_TRUE(ds->Update());
    EXPECT_NE(GetCapturedStderr().find("Error: Invalid value for 'Race': ASIAN."), std::string::npos);
    // The refused rows are dropped rather than kept pending, and the three stored entries stay
    // untouched.
    EXPECT_FALSE(ds->ImportPending());
    EXPECT_EQ(Count("PopulationEntries WHERE PopulationDataSetID = " + std::to_string(ds->GetID())), 3);
}

TEST_F(PopulationTest, StreamFormIsExactAndLoadsIntoAnotherSetup) {
    auto ds = Make(&setup, "Pop");
    ds->SetEntries(Rows({"Column", "Row", "Year", "Race", "Gender", "AgeRange", "Ethnicity", "Value"},
                        {{"37", "1", "2010", "WHITE", "FEMALE", "5TO9", "HISPANIC", "12.25"}}));
    ds->SetGrowthWeights(
        Rows({"SourceColumn", "SourceRow", "TargetColumn", "TargetRow", "Race", "Ethnicity", "Value", "Year"},
             {{"37", "1", "5", "6", "WHITE", "ALL", "0.5", "2020"}}));
    ASSERT_TRUE(ds->Insert());
    TMemoryStream out;
    ds->SaveToStream(out);

    TMemoryStream expected;
    // Expected layout: the version tag and the configuration's own stream, then the dataset,
    // configuration and grid names, the entry count, and for each entry its column, row, four
    // names, year and value.
    WriteVersion(CurrentVersionTag, expected);
    TbPopulationConfiguration census(conn);
    ASSERT_TRUE(census.LoadByName("Census"));
    census.SaveToStream(expected);
    for (const char* s : {"Pop", "Census", "County"}) expected.WriteString(s);
    expected.WriteInt32(1);
    expected.WriteInt32(37);
    expected.WriteInt32(1);
    // Entry names go in the order race, ethnicity, gender, age range, which is not the column
    // order of the rows handed in.
    for (const char* s : {"WHITE", "HISPANIC", "FEMALE", "5TO9"}) expected.WriteString(s);
    expected.WriteInt32(2010);
    expected.WriteSingle(12.25f);
    // Growth weights follow as a count and then, per weight, year, source column and row, target
    // column and row, race, ethnicity and value.
    expected.WriteInt32(1);
    for (int32_t v : {2020, 37, 1, 5, 6}) expected.WriteInt32(v);
    expected.WriteString("WHITE");
    expected.WriteString("ALL");
    expected.WriteSingle(0.5f);
    EXPECT_EQ(out.Bytes(), expected.Bytes());

    // Held rows stream the same bytes, and a setup without the dataset gets
    // a new one with the same rows.
    auto copy = Make(&otherSetup, "");
    // The copy is made in the other setup under an empty name, so its name can only come from the
    // stream.
    TMemoryStream in(out.Bytes(), "in");
    copy->LoadFromStream(in);
    // The other setup has no such dataset, so the loaded copy is unstored.
    EXPECT_EQ(copy->GetID(), -1);
    EXPECT_EQ(copy->GetName(), "Pop");
    TMemoryStream held;
    copy->SaveToStream(held);
    // Before Insert, the rows held from the stream write the same bytes as the stored original.
    EXPECT_EQ(held.Bytes(), out.Bytes());
    ASSERT_TRUE(copy->Insert());
    // Insert makes a new row rather than overwriting the original, which stays with setup 1.
    EXPECT_NE(copy->GetID(), ds->GetID());
    TMemoryStream stored;
    copy->SaveToStream(stored);
    EXPECT_EQ(stored.Bytes(), out.Bytes());
    TbPopulationDataSet original(conn, &setup);
    ASSERT_TRUE(original.LoadByID(ds->GetID()));
    EXPECT_EQ(original.Rec.SetupID, 1);
}

TEST_F(PopulationTest, OlderStreamsHaveNoEthnicityAndNoGrowthWeights) {
    // Untagged: the configuration of such a stream has neither tag nor
    // ethnicities (written last) either.
    TbPopulationConfiguration census(conn);
    ASSERT_TRUE(census.LoadByName("Census"));
    TMemoryStream current, ethnicities, tag;
    census.SaveToStream(current);
    ethnicities.WriteStringArray({"ALL", "HISPANIC"});
    WriteVersion(CurrentVersionTag, tag);
    const std::string& c = current.Bytes();
    // The configuration stream must end in its ethnicity array for the slice below to cut it off.
    ASSERT_EQ(c.substr(c.size() - ethnicities.Size()), ethnicities.Bytes());
    // Keeps the configuration bytes between the leading version tag and the trailing ethnicities:
    // it starts at the tag's length and takes the total less both lengths.
    TMemoryStream old(c.substr(tag.Bytes().size(), c.size() - tag.Bytes().size() - ethnicities.Bytes().size()), "old");
    // The dataset is appended after the configuration bytes.
    old.Seek(old.Size());
    for (const char* s : {"Old", "Census", "County"}) old.WriteString(s);
    old.WriteInt32(1);
    old.WriteInt32(37);
    old.WriteInt32(1);
    // Each entry carries only race, gender and age range names; there is no ethnicity name.
    for (const char* s : {"WHITE", "FEMALE", "5TO9"}) old.WriteString(s);
    old.WriteInt32(2000);
    old.WriteSingle(3);
    old.Seek(0);
    auto ds = Make(&setup, "");
    ds->LoadFromStream(old);
    // The whole stream is read, so no growth-weight count is expected after the entries.
    EXPECT_EQ(old.Position(), old.Size());
    ASSERT_TRUE(ds->Insert());
    auto q = ds->GetEntriesForYear(2000);
    ASSERT_EQ(q.RecordCount(), 1u);
    EXPECT_EQ(q.FieldByName("EthnicityID").AsInteger(), 1);  // ALL
    // An older stream brings no growth weights, so none are stored.
    EXPECT_EQ(ds->GetGrowthWeightCount(2010), 0);
}

TEST_F(PopulationTest, AConfigurationTheLibraryLacksIsStoredOnlyWhenTheStreamedDataSetIs) {
    auto ds = Make(&setup, "Pop");
    ds->SetEntries(Rows({"Column", "Row", "Year", "Race", "Gender", "AgeRange", "Value"},
                        {{"37", "1", "2010", "WHITE", "FEMALE", "5TO9", "4"}}));
    ASSERT_TRUE(ds->Insert());
    TMemoryStream out;
    ds->SaveToStream(out);
    // The same stream under a configuration name the library does not hold.
    std::string bytes = out.Bytes();
    // Each 'Census' becomes 'Survey', also six bytes long, so every length prefix in the stream
    // stays valid.
    for (size_t at = bytes.find("Census"); at != std::string::npos; at = bytes.find("Census", at))
        bytes.replace(at, 6, "Survey");
    auto copy = Make(&otherSetup, "");
    TMemoryStream in(bytes, "in");
    CaptureStderr();
    copy->LoadFromStream(in);
    // A configuration the library lacks is taken from the stream without any message.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(copy->PopulationConfiguration(), "Survey");
    // Reading the stream writes nothing to the library.
    EXPECT_EQ(Count("PopulationConfigurations WHERE PopulationConfigurationName = 'Survey'"), 0);
    // Insert stores the streamed configuration under its new name along with the dataset.
    ASSERT_TRUE(copy->Insert());
    EXPECT_EQ(Count("PopulationConfigurations WHERE PopulationConfigurationName = 'Survey'"), 1);
    auto q = copy->GetEntriesForYear(2010);
    ASSERT_EQ(q.RecordCount(), 1u);
    // WHITE still resolves to race 2, the race row already in the library.
    EXPECT_EQ(q.FieldByName("RaceID").AsInteger(), 2);
    TMemoryStream again;
    copy->SaveToStream(again);
    // Saving the stored copy gives back the altered stream exactly.
    EXPECT_EQ(again.Bytes(), bytes);
}

}  // namespace
}  // namespace kestro::test
