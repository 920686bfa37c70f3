#pragma once
// The run-time view of a population configuration: the index space of a
// population grid (race x ethnicity x gender x age range, each index the
// position in the configuration's list), lookups from library IDs and names
// to those indexes, the age range of an age through a table built once, and
// the GIS field names of population values.
//
// The object reads the business object's lists at every call; it neither
// owns nor changes the business object, which several views may share.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objects/entities/bPopulationConfiguration.h"

namespace kestro {

class TPopulationConfiguration {
public:
    // Builds the age table. Age ranges that leave an age from 0 to the last
    // range's end uncovered raise EDataGridError naming the configuration
    // and the age.
    explicit TPopulationConfiguration(const TbPopulationConfiguration& configuration);
    // A new view on Source's business object (the age table built again).
    static std::unique_ptr<TPopulationConfiguration> CreateCopy(const TPopulationConfiguration& source);

    const TbPopulationConfiguration& Configuration() const { return FConfiguration; }
    std::string Name() const { return FConfiguration.GetName(); }

    const TbPopulationConfigurationRaceCollection& GetRaces() const { return FConfiguration.Races(); }
    const TbPopulationConfigurationEthnicityCollection& GetEthnicities() const { return FConfiguration.Ethnicities(); }
    const TbPopulationConfigurationGenderCollection& GetGenders() const { return FConfiguration.Genders(); }
    const TbAgeRangeCollection& GetAgeRanges() const { return FConfiguration.AgeRanges(); }

    int32_t RaceCount() const { return GetRaces().Count(); }
    int32_t EthnicityCount() const { return GetEthnicities().Count(); }
    int32_t GenderCount() const { return GetGenders().Count(); }
    int32_t AgeRangeCount() const { return GetAgeRanges().Count(); }

    // The first item whose name equals Name without regard to case; -1 when none.
    int32_t IndexOfRace(const std::string& name) const;
    int32_t IndexOfEthnicity(const std::string& name) const;
    int32_t IndexOfGender(const std::string& name) const;
    // The first item of that library ID; -1 when none.
    int32_t IndexOfRaceID(int32_t id) const;
    int32_t IndexOfEthnicityID(int32_t id) const;
    int32_t IndexOfGenderID(int32_t id) const;
    int32_t IndexOfAgeRangeID(int32_t id) const;

    // The age range of Age; an age above the last range's end lies in the
    // last range. A negative age, or a configuration without age ranges,
    // raises ERangeError.
    int32_t AgeRangeIndexOfAge(int32_t age) const;
    const std::vector<int32_t>& AgeTable() const { return FAgeTable; }
    // The end age of the last age range: the last age whose people a
    // population of the configuration holds; -1 without age ranges.
    int32_t LastAge() const;

    // The race's, ethnicity's and gender's first letters and the age range's
    // name, joined by "_" (W_H_F_25TO29); an empty name gives nothing.
    std::string GetFieldName(int32_t raceIndex, int32_t ethnicityIndex, int32_t genderIndex,
                             int32_t ageRangeIndex) const;
    // Every combination's field name, races outermost, age ranges innermost.
    // Not made unique.
    std::vector<std::string> GetFieldNames() const;

private:
    const TbPopulationConfiguration& FConfiguration;
    std::vector<int32_t> FAgeTable;  // entry j: the age range holding age j
};

}  // namespace kestro
