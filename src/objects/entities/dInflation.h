#pragma once
// Inflation datasets in the setup library: per year, three price indices that
// bring money values to a currency year. Tables InflationDataSets and
// InflationEntries (one row per dataset and year).
#include "objects/db/BusinessObjectRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

struct TInflationDataSetRecord {
    int32_t ID = -1;  // InflationDataSetID
    int32_t SetupID = -1;
    std::string Name;  // InflationDataSetName
    static const TRecordLayout<TInflationDataSetRecord>& Layout();
};
using TInflationDataSetRecordArray = std::vector<TInflationDataSetRecord>;

// Every field compared exactly.
inline bool SameInflationDataSetRecord(const TInflationDataSetRecord& a, const TInflationDataSetRecord& b) {
    return SameRecord(a, b);
}

class TdInflation : public TTableDbObject<TInflationDataSetRecord> {
public:
    using TTableDbObject::TTableDbObject;

    bool GetInflationDataSetByID(int32_t id, TInflationDataSetRecord& rec) { return GetByID(id, rec); }
    bool GetInflationDataSetByName(int32_t setupId, const std::string& name, TInflationDataSetRecord& rec) {
        return GetByName(setupId, name, rec);
    }
    // The setup's datasets in the database's order.
    bool GetInflationDataSets(int32_t setupId, TInflationDataSetRecordArray& recs) { return GetAll(setupId, recs); }
    bool InsertInflationDataSet(TInflationDataSetRecord& rec) { return Insert(rec); }
    bool UpdateInflationDataSet(const TInflationDataSetRecord& rec) { return Update(rec); }
    bool DeleteInflationDataSet(int32_t id) { return Delete(id); }

    // Columns InflationDataSetID, YYear, AllGoodsIndex, MedicalCostIndex,
    // WageIndex.
    TFbQuery GetInflationEntries(int32_t dataSetId);
    TFbQuery GetInflationEntriesForYear(int32_t dataSetId, int32_t year);
    bool DeleteInflationEntries(int32_t dataSetId);
};

}  // namespace kestro
