#pragma once
// QALY datasets in the setup library: one health endpoint (endpoint group,
// endpoint, qualifier and a description) with quality-adjusted life year
// values by age range. Tables QALYDataSets and QALYEntries.
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TQALYDataSetRecord {
    int32_t ID = -1;  // QALYDataSetID
    int32_t SetupID = -1;
    std::string Name;  // QALYDataSetName
    std::string EndpointGroup;
    std::string Endpoint;
    std::string Qualifier;
    std::string Description;
    static const TRecordLayout<TQALYDataSetRecord>&
    Layout();  // a setup's datasets by endpoint group, endpoint, qualifier
};
using TQALYDataSetRecordArray = std::vector<TQALYDataSetRecord>;

// Every field compared exactly.
inline bool SameQALYDataSetRecord(const TQALYDataSetRecord& a, const TQALYDataSetRecord& b) { return SameRecord(a, b); }

class TdQALY : public TTableDbObject<TQALYDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;

    bool GetQALYDataSetByID(int32_t id, TQALYDataSetRecord& rec) { return GetByID(id, rec); }
    bool GetQALYDataSetByName(int32_t setupId, const std::string& name, TQALYDataSetRecord& rec) {
        return GetByName(setupId, name, rec);
    }
    bool GetQALYDataSets(int32_t setupId, TQALYDataSetRecordArray& recs) { return GetAll(setupId, recs); }
    bool InsertQALYDataSet(TQALYDataSetRecord& rec) { return Insert(rec); }
    bool UpdateQALYDataSet(const TQALYDataSetRecord& rec) { return Update(rec); }
    bool DeleteQALYDataSet(int32_t id) { return Delete(id); }

    // Columns QALYDatasetID, StartAge, EndAge, QALY by age.
    TFbQuery GetQALYEntries(int32_t dataSetId);
    bool DeleteQALYEntries(int32_t dataSetId);
};

}  // namespace kestro
