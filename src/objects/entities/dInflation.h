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

    bool GetInflationDataSetByID(int32_t ID, TInflationDataSetRecord& Rec) { return GetByID(ID, Rec); }
    bool GetInflationDataSetByName(int32_t SetupID, const std::string& Name, TInflationDataSetRecord& Rec) {
        return GetByName(SetupID, Name, Rec);
    }
    // The setup's datasets in the database's order.
    bool GetInflationDataSets(int32_t SetupID, TInflationDataSetRecordArray& Recs) { return GetAll(SetupID, Recs); }
    bool InsertInflationDataSet(TInflationDataSetRecord& Rec) { return Insert(Rec); }
    bool UpdateInflationDataSet(const TInflationDataSetRecord& Rec) { return Update(Rec); }
    bool DeleteInflationDataSet(int32_t ID) { return Delete(ID); }

    // Columns InflationDataSetID, YYear, AllGoodsIndex, MedicalCostIndex,
    // WageIndex.
    TFbQuery GetInflationEntries(int32_t DataSetID);
    TFbQuery GetInflationEntriesForYear(int32_t DataSetID, int32_t Year);
    bool DeleteInflationEntries(int32_t DataSetID);
};

}  // namespace kestro
