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

    bool GetIncidenceDataSetByID(int32_t id, Record& rec) { return GetByID(id, rec); }
    bool GetIncidenceDataSetByName(int32_t setupId, const std::string& name, Record& rec) {
        return GetByName(setupId, name, rec);
    }
    bool GetIncidenceDataSets(int32_t setupId, TIncidenceDataSetRecordArray& recs) { return GetAll(setupId, recs); }
    bool InsertIncidenceDataSet(Record& rec) { return Insert(rec); }
    bool UpdateIncidenceDataSet(const Record& rec) { return Update(rec); }
    bool DeleteIncidenceDataSet(int32_t id) { return Delete(id); }
};

class TdIncidenceRate : public TDbObject {
public:
    using TDbObject::TDbObject;

    bool GetIncidenceRateByID(int32_t id, TIncidenceRateRecord& rec);
    // The dataset's rates in the database's order; True when there is one.
    bool GetIncidenceRates(int32_t incidenceDataSetId, TIncidenceRateRecordArray& recs);
    // The new key goes into Record; False (key unchanged) when the procedure
    // failed, for example on a name the setup lacks.
    bool InsertIncidenceRate(TIncidenceRateRecord& record);
    bool UpdateIncidenceRate(const TIncidenceRateRecord& rec);
    bool DeleteIncidenceRate(int32_t id);
    // Columns CColumn, Row, VValue in the database's order.
    TFbQuery GetIncidenceEntries(int32_t incidenceRateId);
    // The same rows read one at a time, for a reader of many that keeps no
    // copy of them; at Eof after a failure, shown as for GetIncidenceEntries.
    TFbCursor ReadIncidenceEntries(int32_t incidenceRateId);
    // The same rows read on another attachment of the library (a reader on a
    // thread of its own); a failure raises EFbError.
    static TFbCursor ReadIncidenceEntriesOn(TFbConnection& attachment, int32_t incidenceRateId);
    bool DeleteIncidenceEntries(int32_t incidenceRateId);

    // The names the record objects use.
    bool GetByID(int32_t id, TIncidenceRateRecord& rec) { return GetIncidenceRateByID(id, rec); }
    bool GetAll(int32_t incidenceDataSetId, TIncidenceRateRecordArray& recs) {
        return GetIncidenceRates(incidenceDataSetId, recs);
    }
    bool Insert(TIncidenceRateRecord& rec) { return InsertIncidenceRate(rec); }
    bool Update(const TIncidenceRateRecord& rec) { return UpdateIncidenceRate(rec); }
    bool Delete(int32_t id) { return DeleteIncidenceRate(id); }
    // Rates have no name.
    bool GetByName(int32_t, const std::string&, TIncidenceRateRecord&) { return false; }

private:
    bool ReadRates(const std::string& where, const TParamArray& params, TIncidenceRateRecordArray& recs);
};

}  // namespace kestro
