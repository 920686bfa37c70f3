/*
 * Exercises the population configuration entity against a test database: its race, gender and
 * ethnicity lists, its age ranges, and its byte stream form. The fixture inserts configuration 5,
 * linked to two of three races, one of two genders, one ethnicity and three age ranges with
 * out-of-order keys. The tests load, insert, update, revert, delete and stream it, then check
 * names, keys and row counts. A typed suite runs the same round trip for each of the three
 * name-list item types.
 */
#include "objects/entities/bPopulationConfiguration.h"

#include "objects/library/CmdGlobals.h"
#include "objects/storage/Stream.h"
#include "support/StreamBytes.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {
using test::Int32Bytes;
using test::StringBytes;

std::string NameList(const std::vector<std::string>& names) {
    // The form is a 32-bit count followed by each name as a stream string, so an empty list is
    // just a zero count.
    std::string bytes = Int32Bytes(static_cast<int32_t>(names.size()));
    for (const auto& n : names) bytes += StringBytes(n);
    return bytes;
}
struct Range {
    std::string name;
    int32_t start, end;
};
std::string RangeList(const std::vector<Range>& ranges) {
    std::string bytes = Int32Bytes(static_cast<int32_t>(ranges.size()));
    // Each range writes its name twice, then its start and end ages.
    for (const auto& r : ranges)
        bytes += StringBytes(r.name) + StringBytes(r.name) + Int32Bytes(r.start) + Int32Bytes(r.end);
    return bytes;
}

template <class List>
std::vector<std::string> Names(const List& list) {
    std::vector<std::string> names;
    // Works for any list with Count and a Get that returns an item with GetName, keeping the
    // list's order.
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Get(i)->GetName());
    return names;
}

// The library: one configuration with races ALL and WHITE, genders ALL,
// ethnicity ALL, and age ranges stored out of order.
class PopulationConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError();
        // BLACK and FEMALE exist in the library but are not linked to configuration 5, and the
        // age-range keys 30 to 32 do not follow start-age order.
        for (const char* sql : {
                 "INSERT INTO PopulationConfigurations VALUES (5, 'United States Census')",
                 "INSERT INTO Races VALUES (1, 'ALL')",
                 "INSERT INTO Races VALUES (2, 'WHITE')",
                 "INSERT INTO Races VALUES (3, 'BLACK')",
                 "INSERT INTO Genders VALUES (1, 'ALL')",
                 "INSERT INTO Genders VALUES (2, 'FEMALE')",
                 "INSERT INTO Ethnicity VALUES (1, 'ALL')",
                 "INSERT INTO PopConfigRaceMap VALUES (5, 1)",
                 "INSERT INTO PopConfigRaceMap VALUES (5, 2)",
                 "INSERT INTO PopConfigGenderMap VALUES (5, 1)",
                 "INSERT INTO PopConfigEthnicityMap VALUES (5, 1)",
                 "INSERT INTO AgeRanges VALUES (30, 5, 'AGE18TO64', 18, 64)",
                 "INSERT INTO AgeRanges VALUES (31, 5, 'AGE0TO17', 0, 17)",
                 "INSERT INTO AgeRanges VALUES (32, 5, 'AGE65UP', 65, 99)",
             })
            ASSERT_EQ(FSql.ExecSQL(sql), 1) << sql;
    }
    int32_t Count(const std::string& table) {
        // The table name is joined into the query, and the count is read from the alias N.
        return FSql.OpenQuery("SELECT COUNT(*) AS N FROM " + table).FieldByName("N").AsInteger();
    }
    // Every row of the tables a configuration touches, to prove a read wrote nothing.
    std::vector<int32_t> Counts() {
        std::vector<int32_t> counts;
        for (const char* t : {"PopulationConfigurations", "Races", "Genders", "Ethnicity", "PopConfigRaceMap",
                              "PopConfigGenderMap", "PopConfigEthnicityMap", "AgeRanges"})
            counts.push_back(Count(t));
        return counts;
    }

    test::TestDatabase db;
    TDbObject FSql{GetDatabaseConnection()};
    // Asks for the shared connection each time rather than caching it.
    TFbConnection* conn() { return GetDatabaseConnection(); }
};

TEST_F(PopulationConfigurationTest, LoadsItsListsAndAgeRangesInAscendingStartAge) {
    TbPopulationConfiguration config(conn());
    // Before any load the age-range list is empty.
    EXPECT_EQ(config.AgeRanges().Count(), 0);
    ASSERT_TRUE(config.LoadByName("United States Census"));
    EXPECT_EQ(config.GetID(), 5);
    // Loading orders the ranges by start age (0, 18, 65), not by key or insertion order.
    EXPECT_EQ(Names(config.AgeRanges()), (std::vector<std::string>{"AGE0TO17", "AGE18TO64", "AGE65UP"}));
    EXPECT_EQ(config.AgeRanges().Get(2)->EndAge(), 99);
    EXPECT_EQ(config.Races().Count(), 2);
    // The lowercase name finds WHITE, so FindByName ignores case.
    EXPECT_EQ(config.Races().FindByName("white")->GetID(), 2);
    EXPECT_EQ(Names(config.Genders()), (std::vector<std::string>{"ALL"}));
    EXPECT_EQ(Names(config.Ethnicities()), (std::vector<std::string>{"ALL"}));

    // A failed load by a missing key leaves the name and every list empty rather than keeping
    // configuration 5.
    EXPECT_FALSE(config.LoadByID(77));
    EXPECT_EQ(config.GetName(), "");
    EXPECT_EQ(config.Races().Count(), 0);
    EXPECT_EQ(config.AgeRanges().Count(), 0);
}

TEST_F(PopulationConfigurationTest, TheProcessWideListsHoldEveryRow) {
    TbPopulationConfigurationCollection configs(conn());
    ASSERT_EQ(configs.Count(), 1);
    EXPECT_EQ(configs.FindByName("united states census")->AgeRanges().Count(), 3);
    TbRaceCollection races(conn());
    // The collection counts all three races, including BLACK, which configuration 5 does not link.
    EXPECT_EQ(races.Count(), 3);
    TbGenderCollection genders(conn());
    EXPECT_EQ(genders.FindByName("Female")->GetID(), 2);
}

TEST_F(PopulationConfigurationTest, InsertCommitsListsAndAgeRangesUpdateRevertDelete) {
    TbRaceCollection races(conn());
    TbPopulationConfiguration config(conn());
    config.SetName("Custom");
    auto black = std::make_unique<TbRace>(conn());
    // The race is loaded from the library so it carries its stored key, 3, before being linked.
    ASSERT_TRUE(black->LoadByName("BLACK"));
    ASSERT_TRUE(config.Races().Add(std::move(black)));
    auto range = std::make_unique<TbAgeRange>(conn(), &config);
    range->SetName("ALLAGES");
    range->Rec.EndAge = 99;
    ASSERT_TRUE(config.AgeRanges().Add(std::move(range)));
    // Insert stores the configuration row, its race link and the new age range.
    ASSERT_TRUE(config.Insert());

    TbPopulationConfiguration read(conn());
    ASSERT_TRUE(read.LoadByID(config.GetID()));
    EXPECT_EQ(Names(read.Races()), (std::vector<std::string>{"BLACK"}));
    ASSERT_EQ(read.AgeRanges().Count(), 1);
    // The stored range points back to the new configuration's key.
    EXPECT_EQ(read.AgeRanges().Get(0)->Rec.PopulationConfigurationID, config.GetID());

    // Unchanged record: no row is written, the lists still commit.
    auto range2 = std::make_unique<TbAgeRange>(conn(), &read);
    range2->SetName("INFANTS");
    read.AgeRanges().Add(std::move(range2));
    EXPECT_TRUE(read.Update());
    // Five rows are the three from SetUp plus ALLAGES and INFANTS.
    EXPECT_EQ(Count("AgeRanges"), 5);

    read.SetName("Edited");
    read.AgeRanges().Get(0)->Rec.StartAge = 7;
    // Revert restores both the name and the first range's start age from storage.
    EXPECT_TRUE(read.Revert());
    EXPECT_EQ(read.GetName(), "Custom");
    // ALLAGES was never given a start age, yet 0 is what comes back.
    EXPECT_EQ(read.AgeRanges().Get(0)->StartAge(), 0);

    EXPECT_TRUE(read.Delete());  // only the configuration row
    // The row count of 1 is SetUp's configuration, and the age-range count is unchanged.
    EXPECT_EQ(Count("PopulationConfigurations"), 1);
    EXPECT_EQ(Count("AgeRanges"), 5);
}

TEST_F(PopulationConfigurationTest, ANewConfigurationWhoseRowFailsWritesNoLinks) {
    TbPopulationConfiguration config(conn());
    config.SetName(std::string(300, 'x'));  // longer than the column: the insert fails
    auto race = std::make_unique<TbRace>(conn());
    ASSERT_TRUE(race->LoadByName("ALL"));
    config.Races().Add(std::move(race));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(config.Insert());
    ::testing::internal::GetCapturedStderr();
    // The two links are SetUp's; none was written for the configuration whose row failed.
    EXPECT_EQ(Count("PopConfigRaceMap"), 2);
}

TEST_F(PopulationConfigurationTest, StreamRoundTripIsByteExact) {
    TbPopulationConfiguration config(conn());
    ASSERT_TRUE(config.LoadByID(5));
    TMemoryStream stream;
    config.SaveToStream(stream);
    // The form is a header string, the name, the race list, the gender list, the age ranges in
    // start-age order, and lastly the ethnicity list.
    const std::string expected = StringBytes("X@X@000040004") + StringBytes("United States Census") +
                                 NameList({"ALL", "WHITE"}) + NameList({"ALL"}) +
                                 RangeList({{"AGE0TO17", 0, 17}, {"AGE18TO64", 18, 64}, {"AGE65UP", 65, 99}}) +
                                 NameList({"ALL"});
    EXPECT_EQ(stream.Bytes(), expected);

    stream.Seek(0);
    TbPopulationConfiguration read(conn());
    // Reading the same bytes back finds key 5 by name and consumes the whole stream.
    read.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(read.GetID(), 5);
    TMemoryStream again;
    read.SaveToStream(again);
    EXPECT_EQ(again.Bytes(), expected);
}

TEST_F(PopulationConfigurationTest, ReadingAFileNeverWritesToTheLibrary) {
    const std::vector<int32_t> before = Counts();

    // A configuration the library lacks, with a race it lacks.
    TMemoryStream unknown(StringBytes("X@X@000040004") + StringBytes("From A File") + NameList({"ALL", "ASIAN"}) +
                              NameList({"FEMALE"}) + RangeList({{"KIDS", 0, 17}}) + NameList({"HISPANIC"}),
                          "file");
    TbPopulationConfiguration fresh(conn());
    fresh.LoadFromStream(unknown);
    // An unknown configuration gets key -1. Its known names resolve to library keys (ALL to 1,
    // FEMALE to 2) and unknown ones stay at -1.
    EXPECT_EQ(fresh.GetID(), -1);
    EXPECT_EQ(fresh.GetName(), "From A File");
    EXPECT_EQ(fresh.Races().FindByName("ALL")->GetID(), 1);
    EXPECT_EQ(fresh.Races().FindByName("ASIAN")->GetID(), -1);
    EXPECT_EQ(fresh.Genders().FindByName("FEMALE")->GetID(), 2);
    EXPECT_EQ(fresh.Ethnicities().FindByName("HISPANIC")->GetID(), -1);
    EXPECT_EQ(fresh.AgeRanges().Get(0)->EndAge(), 17);
    EXPECT_EQ(fresh.AgeRanges().Get(0)->GetID(), -1);

    // The library's configuration: file values win over same-named ranges,
    // new names join in memory, known links are not duplicated.
    TMemoryStream known(StringBytes("X@X@000040004") + StringBytes("United States Census") +
                            NameList({"WHITE", "BLACK"}) + NameList({"ALL"}) +
                            RangeList({{"AGE65UP", 65, 120}, {"AGE85UP", 85, 120}}) + NameList({}),
                        "file");
    TbPopulationConfiguration library(conn());
    library.LoadFromStream(known);
    EXPECT_EQ(library.GetID(), 5);
    // The loaded races ALL and WHITE stay, and the file's BLACK joins them once, without a
    // duplicate WHITE.
    EXPECT_EQ(Names(library.Races()), (std::vector<std::string>{"ALL", "WHITE", "BLACK"}));
    // AGE65UP keeps its library key 32 but takes the file's end age; the count of 4 is three
    // loaded ranges plus AGE85UP.
    EXPECT_EQ(library.AgeRanges().FindByName("AGE65UP")->GetID(), 32);
    EXPECT_EQ(library.AgeRanges().FindByName("AGE65UP")->EndAge(), 120);
    EXPECT_EQ(library.AgeRanges().Count(), 4);

    EXPECT_EQ(Counts(), before);
}

TEST_F(PopulationConfigurationTest, AStreamBeforeEthnicitiesKeepsTheLoadedOnes) {
    // Version 20402: no ethnicity list follows the age ranges.
    TMemoryStream old(StringBytes("X@X@02.04.02") + StringBytes("United States Census") + NameList({"ALL"}) +
                          NameList({"ALL"}) + RangeList({}) + "trailing",
                      "file");
    TbPopulationConfiguration config(conn());
    config.LoadFromStream(old);
    // The 8 bytes left are "trailing", unread because no ethnicity list is expected in this form.
    EXPECT_EQ(old.Remaining(), 8);
    // The ethnicities come from the library's configuration of the same name.
    EXPECT_EQ(Names(config.Ethnicities()), (std::vector<std::string>{"ALL"}));
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// Races, genders and ethnicities share one shape: a name looked up across all rows.
template <class T>
class NameListItemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(GetDatabaseConnection(), nullptr) << DatabaseConnectionError(); }
    test::TestDatabase db;
};
using NameListItems = ::testing::Types<TbRace, TbGender, TbEthnicity>;
// Each test below runs once per type in this list.
TYPED_TEST_SUITE(NameListItemTest, NameListItems);

TYPED_TEST(NameListItemTest, InsertLoadUpdateRevertDeleteAndStream) {
    TFbConnection* conn = GetDatabaseConnection();
    TypeParam item(conn);
    item.SetName("ASIAN");
    ASSERT_TRUE(item.Insert());
    const int32_t id = item.GetID();
    EXPECT_GE(id, 1);

    TypeParam read(conn);
    ASSERT_TRUE(read.LoadByName("ASIAN"));
    EXPECT_EQ(read.GetID(), id);
    read.SetName("PACIFIC");
    // Update through one instance changes the row that the other then reloads by key.
    EXPECT_TRUE(read.Update());
    ASSERT_TRUE(item.LoadByID(id));
    EXPECT_EQ(item.GetName(), "PACIFIC");
    item.SetName("x");
    EXPECT_TRUE(item.Revert());
    EXPECT_EQ(item.GetName(), "PACIFIC");

    TMemoryStream stream;
    item.SaveToStream(stream);
    // An item's stream form is only its name.
    EXPECT_EQ(stream.Bytes(), StringBytes("PACIFIC"));
    stream.Seek(0);
    TypeParam streamed(conn);
    streamed.LoadFromStream(stream);
    // The key is resolved by name from the library, not read from the stream.
    EXPECT_EQ(streamed.GetID(), id);

    EXPECT_TRUE(item.DeleteAndClear());
    EXPECT_EQ(item.GetID(), -1);
    // After DeleteAndClear the key is -1 and the row is gone, so loading by the old key fails.
    EXPECT_FALSE(read.LoadByID(id));
}

}  // namespace
}  // namespace kestro
