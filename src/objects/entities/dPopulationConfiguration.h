#pragma once
// Population configurations as stored: the configuration row, its age ranges,
// and the races, genders and ethnicities linked to it through the map tables
// PopConfigRaceMap, PopConfigGenderMap and PopConfigEthnicityMap.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct TPopulationConfigurationRecord {
    int32_t PopulationConfigurationID = -1;
    std::string PopulationConfigurationName;
    static const TRecordLayout<TPopulationConfigurationRecord>& Layout();
};
using TPopulationConfigurationRecordArray = std::vector<TPopulationConfigurationRecord>;

// An age range covers StartAge to EndAge, both included.
struct TAgeRangeRecord {
    int32_t AgeRangeID = -1;
    int32_t PopulationConfigurationID = -1;
    std::string AgeRangeName;
    int32_t StartAge = 0;
    int32_t EndAge = 0;
    static const TRecordLayout<TAgeRangeRecord>& Layout();  // an owner's ranges come in ascending StartAge
};
using TAgeRangeRecordArray = std::vector<TAgeRangeRecord>;

// The shared lists of names; MapTable links them to configurations.
struct TRaceRecord {
    int32_t RaceID = -1;
    std::string RaceName;
    static constexpr const char* MapTable = "PopConfigRaceMap";
    static const TRecordLayout<TRaceRecord>& Layout();
};
using TRaceRecordArray = std::vector<TRaceRecord>;

struct TGenderRecord {
    int32_t GenderID = -1;
    std::string GenderName;
    static constexpr const char* MapTable = "PopConfigGenderMap";
    static const TRecordLayout<TGenderRecord>& Layout();
};
using TGenderRecordArray = std::vector<TGenderRecord>;

struct TEthnicityRecord {
    int32_t EthnicityID = -1;
    std::string EthnicityName;
    static constexpr const char* MapTable = "PopConfigEthnicityMap";
    static const TRecordLayout<TEthnicityRecord>& Layout();
};
using TEthnicityRecordArray = std::vector<TEthnicityRecord>;

// Every field compared exactly.
inline bool SamePopulationConfigurationRecord(const TPopulationConfigurationRecord& a,
                                              const TPopulationConfigurationRecord& b) {
    return SameRecord(a, b);
}
inline bool SameAgeRangeRecord(const TAgeRangeRecord& a, const TAgeRangeRecord& b) { return SameRecord(a, b); }
inline bool SameRaceRecord(const TRaceRecord& a, const TRaceRecord& b) { return SameRecord(a, b); }
inline bool SameGenderRecord(const TGenderRecord& a, const TGenderRecord& b) { return SameRecord(a, b); }
inline bool SameEthnicityRecord(const TEthnicityRecord& a, const TEthnicityRecord& b) { return SameRecord(a, b); }

using TdAgeRange = TTableDbObject<TAgeRangeRecord>;
using TdRace = TTableDbObject<TRaceRecord>;
using TdGender = TTableDbObject<TGenderRecord>;
using TdEthnicity = TTableDbObject<TEthnicityRecord>;

class TdPopulationConfiguration : public TTableDbObject<TPopulationConfigurationRecord> {
public:
    using TTableDbObject::TTableDbObject;

    // The races (genders, ethnicities: R names the list) linked to the
    // configuration, in the order the database returns them; True when there
    // is at least one.
    template <class R>
    bool GetMembers(int32_t configurationId, std::vector<R>& recs);
    // Inserts or deletes the link row of the configuration and the item.
    template <class R>
    bool InsertMap(int32_t configurationId, int32_t itemId);
    template <class R>
    bool DeleteMap(int32_t configurationId, int32_t itemId);

    bool GetRaces(int32_t configurationId, TRaceRecordArray& recs) { return GetMembers(configurationId, recs); }
    bool GetGenders(int32_t configurationId, TGenderRecordArray& recs) { return GetMembers(configurationId, recs); }
    bool GetEthnicities(int32_t configurationId, TEthnicityRecordArray& recs) {
        return GetMembers(configurationId, recs);
    }
};

template <class R>
bool TdPopulationConfiguration::GetMembers(int32_t configurationId, std::vector<R>& recs) {
    const auto& l = R::Layout();
    const std::string key = l.KeyColumn();
    auto q =
        OpenQuery("SELECT i.* FROM " + l.Table + " i INNER JOIN " + R::MapTable + " m ON m." + key + " = i." + key +
                      " INNER JOIN PopulationConfigurations c"
                      " ON c.PopulationConfigurationID = m.PopulationConfigurationID"
                      " WHERE c.PopulationConfigurationID = :PopulationConfigurationID",
                  {{"PopulationConfigurationID", int64_t(configurationId)}});
    recs.clear();
    for (; !q.Eof(); q.Next()) ReadRow(q, recs.emplace_back());
    return !recs.empty();
}

template <class R>
bool TdPopulationConfiguration::InsertMap(int32_t configurationId, int32_t itemId) {
    const std::string key = R::Layout().KeyColumn();
    return ExecSQL(std::string("INSERT INTO ") + R::MapTable + " (PopulationConfigurationID, " + key +
                       ") VALUES (:PopulationConfigurationID, :" + key + ")",
                   {{"PopulationConfigurationID", int64_t(configurationId)}, {key, int64_t(itemId)}}) == 1;
}

template <class R>
bool TdPopulationConfiguration::DeleteMap(int32_t configurationId, int32_t itemId) {
    const std::string key = R::Layout().KeyColumn();
    return ExecSQL(std::string("DELETE FROM ") + R::MapTable +
                       " WHERE (PopulationConfigurationID = :PopulationConfigurationID) AND (" + key + " = :" + key +
                       ")",
                   {{"PopulationConfigurationID", int64_t(configurationId)}, {key, int64_t(itemId)}}) == 1;
}

}  // namespace kestro
