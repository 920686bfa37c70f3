#pragma once
// Incidence and prevalence rates in the setup library: datasets of a setup
// (IncidenceDataSets), their rates (IncidenceRates, which refer to the grid
// definition, endpoint group, endpoint, race, ethnicity and gender by key)
// and each rate's value per grid cell (IncidenceEntries).
//
// The rate record carries names instead of keys: reads join the names in, and
// the stored procedures usp_AddIncidenceRate and usp_UpdateIncidenceRate turn
// them back into keys.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TIncidenceDataSetRecord {
    int32_t IncidenceDataSetID = -1;
    int32_t SetupID = -1;
    std::string IncidenceDataSetName;
    static const TRecordLayout<TIncidenceDataSetRecord>& Layout();  // a setup's datasets by name
};
using TIncidenceDataSetRecordArray = std::vector<TIncidenceDataSetRecord>;

// Endpoint, Race, Ethnicity and Gender are empty when the rate has none.
// The layout's content fields are the rate's stream form, in order.
struct TIncidenceRateRecord {
    int32_t IncidenceRateID = -1;
    int32_t IncidenceDataSetID = -1;
    std::string GridDefinition;
    std::string EndpointGroup;
    std::string Endpoint;
    std::string Race;
    std::string Ethnicity;
    std::string Gender;
    int32_t StartAge = 0;
    int32_t EndAge = 100;
    bool Prevalence = false;  // False: an incidence rate
    static const TRecordLayout<TIncidenceRateRecord>& Layout();
};
using TIncidenceRateRecordArray = std::vector<TIncidenceRateRecord>;

// Every field compared exactly.
inline bool SameIncidenceDataSetRecord(const TIncidenceDataSetRecord& a, const TIncidenceDataSetRecord& b) {
    return SameRecord(a, b);
}
inline bool SameIncidenceRateRecord(const TIncidenceRateRecord& a, const TIncidenceRateRecord& b) {
    return SameRecord(a, b);
}

class TdIncidenceDataSet : public TTableDbObject<TIncidenceDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;
    using Record = TIncidenceDataSetRecord;

    bool GetIncidenceDataSetByID(int32_t ID, Record& Rec) { return GetByID(ID, Rec); }
    bool GetIncidenceDataSetByName(int32_t SetupID, const std::string& Name, Record& Rec) {
        return GetByName(SetupID, Name, Rec);
    }
    bool GetIncidenceDataSets(int32_t SetupID, TIncidenceDataSetRecordArray& Recs) { return GetAll(SetupID, Recs); }
    bool InsertIncidenceDataSet(Record& Rec) { return Insert(Rec); }
    bool UpdateIncidenceDataSet(const Record& Rec) { return Update(Rec); }
    bool DeleteIncidenceDataSet(int32_t ID) { return Delete(ID); }
};

class TdIncidenceRate : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetIncidenceRateByID(int32_t ID, TIncidenceRateRecord& Rec);
    // The dataset's rates in the database's order; True when there is one.
    bool GetIncidenceRates(int32_t IncidenceDataSetID, TIncidenceRateRecordArray& Recs);
    // The new key goes into Rec; False (key unchanged) when the procedure
    // failed, for example on a name the setup lacks.
    bool InsertIncidenceRate(TIncidenceRateRecord& Rec);
    bool UpdateIncidenceRate(const TIncidenceRateRecord& Rec);
    bool DeleteIncidenceRate(int32_t ID);
    // Columns CColumn, Row, VValue in the database's order.
    TFbQuery GetIncidenceEntries(int32_t IncidenceRateID);
    // The same rows read one at a time, for a reader of many that keeps no
    // copy of them; at Eof after a failure, shown as for GetIncidenceEntries.
    TFbCursor ReadIncidenceEntries(int32_t IncidenceRateID);
    bool DeleteIncidenceEntries(int32_t IncidenceRateID);

    // The names the record objects use.
    bool GetByID(int32_t ID, TIncidenceRateRecord& Rec) { return GetIncidenceRateByID(ID, Rec); }
    bool GetAll(int32_t IncidenceDataSetID, TIncidenceRateRecordArray& Recs) {
        return GetIncidenceRates(IncidenceDataSetID, Recs);
    }
    bool Insert(TIncidenceRateRecord& Rec) { return InsertIncidenceRate(Rec); }
    bool Update(const TIncidenceRateRecord& Rec) { return UpdateIncidenceRate(Rec); }
    bool Delete(int32_t ID) { return DeleteIncidenceRate(ID); }
    // Rates have no name.
    bool GetByName(int32_t, const std::string&, TIncidenceRateRecord&) { return false; }

private:
    bool ReadRates(const std::string& where, const TParamArray& params, TIncidenceRateRecordArray& Recs);
};

}  // namespace kestro
