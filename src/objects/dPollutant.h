#pragma once
// Pollutants and their seasons in the setup library: the row records, their
// comparers and the data object for the tables Pollutants and PollutantSeasons.
#include <cstdint>
#include <string>
#include <vector>

#include "objects/BusinessObjectRecord.h"

namespace kestro {

// Observation type codes.
enum : uint8_t { otHourly = 0, otDaily = 1 };

struct TPollutantRecord {
    int32_t PollutantID = -1;
    int32_t SetupID = -1;
    std::string PollutantName;
    uint8_t ObservationType = otHourly;

    static const TRecordLayout<TPollutantRecord>& Layout() {
        static const TRecordLayout<TPollutantRecord> layout{
            "Pollutants",
            {{"PollutantID", &TPollutantRecord::PollutantID, TFieldRole::Key},
             {"SetupID", &TPollutantRecord::SetupID, TFieldRole::Owner},
             {"PollutantName", &TPollutantRecord::PollutantName, TFieldRole::Name},
             {"ObservationType", &TPollutantRecord::ObservationType}},
            "ORDER BY PollutantID"};
        return layout;
    }
};
using TPollutantRecordArray = std::vector<TPollutantRecord>;

struct TPollutantSeasonRecord {
    int32_t PollutantSeasonID = -1;
    int32_t PollutantID = -1;
    int32_t StartDay = 0;   // day of the year from 0 (1 January), at most 364
    int32_t EndDay = 0;     // inclusive
    int32_t StartHour = 0;  // hours of the day, 0 to 24
    int32_t EndHour = 0;
    int32_t NumBins = 0;

    static const TRecordLayout<TPollutantSeasonRecord>& Layout() {
        using R = TPollutantSeasonRecord;
        static const TRecordLayout<R> layout{"PollutantSeasons",
                                             {{"PollutantSeasonID", &R::PollutantSeasonID, TFieldRole::Key},
                                              {"PollutantID", &R::PollutantID, TFieldRole::Owner},
                                              {"StartDay", &R::StartDay},
                                              {"EndDay", &R::EndDay},
                                              {"StartHour", &R::StartHour},
                                              {"EndHour", &R::EndHour},
                                              {"NumBins", &R::NumBins}}};
        return layout;
    }
};
using TPollutantSeasonRecordArray = std::vector<TPollutantSeasonRecord>;

// Whether an edit must be written: ID, setup ID, name and observation type.
bool SamePollutantRecord(const TPollutantRecord& a, const TPollutantRecord& b);
// Every field.
bool SamePollutantSeasonRecord(const TPollutantSeasonRecord& a, const TPollutantSeasonRecord& b);

class TdPollutant : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetPollutantByID(int32_t PollutantID, TPollutantRecord& Rec);
    bool GetPollutantByName(int32_t SetupID, const std::string& Name, TPollutantRecord& Rec);
    // The setup's pollutants in PollutantID order; True when there is one.
    bool GetPollutants(int32_t SetupID, TPollutantRecordArray& Recs);
    // A new key goes into Rec.PollutantID; False (ID unchanged) on failure.
    bool InsertPollutant(TPollutantRecord& Rec);
    bool UpdatePollutant(const TPollutantRecord& Rec);
    bool DeletePollutant(int32_t PollutantID);

    bool GetPollutantSeasonByID(int32_t ID, TPollutantSeasonRecord& Rec);
    // The pollutant's seasons in the order the database gives them.
    bool GetPollutantSeasons(int32_t PollutantID, TPollutantSeasonRecordArray& Recs);
    bool InsertPollutantSeason(TPollutantSeasonRecord& Rec);
    bool UpdatePollutantSeason(const TPollutantSeasonRecord& Rec);
    bool DeletePollutantSeason(int32_t ID);

    // The operations under the names the business-object framework uses.
    bool GetByID(int32_t ID, TPollutantRecord& Rec) { return GetPollutantByID(ID, Rec); }
    bool GetByName(int32_t SetupID, const std::string& Name, TPollutantRecord& Rec) {
        return GetPollutantByName(SetupID, Name, Rec);
    }
    bool GetAll(int32_t SetupID, TPollutantRecordArray& Recs) { return GetPollutants(SetupID, Recs); }
    bool Insert(TPollutantRecord& Rec) { return InsertPollutant(Rec); }
    bool Update(const TPollutantRecord& Rec) { return UpdatePollutant(Rec); }
    bool Delete(int32_t ID) { return DeletePollutant(ID); }
};

// The season operations of TdPollutant under the framework's names.
class TdPollutantSeason : public TdPollutant {
public:
    using TdPollutant::TdPollutant;
    bool GetByID(int32_t ID, TPollutantSeasonRecord& Rec) { return GetPollutantSeasonByID(ID, Rec); }
    bool GetByName(int32_t, const std::string&, TPollutantSeasonRecord&) { return false; }  // seasons have no name
    bool GetAll(int32_t PollutantID, TPollutantSeasonRecordArray& Recs) {
        return GetPollutantSeasons(PollutantID, Recs);
    }
    bool Insert(TPollutantSeasonRecord& Rec) { return InsertPollutantSeason(Rec); }
    bool Update(const TPollutantSeasonRecord& Rec) { return UpdatePollutantSeason(Rec); }
    bool Delete(int32_t ID) { return DeletePollutantSeason(ID); }
};

}  // namespace kestro
