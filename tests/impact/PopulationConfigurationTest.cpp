/*
 * Checks that TPopulationConfiguration, built from a configuration the DataGridTest fixture has
 * stored, maps every age to the index of its age range and refuses age tables that leave an age
 * uncovered. It also checks lookups of races, ethnicities, genders and age ranges by
 * case-insensitive name or by stored ID, and field names made of one letter each for race,
 * ethnicity and gender plus the age range name.
 */
#include "impact/datagrids/PopulationConfiguration.h"

#include "DataGridTestSupport.h"
#include "impact/datagrids/DataGridError.h"

namespace kestro::test {
namespace {

class PopulationConfigurationTest : public DataGridTest {};

TEST_F(PopulationConfigurationTest, AgeTableGivesEachAgeItsRangeAndRefusesGaps) {
    struct Case {
        const char* name;
        std::vector<TAgeRow> ages;
        std::vector<std::pair<int32_t, int32_t>> ageToRange;  // empty: construction fails
        // The age table has one entry per age from 0 up to the top of the last range, e.g. 0..99
        // gives 100 and the overlap case 0..14 gives 15.
        size_t tableSize;
    };
    const Case cases[] = {
        {"three ranges",
         {{1, "0TO4", 0, 4}, {2, "5TO9", 5, 9}, {3, "10TO99", 10, 99}},
         {{0, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {99, 2}, {120, 2}},
         100},
        {"one range of one year", {{4, "0", 0, 0}}, {{0, 0}, {1, 0}, {85, 0}}, 1},
        // Overlapping ranges: an age goes to the earliest range at or after the one before it.
        {"overlap", {{5, "0TO9", 0, 9}, {6, "5TO14", 5, 14}}, {{5, 0}, {9, 0}, {10, 1}, {14, 1}}, 15},
        {"a gap at 5", {{7, "0TO4", 0, 4}, {8, "6TO9", 6, 9}}, {}, 0},
        {"first range above 0", {{9, "2TO9", 2, 9}}, {}, 0},
    };
    // IDs start at 100 and are raised before use, so the five configurations get 101 to 105, and
    // the last argument gets a distinct value from each.
    int32_t id = 100;
    // All five configurations are stored first, and only the second loop reads them back by name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Config ") + c.name;
        ++id;
        Configuration(id, name, {"ALL"}, {"ALL"}, {"ALL"}, c.ages, id * 10);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TbPopulationConfiguration& stored = StoredConfiguration(std::string("Config ") + c.name);
        if (c.ageToRange.empty()) {
            // A table that leaves an age uncovered fails in the constructor, and its message names
            // the age it leaves.
            EXPECT_THROW(TPopulationConfiguration{stored}, EDataGridError);
            EXPECT_NE(MessageOf([&] { TPopulationConfiguration{stored}; }).find("leave age"), std::string::npos);
            continue;
        }
        TPopulationConfiguration configuration(stored);
        EXPECT_EQ(configuration.AgeTable().size(), c.tableSize);
        // Ages past the table still resolve: 120 in the "three ranges" case lands in the last
        // range, 2, and 85 in the one-year case lands in range 0.
        for (auto [age, range] : c.ageToRange) EXPECT_EQ(configuration.AgeRangeIndexOfAge(age), range) << age;
        EXPECT_THROW(configuration.AgeRangeIndexOfAge(-1), ERangeError);
    }
}

TEST_F(PopulationConfigurationTest, LookupsAndFieldNames) {
    std::vector<TAgeRow> ages;
    // Nineteen five-year ranges with IDs 1 to 19: i = 0 covers 0..4, and i = 18 covers 90..99
    // under the name "90UP". Every other range is unnamed except index 5, which is renamed
    // "25TO29" next.
    for (int32_t i = 0; i < 19; ++i) ages.push_back({i + 1, i == 18 ? "90UP" : "", 5 * i, i == 18 ? 99 : 5 * i + 4});
    ages[5].Name = "25TO29";
    Configuration(1, "Census", {"White", "Black", "Asian"}, {"Non-Hispanic", "Hispanic"}, {"Female", "Male"}, ages);
    TPopulationConfiguration c(StoredConfiguration("Census"));

    EXPECT_EQ(c.IndexOfRace("white"), 0);
    EXPECT_EQ(c.IndexOfRace("ASIAN"), 2);
    EXPECT_EQ(c.IndexOfRace("Other"), -1);
    EXPECT_EQ(c.IndexOfEthnicity("hispanic"), 1);
    EXPECT_EQ(c.IndexOfGender("MALE"), 1);
    // IDs as the fixture stored them: races 1-3, ethnicities 1-2, genders 1-2.
    EXPECT_EQ(c.IndexOfRaceID(3), 2);
    EXPECT_EQ(c.IndexOfRaceID(4), -1);
    EXPECT_EQ(c.IndexOfEthnicityID(2), 1);
    EXPECT_EQ(c.IndexOfGenderID(1), 0);
    EXPECT_EQ(c.IndexOfAgeRangeID(19), 18);
    EXPECT_EQ(c.IndexOfAgeRangeID(20), -1);

    EXPECT_EQ(c.GetFieldName(0, 1, 0, 5), "W_H_F_25TO29");
    EXPECT_EQ(c.GetFieldName(0, 0, 0, 0), "W_N_F_");  // an empty age range name adds nothing
    const std::vector<std::string> names = c.GetFieldNames();
    // Age varies fastest, then gender: indexes 0..18 are all W_N_F_, and index 19 starts W_N_M_. 3
    // * 2 * 2 * 19 = 228 names in all.
    ASSERT_EQ(names.size(), 3u * 2 * 2 * 19);
    for (size_t i = 0; i < 19; ++i) EXPECT_EQ(names[i].substr(0, 6), "W_N_F_") << i;
    EXPECT_EQ(names[19].substr(0, 6), "W_N_M_");
    EXPECT_EQ(names.back(), "A_H_M_90UP");
    EXPECT_EQ(TPopulationConfiguration::CreateCopy(c)->AgeTable(), c.AgeTable());
}

}  // namespace
}  // namespace kestro::test
