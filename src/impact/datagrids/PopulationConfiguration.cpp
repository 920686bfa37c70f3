/*
 * Implements the population configuration view. The constructor turns the age ranges into a
 * per-age lookup table once, and every other lookup scans the business object's lists on each
 * call. Name and ID searches share two templates that work on any list with Count and Get whose
 * items give GetName or GetID. Field names are made from initials and age range names in the
 * nesting order that GetFieldNames walks.
 */
#include "impact/datagrids/PopulationConfiguration.h"

#include "impact/datagrids/DataGridError.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

template <class L>
int32_t IndexOfName(const L& list, const std::string& name) {
    // Linear scan where the first match wins, so a repeated name resolves to the lower index.
    for (int32_t i = 0; i < list.Count(); ++i)
        if (SameText(list.Get(i)->GetName(), name)) return i;
    return -1;
}

template <class L>
int32_t IndexOfID(const L& list, int32_t id) {
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.Get(i)->GetID() == id) return i;
    return -1;
}

// Takes only the first character, so an empty ethnicity name gives a field name with two
// underscores in a row.
std::string Initial(const std::string& name) { return name.empty() ? std::string() : name.substr(0, 1); }

}  // namespace

TPopulationConfiguration::TPopulationConfiguration(const TbPopulationConfiguration& configuration)
    : FConfiguration(configuration) {
    const TbAgeRangeCollection& ranges = GetAgeRanges();
    if (ranges.Count() == 0) return;
    const TbAgeRange& first = *ranges.Get(0);
    const TbAgeRange& last = *ranges.Get(ranges.Count() - 1);
    // Computed in 64 bits so the subtraction cannot overflow, and a negative size gives an empty
    // table; ranges 0-4 and 5-9 give a size of 10.
    const int64_t size = static_cast<int64_t>(last.EndAge()) - first.StartAge() + 1;
    FAgeTable.assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
    // The cursor only moves forward: an age held by several ranges goes to
    // the first of them at or after the range of the age before.
    int32_t cursor = 0;
    for (int32_t age = 0; age < static_cast<int32_t>(FAgeTable.size()); ++age) {
        // Skips ranges that do not hold the age. With ranges 0-9 and 5-14, ages 5 to 9 stay with
        // range 0 because the cursor is still there, and ages 10 to 14 move it on to range 1.
        while (cursor < ranges.Count() && (ranges.Get(cursor)->StartAge() > age || ranges.Get(cursor)->EndAge() < age))
            ++cursor;
        // At this point no range at or after the cursor holds the age, and earlier ranges are
        // never looked at again.
        if (cursor == ranges.Count())
            throw EDataGridError("The age ranges of population configuration \"" + Name() + "\" leave age " +
                                 std::to_string(age) + " in no range.");
        FAgeTable[static_cast<size_t>(age)] = cursor;
    }
}

std::unique_ptr<TPopulationConfiguration> TPopulationConfiguration::CreateCopy(const TPopulationConfiguration& source) {
    // The new view holds a reference to the same business object, so it depends on that object
    // outliving it, not on Source.
    return std::make_unique<TPopulationConfiguration>(source.FConfiguration);
}

int32_t TPopulationConfiguration::IndexOfRace(const std::string& name) const { return IndexOfName(GetRaces(), name); }
int32_t TPopulationConfiguration::IndexOfEthnicity(const std::string& name) const {
    return IndexOfName(GetEthnicities(), name);
}
int32_t TPopulationConfiguration::IndexOfGender(const std::string& name) const {
    return IndexOfName(GetGenders(), name);
}
int32_t TPopulationConfiguration::IndexOfRaceID(int32_t id) const { return IndexOfID(GetRaces(), id); }
int32_t TPopulationConfiguration::IndexOfEthnicityID(int32_t id) const { return IndexOfID(GetEthnicities(), id); }
int32_t TPopulationConfiguration::IndexOfGenderID(int32_t id) const { return IndexOfID(GetGenders(), id); }
int32_t TPopulationConfiguration::IndexOfAgeRangeID(int32_t id) const { return IndexOfID(GetAgeRanges(), id); }

int32_t TPopulationConfiguration::AgeRangeIndexOfAge(int32_t age) const {
    if (age < 0 || FAgeTable.empty())
        throw ERangeError("Age " + std::to_string(age) + " is outside the age table of population configuration \"" +
                          Name() + "\".");
    // Ages above the last range's end are clamped to it; with a last end of 99, age 120 reads
    // entry 99.
    const int32_t last = GetAgeRanges().Get(GetAgeRanges().Count() - 1)->EndAge();
    const int32_t entry = std::min(age, last);
    if (entry >= static_cast<int32_t>(FAgeTable.size()))
        throw ERangeError("Age " + std::to_string(age) + " is outside the age table of population configuration \"" +
                          Name() + "\".");
    return FAgeTable[static_cast<size_t>(entry)];
}

int32_t TPopulationConfiguration::LastAge() const {
    const TbAgeRangeCollection& ranges = GetAgeRanges();
    return ranges.Count() > 0 ? ranges.Get(ranges.Count() - 1)->EndAge() : -1;
}

std::string TPopulationConfiguration::GetFieldName(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex,
                                                   int32_t ageRangeIndex) const {
    return Initial(GetRaces().Get(raceIndex)->GetName()) + "_" +
           Initial(GetEthnicities().Get(ethnicityIndex)->GetName()) + "_" +
           Initial(GetGenders().Get(genderIndex)->GetName()) + "_" + GetAgeRanges().Get(ageRangeIndex)->GetName();
}

std::vector<std::string> TPopulationConfiguration::GetFieldNames() const {
    std::vector<std::string> names;
    // Nesting order must match the value layout, because SetShapeAttributes pairs these names with
    // a cell's values by position; 2 races, 1 ethnicity, 2 genders and 18 age ranges give 72
    // names.
    for (int32_t r = 0; r < RaceCount(); ++r)
        for (int32_t e = 0; e < EthnicityCount(); ++e)
            for (int32_t g = 0; g < GenderCount(); ++g)
                for (int32_t a = 0; a < AgeRangeCount(); ++a) names.push_back(GetFieldName(r, e, g, a));
    return names;
}

}  // namespace kestro
